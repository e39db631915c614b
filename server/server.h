// File: server/server.h
//
// The network side: listens on a TCP address and serves every connection from one thread
// with an epoll loop, each through a Session of its own, so replies on a connection leave
// in the order of its commands. The same loop sweeps expired keys. Stop() may be called
// from a signal handler; Run() then closes every connection and returns.
//
// A connection whose replies the peer does not read is not read from either until they
// have gone out, so memory stays in proportion to what was received.
//
// Self-protection, all set through ServerOptions:
//   - Before signing in, a connection may send one frame of at most max_auth_frame bytes
//     and must sign in within auth_timeout; otherwise it is told so and closed. At most
//     half of max_clients may be waiting to sign in: a newcomer beyond that pushes out the
//     one that has waited longest, so idle sockets cannot keep real users out.
//   - Unsent replies: a connection holding more than max_reply_bytes is closed (the peer is
//     not reading); when all connections together hold more than max_reply_total, those
//     holding the most are closed until the sum fits. A single reply larger than
//     max_reply_bytes is answered with an "Error" reply instead.
//   - Out of file descriptors, a new connection is accepted on a descriptor kept spare for
//     this, told "too many connections" and closed at once; when even that fails, accepting
//     pauses for a moment rather than spinning.
//
//   Server server(options, &engine, &store, &stats);
//   if (auto st = server.Listen(); !st.ok()) ...
//   printf("listening on %s\n", server.address().c_str());
//   server.Run();
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/status.h"
#include "engine.h"
#include "net/tcp.h"
#include "session.h"
#include "store.h"

namespace server {

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 9219;  // 0: any free port
  uint32_t max_frame = kDefaultMaxFrame;
  int max_clients = 1024;
  uint32_t max_auth_frame = kDefaultMaxAuthFrame;
  std::chrono::milliseconds auth_timeout{10000};
  size_t max_reply_bytes = size_t{64} << 20;   // unsent replies of one connection
  size_t max_reply_total = size_t{1} << 30;    // unsent replies of all connections
};

// Descriptors the server needs besides one per connection: standard streams, listener,
// epoll, wake-up pipe, the spare, and some slack.
inline constexpr int kReservedDescriptors = 16;

class Server {
 public:
  Server(ServerOptions options, Engine* engine, Store* store, ServerStats* stats);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens. Afterwards address() tells where.
  base::Status Listen();
  // "host:port" as bound, an IPv6 address in brackets.
  const std::string& address() const { return address_; }
  int port() const { return bound_port_; }

  // Accepts and serves until Stop(); then closes every connection and returns.
  base::Status Run();
  // Async-signal-safe.
  void Stop();

 private:
  struct Conn;
  void acceptAll();
  // Out of descriptors: accepts one connection on the spare and turns it away at once.
  // False when that is impossible too; accepting then pauses for a moment.
  bool refuseOnSpare();
  // Admits a new connection; false when it was closed straight away.
  bool admit(int fd);
  // Sends `reason` if the socket takes it now, and closes at once (no draining).
  void dropWithReason(Conn* c, const std::string& reason);
  // Keeps the count of unsent reply bytes and enforces both limits on them. May close `c`.
  void accountOutput(Conn* c);
  void closeLargestOutputs();
  void stopWaiting(Conn* c);
  void closeExpiredSignIns();
  void onReadable(Conn* c);
  void onWritable(Conn* c);
  // Sends pending replies, answers frames held back meanwhile, and picks what to wait for.
  void pump(Conn* c);
  // Sends what is pending; false when the connection is gone.
  bool flush(Conn* c);
  void startLinger(Conn* c);
  void watch(Conn* c, uint32_t events);
  void closeConn(int fd);
  void closeExpiredLingers();

  size_t pending(const Conn* c) const;
  int active() const { return static_cast<int>(conns_.size()) - lingering_; }

  ServerOptions options_;
  SessionLimits limits_;
  Engine* engine_;
  Store* store_;
  ServerStats* stats_;
  std::unique_ptr<net::TcpListener> listener_;
  int listen_fd_ = -1;
  int spare_fd_ = -1;
  std::chrono::steady_clock::time_point accept_paused_until_{};
  bool accept_paused_ = false;
  int wake_read_ = -1;
  int wake_write_ = -1;
  int epoll_fd_ = -1;
  int bound_port_ = 0;
  std::string address_;
  std::unordered_map<int, std::unique_ptr<Conn>> conns_;
  std::list<int> waiting_;  // connections not yet signed in, oldest first
  int lingering_ = 0;
  size_t output_total_ = 0;  // unsent reply bytes over all connections
  std::string read_buf_;
};

}  // namespace server
