#include <errno.h>
#include <unistd.h>

#include "lineedit/piped_input.h"
#include "sys/sys.h"

namespace lineedit {

std::unique_ptr<PipedInput> PipedInput::OpenStdin() {
  if (sys::IsTerminal(sys::StdStream::kIn)) return nullptr;
  return std::make_unique<PipedInput>([](char* buf, size_t cap) -> long long {
    for (;;) {
      ssize_t n = read(STDIN_FILENO, buf, cap);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return n;
    }
  });
}

}  // namespace lineedit
