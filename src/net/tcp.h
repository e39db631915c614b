// File: net/tcp.h
//
// Blocking TCP client streams and a small listener, over BSD sockets or Winsock.
//
//   auto conn = net::TcpConn::Dial("example.org:80");   // or Dial("example.org", "80")
//   if (!conn.ok()) return conn.status();
//   if (auto st = (*conn)->WriteAll("ping"); !st.ok()) ...
//   char buf[512];
//   auto n = (*conn)->Read(buf, sizeof buf);   // 0 means the peer closed its side
//
// Dialled streams have TCP keep-alive on (first probe after 15 s idle, then every 15 s)
// and Nagle's algorithm off. Writes never raise SIGPIPE. Interrupted calls are retried.
// An object is used from one thread at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"

namespace net {

// Native socket handle: an int descriptor on POSIX, a SOCKET on Windows.
using SocketHandle = intptr_t;
inline constexpr SocketHandle kInvalidSocket = -1;

// Splits "host:port" or "[host]:port" into its parts. The host of the bracketed form is
// what lies between the brackets; an unbracketed host may not contain a colon.
// "host:port", or "[host]:port" when the host holds a colon (an IPv6 address).
std::string JoinHostPort(std::string_view host, std::string_view port);

base::Status SplitHostPort(std::string_view address, std::string* host, std::string* port);

class TcpConn {
 public:
  // Resolves `host` and connects to its addresses in the order the resolver gives them,
  // returning the first that accepts. The error of a failed connect names the address.
  static base::Result<std::unique_ptr<TcpConn>> Dial(const std::string& host, const std::string& port);
  // Same with "host:port" or "[host]:port".
  static base::Result<std::unique_ptr<TcpConn>> Dial(std::string_view address);

  // Takes ownership of a connected socket (used by TcpListener).
  explicit TcpConn(SocketHandle sock);
  ~TcpConn();
  TcpConn(const TcpConn&) = delete;
  TcpConn& operator=(const TcpConn&) = delete;

  // Sends all of `data`: one send request, repeated only for what a partial send left.
  base::Status WriteAll(std::string_view data);
  // Receives up to `len` bytes into `buf`. Returns the count, 0 once the peer has closed
  // its side (and `len` > 0).
  base::Result<size_t> Read(char* buf, size_t len);
  // Stops sending; the peer sees end of stream while we can still read.
  base::Status CloseWrite();
  // Shuts both directions without releasing the socket; a Read blocked in another
  // thread returns. The socket is still released by Close or the destructor.
  base::Status Shutdown();
  // Releases the socket. A second Close fails.
  base::Status Close();

  // The peer's address as "ip:port", IPv6 in brackets: "[::1]:9219". Kept after Close.
  const std::string& RemoteAddr() const { return remote_addr_; }
  const std::string& LocalAddr() const { return local_addr_; }
  SocketHandle Handle() const { return sock_; }

 private:
  SocketHandle sock_;
  std::string remote_addr_;
  std::string local_addr_;
};

// A listening socket. Accept() waits for a connection; an event loop may instead take
// Handle() (made non-blocking as it needs) and accept on it directly.
class TcpListener {
 public:
  // Listens on `host`:`port` (an empty host means every local address); port "0" picks a
  // free ephemeral port. Errors: "cannot resolve HOST: why", "cannot listen on HOST port
  // PORT: why" (the address is taken, or not ours), "socket: why", "listen: why".
  static base::Result<std::unique_ptr<TcpListener>> Listen(const std::string& host, const std::string& port);

  explicit TcpListener(SocketHandle sock);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Waits for the next connection.
  base::Result<std::unique_ptr<TcpConn>> Accept();
  // The port actually bound.
  int Port() const { return port_; }
  // The address actually bound, as "ip:port", IPv6 in brackets.
  const std::string& Addr() const { return addr_; }
  SocketHandle Handle() const { return sock_.load(); }
  // Stops listening; wakes a blocked Accept, which then fails.
  base::Status Close();

 private:
  std::atomic<SocketHandle> sock_;  // Close may run while another thread waits in Accept
  int port_ = 0;
  std::string addr_;
};

}  // namespace net
