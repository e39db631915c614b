// POSIX: whether a standard stream is a terminal, with a real pseudo-terminal, a pipe and a
// file put behind standard input and standard output.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "sys/sys.h"

namespace sys {
namespace {

// Puts `fd` behind the standard descriptor `target` for the object's lifetime.
class FdSwap {
 public:
  FdSwap(int fd, int target) : target_(target), saved_(dup(target)) { dup2(fd, target); }
  ~FdSwap() {
    dup2(saved_, target_);
    close(saved_);
  }

 private:
  int target_;
  int saved_;
};

TEST(IsTerminalTest, PseudoTerminalPipeAndFile) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int pty = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(pty, 0);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);

  struct Case {
    const char* name;
    int fd;
    bool terminal;
  } cases[] = {
      {"pseudo-terminal", pty, true},
      {"pipe", pipe_fds[1], false},
      {"file", fileno(file), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (StdStream s : {StdStream::kIn, StdStream::kOut}) {
      std::fflush(stdout);
      FdSwap swap(c.fd, static_cast<int>(s));
      const bool terminal = IsTerminal(s);
      const bool console = IsConsole(s);
      EXPECT_EQ(terminal, c.terminal) << static_cast<int>(s);
      EXPECT_EQ(console, c.terminal) << static_cast<int>(s);
    }
  }
  std::fclose(file);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  close(pty);
  close(master);
}

}  // namespace
}  // namespace sys
