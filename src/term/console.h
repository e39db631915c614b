// File: term/console.h
//
// The console behind standard output: whether it is a terminal (including the pseudo-terminal
// pipes of Cygwin and MSYS on Windows), switching a Windows console to escape-sequence
// processing, and writing a whole block to standard output.
//
//   if (term::StdoutIsTerminal()) ...
//   base::Status st = term::WriteStdout(block);   // code kBrokenPipe: the reader has gone
#pragma once

#include <cstddef>
#include <string_view>

#include "base/status.h"

namespace term {

// True when standard output is an interactive terminal (sys::IsTerminal): a tty on POSIX; on
// Windows a console or a Cygwin/MSYS pseudo-terminal pipe.
bool StdoutIsTerminal();

// Windows: when standard output is a console, adds processed output and virtual-terminal
// processing to its mode; failures are ignored. Does nothing elsewhere.
void PrepareConsole();

// Writes all of `data` to standard output with as few calls as the system allows (one, unless
// it accepts only part), retrying when interrupted. A failed write is an error; its code is
// kBrokenPipe when the stream's reader has gone (a closed pipe), kIo otherwise.
base::Status WriteStdout(std::string_view data);

}  // namespace term
