/*
 * Appends text to a file on POSIX, creating it with mode 0644 when absent, and reports each
 * failure as a kIo error carrying the path and the system message.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/completion.h"

namespace cli {

base::Status AppendToFile(const std::string& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return base::Status::Error("open " + path + ": " + std::strerror(errno), base::ErrorCode::kIo);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // close may change errno, so the write error is kept first for the message.
      const int saved = errno;
      ::close(fd);
      return base::Status::Error("write " + path + ": " + std::strerror(saved), base::ErrorCode::kIo);
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return base::OkStatus();
}

}  // namespace cli
