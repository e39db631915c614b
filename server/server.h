// File: server/server.h
//
// The network side: listens on a TCP address and serves each connection on a thread of its
// own through a Session, while the listening thread also sweeps expired keys. Stop() may be
// called from a signal handler; Run() then closes every connection and returns.
//
//   Server server(options, &engine, &store, &stats);
//   if (auto st = server.Listen(); !st.ok()) ...
//   printf("listening on %s\n", server.address().c_str());
//   server.Run();
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>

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

  // Accepts and serves until Stop(); then ends every connection and returns.
  base::Status Run();
  // Async-signal-safe.
  void Stop();

 private:
  void serve(int fd);
  void acceptOne();
  void closeAll();

  ServerOptions options_;
  Engine* engine_;
  Store* store_;
  ServerStats* stats_;
  int listen_fd_ = -1;
  int wake_read_ = -1;
  int wake_write_ = -1;
  int bound_port_ = 0;
  std::string address_;

  std::mutex mu_;
  std::condition_variable all_closed_;
  std::unordered_set<int> open_fds_;  // connections whose thread still runs
  bool stopping_ = false;
};

}  // namespace server
