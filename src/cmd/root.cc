#include "cmd/root.h"

#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "cmd/version_cmd.h"
#include "handler/auth_handler.h"
#include "handler/cmd_handle.h"
#include "handler/output.h"
#include "sys/sys.h"

namespace cmd {
namespace {

// The process's own argument strings and the words parsed from them, kept for the root
// action so that it can scrub the password.
int g_argc = 0;
char** g_argv = nullptr;
std::vector<std::string> g_words;

// The process's exit status for each way the command loop can end.
int exitStatus(handler::LoopEnd end) {
  switch (end) {
    case handler::LoopEnd::kInputEnded:
    case handler::LoopEnd::kExit:
      return 0;
    case handler::LoopEnd::kScriptFailed:
    case handler::LoopEnd::kOutputClosed:
      return 1;
  }
  return 1;
}

// The password: the option when it was given (also given empty), else the environment
// variable, which keeps it out of the process list; it is never shown anywhere.
std::string password(const cli::Command& cmd) {
  const cli::Option* option = cmd.FindOption("password");
  if (option != nullptr && option->changed()) return option->string_value();
  return cmd.io().Getenv("VELMOR_CLI_PASSWORD").value_or("");
}

base::Status runClient(cli::Command& cmd, const std::vector<std::string>&) {
  cli::Io& io = cmd.io();
  // The four options always exist on the root, so reading them cannot fail.
  const std::string host = cmd.GetString("host").value();
  const int64_t port = cmd.GetInt("port").value();
  const std::string user = cmd.GetString("user").value();
  const std::string pass = password(cmd);
  ScrubOptionValues(cmd, "password", g_words, g_argc, g_argv);

  // Everything the client shows on standard output goes through this one object.
  handler::StdoutOutput out;
  handler::SignInIo sign_in{&out, &std::cerr, sys::IsTerminal(sys::StdStream::kErr)};
  auto conn = handler::ConnectWithPassword(host, port, user, pass, sign_in);
  if (!conn.ok()) {
    // A reader that has gone is told nothing more, as in a pipeline.
    if (!conn.status().Is(base::ErrorCode::kBrokenPipe)) {
      io.err->Write(conn.status().message() + "\n").IgnoreError();
    }
    io.exit_status = 1;
    return base::OkStatus();
  }
  base::Result<handler::LoopEnd> end = handler::HandleCommand(std::move(conn.value()), handler::StdLoopIo(&out));
  if (!end.ok()) {
    io.err->Write(end.status().message() + "\n").IgnoreError();
    io.exit_status = 1;
    return base::OkStatus();
  }
  io.exit_status = exitStatus(end.value());
  return base::OkStatus();
}

}  // namespace

cli::Command RootCmd("Velmor-cli", "Command-line interface for Velmor",
                     "Velmor-cli is a command-line interface for Velmor, an in-memory database.", runClient);

void Init() {
  static bool done = false;
  if (done) return;
  done = true;
  RootCmd.AddString("host", 0, "127.0.0.1", "Hostname for the server");
  RootCmd.AddInt("port", 0, 9219, "Port for the server");
  RootCmd.AddString("user", 'u', "", "Username for the account");
  RootCmd.AddString("password", 'p', "", "Password for the account");
  RootCmd.AddCommand(&VersionCmd);
}

void ScrubOptionValues(const cli::Command& cmd, const char* name, const std::vector<std::string>& words, int argc,
                       char** argv) {
  const cli::Option* option = cmd.FindOption(name);
  if (option == nullptr || argv == nullptr) return;
  for (const cli::ValueSpan& span : option->spans()) {
    if (span.word < 0 || span.word + 1 >= argc || static_cast<size_t>(span.word) >= words.size()) continue;
    char* arg = argv[span.word + 1];
    // Only where the parsed word is the argument string itself (on Windows the words are
    // converted from the wide command line and the offsets would not match).
    if (arg == nullptr || words[static_cast<size_t>(span.word)] != arg) continue;
    const size_t len = std::strlen(arg);
    if (span.offset > len || span.length > len - span.offset) continue;
    std::memset(arg + span.offset, 'x', span.length);
  }
}

int Execute(const std::vector<std::string>& words, int argc, char** argv, cli::Io& io) {
  try {
    if (sys::IsStartedFromExplorer()) {
      io.err->Write("This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n")
          .IgnoreError();
      sys::SleepSeconds(5);
      return 1;
    }
    Init();
    g_argc = argc;
    g_argv = argv;
    g_words = words;
    base::Status st = RootCmd.Execute(words, io);
    if (!st.ok()) {
      io.err->Write(st.message() + "\n").IgnoreError();
      return 1;
    }
    return io.exit_status;
  } catch (const std::exception& e) {
    io.err->Write(std::string("fatal: ") + e.what() + "\n").IgnoreError();
    return 1;
  } catch (...) {
    return 1;
  }
}

int Execute(int argc, char** argv) {
  cli::FileOutput out(stdout, "/dev/stdout");
  cli::FileOutput err(stderr, "/dev/stderr");
  cli::Io io{&out, &err, [](const std::string& name) { return sys::GetEnv(name.c_str()); }};
  try {
    // UTF-8 words on every system (Windows hands argv over in its ANSI code page); argv
    // itself is kept for scrubbing the password.
    std::vector<std::string> words = sys::CommandLineArgs(argc, argv);
    if (!words.empty()) words.erase(words.begin());
    return Execute(words, argc, argv, io);
  } catch (...) {
    return 1;
  }
}

}  // namespace cmd
