// File: lineedit/piped_input.h
//
// Lines from standard input when it is not a terminal (a pipe or a file), so that a program
// built around the editor can also be driven by a script:
//
//   if (auto in = lineedit::PipedInput::OpenStdin()) {
//     for (;;) {
//       base::Result<std::string_view> line = in->ReadLine();
//       if (!line.ok()) break;  // "EOF" (code kEof) at the end of the input, else why it failed
//       ...
//     }
//   }
//
// Reads in large blocks; a line is a view into the buffer, valid until the next call. A line
// longer than the buffer grows it in place where the system can, so that a long line costs
// little more memory than its own length.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"

namespace lineedit {

class PipedInput {
 public:
  // Fills `buf` with up to `cap` bytes; returns the count, or 0 at the end of the input. A
  // failure is an error, whose text is shown to the user.
  using ReadFn = std::function<base::Result<size_t>(char* buf, size_t cap)>;

  explicit PipedInput(ReadFn read) : read_(std::move(read)) {}
  ~PipedInput() { std::free(buf_); }
  PipedInput(const PipedInput&) = delete;
  PipedInput& operator=(const PipedInput&) = delete;

  // Standard input, when it is not a terminal; nullptr when it is one. A non-blocking
  // standard input is waited on, not polled in a loop.
  static std::unique_ptr<PipedInput> OpenStdin();

  // The lines of a text, for tests.
  static std::unique_ptr<PipedInput> FromString(std::string text);

  // The next line without its line feed. A last line without a line feed is returned too.
  // Errors: "EOF" (code kEof) at the end of the input; the reason, when reading fails; "out
  // of memory" (code kOutOfMemory) when a line does not fit in memory. After an error every
  // later call fails the same way.
  base::Result<std::string_view> ReadLine();

 private:
  // Room for at least `spare` more bytes after end_; false when the memory cannot be had.
  bool makeRoom(size_t spare);

  ReadFn read_;
  char* buf_ = nullptr;  // from malloc, so that growing can move pages instead of bytes
  size_t cap_ = 0;
  size_t start_ = 0;  // first byte not yet returned
  size_t end_ = 0;    // end of the bytes read
  size_t scan_ = 0;   // where to look for the next line feed
  bool eof_ = false;
  base::Status failed_;  // the error that ended the input, once there is one
};

}  // namespace lineedit
