#include "lineedit/piped_input.h"

#include <cstring>
#include <new>

namespace lineedit {

namespace {
constexpr size_t kBlock = 64 * 1024;

base::Status eof() { return base::Status::Error("EOF", base::ErrorCode::kEof); }
}  // namespace

base::Result<std::string_view> PipedInput::ReadLine() {
  for (;;) {
    const char* nl = scan_ < end_ ? static_cast<const char*>(
                                        std::memchr(buf_.data() + scan_, '\n', end_ - scan_))
                                  : nullptr;
    if (nl != nullptr) {
      const size_t at = static_cast<size_t>(nl - buf_.data());
      std::string_view line(buf_.data() + start_, at - start_);
      start_ = scan_ = at + 1;
      return line;
    }
    scan_ = end_;
    if (eof_) {
      if (start_ < end_) {
        std::string_view line(buf_.data() + start_, end_ - start_);
        start_ = scan_ = end_;
        return line;
      }
      return eof();
    }
    // Make room: drop what was returned, grow only for a line longer than the buffer.
    if (start_ > 0) {
      std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
      end_ -= start_;
      scan_ -= start_;
      start_ = 0;
    }
    try {
      if (buf_.size() - end_ < kBlock / 2) buf_.resize(buf_.empty() ? kBlock : buf_.size() * 2);
    } catch (const std::bad_alloc&) {
      return eof();
    }
    long long n = read_(buf_.data() + end_, buf_.size() - end_);
    if (n <= 0) {
      eof_ = true;
      continue;
    }
    end_ += static_cast<size_t>(n);
  }
}

}  // namespace lineedit
