#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "lineedit/file.h"

namespace lineedit::file {

const bool kHasPermissionBits = true;
const bool kReplacesOpenFiles = true;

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
  // A file left readable by others (an older client, a copy, a wide umask) is narrowed.
  // Through a symbolic link this reaches the file itself. Not the owner: left as it is.
  if ((st.st_mode & 07777) != 0600) (void)fchmod(fd, 0600);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

Handle CreateNew(const std::string& path) {
  int fd;
  do {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return kInvalid;
  // The umask may have taken away the owner's bits; the file must be reopened later.
  (void)fchmod(fd, 0600);
  return fd;
}

long long Read(Handle h, char* buf, size_t cap) {
  ssize_t n;
  do {
    n = read(static_cast<int>(h), buf, cap);
  } while (n < 0 && errno == EINTR);
  return n;
}

namespace {

// Writes all of `data`; `written` tells how much reached the file when it fails.
bool writeCounting(int fd, std::string_view data, size_t& written) {
  written = 0;
  while (written < data.size()) {
    ssize_t n = write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool WriteAll(Handle h, std::string_view data) {
  size_t written;
  return writeCounting(static_cast<int>(h), data, written);
}

bool Append(Handle h, std::string_view data) {
  const int fd = static_cast<int>(h);
  size_t written;
  if (writeCounting(fd, data, written)) return true;
  if (written > 0) {
    // In append mode the offset stands at the end of what this write put in the file.
    off_t end = lseek(fd, 0, SEEK_CUR);
    struct stat st {};
    if (end >= static_cast<off_t>(written) && fstat(fd, &st) == 0 && st.st_size == end) {
      int rc;
      do {
        rc = ftruncate(fd, end - static_cast<off_t>(written));
      } while (rc != 0 && errno == EINTR);
    }
  }
  return false;
}

bool EndsWithLineEnd(Handle h) {
  const int fd = static_cast<int>(h);
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_size <= 0) return true;
  char c = 0;
  ssize_t n;
  do {
    n = pread(fd, &c, 1, st.st_size - 1);
  } while (n < 0 && errno == EINTR);
  return n != 1 || c == '\n';
}

void Lock(Handle h) {
  const int fd = static_cast<int>(h);
  // Holders keep the lock for one append or one rewrite of a short file; a holder that is
  // stuck (stopped, or a file system whose locks hang) must not freeze the editor, so the
  // wait is bounded (about three seconds) instead of blocking in the kernel.
  long waited_us = 0;
  for (int attempt = 0; waited_us < 3000000; ++attempt) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return;
    if (errno != EWOULDBLOCK && errno != EINTR) return;  // no locks here: go ahead
    const long pause_us = attempt < 50 ? 200 : 2000;
    struct timespec ts {0, pause_us * 1000};
    nanosleep(&ts, nullptr);
    waited_us += pause_us;
  }
}

void Unlock(Handle h) { (void)flock(static_cast<int>(h), LOCK_UN); }

void Close(Handle h) {
  if (h != kInvalid) close(static_cast<int>(h));
}

bool Rename(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0;
}

bool Remove(const std::string& path) { return unlink(path.c_str()) == 0; }

std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string out(real);
  free(real);
  return out;
}

Id IdOf(Handle h) {
  struct stat st {};
  if (fstat(static_cast<int>(h), &st) != 0) return Id{};
  return Id{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
            true};
}

Id IdOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return Id{};
  return Id{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
            true};
}

int Mode(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

}  // namespace lineedit::file
