// The command loop: prompt, read a line, split it into words, send one Command, await its
// one Response and render it, until "exit", Ctrl-C or the end of the input.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/status.h"
#include "comm/comm.h"
#include "handler/cmd_handle.h"
#include "handler/connection.h"
#include "handler/output.h"
#include "lineedit/editor.h"
#include "lineedit/piped_input.h"
#include "lineedit/terminal.h"
#include "lineedit/utf8.h"
#include "sys/sys.h"
#include "term/color.h"
#include "wordsplit/wordsplit.h"

namespace handler {

namespace {

// The Windows client reads commands only from a console: input from a pipe or a file is left
// to the editor, which reports "EOF" at once. Elsewhere such input is a script.
#if defined(_WIN32)
constexpr bool kScriptsFromStdin = false;
#else
constexpr bool kScriptsFromStdin = true;
#endif

// An argument this large is let go once sent rather than kept for the next command.
constexpr size_t kKeepArgBytes = size_t{1} << 20;

// Every message of the loop goes out in one write. False when the output's reader has gone;
// any other failure loses the message and the loop goes on.
bool say(Output& out, std::string_view text) { return !out.Write(text).Is(base::ErrorCode::kBrokenPipe); }

// A sign-in line carries a password, so it never goes to the history file. The first word
// is looked at both as the splitter sees it and as typed with quotes and escapes removed,
// so that a line that fails to split is caught as well.
bool carriesPassword(std::string_view line) {
  std::string_view trimmed = lineedit::TrimSpace(line);
  size_t end = 0;
  while (end < trimmed.size() && trimmed[end] != ' ' && trimmed[end] != '\t') ++end;
  std::string first;
  for (char c : trimmed.substr(0, end)) {
    if (c != '"' && c != '\'' && c != '\\') first.push_back(c);
  }
  if (base::ascii::EqualsIgnoreCase(first, "auth")) return true;
  auto words = wordsplit::Split(trimmed);
  return words.ok() && !words.value().empty() &&
         base::ascii::EqualsIgnoreCase(words.value()[0], "auth");
}

// What one pass needs, kept from pass to pass so that a stream of short commands costs no
// allocations for the words.
struct Pass {
  std::vector<std::string> words;
  comm::Command cmd;
};

// How one pass ended.
enum class PassEnd { kNext, kFailed, kExit, kOutputClosed };

// One pass of the loop for a line that has been read.
PassEnd runLine(Connection& conn, Output& out, std::string_view raw, Pass& pass) {
  std::string_view line = lineedit::TrimSpace(raw);
  if (line.empty()) return PassEnd::kNext;
  if (line == "exit") {
    const bool said = say(out, "Exiting client...\n");
    conn.Close().IgnoreError();
    return said ? PassEnd::kExit : PassEnd::kOutputClosed;
  }
  if (base::Status err = wordsplit::SplitInto(line, &pass.words); !err.ok()) {
    return say(out, "Error parsing input: " + err.message() + "\n") ? PassEnd::kNext : PassEnd::kOutputClosed;
  }
  std::vector<std::string>& words = pass.words;
  if (words.empty()) return PassEnd::kNext;  // a comment only
  // The words move into the command (their buffers trade places), so a long line is not
  // copied once more here.
  comm::Command& cmd = pass.cmd;
  cmd.command.swap(words[0]);
  cmd.args.resize(words.size() - 1);
  bool large = false;
  for (size_t i = 1; i < words.size(); ++i) {
    cmd.args[i - 1].swap(words[i]);
    large = large || cmd.args[i - 1].capacity() > kKeepArgBytes;
  }
  cmd.unknown_fields.clear();
  base::Status sent = conn.Write(cmd);
  if (large) cmd = comm::Command{};
  if (!sent.ok()) {
    return say(out, "Failed to send command: " + sent.message() + "\n") ? PassEnd::kFailed
                                                                          : PassEnd::kOutputClosed;
  }
  comm::Response resp;
  if (base::Status err = conn.Read(&resp); !err.ok()) {
    return say(out, "Failed to read reply: " + err.message() + "\n") ? PassEnd::kFailed
                                                                       : PassEnd::kOutputClosed;
  }
  base::Status shown = resp.status == "Ok" ? printSuccess(resp, out) : printError(resp, out);
  return shown.Is(base::ErrorCode::kBrokenPipe) ? PassEnd::kOutputClosed : PassEnd::kNext;
}

// What the loop says after the editor (or the input) reported `err`.
std::string endMessage(const base::Status& err) {
  std::string msg;
  if (err.Is(base::ErrorCode::kInterrupt)) msg += "\nUse 'exit' to close the client.\n";
  msg += "Error reading line: " + err.message() + "\n";
  return msg;
}

// Commands from a script: the run fails when any command could not be sent or its reply not
// read, or when the script could not be read to its end; a reply whose status is not "Ok" is
// a result like any other.
LoopEnd runScript(Connection& conn, Output& out, lineedit::PipedInput& script) {
  Pass pass;
  bool failed = false;
  for (;;) {
    base::Result<std::string_view> line = script.ReadLine();
    if (!line.ok()) {
      if (!say(out, endMessage(line.status()))) return LoopEnd::kOutputClosed;
      failed = failed || !line.status().Is(base::ErrorCode::kEof);
      return failed ? LoopEnd::kScriptFailed : LoopEnd::kInputEnded;
    }
    switch (runLine(conn, out, line.value(), pass)) {
      case PassEnd::kNext:
        break;
      case PassEnd::kFailed:
        failed = true;
        break;
      case PassEnd::kExit:
        return failed ? LoopEnd::kScriptFailed : LoopEnd::kExit;
      case PassEnd::kOutputClosed:
        return LoopEnd::kOutputClosed;
    }
  }
}

}  // namespace

LoopIo StdLoopIo(Output* out) {
  LoopIo io;
  io.out = out;
  if (kScriptsFromStdin) io.script = lineedit::PipedInput::OpenStdin();
  if (io.script == nullptr) io.terminal = lineedit::NewStdTerminal();
  return io;
}

base::Result<LoopEnd> HandleCommand(std::unique_ptr<Connection> conn, LoopIo io) {
  if (conn == nullptr || conn->Conn() == nullptr || io.out == nullptr) {
    return base::Status::Error("no connection", base::ErrorCode::kInvalidArgument);
  }
  Output& out = *io.out;
  // Interrupt and terminate are absorbed from here on: neither ends the client by itself.
  sys::SubscribeStopSignals();

  if (io.script != nullptr) return runScript(*conn, out, *io.script);

  const std::string history_file = sys::HomeDir() + "/.velmor_history";

  const std::string prompt =
      term::colorize(term::TextColor{36, 4}, conn->Conn()->RemoteAddr() + ">") + " ";

  lineedit::Options options;
  options.history_path = history_file;
  options.keep_in_file = [](std::string_view line) { return !carriesPassword(line); };
  if (io.terminal == nullptr) io.terminal = lineedit::NewStdTerminal();
  auto rl = lineedit::Editor::Open(std::move(io.terminal), std::move(options));
  if (!rl.ok()) {
    say(out, "Error setting up readline: " + rl.status().message() + "\n");
    return rl.status();
  }
  lineedit::Editor& editor = *rl.value();
  // Every way out closes the editor: the terminal gets its mode back, the history file is closed.
  auto finish = [&editor](LoopEnd end) {
    editor.Close();
    return end;
  };

  Pass pass;
  for (;;) {
    base::Result<std::string> line = editor.ReadLine(prompt);
    if (!line.ok()) {
      return finish(say(out, endMessage(line.status())) ? LoopEnd::kInputEnded : LoopEnd::kOutputClosed);
    }
    switch (runLine(*conn, out, line.value(), pass)) {
      case PassEnd::kNext:
      case PassEnd::kFailed:  // the user has seen it and carries on
        break;
      case PassEnd::kExit:
        return finish(LoopEnd::kExit);
      case PassEnd::kOutputClosed:
        return finish(LoopEnd::kOutputClosed);
    }
  }
}

}  // namespace handler
