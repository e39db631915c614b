// The process's terminal on POSIX systems: termios raw mode while a line is read, poll()
// for input with a self-pipe that SIGWINCH writes to, and the saved mode put back on every
// way out (normal return, exit(), and the signals that end the process).
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lineedit/terminal.h"
#include "sys/sys.h"

namespace lineedit {

namespace {

// Process-wide: signal handlers can only reach globals. One raw-mode terminal at a time.
struct termios g_saved_mode;
volatile sig_atomic_t g_raw_fd = -1;  // descriptor in raw mode, or -1
std::atomic<bool> g_width_changed{false};
int g_wake_pipe[2] = {-1, -1};

// Signals whose default action ends the process; the mode is restored before it happens,
// crashes included.
constexpr int kFatalSignals[] = {SIGHUP, SIGINT,  SIGQUIT, SIGTERM, SIGABRT, SIGALRM, SIGUSR1,
                                 SIGUSR2, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGXCPU, SIGXFSZ};
bool g_handlers_installed = false;

void restoreMode() {
  const int fd = g_raw_fd;
  if (fd >= 0) {
    tcsetattr(fd, TCSADRAIN, &g_saved_mode);
    g_raw_fd = -1;
  }
}

void onFatalSignal(int signo) {
  const int saved_errno = errno;
  restoreMode();
  // Take the default action now that the terminal is sane again.
  signal(signo, SIG_DFL);
  raise(signo);
  errno = saved_errno;
}

void onWindowChange(int) {
  const int saved_errno = errno;
  g_width_changed.store(true);
  if (g_wake_pipe[1] >= 0) {
    char b = 1;
    ssize_t ignored = write(g_wake_pipe[1], &b, 1);
    (void)ignored;
  }
  errno = saved_errno;
}

void installHandlersOnce() {
  if (g_handlers_installed) return;
  g_handlers_installed = true;
  std::atexit(restoreMode);
  // Only signals nobody has claimed: a program that absorbs SIGINT/SIGTERM keeps its handler.
  for (int sig : kFatalSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0) continue;
    if (old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO) != 0) continue;
    struct sigaction sa {};
    sa.sa_handler = onFatalSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
  }
  if (pipe(g_wake_pipe) == 0) {
    for (int fd : g_wake_pipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  } else {
    g_wake_pipe[0] = g_wake_pipe[1] = -1;
  }
  struct sigaction sa {};
  sa.sa_handler = onWindowChange;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);
}

class PosixTerminal : public Terminal {
 public:
  // The standard streams, whose kind sys::IsTerminal decides.
  PosixTerminal() : in_fd_(STDIN_FILENO), out_fd_(STDOUT_FILENO) {}
  ~PosixTerminal() override { LeaveRaw(); }

  base::Status EnterRaw() override {
    if (g_raw_fd >= 0) return base::OkStatus();
    struct termios mode;
    if (!sys::IsTerminal(sys::StdStream::kIn) || tcgetattr(in_fd_, &mode) != 0) {
      return base::Status::Error("not a terminal", base::ErrorCode::kEof);
    }
    installHandlersOnce();
    g_saved_mode = mode;
    struct termios raw = mode;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cflag |= CS8;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Publish the saved mode before switching, so a signal in between restores it.
    g_raw_fd = in_fd_;
    // TCSADRAIN keeps what the user typed ahead while a reply was awaited.
    if (tcsetattr(in_fd_, TCSADRAIN, &raw) != 0) {
      g_raw_fd = -1;
      return base::Status::Error(std::string("cannot set raw mode: ") + std::strerror(errno),
                                 base::ErrorCode::kEof);
    }
    return base::OkStatus();
  }

  void LeaveRaw() override {
    if (g_raw_fd == in_fd_) restoreMode();
  }

  base::Result<size_t> Read(char* buf, size_t cap, int timeout_ms) override {
    for (;;) {
      struct pollfd fds[2] = {{in_fd_, POLLIN, 0}, {g_wake_pipe[0], POLLIN, 0}};
      const nfds_t nfds = g_wake_pipe[0] >= 0 ? 2 : 1;
      int r = poll(fds, nfds, timeout_ms);
      if (r < 0) {
        if (errno == EINTR) {
          if (g_width_changed.load()) return size_t{0};
          continue;
        }
        return base::Status::Error(std::strerror(errno), base::ErrorCode::kEof);
      }
      if (r == 0) return size_t{0};
      if (nfds == 2 && (fds[1].revents & POLLIN) != 0) {
        char drain[64];
        while (read(g_wake_pipe[0], drain, sizeof drain) > 0) {
        }
        return size_t{0};
      }
      if (fds[0].revents == 0) continue;
      ssize_t n = read(in_fd_, buf, cap);
      if (n > 0) return static_cast<size_t>(n);
      if (n == 0) return base::Status::Error("EOF", base::ErrorCode::kEof);
      if (errno == EINTR || errno == EAGAIN) continue;
      return base::Status::Error(std::strerror(errno), base::ErrorCode::kEof);
    }
  }

  base::Status Write(std::string_view data) override {
    while (!data.empty()) {
      ssize_t n = write(out_fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {
          struct pollfd p = {out_fd_, POLLOUT, 0};
          poll(&p, 1, 1000);
          continue;
        }
        return base::Status::Error(std::strerror(errno), base::ErrorCode::kIo);
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return base::OkStatus();
  }

  bool OutputIsTerminal() override { return sys::IsTerminal(sys::StdStream::kOut); }

  int Width() override {
    struct winsize ws {};
    if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    if (ioctl(in_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
  }

  bool WidthChanged() override { return g_width_changed.exchange(false); }

 private:
  int in_fd_;
  int out_fd_;
};

}  // namespace

std::unique_ptr<Terminal> NewStdTerminal() {
  return std::make_unique<PosixTerminal>();
}

}  // namespace lineedit
