// File: lineedit/piped_input.h
//
// Lines from standard input when it is not a terminal (a pipe or a file), so that a program
// built around the editor can also be driven by a script:
//
//   if (auto in = lineedit::PipedInput::OpenStdin()) {
//     for (;;) {
//       base::Result<std::string_view> line = in->ReadLine();
//       if (!line.ok()) break;  // "EOF" at the end of the input
//       ...
//     }
//   }
//
// Reads in large blocks; a line is a view into the buffer, valid until the next call.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"

namespace lineedit {

class PipedInput {
 public:
  // Fills `buf` with up to `cap` bytes; returns the count, 0 at the end, negative on failure.
  using ReadFn = std::function<long long(char* buf, size_t cap)>;

  explicit PipedInput(ReadFn read) : read_(std::move(read)) {}

  // Standard input, when it is not a terminal and the platform supports reading it this
  // way; nullptr otherwise.
  static std::unique_ptr<PipedInput> OpenStdin();

  // The next line without its line feed. A last line without a line feed is returned too.
  // Error "EOF" (code kEof) at the end of the input or when reading fails.
  base::Result<std::string_view> ReadLine();

 private:
  ReadFn read_;
  std::string buf_;
  size_t start_ = 0;  // first byte not yet returned
  size_t end_ = 0;    // end of the bytes read
  size_t scan_ = 0;   // where to look for the next line feed
  bool eof_ = false;
};

}  // namespace lineedit
