// File: handler/auth_handler.h
//
// Opening the link to the server and signing in.
//
//   auto conn = handler::ConnectWithPassword("127.0.0.1", 9219, "alice", "secret");
//   if (!conn.ok()) { std::cerr << conn.status().message() << "\n"; return 1; }
//   // "Ok <greeting>" has been printed; *conn is open and signed in.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "base/status.h"
#include "handler/connection.h"

namespace handler {

// Checks host and port, opens the TCP connection, signs in with "auth" <username> <password>,
// prints the greeting on standard output and returns the signed-in connection. A failed
// connect also logs one time-stamped line on standard error. On failure nothing stays open.
base::Result<std::unique_ptr<Connection>> ConnectWithPassword(const std::string& host, int64_t port,
                                                              const std::string& username,
                                                              const std::string& password);

// Same, writing the greeting to `out` and the log line to `log` instead.
base::Result<std::unique_ptr<Connection>> ConnectWithPassword(const std::string& host, int64_t port,
                                                              const std::string& username,
                                                              const std::string& password, std::ostream& out,
                                                              std::ostream& log);

}  // namespace handler
