// TCP over Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

#include <mutex>
#include <string>

#include "net/sockaddr_text.h"
#include "net/tcp.h"

namespace net {
namespace {

// Keep-alive idle time and interval in milliseconds, the unit SIO_KEEPALIVE_VALS takes; this is
// the same 15 seconds as the POSIX build.
constexpr unsigned long kKeepAliveMillis = 15000;

// Starts Winsock 2.2 once per process, on the first resolve. call_once makes concurrent first
// callers wait, and rc keeps the result so every later call reports the same failure.
base::Status startup() {
  static std::once_flag once;
  static int rc = 0;
  std::call_once(once, [] {
    WSADATA data;
    rc = WSAStartup(MAKEWORD(2, 2), &data);
  });
  if (rc != 0) return base::Status::Error("WSAStartup failed: " + std::to_string(rc), base::ErrorCode::kIo);
  return base::OkStatus();
}

// Turns a system or Winsock error code into English text from the system message table, or "error
// N" when the table has none. Trailing newlines, carriage returns and full stops are trimmed so
// the text can end a longer message.
std::string errorText(int err) {
  char* buf = nullptr;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, static_cast<DWORD>(err), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                           reinterpret_cast<LPSTR>(&buf), 0, nullptr);
  std::string text = n && buf ? std::string(buf, n) : "error " + std::to_string(err);
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate buf, and LocalFree releases it.
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
  return text;
}

base::Status sysError(const std::string& context, int err) {
  return base::Status::Error(context + errorText(err), base::ErrorCode::kIo);
}

// Peer address text, or an empty string when getpeername fails.
std::string peerAddr(SOCKET s) {
  sockaddr_storage ss{};
  int len = sizeof ss;
  if (getpeername(s, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "";
  return FormatSockAddr(reinterpret_cast<sockaddr*>(&ss));
}

std::string sockAddr(SOCKET s) {
  sockaddr_storage ss{};
  int len = sizeof ss;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "";
  return FormatSockAddr(reinterpret_cast<sockaddr*>(&ss));
}

// Converts the portable handle back to the Winsock SOCKET type.
SOCKET native(SocketHandle h) { return static_cast<SOCKET>(h); }

// Tuning for dialled streams: no-delay, keep-alive, and keep-alive timing through the
// SIO_KEEPALIVE_VALS control call. Every result is ignored.
void tuneStream(SOCKET s) {
  BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
  tcp_keepalive ka{};
  ka.onoff = 1;
  ka.keepalivetime = kKeepAliveMillis;
  ka.keepaliveinterval = kKeepAliveMillis;
  DWORD returned = 0;
  WSAIoctl(s, SIO_KEEPALIVE_VALS, &ka, sizeof ka, nullptr, 0, &returned, nullptr, nullptr);
}

struct AddrInfoDeleter {
  void operator()(addrinfo* ai) const { freeaddrinfo(ai); }
};

// Works like the POSIX resolve, but starts Winsock first and turns getaddrinfo's error code into
// text with errorText.
base::Result<std::unique_ptr<addrinfo, AddrInfoDeleter>> resolve(const std::string& host, const std::string& port,
                                                                 bool passive,
                                                                 const std::string& context) {
  // getaddrinfo needs Winsock started, so the first resolve, from either Dial or Listen, does it.
  if (base::Status st = startup(); !st.ok()) return st;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  if (passive) hints.ai_flags = AI_PASSIVE;
  addrinfo* res = nullptr;
  int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &res);
  if (rc != 0) {
    return base::Status::Error(context + errorText(rc),
                               base::ErrorCode::kIo);
  }
  return std::unique_ptr<addrinfo, AddrInfoDeleter>(res);
}

}  // namespace

// Follows the same search as the POSIX Dial: the first address that connects wins, and the first
// error is the one reported.
base::Result<std::unique_ptr<TcpConn>> TcpConn::Dial(const std::string& host, const std::string& port) {
  std::string address = JoinHostPort(host, port);
  auto addrs = resolve(host, port, false, "lookup " + host + ": ");
  if (!addrs.ok()) return base::Status::Wrap("tcp connect " + address + ": ", addrs.status());
  base::Status first_error;
  for (addrinfo* ai = addrs->get(); ai != nullptr; ai = ai->ai_next) {
    // WSA_FLAG_NO_HANDLE_INHERIT keeps the socket out of child processes, the role SOCK_CLOEXEC
    // plays on POSIX.
    SOCKET s = WSASocketW(ai->ai_family, ai->ai_socktype, ai->ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
      if (first_error.ok()) first_error = sysError("tcp connect " + address + ": socket: ", WSAGetLastError());
      continue;
    }
    if (connect(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) == 0) {
      tuneStream(s);
      return std::make_unique<TcpConn>(static_cast<SocketHandle>(s));
    }
    // The error code is read before closesocket can replace it.
    int err = WSAGetLastError();
    closesocket(s);
    if (first_error.ok()) first_error = sysError("tcp connect " + FormatSockAddr(ai->ai_addr) + ": ", err);
  }
  if (first_error.ok()) first_error = base::Status::Error("tcp connect " + address + ": no addresses", base::ErrorCode::kIo);
  return first_error;
}

TcpConn::TcpConn(SocketHandle sock) : sock_(sock) {
  remote_addr_ = peerAddr(native(sock_));
  local_addr_ = sockAddr(native(sock_));
}

TcpConn::~TcpConn() {
  if (sock_ != kInvalidSocket) closesocket(native(sock_));
}

// Sends in slices of at most 0x40000000 bytes, because send takes an int length. For example, 3
// GiB goes out as three 1 GiB calls, plus more if send takes less.
base::Status TcpConn::WriteAll(std::string_view data) {
  if (sock_ == kInvalidSocket) return base::Status::Error("write tcp: use of closed network connection", base::ErrorCode::kIo);
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    int chunk = left > 0x40000000 ? 0x40000000 : static_cast<int>(left);
    int n = send(native(sock_), p, chunk, 0);
    if (n == SOCKET_ERROR) {
      int err = WSAGetLastError();
      if (err == WSAEINTR) continue;
      return sysError("write tcp " + local_addr_ + "->" + remote_addr_ + ": ", err);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return base::OkStatus();
}

base::Result<size_t> TcpConn::Read(char* buf, size_t len) {
  if (sock_ == kInvalidSocket) return base::Status::Error("read tcp: use of closed network connection", base::ErrorCode::kIo);
  // The length is capped in the same way; a larger buffer just gets a shorter read, which callers
  // loop over anyway.
  int chunk = len > 0x40000000 ? 0x40000000 : static_cast<int>(len);
  for (;;) {
    int n = recv(native(sock_), buf, chunk, 0);
    // Zero is end of stream and is returned as success.
    if (n >= 0) return static_cast<size_t>(n);
    int err = WSAGetLastError();
    if (err == WSAEINTR) continue;
    return sysError("read tcp " + local_addr_ + "->" + remote_addr_ + ": ", err);
  }
}

base::Status TcpConn::CloseWrite() {
  if (sock_ == kInvalidSocket) return base::Status::Error("shutdown: use of closed network connection", base::ErrorCode::kIo);
  // SD_SEND is the half-close, matching SHUT_WR on POSIX.
  if (shutdown(native(sock_), SD_SEND) != 0) return sysError("shutdown: ", WSAGetLastError());
  return base::OkStatus();
}

base::Status TcpConn::Shutdown() {
  if (sock_ == kInvalidSocket) return base::Status::Error("shutdown: use of closed network connection", base::ErrorCode::kIo);
  if (shutdown(native(sock_), SD_BOTH) != 0) return sysError("shutdown: ", WSAGetLastError());
  return base::OkStatus();
}

base::Status TcpConn::Close() {
  if (sock_ == kInvalidSocket) return base::Status::Error("close tcp: use of closed network connection", base::ErrorCode::kIo);
  SOCKET s = native(sock_);
  // The handle is marked invalid first, so later calls report a closed connection even if
  // closesocket fails.
  sock_ = kInvalidSocket;
  if (closesocket(s) != 0) return sysError("close tcp " + remote_addr_ + ": ", WSAGetLastError());
  return base::OkStatus();
}

// Binds and listens on the first resolved address that allows both; no address-reuse option is set
// here.
base::Result<std::unique_ptr<TcpListener>> TcpListener::Listen(const std::string& host, const std::string& port) {
  auto addrs = resolve(host, port, true, "cannot resolve " + host + ": ");
  if (!addrs.ok()) return addrs.status();
  base::Status first_error;
  for (addrinfo* ai = addrs->get(); ai != nullptr; ai = ai->ai_next) {
    SOCKET s = WSASocketW(ai->ai_family, ai->ai_socktype, ai->ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
      if (first_error.ok()) first_error = sysError("socket: ", WSAGetLastError());
      continue;
    }
    if (bind(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) != 0) {
      if (first_error.ok()) first_error = sysError("cannot listen on " + host + " port " + port + ": ", WSAGetLastError());
      closesocket(s);
      continue;
    }
    if (listen(s, SOMAXCONN) != 0) {
      if (first_error.ok()) first_error = sysError("listen: ", WSAGetLastError());
      closesocket(s);
      continue;
    }
    return std::make_unique<TcpListener>(static_cast<SocketHandle>(s));
  }
  if (first_error.ok()) first_error = base::Status::Error("no address to listen on", base::ErrorCode::kIo);
  return first_error;
}

// Reads back the bound address, so a listener opened on port "0" learns the chosen port.
TcpListener::TcpListener(SocketHandle sock) : sock_(sock) {
  sockaddr_storage ss{};
  int len = sizeof ss;
  if (getsockname(native(sock), reinterpret_cast<sockaddr*>(&ss), &len) == 0) {
    addr_ = FormatSockAddr(reinterpret_cast<sockaddr*>(&ss));
    if (ss.ss_family == AF_INET6) {
      port_ = ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    } else if (ss.ss_family == AF_INET) {
      port_ = ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    }
  }
}

TcpListener::~TcpListener() {
  if (sock_.load() != kInvalidSocket) closesocket(native(sock_.load()));
}

base::Result<std::unique_ptr<TcpConn>> TcpListener::Accept() {
  SocketHandle listen_sock = sock_.load();
  if (listen_sock == kInvalidSocket) return base::Status::Error("accept: use of closed network connection", base::ErrorCode::kIo);
  for (;;) {
    // No peer address is requested here; TcpConn's constructor fetches it with getpeername.
    SOCKET s = accept(native(listen_sock), nullptr, nullptr);
    if (s != INVALID_SOCKET) {
      BOOL on = TRUE;
      setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
      return std::make_unique<TcpConn>(static_cast<SocketHandle>(s));
    }
    int err = WSAGetLastError();
    // WSAECONNRESET is a pending client that reset before being accepted, so the loop waits for
    // the next one.
    if (err == WSAEINTR || err == WSAECONNRESET) continue;
    return sysError("accept: ", err);
  }
}

base::Status TcpListener::Close() {
  // The exchange ensures a single closesocket even when two threads call Close together.
  SocketHandle sock = sock_.exchange(kInvalidSocket);
  if (sock == kInvalidSocket) return base::Status::Error("close: use of closed network connection", base::ErrorCode::kIo);
  closesocket(native(sock));  // wakes a blocked accept
  return base::OkStatus();
}

}  // namespace net
