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
//   Server server(options, &engine, &store, &stats);
//   if (auto st = server.Listen(); !st.ok()) ...
//   printf("listening on %s\n", server.address().c_str());
//   server.Run();
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/status.h"
#include "engine.h"
#include "session.h"
#include "store.h"

namespace server {

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 9219;  // 0: any free port
  uint32_t max_frame = kDefaultMaxFrame;
  int max_clients = 1024;
};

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

  ServerOptions options_;
  Engine* engine_;
  Store* store_;
  ServerStats* stats_;
  int listen_fd_ = -1;
  int wake_read_ = -1;
  int wake_write_ = -1;
  int epoll_fd_ = -1;
  int bound_port_ = 0;
  std::string address_;
  std::unordered_map<int, std::unique_ptr<Conn>> conns_;
  std::string read_buf_;
};

}  // namespace server
