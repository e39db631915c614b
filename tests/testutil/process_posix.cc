/*
 * Runs a child program with piped stdin, stdout and stderr and collects what it prints. Start
 * prepares the environment and argv before fork, redirects the child's standard streams to pipes
 * and execs; the parent keeps the read ends and a nonblocking stdin write end. finish, reached
 * through Wait or Kill, polls the pipes, feeding stdin_data_ and appending output to result_ until
 * both output pipes close or a deadline from timeout_seconds_ passes, then reaps the child and
 * records how it ended. With stop_at_exit it also reaps during quiet rounds and stops once the
 * child has ended, even if other processes hold the pipes open.
 */
#include "testutil/process_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

// The parent's environment, read when clear_env is false.
extern char** environ;

namespace testutil {
namespace {

// Setting -1 makes a repeated close a no-op; the other code tests fd >= 0 to see whether a pipe is
// still open.
void closeFd(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

}  // namespace

// A std::map sorts the names and merges duplicates. The inherited environment comes first, then
// env_unset, then env_set, so env_unset {"HOME"} with env_set {"HOME","/x"} gives "HOME=/x".
// Entries without '=' are skipped.
std::vector<std::string> Environment(const ProcessOptions& options) {
  std::map<std::string, std::string> vars;
  if (!options.clear_env) {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      const std::string entry(*e);
      const size_t eq = entry.find('=');
      if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
  }
  for (const auto& name : options.env_unset) vars.erase(name);
  for (const auto& [name, value] : options.env_set) vars[name] = value;
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  // An unset PATH falls back to "/usr/bin:/bin".
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The <= bound also visits the empty element after a trailing ':'. An empty element means the
  // current directory: "/a::/b" checks "/a/name", "./name", "/b/name".
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::string();
}

namespace {

// A program name without "/" is looked up in the parent's PATH.
std::string resolveProgram(const std::string& name) {
  // A name that contains a slash is used as given; a name not found on PATH is passed unchanged,
  // so execve fails and the child exits with 127.
  if (name.find('/') != std::string::npos) return name;
  const std::string found = FindProgram(name);
  return found.empty() ? name : found;
}

}  // namespace

Process::~Process() {
  // An unfinished child is killed and reaped so that no process outlives its Process.
  if (pid_ > 0) Kill();
}

bool Process::Start(const ProcessOptions& options) {
  // Output, status and stdin progress from an earlier run are reset.
  result_ = ProcessResult{};
  timeout_seconds_ = options.timeout_seconds;
  stop_at_exit_ = options.stop_at_exit;
  stdin_data_ = options.stdin_data;
  stdin_written_ = 0;
  if (options.argv.empty()) {
    result_.start_error = "no program";
    return false;
  }
  int out_pipe[2], err_pipe[2], in_pipe[2];
  // O_CLOEXEC keeps the pipe ends out of the exec'd program; the copies dup2 places on fds 0 to 2
  // do not carry the flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return false;
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return false;
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return false;

  // Everything the child needs is prepared before fork: after it, only async-signal-safe
  // calls.
  const std::vector<std::string> env = Environment(options);
  std::vector<char*> envp;
  // The char* arrays point into env and options, which stay alive until execve copies them.
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string program = resolveProgram(options.argv[0]);
  const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();

  pid_ = ::fork();
  if (pid_ < 0) {
    result_.start_error = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  // The child gets the pipes as its standard streams and the default SIGPIPE action; a chdir
  // failure exits with 127, the same code as a failed exec.
  if (pid_ == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    ::signal(SIGPIPE, SIG_DFL);
    if (cwd != nullptr && ::chdir(cwd) != 0) ::_exit(127);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // The parent keeps the read ends of stdout and stderr and the write end of stdin.
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
  in_fd_ = in_pipe[1];
  ::fcntl(in_fd_, F_SETFL, ::fcntl(in_fd_, F_GETFL) | O_NONBLOCK);
  // The stdin end is nonblocking so a full pipe cannot stall the poll loop; with no data to send
  // it closes at once, so the child reads end of input.
  if (stdin_data_.empty()) closeFd(&in_fd_);
  result_.started = true;
  return true;
}

ProcessResult Process::finish(bool kill_now) {
  // A process that was never started, or is already finished, returns the stored result.
  if (pid_ <= 0) return result_;
  using Clock = std::chrono::steady_clock;
  // For example, timeout_seconds_ 2.5 gives a deadline 2500 ms from now.
  const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(timeout_seconds_ * 1000));
  // Kill still drains the pipes below, so output written before the signal is kept.
  if (kill_now) ::kill(pid_, SIGKILL);
  int status = 0;
  bool reaped = false;
  while (out_fd_ >= 0 || err_fd_ >= 0) {
    pollfd fds[3];
    int n = 0;
    int out_i = -1, err_i = -1, in_i = -1;
    // Each *_i holds the pollfd index of its pipe, or -1 once that pipe is closed.
    if (out_fd_ >= 0) fds[out_i = n++] = {out_fd_, POLLIN, 0};
    if (err_fd_ >= 0) fds[err_i = n++] = {err_fd_, POLLIN, 0};
    if (in_fd_ >= 0) fds[in_i = n++] = {in_fd_, POLLOUT, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      result_.timed_out = true;
      if (!reaped) ::kill(pid_, SIGKILL);
      break;
    }
    // Each poll waits at most 100 ms, so the deadline and the stop_at_exit check run often.
    const int ready = ::poll(fds, static_cast<nfds_t>(n), static_cast<int>(std::min<int64_t>(left, 100)));
    if (ready < 0 && errno != EINTR) break;
    // On the first quiet round the child is reaped without blocking; the next quiet round after
    // that breaks out, even if other processes still hold the pipes.
    if (ready == 0 && stop_at_exit_) {
      if (reaped) break;  // ended, and a quiet round since: nothing more to read
      reaped = ::waitpid(pid_, &status, WNOHANG) == pid_;
      continue;
    }
    char buf[65536];
    auto drain = [&](int index, int* fd, std::string* sink) {
      // POLLHUP and POLLERR also trigger a read, so end of stream is noticed and the pipe is
      // closed.
      if (index < 0 || (fds[index].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
      const ssize_t got = ::read(*fd, buf, sizeof buf);
      if (got > 0) {
        sink->append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        closeFd(fd);
      }
    };
    drain(out_i, &out_fd_, &result_.out);
    drain(err_i, &err_fd_, &result_.err);
    if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      // Partial writes advance stdin_written_, and the next writable round sends the rest.
      const ssize_t put = ::write(in_fd_, stdin_data_.data() + stdin_written_, stdin_data_.size() - stdin_written_);
      if (put > 0) stdin_written_ += static_cast<size_t>(put);
      // The pipe closes on a hard error or once every byte is written, so the child sees end of
      // input.
      if ((put < 0 && errno != EAGAIN && errno != EINTR) || stdin_written_ == stdin_data_.size()) closeFd(&in_fd_);
    }
  }
  closeFd(&out_fd_);
  closeFd(&err_fd_);
  closeFd(&in_fd_);
  // The blocking reap runs only if the poll loop did not already reap the child, and is retried
  // after EINTR.
  while (!reaped && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result_.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result_.term_signal = WTERMSIG(status);
  // pid_ -1 makes a later finish or the destructor return at once.
  pid_ = -1;
  return result_;
}

ProcessResult Process::Wait() { return finish(false); }

ProcessResult Process::Kill() { return finish(true); }

ProcessResult RunProcess(const ProcessOptions& options) {
  Process p;
  if (!p.Start(options)) {
    ProcessResult r;
    // A failed start returns only this message, not the start_error that Start set.
    r.start_error = "cannot start " + (options.argv.empty() ? std::string() : options.argv[0]);
    return r;
  }
  return p.Wait();
}

}  // namespace testutil
