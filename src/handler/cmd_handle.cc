// The command loop: prompt, read a line, split it into words, send one Command, await its
// one Response and render it, until "exit", Ctrl-C or the end of the input.
#include <cstdio>
#include <cstdlib>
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
#include "lineedit/editor.h"
#include "lineedit/piped_input.h"
#include "lineedit/terminal.h"
#include "lineedit/utf8.h"
#include "sys/sys.h"
#include "term/color.h"
#include "wordsplit/wordsplit.h"

namespace handler {

namespace {

// Every message of the loop goes to standard output in one call, flushed at once so that it
// keeps its place among the editor's and the renderers' direct writes.
void printOut(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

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

// One pass of the loop for a line that has been read.
void runLine(Connection& conn, std::string_view raw, Pass& pass) {
  std::string_view line = lineedit::TrimSpace(raw);
  if (line.empty()) return;
  if (line == "exit") {
    printOut("Exiting client...\n");
    conn.Close().IgnoreError();
    std::fflush(nullptr);
    std::exit(0);
  }
  if (base::Status err = wordsplit::SplitInto(line, &pass.words); !err.ok()) {
    printOut("Error parsing input: " + err.message() + "\n");
    return;
  }
  const std::vector<std::string>& words = pass.words;
  if (words.empty()) return;  // a comment only
  comm::Command& cmd = pass.cmd;
  cmd.command.assign(words[0]);
  cmd.args.resize(words.size() - 1);
  for (size_t i = 1; i < words.size(); ++i) cmd.args[i - 1].assign(words[i]);
  cmd.unknown_fields.clear();
  if (base::Status err = conn.Write(cmd); !err.ok()) {
    printOut("Failed to send command: " + err.message() + "\n");
    return;
  }
  comm::Response resp;
  if (base::Status err = conn.Read(&resp); !err.ok()) return;
  if (resp.status == "Ok") {
    printSuccess(resp);
  } else {
    printError(resp);
  }
}

// The end after the editor (or the input) reported `err`.
void reportEnd(const base::Status& err) {
  std::string msg;
  if (err.message() == lineedit::kInterruptText) msg += "\nUse 'exit' to close the client.\n";
  msg += "Error reading line: " + err.message() + "\n";
  printOut(msg);
}

}  // namespace

base::Status HandleCommand(std::unique_ptr<Connection> conn) {
  if (conn == nullptr || conn->Conn() == nullptr) {
    return base::Status::Error("no connection", base::ErrorCode::kInvalidArgument);
  }
  // Interrupt and terminate are absorbed from here on: neither ends the client by itself.
  sys::SubscribeStopSignals();

  const std::string home = sys::HomeDir();
  const std::string history_file = home + "/.velmor_history";

  // Commands from a pipe or a file: no prompt, no echo, no history.
  Pass pass;
  if (auto piped = lineedit::PipedInput::OpenStdin()) {
    for (;;) {
      base::Result<std::string_view> line = piped->ReadLine();
      if (!line.ok()) {
        reportEnd(line.status());
        return base::OkStatus();
      }
      runLine(*conn, line.value(), pass);
    }
  }

  const std::string prompt =
      term::colorize(term::TextColor{36, 4}, conn->Conn()->RemoteAddr() + ">") + " ";

  lineedit::Options options;
  options.history_path = history_file;
  options.keep_in_file = [](std::string_view line) { return !carriesPassword(line); };
  auto rl = lineedit::Editor::Open(lineedit::NewStdTerminal(), std::move(options));
  if (!rl.ok()) {
    printOut("Error setting up readline: " + rl.status().message() + "\n");
    return rl.status();
  }
  lineedit::Editor& editor = *rl.value();

  for (;;) {
    base::Result<std::string> line = editor.ReadLine(prompt);
    if (!line.ok()) {
      reportEnd(line.status());
      editor.Close();
      return base::OkStatus();
    }
    runLine(*conn, line.value(), pass);
  }
}

}  // namespace handler
