/*
 * Spawns a program on a fresh pseudo-terminal and lets a test drive it. Spawn opens the master
 * side, forks a child that becomes a session leader with the slave as its controlling terminal and
 * execs, and the parent keeps the master non-blocking. All reading goes through pump, which
 * appends what the master holds to output_; Write, WaitFor, WaitUntil, Drain and Wait call it, so
 * the child does not stall on a full terminal. WaitFor moves mark_ past each match, so successive
 * calls find successive occurrences. Once Running has reaped the child and stored its status,
 * Signal and the destructor leave its pid alone.
 */
#include "testutil/pty_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace testutil {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds until `deadline`, clamped at 0 because poll treats a negative timeout as waiting
// forever; a deadline 30 ms away gives 30, one already passed gives 0.
int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

base::Result<std::unique_ptr<PtyProcess>> PtyProcess::Spawn(const std::vector<std::string>& argv,
                                                            const std::vector<std::string>& env,
                                                            const Options& options) {
  if (argv.empty()) return base::Status::Error("no program");
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return base::Status::Error(std::string("posix_openpt: ") + strerror(errno));
  if (grantpt(master) != 0 || unlockpt(master) != 0) {
    close(master);
    return base::Status::Error(std::string("grantpt: ") + strerror(errno));
  }
  // ptsname may return a static buffer, so the name is copied into slave_name before anything else
  // runs.
  const char* name = ptsname(master);
  if (name == nullptr) {
    close(master);
    return base::Status::Error("ptsname failed");
  }
  const std::string slave_name = name;

  int in_pipe[2] = {-1, -1};
  // The pipe exists only when stdin_text is set; otherwise in_pipe stays at -1, which both the
  // child and the parent test to decide whether standard input is the terminal.
  if (options.stdin_text && pipe(in_pipe) != 0) {
    close(master);
    return base::Status::Error("pipe failed");
  }

  // Everything the child needs is prepared before fork: only async-signal-safe calls after.
  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  std::vector<char*> cenv;
  for (const auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);
  struct winsize ws {};
  ws.ws_col = static_cast<unsigned short>(options.cols);
  ws.ws_row = static_cast<unsigned short>(options.rows);

  pid_t pid = fork();
  if (pid < 0) {
    close(master);
    return base::Status::Error("fork failed");
  }
  if (pid == 0) {
    // setsid drops any controlling terminal the child inherited, which TIOCSCTTY needs before it
    // can make the slave opened next the controlling one.
    setsid();
    int slave = open(slave_name.c_str(), O_RDWR);
    // Status 127 surfaces through Wait as the exit status when the child never got as far as exec.
    if (slave < 0) _exit(127);
    ioctl(slave, TIOCSCTTY, 0);
    ioctl(slave, TIOCSWINSZ, &ws);
    // cfmakeraw turns off echo, line buffering and signal keys before the program starts, so it
    // sees every byte exactly as Write sends it.
    if (options.raw) {
      struct termios tio {};
      tcgetattr(slave, &tio);
      cfmakeraw(&tio);
      tcsetattr(slave, TCSANOW, &tio);
    }
    if (in_pipe[0] >= 0) {
      dup2(in_pipe[0], 0);
    } else {
      dup2(slave, 0);
    }
    dup2(slave, 1);
    dup2(slave, 2);
    // The slave is closed only above 2 because it may itself already be one of 0 to 2, which dup2
    // has just filled.
    if (slave > 2) close(slave);
    if (in_pipe[0] >= 0) {
      close(in_pipe[0]);
      close(in_pipe[1]);
    }
    close(master);
    // Default signal dispositions and no blocked signals, whatever the test runner set.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    // execve does no PATH lookup, so argv[0] must be a path; a failure falls through to status
    // 127.
    execve(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }

  std::unique_ptr<PtyProcess> p(new PtyProcess());
  p->master_ = master;
  p->pid_ = pid;
  // Non-blocking reads let pump loop until EAGAIN instead of blocking once the output is drained.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  if (in_pipe[0] >= 0) {
    // The parent's read end is closed so that once the child closes its copy or exits, writes fail
    // with an error instead of blocking.
    close(in_pipe[0]);
    const std::string& text = *options.stdin_text;
    size_t off = 0;
    // Ignore SIGPIPE for the feed: the child may stop reading early.
    struct sigaction ign {}, old {};
    ign.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ign, &old);
    while (off < text.size()) {
      ssize_t n = write(in_pipe[1], text.data() + off, text.size() - off);
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      off += static_cast<size_t>(n);
      p->pump(0);  // keep the terminal drained so the child never blocks on output
    }
    // Closing the write end gives the child end of file after the text.
    close(in_pipe[1]);
    sigaction(SIGPIPE, &old, nullptr);
  }
  return p;
}

PtyProcess::~PtyProcess() {
  // A child already reaped by Running is not signalled, since its pid may by then belong to
  // another process.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    int st;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_ >= 0) close(master_);
}

bool PtyProcess::pump(int ms) {
  struct pollfd p = {master_, POLLIN, 0};
  int r = poll(&p, 1, ms);
  // A timeout or poll error counts as the terminal still being open; only a read ending other than
  // with EINTR or EAGAIN returns false.
  if (r <= 0) return true;
  char buf[4096];
  for (;;) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      output_.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    return false;  // EIO: every holder of the terminal has closed it
  }
}

bool PtyProcess::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // EAGAIN means the terminal's input queue is full; draining output for up to 10 ms lets the
      // child run and take in more.
      if (errno == EAGAIN) {
        pump(10);
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool PtyProcess::WaitFor(std::string_view needle, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // The search starts at mark_, so nothing before the end of the previous match is found again:
    // in output "a> b> " the needle "> " matches at 1, mark_ becomes 3, and the next call matches
    // at 4.
    size_t at = output_.find(needle, mark_);
    if (at != std::string::npos) {
      mark_ = at + needle.size();
      return true;
    }
    if (Clock::now() >= deadline) return false;
    // The last read before the terminal closed may have brought the needle, so it is searched for
    // once more before giving up.
    if (!pump(std::min(remainingMs(deadline), 50))) {
      at = output_.find(needle, mark_);
      if (at != std::string::npos) {
        mark_ = at + needle.size();
        return true;
      }
      return false;
    }
  }
}

bool PtyProcess::WaitUntil(const std::function<bool(const std::string& output)>& done,
                           std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (done(output_)) return true;
    if (Clock::now() >= deadline) return false;
    if (!pump(std::min(remainingMs(deadline), 50))) return done(output_);
  }
}

void PtyProcess::Drain(std::chrono::milliseconds d) {
  const auto deadline = Clock::now() + d;
  while (Clock::now() < deadline) {
    if (!pump(std::min(remainingMs(deadline), 50))) return;
  }
}

bool PtyProcess::Running() {
  if (reaped_) return false;
  int st;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    reaped_ = true;
    // 128 plus the signal number for a signal death: SIGKILL (9) gives 137.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return false;
  }
  return true;
}

int PtyProcess::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Running()) {
    // -1 leaves status_ and reaped_ untouched, so a later Wait or Running can still collect the
    // child.
    if (Clock::now() >= deadline) return -1;
    pump(std::min(remainingMs(deadline), 20));
  }
  // A last non-waiting pump picks up output written just before the exit.
  pump(0);
  return status_;
}

void PtyProcess::Resize(int cols, int rows) {
  struct winsize ws {};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  ioctl(master_, TIOCSWINSZ, &ws);
}

void PtyProcess::Signal(int sig) {
  if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

}  // namespace testutil
