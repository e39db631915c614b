/*
 * Writes one text to the C stream and flushes it; on failure it reports the saved errno text, or
 * "short write", as an I/O error naming the stream, and clears the stream's error flag.
 */
#include "cli/output.h"

#include <cerrno>
#include <cstring>

namespace cli {

base::Status FileOutput::Write(std::string_view text) {
  errno = 0;
  const size_t n = text.empty() ? 0 : std::fwrite(text.data(), 1, text.size(), file_);
  const bool flushed = std::fflush(file_) == 0;
  if (n == text.size() && flushed) return base::OkStatus();
  const int saved = errno;
  std::clearerr(file_);
  return base::Status::Error("write " + name_ + ": " + (saved != 0 ? std::strerror(saved) : "short write"),
                             base::ErrorCode::kIo);
}

}  // namespace cli
