#include "lineedit/piped_input.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace lineedit {

namespace {
constexpr size_t kBlock = 64 * 1024;
// A buffer grown past this for a long line is let go once that line has been used up.
constexpr size_t kKeep = 16 * kBlock;

base::Status eof() { return base::Status::Error("EOF", base::ErrorCode::kEof); }
}  // namespace

std::unique_ptr<PipedInput> PipedInput::FromString(std::string text) {
  auto at = std::make_shared<size_t>(0);
  auto data = std::make_shared<std::string>(std::move(text));
  return std::make_unique<PipedInput>([at, data](char* buf, size_t cap) -> base::Result<size_t> {
    const size_t n = std::min(cap, data->size() - *at);
    std::memcpy(buf, data->data() + *at, n);
    *at += n;
    return n;
  });
}

bool PipedInput::makeRoom(size_t spare) {
  // Drop what was returned; grow only for a line longer than the buffer.
  if (start_ > 0) {
    std::memmove(buf_, buf_ + start_, end_ - start_);
    end_ -= start_;
    scan_ -= start_;
    start_ = 0;
  }
  if (cap_ - end_ >= spare) return true;
  size_t next = cap_ == 0 ? kBlock : cap_;
  while (next - end_ < spare) {
    if (next > SIZE_MAX / 2) return false;
    next *= 2;
  }
  // realloc moves a large block's pages rather than copying its bytes, and the pages of the
  // new room are only touched as input arrives, so a line of n bytes costs about n.
  char* grown = static_cast<char*>(std::realloc(buf_, next));
  if (grown == nullptr) return false;
  buf_ = grown;
  cap_ = next;
  return true;
}

base::Result<std::string_view> PipedInput::ReadLine() {
  if (!failed_.ok()) return failed_;
  if (cap_ > kKeep && start_ == end_) {
    std::free(buf_);
    buf_ = nullptr;
    cap_ = start_ = end_ = scan_ = 0;
  }
  for (;;) {
    const char* nl = scan_ < end_ ? static_cast<const char*>(std::memchr(buf_ + scan_, '\n', end_ - scan_))
                                  : nullptr;
    if (nl != nullptr) {
      const size_t at = static_cast<size_t>(nl - buf_);
      std::string_view line(buf_ + start_, at - start_);
      start_ = scan_ = at + 1;
      return line;
    }
    scan_ = end_;
    if (eof_) {
      if (start_ < end_) {
        std::string_view line(buf_ + start_, end_ - start_);
        start_ = scan_ = end_;
        return line;
      }
      return failed_ = eof();
    }
    if (!makeRoom(kBlock / 2)) {
      return failed_ = base::Status::Error("out of memory", base::ErrorCode::kOutOfMemory);
    }
    base::Result<size_t> n = read_(buf_ + end_, cap_ - end_);
    if (!n.ok()) return failed_ = n.status();
    if (n.value() == 0) {
      eof_ = true;
      continue;
    }
    end_ += n.value();
  }
}

}  // namespace lineedit
