/*
 * Standard input as a PipedInput on POSIX: nullptr when it is a terminal. Otherwise the reader
 * retries reads that signals interrupt, and on a non-blocking descriptor it blocks in poll until
 * there is data. Any other failure becomes a kIo error carrying strerror's text.
 */
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "lineedit/piped_input.h"
#include "sys/sys.h"

namespace lineedit {

std::unique_ptr<PipedInput> PipedInput::OpenStdin() {
  if (sys::IsTerminal(sys::StdStream::kIn)) return nullptr;
  return std::make_unique<PipedInput>([](char* buf, size_t cap) -> base::Result<size_t> {
    for (;;) {
      ssize_t n = read(STDIN_FILENO, buf, cap);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A non-blocking descriptor (shared with whoever set it so): sleep until it has data.
        struct pollfd p = {STDIN_FILENO, POLLIN, 0};
        // A poll interrupted by a signal also retries. If poll fails for another reason, the error
        // reported below is poll's errno.
        if (poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
      }
      const int err = errno;
      return base::Status::Error(std::string("read /dev/stdin: ") + std::strerror(err), base::ErrorCode::kIo);
    }
  });
}

}  // namespace lineedit
