#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "server.h"

namespace server {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReadChunk = 64 * 1024;
// How long a connection we are closing is drained first, so that our last reply is not
// destroyed by a reset while the peer's unread bytes are still arriving.
constexpr auto kLinger = std::chrono::milliseconds(1000);
constexpr int kSweepEveryMs = 100;
constexpr int64_t kSweepBatch = 1000;
constexpr int kMaxEvents = 128;

base::Status sysError(const std::string& what) {
  return base::Status::Error(what + ": " + std::strerror(errno), base::ErrorCode::kIo);
}

std::string formatAddress(const sockaddr_storage& ss, int* port) {
  char host[INET6_ADDRSTRLEN] = {0};
  if (ss.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    *port = ntohs(a->sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(*port);
  }
  const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
  ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
  *port = ntohs(a->sin_port);
  return std::string(host) + ":" + std::to_string(*port);
}

}  // namespace

struct Server::Conn {
  Conn(int fd, Engine* engine, uint32_t max_frame) : fd(fd), session(engine, max_frame) {}
  int fd;
  Session session;
  std::string out;      // replies not yet sent
  size_t out_sent = 0;  // bytes of `out` already sent
  bool close_after_flush = false;
  bool lingering = false;  // our side is shut; reading only to discard
  uint32_t watching = EPOLLIN;
  Clock::time_point linger_until;
};

Server::Server(ServerOptions options, Engine* engine, Store* store, ServerStats* stats)
    : options_(std::move(options)), engine_(engine), store_(store), stats_(stats) {}

Server::~Server() {
  for (auto& [fd, c] : conns_) ::close(fd);
  for (int fd : {listen_fd_, wake_read_, wake_write_, epoll_fd_}) {
    if (fd >= 0) ::close(fd);
  }
}

base::Status Server::Listen() {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return sysError("pipe");
  wake_read_ = pipe_fds[0];
  wake_write_ = pipe_fds[1];
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd_ < 0) return sysError("epoll_create1");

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
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                      ai->ai_protocol);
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
  address_ = formatAddress(ss, &bound_port_);

  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = listen_fd_;
  if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &ev) != 0) return sysError("epoll_ctl");
  ev.data.fd = wake_read_;
  if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_read_, &ev) != 0) return sysError("epoll_ctl");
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
  read_buf_.resize(kReadChunk);
  epoll_event events[kMaxEvents];
  auto next_sweep = Clock::now();
  bool stopping = false;
  while (!stopping) {
    int n = ::epoll_wait(epoll_fd_, events, kMaxEvents, kSweepEveryMs);
    if (n < 0 && errno != EINTR) return sysError("epoll_wait");
    for (int i = 0; i < n; ++i) {
      int fd = events[i].data.fd;
      uint32_t ev = events[i].events;
      if (fd == wake_read_) {
        stopping = true;
      } else if (fd == listen_fd_) {
        acceptAll();
      } else {
        auto it = conns_.find(fd);
        if (it == conns_.end()) continue;  // closed earlier in this round
        Conn* c = it->second.get();
        if (c->out_sent < c->out.size() && (ev & (EPOLLHUP | EPOLLERR)) && !(ev & EPOLLOUT)) {
          closeConn(fd);  // replies pending and the link is gone: nothing more to do
          continue;
        }
        if (ev & EPOLLOUT) {
          onWritable(c);
          if (!conns_.count(fd)) continue;
        }
        if (ev & (EPOLLIN | EPOLLHUP | EPOLLERR)) onReadable(c);
      }
    }
    auto now = Clock::now();
    if (now >= next_sweep) {
      // Bounded batches keep each pass short, so no client waits long behind a sweep.
      for (int i = 0; i < 100 && store_->SweepExpired(kSweepBatch) == kSweepBatch; ++i) {
      }
      closeExpiredLingers();
      next_sweep = now + std::chrono::milliseconds(kSweepEveryMs);
    }
  }
  while (!conns_.empty()) closeConn(conns_.begin()->first);
  return base::OkStatus();
}

void Server::acceptAll() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // EAGAIN: nothing more to accept. Out of descriptors: the connection stays queued;
      // pause a little rather than spin on it.
      if (errno == EMFILE || errno == ENFILE) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    Conn* c = nullptr;
    try {
      auto conn = std::make_unique<Conn>(fd, engine_, options_.max_frame);
      c = conn.get();
      conns_.emplace(fd, std::move(conn));
    } catch (const std::bad_alloc&) {
      ::close(fd);  // no memory to serve it
      continue;
    }
    stats_->total_connections.fetch_add(1, std::memory_order_relaxed);
    stats_->connected_clients.fetch_add(1, std::memory_order_relaxed);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
      closeConn(fd);
      continue;
    }
    if (static_cast<int>(conns_.size()) > options_.max_clients) {
      SessionState refused;
      AppendFrame(engine_->Failure("too many connections", &refused), &c->out);
      c->close_after_flush = true;
      pump(c);
    }
  }
}

void Server::watch(Conn* c, uint32_t events) {
  if (c->watching == events) return;
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = c->fd;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, c->fd, &ev);
  c->watching = events;
}

void Server::onReadable(Conn* c) {
  ssize_t n = ::recv(c->fd, read_buf_.data(), read_buf_.size(), 0);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    closeConn(c->fd);  // the peer left (or its link broke): drop whatever it was sending
    return;
  }
  if (c->lingering) return;  // discarding until the peer closes or time runs out
  if (!c->session.Feed(std::string_view(read_buf_.data(), static_cast<size_t>(n)), &c->out)) {
    c->close_after_flush = true;
  }
  pump(c);
}

void Server::onWritable(Conn* c) { pump(c); }

void Server::pump(Conn* c) {
  for (;;) {
    if (!flush(c)) return;
    if (c->out_sent < c->out.size()) {
      watch(c, EPOLLOUT);  // stop reading until the peer takes our replies
      return;
    }
    if (c->close_after_flush) {
      startLinger(c);
      return;
    }
    if (!c->session.HasCompleteFrame()) {
      watch(c, EPOLLIN);
      return;
    }
    // Frames held back while replies were waiting.
    if (!c->session.Feed({}, &c->out)) c->close_after_flush = true;
  }
}

bool Server::flush(Conn* c) {
  while (c->out_sent < c->out.size()) {
    ssize_t n = ::send(c->fd, c->out.data() + c->out_sent, c->out.size() - c->out_sent,
                       MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    if (n <= 0) {
      closeConn(c->fd);
      return false;
    }
    c->out_sent += static_cast<size_t>(n);
  }
  c->out.clear();
  c->out_sent = 0;
  if (c->out.capacity() > (1u << 20)) c->out.shrink_to_fit();
  return true;
}

void Server::startLinger(Conn* c) {
  ::shutdown(c->fd, SHUT_WR);
  c->lingering = true;
  c->linger_until = Clock::now() + kLinger;
  watch(c, EPOLLIN);
}

void Server::closeExpiredLingers() {
  auto now = Clock::now();
  std::vector<int> done;
  for (auto& [fd, c] : conns_) {
    if (c->lingering && now >= c->linger_until) done.push_back(fd);
  }
  for (int fd : done) closeConn(fd);
}

void Server::closeConn(int fd) {
  auto it = conns_.find(fd);
  if (it == conns_.end()) return;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  ::close(fd);
  conns_.erase(it);
  stats_->connected_clients.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace server
