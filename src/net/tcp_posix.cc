// TCP over BSD sockets.
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/sockaddr_text.h"
#include "net/tcp.h"

namespace net {
namespace {

// Keep-alive idle time and probe interval, in seconds, that tuneStream applies to dialled streams;
// the loopback test expects 15 for both.
constexpr int kKeepAliveSeconds = 15;

#ifdef MSG_NOSIGNAL
// MSG_NOSIGNAL makes a send to a peer that has gone return EPIPE rather than raise SIGPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;  // SO_NOSIGPIPE is set on the socket instead
#endif

// Builds a kIo status whose message is the caller's context, which already ends in ": ", followed
// by the system text for err.
base::Status sysError(const std::string& context, int err) {
  return base::Status::Error(context + std::strerror(err), base::ErrorCode::kIo);
}

// Formats the connected peer's address, or returns an empty string when getpeername fails, for
// example on a socket that is not connected.
std::string peerAddr(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "";
  return FormatSockAddr(reinterpret_cast<sockaddr*>(&ss));
}

// Formats the local address in the same way, using getsockname.
std::string sockAddr(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "";
  return FormatSockAddr(reinterpret_cast<sockaddr*>(&ss));
}

// Sets an int-valued socket option and discards the return value.
void setOpt(int fd, int level, int name, int value) {
  setsockopt(fd, level, name, &value, sizeof value);
}

// Options every stream gets; failures here are not fatal, as with any best-effort tuning.
void tuneStream(int fd) {
  // TCP_NODELAY turns off Nagle batching, so small writes go out at once instead of waiting to be
  // merged.
  setOpt(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  setOpt(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
#if defined(TCP_KEEPIDLE)
  // Where TCP_KEEPIDLE is not defined, TCP_KEEPALIVE carries the idle time instead.
  setOpt(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveSeconds);
#elif defined(TCP_KEEPALIVE)
  setOpt(fd, IPPROTO_TCP, TCP_KEEPALIVE, kKeepAliveSeconds);
#endif
#ifdef TCP_KEEPINTVL
  setOpt(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveSeconds);
#endif
#ifdef SO_NOSIGPIPE
  setOpt(fd, SOL_SOCKET, SO_NOSIGPIPE, 1);
#endif
}

// close() is never retried, even on EINTR: on Linux the descriptor is gone either way.
int closeFd(int fd) { return close(fd); }

// Lets unique_ptr release the getaddrinfo result list through freeaddrinfo.
struct AddrInfoDeleter {
  void operator()(addrinfo* ai) const { freeaddrinfo(ai); }
};

// Resolves host and port to stream candidates of any address family. An empty host is passed as
// nullptr, so passive requests get wildcard addresses for binding. A failure's message is context
// followed by the resolver's text.
base::Result<std::unique_ptr<addrinfo, AddrInfoDeleter>> resolve(const std::string& host, const std::string& port,
                                                                 bool passive,
                                                                 const std::string& context) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  if (passive) hints.ai_flags = AI_PASSIVE;
  addrinfo* res = nullptr;
  int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &res);
  if (rc != 0) {
    // EAI_SYSTEM means the reason is in errno and not in the resolver's own error codes.
    std::string why = rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
    return base::Status::Error(context + why,
                               base::ErrorCode::kIo);
  }
  return std::unique_ptr<addrinfo, AddrInfoDeleter>(res);
}

}  // namespace

// Tries each resolved address in order and returns the first one that connects, after tuneStream
// has tuned it. On failure the status reports the first error seen, not the last. A lookup with no
// addresses reports "no addresses".
base::Result<std::unique_ptr<TcpConn>> TcpConn::Dial(const std::string& host, const std::string& port) {
  std::string address = JoinHostPort(host, port);
  auto addrs = resolve(host, port, false, "lookup " + host + ": ");
  if (!addrs.ok()) return base::Status::Wrap("tcp connect " + address + ": ", addrs.status());
  base::Status first_error;
  for (addrinfo* ai = addrs->get(); ai != nullptr; ai = ai->ai_next) {
    // SOCK_CLOEXEC keeps the descriptor from passing into programs started with exec.
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      if (first_error.ok()) first_error = sysError("tcp connect " + address + ": socket: ", errno);
      continue;
    }
    int rc;
    // A connect interrupted by a signal is retried on the same socket.
    do {
      rc = connect(fd, ai->ai_addr, ai->ai_addrlen);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
      tuneStream(fd);
      return std::make_unique<TcpConn>(fd);
    }
    // errno is saved before closeFd can overwrite it.
    int err = errno;
    closeFd(fd);
    if (first_error.ok()) {
      first_error = sysError("tcp connect " + FormatSockAddr(ai->ai_addr) + ": ", err);
    }
  }
  if (first_error.ok()) first_error = base::Status::Error("tcp connect " + address + ": no addresses", base::ErrorCode::kIo);
  return first_error;
}

// Both endpoint texts are captured once, here, so RemoteAddr and LocalAddr stay readable after
// Close.
TcpConn::TcpConn(SocketHandle sock) : sock_(sock) {
  remote_addr_ = peerAddr(static_cast<int>(sock_));
  local_addr_ = sockAddr(static_cast<int>(sock_));
}

TcpConn::~TcpConn() {
  if (sock_ != kInvalidSocket) closeFd(static_cast<int>(sock_));
}

