#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "term/console.h"

namespace term {

void PrepareConsole() {}

base::Status WriteStdout(std::string_view data) {
  while (!data.empty()) {
    // SIGPIPE is ignored (sys::InitProcess), so a reader that has gone shows as EPIPE.
    ssize_t n = ::write(STDOUT_FILENO, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A non-blocking standard output: wait until it takes more.
        struct pollfd p = {STDOUT_FILENO, POLLOUT, 0};
        if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
      }
      const int err = errno;
      return base::Status::Error(std::string("write /dev/stdout: ") + std::strerror(err),
                                 err == EPIPE ? base::ErrorCode::kBrokenPipe : base::ErrorCode::kIo);
    }
    if (n == 0) return base::Status::Error("write /dev/stdout: nothing written", base::ErrorCode::kIo);
    data.remove_prefix(static_cast<size_t>(n));
  }
  return base::OkStatus();
}

}  // namespace term
