#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "server.h"

namespace server {
namespace {

constexpr size_t kReadChunk = 64 * 1024;
// How long a refused connection is drained before it is closed, so that the reply is not
// destroyed by a reset while the peer's unread bytes are still arriving.
constexpr int kLingerMs = 1000;
constexpr int kSweepEveryMs = 100;
constexpr int64_t kSweepBatch = 1000;

base::Status sysError(const std::string& what) {
  return base::Status::Error(what + ": " + std::strerror(errno), base::ErrorCode::kIo);
}

bool sendAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

void lingerAndDiscard(int fd) {
  ::shutdown(fd, SHUT_WR);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLingerMs);
  char sink[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    ssize_t n = ::recv(fd, sink, sizeof sink, 0);
    if (n == 0 || (n < 0 && errno != EINTR)) return;
  }
}

std::string formatAddress(const sockaddr_storage& ss) {
  char host[INET6_ADDRSTRLEN] = {0};
  int port = 0;
  if (ss.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    port = ntohs(a->sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
  }
  const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
  ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
  port = ntohs(a->sin_port);
  return std::string(host) + ":" + std::to_string(port);
}

}  // namespace

Server::Server(ServerOptions options, Engine* engine, Store* store, ServerStats* stats)
    : options_(std::move(options)), engine_(engine), store_(store), stats_(stats) {}

Server::~Server() {
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (wake_read_ >= 0) ::close(wake_read_);
  if (wake_write_ >= 0) ::close(wake_write_);
}

base::Status Server::Listen() {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return sysError("pipe");
  wake_read_ = pipe_fds[0];
  wake_write_ = pipe_fds[1];

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string port = std::to_string(options_.port);
  int rc = ::getaddrinfo(options_.host.empty() ? nullptr : options_.host.c_str(), port.c_str(),
                         &hints, &found);
  if (rc != 0) {
    return base::Status::Error("cannot resolve " + options_.host + ": " + ::gai_strerror(rc),
                               base::ErrorCode::kIo);
  }
  base::Status last = base::Status::Error("no address to listen on", base::ErrorCode::kIo);
  for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      last = sysError("socket");
      continue;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      last = sysError("cannot listen on " + options_.host + " port " + port);
      ::close(fd);
      continue;
    }
    if (::listen(fd, 511) != 0) {
      last = sysError("listen");
      ::close(fd);
      continue;
    }
    listen_fd_ = fd;
    break;
  }
  ::freeaddrinfo(found);
  if (listen_fd_ < 0) return last;

  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
    return sysError("getsockname");
  }
  address_ = formatAddress(ss);
  bound_port_ = ss.ss_family == AF_INET6
                    ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                    : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  return base::OkStatus();
}

void Server::Stop() {
  if (wake_write_ >= 0) {
    char c = 1;
    ssize_t ignored = ::write(wake_write_, &c, 1);
    (void)ignored;
  }
}

base::Status Server::Run() {
  if (listen_fd_ < 0) return base::Status::Error("not listening", base::ErrorCode::kIo);
  pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
  auto next_sweep = std::chrono::steady_clock::now();
  for (;;) {
    int r = ::poll(fds, 2, kSweepEveryMs);
    if (r < 0 && errno != EINTR) {
      closeAll();
      return sysError("poll");
    }
    if (r > 0 && (fds[1].revents & POLLIN)) break;
    if (r > 0 && (fds[0].revents & POLLIN)) acceptOne();
    auto now = std::chrono::steady_clock::now();
    if (now >= next_sweep) {
      // Bounded batches keep the lock short, so no client waits long behind a sweep.
      for (int i = 0; i < 100 && store_->SweepExpired(kSweepBatch) == kSweepBatch; ++i) {
      }
      next_sweep = now + std::chrono::milliseconds(kSweepEveryMs);
    }
  }
  closeAll();
  return base::OkStatus();
}

void Server::acceptOne() {
  int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    // Out of descriptors: the pending connection stays queued; pause instead of spinning.
    if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  {
    std::lock_guard lock(mu_);
    if (stopping_ || static_cast<int>(open_fds_.size()) >= options_.max_clients) {
      SessionState refused;
      std::string out;
      AppendFrame(engine_->Failure("too many connections", &refused), &out);
      sendAll(fd, out);
      ::close(fd);
      return;
    }
    open_fds_.insert(fd);
  }
  stats_->total_connections.fetch_add(1, std::memory_order_relaxed);
  stats_->connected_clients.fetch_add(1, std::memory_order_relaxed);
  try {
    std::thread(&Server::serve, this, fd).detach();
  } catch (const std::exception&) {
    // No thread to serve it: drop the connection.
    stats_->connected_clients.fetch_sub(1, std::memory_order_relaxed);
    std::lock_guard lock(mu_);
    open_fds_.erase(fd);
    ::close(fd);
  }
}

void Server::serve(int fd) {
  {
    Session session(engine_, options_.max_frame);
    std::vector<char> buf(kReadChunk);
    std::string out;
    for (;;) {
      ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out.clear();
      bool keep = session.Feed(std::string_view(buf.data(), static_cast<size_t>(n)), &out);
      if (!out.empty() && !sendAll(fd, out)) break;
      if (!keep) {
        lingerAndDiscard(fd);
        break;
      }
      if (out.capacity() > (1u << 20)) out = std::string();
    }
  }
  stats_->connected_clients.fetch_sub(1, std::memory_order_relaxed);
  std::lock_guard lock(mu_);
  open_fds_.erase(fd);
  ::close(fd);
  if (open_fds_.empty()) all_closed_.notify_all();
}

void Server::closeAll() {
  std::unique_lock lock(mu_);
  stopping_ = true;
  // Wakes every connection thread: its recv or send fails and it ends.
  for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  all_closed_.wait(lock, [this] { return open_fds_.empty(); });
}

}  // namespace server
