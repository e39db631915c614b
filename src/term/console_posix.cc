#include <errno.h>
#include <unistd.h>

#include "term/console.h"

namespace term {

void PrepareConsole() {}

bool WriteStdout(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace term
