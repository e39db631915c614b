/*
 * Appends text to a file through stdio in binary append mode; an open failure carries the system
 * message, while a short write or a failed close gives one kIo error.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/completion.h"

namespace cli {

base::Status AppendToFile(const std::string& path, std::string_view text) {
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (f == nullptr) return base::Status::Error("open " + path + ": " + std::strerror(errno), base::ErrorCode::kIo);
  const size_t n = std::fwrite(text.data(), 1, text.size(), f);
  const bool closed = std::fclose(f) == 0;
  if (n != text.size() || !closed) return base::Status::Error("write " + path + ": short write", base::ErrorCode::kIo);
  return base::OkStatus();
}

}  // namespace cli
