#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lineedit/file.h"

namespace lineedit::file {

const bool kHasPermissionBits = true;

Handle OpenReadAppend(const std::string& path) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return kInvalid;
  // Only a regular file will do: a FIFO or a device in its place would block or never end.
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return kInvalid;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

Handle CreateTruncate(const std::string& path) {
  int fd;
  do {
    fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return kInvalid;
  // A leftover file keeps its old mode through O_CREAT; narrow it as well.
  fchmod(fd, 0600);
  return fd;
}

long long Read(Handle h, char* buf, size_t cap) {
  ssize_t n;
  do {
    n = read(static_cast<int>(h), buf, cap);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool WriteAll(Handle h, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(static_cast<int>(h), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void Close(Handle h) {
  if (h != kInvalid) close(static_cast<int>(h));
}

bool Rename(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0;
}

int Mode(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

}  // namespace lineedit::file
