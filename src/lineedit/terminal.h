// File: lineedit/terminal.h
//
// What the editor needs of a terminal, so that the editor core can be driven by a fake one
// in tests. The editor enters raw mode when it starts reading a line and leaves it when the
// line ends; between lines the terminal is in its normal mode.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "base/status.h"

namespace lineedit {

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Switches input to raw mode: no echo, no line buffering, no signal keys. Fails when the
  // input is not a terminal.
  virtual base::Status EnterRaw() = 0;
  // Puts back the mode EnterRaw saved; harmless when not in raw mode.
  virtual void LeaveRaw() = 0;

  // Waits up to `timeout_ms` milliseconds (negative: without limit) for input and reads what
  // is there, at most `cap` bytes. Returns the count; 0 when the time ran out or the width
  // changed meanwhile (see WidthChanged). An error (code kEof) when the input has ended or
  // failed. Interrupted waits are resumed.
  virtual base::Result<size_t> Read(char* buf, size_t cap, int timeout_ms) = 0;

  // Writes all of `data` with as few write calls as the system allows.
  virtual base::Status Write(std::string_view data) = 0;

  // False when the output goes to a file or a pipe rather than a terminal: the editor then
  // writes each finished line once, without cursor movement, erasing or bells.
  virtual bool OutputIsTerminal() { return true; }

  // Columns of the terminal; a sensible default when unknown.
  virtual int Width() = 0;
  // True once after each change of the width since the last call.
  virtual bool WidthChanged() = 0;
};

// The process's terminal: standard input and standard output.
std::unique_ptr<Terminal> NewStdTerminal();

}  // namespace lineedit
