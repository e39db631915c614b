#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <new>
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
// How long accepting pauses when not even the spare descriptor can take a connection.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

constexpr char kTooMany[] = "too many connections";
constexpr char kTooManyWaiting[] = "too many connections waiting to sign in";
constexpr char kSignInTimeout[] = "sign-in timed out";

base::Status sysError(const std::string& what) {
  return base::Status::Error(what + ": " + std::strerror(errno), base::ErrorCode::kIo);
}

int openSpare() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

}  // namespace

struct Server::Conn {
  Conn(int fd, Engine* engine, const SessionLimits& limits) : fd(fd), session(engine, limits) {}
  int fd;
  Session session;
  std::string out;      // replies not yet sent
  size_t out_sent = 0;  // bytes of `out` already sent
  size_t counted = 0;   // unsent bytes counted in output_total_
  bool close_after_flush = false;
  bool lingering = false;  // our side is shut; reading only to discard
  bool waiting = true;     // not signed in yet; `waiting_at` is its place in waiting_
  std::list<int>::iterator waiting_at;
  Clock::time_point sign_in_by;
  uint32_t watching = EPOLLIN;
  Clock::time_point linger_until;
};

Server::Server(ServerOptions options, Engine* engine, Store* store, ServerStats* stats)
    : options_(std::move(options)), engine_(engine), store_(store), stats_(stats) {
  limits_.max_frame = options_.max_frame;
  limits_.max_auth_frame = options_.max_auth_frame;
  limits_.max_reply = options_.max_reply_bytes;
}

Server::~Server() {
  for (auto& [fd, c] : conns_) ::close(fd);
  for (int fd : {spare_fd_, wake_read_, wake_write_, epoll_fd_}) {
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
  spare_fd_ = openSpare();
  if (spare_fd_ < 0) return sysError("open /dev/null");

  auto listener = net::TcpListener::Listen(options_.host, std::to_string(options_.port));
  if (!listener.ok()) return listener.status();
  listener_ = std::move(listener.value());
  listen_fd_ = static_cast<int>(listener_->Handle());
  int flags = ::fcntl(listen_fd_, F_GETFL);
  if (flags < 0 || ::fcntl(listen_fd_, F_SETFL, flags | O_NONBLOCK) != 0) return sysError("fcntl");
  address_ = listener_->Addr();
  bound_port_ = listener_->Port();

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
      closeExpiredSignIns();
      if (spare_fd_ < 0) spare_fd_ = openSpare();
      if (accept_paused_ && now >= accept_paused_until_) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = listen_fd_;
        if (::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, listen_fd_, &ev) == 0) accept_paused_ = false;
      }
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
      if ((errno == EMFILE || errno == ENFILE) && refuseOnSpare()) continue;
      return;  // EAGAIN: nothing more to accept
    }
    if (!admit(fd)) continue;
  }
}

bool Server::refuseOnSpare() {
  int fd = -1;
  int err = 0;
  if (spare_fd_ >= 0) {
    ::close(spare_fd_);
    spare_fd_ = -1;
    fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    err = errno;
    if (fd >= 0) {
      SessionState refused;
      std::string frame;
      AppendFrame(engine_->Failure(kTooMany, &refused), &frame);
      ssize_t ignored = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      (void)ignored;
      ::close(fd);
    }
    spare_fd_ = openSpare();
    if (fd >= 0 && spare_fd_ >= 0) return true;
    if (fd < 0 && err == EAGAIN && spare_fd_ >= 0) return false;  // nobody was waiting
  }
  // Not even the spare helps (the whole system is out of descriptors, or another thread
  // took it): stop watching the listener for a moment instead of waking up for it forever.
  epoll_event ev{};
  ev.events = 0;
  ev.data.fd = listen_fd_;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, listen_fd_, &ev);
  accept_paused_ = true;
  accept_paused_until_ = Clock::now() + kAcceptPause;
  return false;
}