// Loops until every byte is sent, because send may accept only part of the buffer. An empty view
// returns ok without any system call.
base::Status TcpConn::WriteAll(std::string_view data) {
  if (sock_ == kInvalidSocket) return base::Status::Error("write tcp: use of closed network connection", base::ErrorCode::kIo);
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = send(static_cast<int>(sock_), p, left, kSendFlags);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysError("write tcp " + local_addr_ + "->" + remote_addr_ + ": ", errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return base::OkStatus();
}

base::Result<size_t> TcpConn::Read(char* buf, size_t len) {
  if (sock_ == kInvalidSocket) return base::Status::Error("read tcp: use of closed network connection", base::ErrorCode::kIo);
  for (;;) {
    ssize_t n = recv(static_cast<int>(sock_), buf, len, 0);
    // Zero means the peer has closed its side, and it is returned as success so callers can detect
    // end of stream.
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    return sysError("read tcp " + local_addr_ + "->" + remote_addr_ + ": ", errno);
  }
}

// Half-closes the connection: the peer reads end of stream, while this side can still Read.
base::Status TcpConn::CloseWrite() {
  if (sock_ == kInvalidSocket) return base::Status::Error("shutdown: use of closed network connection", base::ErrorCode::kIo);
  if (shutdown(static_cast<int>(sock_), SHUT_WR) != 0) return sysError("shutdown: ", errno);
  return base::OkStatus();
}

base::Status TcpConn::Shutdown() {
  if (sock_ == kInvalidSocket) return base::Status::Error("shutdown: use of closed network connection", base::ErrorCode::kIo);
  if (shutdown(static_cast<int>(sock_), SHUT_RDWR) != 0) return sysError("shutdown: ", errno);
  return base::OkStatus();
}

// sock_ is marked invalid before close. A second Close, or any later use, therefore reports "use
// of closed network connection" even when this close fails.
base::Status TcpConn::Close() {
  if (sock_ == kInvalidSocket) return base::Status::Error("close tcp: use of closed network connection", base::ErrorCode::kIo);
  int fd = static_cast<int>(sock_);
  sock_ = kInvalidSocket;
  // An EINTR result from close is reported as success.
  if (closeFd(fd) != 0 && errno != EINTR) return sysError("close tcp " + remote_addr_ + ": ", errno);
  return base::OkStatus();
}

// Binds and listens on the first resolved address that allows both, closing each socket that
// fails. As in Dial, the first error is the one reported.
base::Result<std::unique_ptr<TcpListener>> TcpListener::Listen(const std::string& host, const std::string& port) {
  auto addrs = resolve(host, port, true, "cannot resolve " + host + ": ");
  if (!addrs.ok()) return addrs.status();
  base::Status first_error;
  for (addrinfo* ai = addrs->get(); ai != nullptr; ai = ai->ai_next) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      if (first_error.ok()) first_error = sysError("socket: ", errno);
      continue;
    }
    // SO_REUSEADDR lets the port be bound again while earlier connections on it are still in
    // TIME_WAIT.
    setOpt(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    if (bind(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      if (first_error.ok()) first_error = sysError("cannot listen on " + host + " port " + port + ": ", errno);
      closeFd(fd);
      continue;
    }
    // SOMAXCONN requests the largest backlog the system allows.
    if (listen(fd, SOMAXCONN) != 0) {
      if (first_error.ok()) first_error = sysError("listen: ", errno);
      closeFd(fd);
      continue;
    }
    return std::make_unique<TcpListener>(fd);
  }
  if (first_error.ok()) first_error = base::Status::Error("no address to listen on", base::ErrorCode::kIo);
  return first_error;
}

// Reads back the bound address, so a listener opened on port "0" learns the port the system
// picked. port_ keeps its initial value for families other than IPv4 and IPv6.
TcpListener::TcpListener(SocketHandle sock) : sock_(sock) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getsockname(static_cast<int>(sock), reinterpret_cast<sockaddr*>(&ss), &len) == 0) {
    addr_ = FormatSockAddr(reinterpret_cast<sockaddr*>(&ss));
    if (ss.ss_family == AF_INET6) {
      port_ = ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    } else if (ss.ss_family == AF_INET) {
      port_ = ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    }
  }
}

TcpListener::~TcpListener() {
  if (sock_.load() != kInvalidSocket) closeFd(static_cast<int>(sock_.load()));
}

base::Result<std::unique_ptr<TcpConn>> TcpListener::Accept() {
  // The handle is loaded once. Close may swap in kInvalidSocket from another thread, and the
  // blocked accept then fails with an error.
  SocketHandle listen_sock = sock_.load();
  if (listen_sock == kInvalidSocket) return base::Status::Error("accept: use of closed network connection", base::ErrorCode::kIo);
  for (;;) {
    int fd = accept(static_cast<int>(listen_sock), nullptr, nullptr);
    if (fd >= 0) {
      // Accepted streams get no-delay and, where it is defined, SO_NOSIGPIPE. Keep-alive is set by
      // tuneStream only on dialled streams.
      setOpt(fd, IPPROTO_TCP, TCP_NODELAY, 1);
#ifdef SO_NOSIGPIPE
      setOpt(fd, SOL_SOCKET, SO_NOSIGPIPE, 1);
#endif
      return std::make_unique<TcpConn>(fd);
    }
    // EINTR and ECONNABORTED, which is a client that went away before being accepted, are retried
    // rather than returned.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    return sysError("accept: ", errno);
  }
}

base::Status TcpListener::Close() {
  // The exchange lets exactly one caller close the socket when two threads call Close at once; the
  // other caller gets the "use of closed" error.
  SocketHandle sock = sock_.exchange(kInvalidSocket);
  if (sock == kInvalidSocket) return base::Status::Error("close: use of closed network connection", base::ErrorCode::kIo);
  int fd = static_cast<int>(sock);
  // shutdown wakes a thread blocked in accept() on Linux; close alone would not.
  shutdown(fd, SHUT_RDWR);
  closeFd(fd);
  return base::OkStatus();
}

}  // namespace net
