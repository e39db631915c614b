// File: handler/output.h
//
// Where the client writes everything that goes to standard output: the greeting, the loop's
// messages and the rendered replies. One object for the whole run, so that tests can run the
// client in-process and see every byte, and so that a reader that has gone is noticed at the
// first write that fails.
//
//   handler::StdoutOutput out;
//   if (base::Status st = out.Write("Exiting client...\n"); st.Is(base::ErrorCode::kBrokenPipe)) ...
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/status.h"

namespace handler {

class Output {
 public:
  virtual ~Output() = default;
  // Writes all of `text` in one piece. An error with code kBrokenPipe means that the reader
  // has gone; other errors lose the text.
  virtual base::Status Write(std::string_view text) = 0;
  // True when the text lands on a terminal: what the server sent is then shown with its
  // control characters made visible (term/visible.h), since it could drive the terminal.
  virtual bool IsTerminal() const = 0;
};

// The process's standard output; whether it is a terminal is decided once, at construction.
class StdoutOutput final : public Output {
 public:
  StdoutOutput();
  base::Status Write(std::string_view text) override;
  bool IsTerminal() const override { return terminal_; }

 private:
  bool terminal_;
};

// Collects what is written, for tests. `terminal` plays a terminal.
class StringOutput final : public Output {
 public:
  explicit StringOutput(bool terminal = false) : terminal_(terminal) {}
  base::Status Write(std::string_view text) override;
  bool IsTerminal() const override { return terminal_; }

  // From the `n`-th write on (counting from 0), every write fails as one to a closed pipe does.
  void BreakAt(size_t n) { break_at_ = n; }
  const std::string& text() const { return text_; }
  size_t writes() const { return writes_; }

 private:
  bool terminal_;
  std::string text_;
  size_t writes_ = 0;
  size_t break_at_ = static_cast<size_t>(-1);
};

}  // namespace handler