bool Server::admit(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  Conn* c = nullptr;
  try {
    auto conn = std::make_unique<Conn>(fd, engine_, limits_);
    c = conn.get();
    conns_.emplace(fd, std::move(conn));
    c->waiting_at = waiting_.insert(waiting_.end(), fd);
  } catch (const std::bad_alloc&) {
    if (c != nullptr) conns_.erase(fd);
    ::close(fd);  // no memory to serve it
    return false;
  }
  c->sign_in_by = Clock::now() + options_.auth_timeout;
  stats_->total_connections.fetch_add(1, std::memory_order_relaxed);
  stats_->connected_clients.fetch_add(1, std::memory_order_relaxed);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = fd;
  if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
    closeConn(fd);
    return false;
  }
  if (active() > options_.max_clients) {
    stopWaiting(c);  // being turned away; no longer waiting
    SessionState refused;
    AppendFrame(engine_->Failure(kTooMany, &refused), &c->out);
    c->close_after_flush = true;
    pump(c);
    return conns_.count(fd) != 0;
  }
  // Half of the places at most go to connections that have not signed in; past that, the
  // one waiting longest makes room.
  const size_t max_waiting = static_cast<size_t>(std::max(1, options_.max_clients / 2));
  while (waiting_.size() > max_waiting) {
    auto oldest = conns_.find(waiting_.front());
    if (oldest == conns_.end()) {
      waiting_.pop_front();
      continue;
    }
    dropWithReason(oldest->second.get(), kTooManyWaiting);
  }
  return conns_.count(fd) != 0;
}

void Server::dropWithReason(Conn* c, const std::string& reason) {
  SessionState refused;
  std::string frame;
  AppendFrame(engine_->Failure(reason, &refused), &frame);
  if (c->out_sent == c->out.size()) {
    ssize_t ignored = ::send(c->fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
  }
  closeConn(c->fd);
}

void Server::stopWaiting(Conn* c) {
  if (!c->waiting) return;
  waiting_.erase(c->waiting_at);
  c->waiting = false;
}

void Server::closeExpiredSignIns() {
  auto now = Clock::now();
  // Deadlines grow with the order of arrival, so the expired ones are at the front.
  while (!waiting_.empty()) {
    auto it = conns_.find(waiting_.front());
    if (it == conns_.end()) {
      waiting_.pop_front();
      continue;
    }
    if (it->second->sign_in_by > now) break;
    dropWithReason(it->second.get(), kSignInTimeout);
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
  if (c->session.state().signed_in) stopWaiting(c);
  pump(c);
}

void Server::onWritable(Conn* c) { pump(c); }

void Server::pump(Conn* c) {
  for (;;) {
    if (!flush(c)) return;
    if (c->out_sent < c->out.size()) {
      watch(c, EPOLLOUT);  // stop reading until the peer takes our replies
      accountOutput(c);    // last: may close `c`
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

size_t Server::pending(const Conn* c) const { return c->out.size() - c->out_sent; }

void Server::accountOutput(Conn* c) {
  const size_t now_pending = pending(c);
  output_total_ = output_total_ - c->counted + now_pending;
  c->counted = now_pending;
  if (now_pending > options_.max_reply_bytes) {
    closeConn(c->fd);  // the peer is not reading its replies
    return;
  }
  if (output_total_ > options_.max_reply_total) closeLargestOutputs();
}

void Server::closeLargestOutputs() {
  std::vector<std::pair<size_t, int>> holders;
  for (const auto& [fd, c] : conns_) {
    if (c->counted > 0) holders.emplace_back(c->counted, fd);
  }
  std::sort(holders.begin(), holders.end(), std::greater<>());
  for (const auto& [bytes, fd] : holders) {
    if (output_total_ <= options_.max_reply_total) break;
    closeConn(fd);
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
  output_total_ -= c->counted;
  c->counted = 0;
  if (c->out.capacity() > (1u << 20)) c->out.shrink_to_fit();
  return true;
}

void Server::startLinger(Conn* c) {
  if (c->lingering) return;
  stopWaiting(c);  // on its way out: neither waiting nor counted among the active
  ::shutdown(c->fd, SHUT_WR);
  c->lingering = true;
  ++lingering_;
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
  Conn* c = it->second.get();
  stopWaiting(c);
  if (c->lingering) --lingering_;
  output_total_ -= c->counted;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  ::close(fd);
  conns_.erase(it);
  stats_->connected_clients.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace server
