// File: handler/cmd_handle.h
//
// The interactive loop and the rendering of replies.
//
//   handler::StdoutOutput out;
//   base::Result<handler::LoopEnd> end = handler::HandleCommand(std::move(conn), handler::StdLoopIo(&out));
#pragma once

#include <memory>
#include <string>

#include "base/status.h"
#include "comm/comm.h"
#include "handler/connection.h"
#include "handler/output.h"
#include "lineedit/piped_input.h"
#include "lineedit/terminal.h"

namespace handler {

// How the loop ended; the caller turns it into the process's exit status.
enum class LoopEnd {
  kInputEnded,    // the end of the input, Ctrl-C or Ctrl-D at the prompt, or failed terminal input
  kExit,          // "exit"
  kScriptFailed,  // commands from a script: one could not be sent or its reply not read, or
                  // reading the script failed other than at its end
  kOutputClosed,  // standard output's reader has gone; nothing more was sent
};

// What the loop reads from and writes to.
struct LoopIo {
  Output* out = nullptr;
  // Commands from a script (a pipe or a file): no prompt, no echo, no history.
  std::unique_ptr<lineedit::PipedInput> script;
  // Otherwise the line editor works on this terminal.
  std::unique_ptr<lineedit::Terminal> terminal;
};

// The process's own streams, writing to `out`: standard input as a script when it is not a
// terminal and the platform takes commands from elsewhere than a console; else the editor on
// the process's terminal.
LoopIo StdLoopIo(Output* out);

// Runs the prompt loop on a signed-in connection until the user leaves, the input ends or
// standard output is closed. Returns an error only when the line editor cannot be set up
// (the error has been printed). The editor, with its history file, is closed on every way
// out, "exit" included; the connection is closed on "exit".
base::Result<LoopEnd> HandleCommand(std::unique_ptr<Connection> conn, LoopIo io);

// Render one reply block ("\n<status> <body>\n\n") to `out` with one write. The result is
// that of the write.
base::Status printSuccess(const comm::Response& resp, Output& out);
base::Status printError(const comm::Response& resp, Output& out);

// The same blocks as text, for tests and benchmarks; `terminal` as Output::IsTerminal.
std::string FormatSuccess(const comm::Response& resp, bool terminal = false);
std::string FormatError(const comm::Response& resp, bool terminal = false);

}  // namespace handler
