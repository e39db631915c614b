/*
 * Starts the server binary as a child with its standard output and error on pipes, learns its port
 * from its first output line, and talks to it as a TCP client. Start forks and execs with --port 0
 * and the caller's arguments, reads standard output until the first line end (up to 10 s) and
 * parses the number after the listening prefix, and keeps the standard error pipe for Stderr,
 * which collects only what is already waiting. Stop signals and then Wait polls waitpid, killing
 * on timeout; both set pid_ to -1, so the destructor kills only a server still held. RawClient
 * builds frames with the comm helpers and reads replies through readExactly, whose "EOF" result
 * WaitClosed depends on.
 */
#include "testutil/server_process_posix.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "comm/frame.h"

namespace testutil {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left, clamped at 0 so poll never receives a negative, endless timeout.
int msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

const char* ServerPath() { return VELMOR_SERVER_PATH; }

std::string FrameHeader(uint32_t n) {
  std::string h;
  comm::AppendFrameHeader(n, &h);
  return h;
}

std::string CommandFrame(const std::string& command, const std::vector<std::string>& args) {
  comm::Command c;
  c.command = command;
  c.args = args;
  std::string payload;
  // An encode failure yields an empty string, which SendRaw sends as nothing and reports as
  // success.
  if (!comm::Encode(c, &payload).ok()) return std::string();
  return FrameHeader(static_cast<uint32_t>(payload.size())) + payload;
}

ServerProcess::~ServerProcess() {
  // SIGKILL with a 5 s wait, so a server the test did not stop is still ended and collected.
  if (pid_ > 0) Stop(SIGKILL, 5000);
  if (stderr_fd_ >= 0) ::close(stderr_fd_);
}

bool ServerProcess::Start(const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& env) {
  int out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps these pipe ends out of the exec'd server except the two copies dup2 puts on 1
  // and 2, since dup2 clears the flag on the copy.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return false;
  }
  std::vector<std::string> argv_s = {ServerPath(), "--port", "0"};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  pid_ = ::fork();
  if (pid_ < 0) {
    error_ = "fork failed";
    return false;
  }
  if (pid_ == 0) {
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    // The limit is set in the child only, for soft and hard alike; failing that exits with 126,
    // distinct from 127 for a failed exec.
    if (descriptor_limit_ > 0) {
      rlimit rl{static_cast<rlim_t>(descriptor_limit_), static_cast<rlim_t>(descriptor_limit_)};
      if (::setrlimit(RLIMIT_NOFILE, &rl) != 0) ::_exit(126);
    }
    ::unsetenv("VELMOR_SERVER_ACCOUNTS");
    // Overwrite is 1, so `env` wins over inherited values, after the one variable above has been
    // removed.
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  stderr_fd_ = err_pipe[0];
  // Read standard output up to the first line end.
  std::string line;
  auto deadline = Clock::now() + std::chrono::seconds(10);
  // Ends at the first line end, on timeout, EOF or a read error; a line split across reads is
  // joined here.
  while (line.find('\n') == std::string::npos) {
    pollfd p{out_pipe[0], POLLIN, 0};
    if (::poll(&p, 1, msLeft(deadline)) <= 0) break;
    char buf[256];
    ssize_t n = ::read(out_pipe[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  ::close(out_pipe[0]);
  const std::string prefix = "listening on 127.0.0.1:";
  if (line.rfind(prefix, 0) != 0 || line.find('\n') == std::string::npos) {
    error_ = "server did not report its port; stdout: [" + line + "] stderr: [" + Stderr() + "]";
    return false;
  }
  port_ = std::atoi(line.c_str() + prefix.size());
  // A number that does not parse gives 0, so Start returns false with error_ left as it was.
  return port_ > 0;
}

std::string ServerProcess::Stderr() {
  if (stderr_fd_ >= 0) {
    char buf[4096];
    for (;;) {
      pollfd p{stderr_fd_, POLLIN, 0};
      // A zero timeout reads only what is already waiting; text accumulates in stderr_text_ across
      // calls.
      if (::poll(&p, 1, 0) <= 0) break;
      ssize_t n = ::read(stderr_fd_, buf, sizeof buf);
      if (n <= 0) break;
      stderr_text_.append(buf, static_cast<size_t>(n));
    }
  }
  return stderr_text_;
}

int ServerProcess::Wait(int timeout_ms) {
  // -3 when no server is held: never started, or already collected by an earlier Wait or Stop.
  if (pid_ <= 0) return -3;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    // On timeout, or when waitpid fails, the server is killed and collected and -2 returned.
    if (r < 0 || Clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      Stderr();
      return -2;
    }
    // Polling every 5 ms instead of a blocking waitpid is what lets the deadline be kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
  Stderr();
  // A signal death maps to -1: Stop(SIGTERM) against a server that does not handle SIGTERM returns
  // -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ServerProcess::Stop(int sig, int timeout_ms) {
  if (pid_ <= 0) return -3;
  ::kill(pid_, sig);
  return Wait(timeout_ms);
}

RawClient::~RawClient() { Close(); }

void RawClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool RawClient::Connect(int port) {
  Close();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    Close();
    return false;
  }
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return true;
}

bool RawClient::SendRaw(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a closed peer show up as a failed send rather than a SIGPIPE that would
    // end the test.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte send counts as failure, so the loop cannot spin without progress.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool RawClient::SendFrame(const std::string& payload) {
  return SendRaw(FrameHeader(static_cast<uint32_t>(payload.size())) + payload);
}

bool RawClient::SendCommand(const std::string& command, const std::vector<std::string>& args) {
  return SendRaw(CommandFrame(command, args));
}

base::Status RawClient::readExactly(char* buf, size_t n, int timeout_ms, bool* got_any) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  size_t done = 0;
  while (done < n) {
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, msLeft(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) return base::Status::Error("timeout");
    ssize_t got = ::recv(fd_, buf + done, n - done, 0);
    if (got < 0 && errno == EINTR) continue;
    // A reset is treated like an orderly close, so tests see the same EOF results however the
    // server drops the connection.
    if (got < 0 && errno == ECONNRESET) got = 0;
    if (got < 0) return base::Status::Error(std::strerror(errno));
    if (got == 0) {
      // got_any spans every read of one frame, so a close right after the header reports
      // "unexpected EOF" even though the payload read got nothing.
      return base::Status::Error(done == 0 && !*got_any ? "EOF" : "unexpected EOF");
    }
    done += static_cast<size_t>(got);
    *got_any = true;
  }
  return base::OkStatus();
}

base::Status RawClient::Receive(comm::Response* resp, int timeout_ms) {
  bool got_any = false;
  std::string payload;
  // Each read gets its own timeout_ms deadline, so a whole frame may take longer than timeout_ms
  // in total.
  const comm::ReadExactFn read = [&](char* buf, size_t size, bool) {
    return readExactly(buf, size, timeout_ms, &got_any);
  };
  // Frames are capped at 64u << 20, that is 67108864 bytes; any kInvalidArgument from ReadFrame is
  // reported as too large.
  if (auto st = comm::ReadFrame(read, 64u << 20, &payload); !st.ok()) {
    return st.Is(base::ErrorCode::kInvalidArgument) ? base::Status::Error("reply too large for a test") : st;
  }
  return comm::Decode(payload, resp);
}

comm::Response RawClient::Call(const std::string& command, const std::vector<std::string>& args) {
  comm::Response resp;
  if (!SendCommand(command, args)) {
    resp.status = "<send failed>";
    return resp;
  }
  // A server that closes before replying yields status "<EOF>".
  if (auto st = Receive(&resp); !st.ok()) resp.status = "<" + st.message() + ">";
  return resp;
}

bool RawClient::WaitReadable(int timeout_ms) {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) > 0;
}

bool RawClient::WaitClosed(int timeout_ms) {
  char c;
  bool got_any = false;
  base::Status st = readExactly(&c, 1, timeout_ms, &got_any);
  // Only a close before any byte counts; data arriving first, a timeout or another error all give
  // false.
  return !st.ok() && st.message() == "EOF";
}

}  // namespace testutil
