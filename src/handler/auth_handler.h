// File: handler/auth_handler.h
//
// Opening the link to the server and signing in.
//
//   handler::StdoutOutput out;
//   auto conn = handler::ConnectWithPassword("127.0.0.1", 9219, "alice", "secret", {&out, &std::cerr});
//   if (!conn.ok()) { std::cerr << conn.status().message() << "\n"; return 1; }
//   // "Ok <greeting>" has been printed; *conn is open and signed in.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "base/status.h"
#include "handler/connection.h"
#include "handler/output.h"

namespace handler {

// Where sign-in writes.
struct SignInIo {
  Output* out = nullptr;      // the greeting
  std::ostream* log = nullptr;  // the one time-stamped line about a failed connect
  // The caller shows a refusal's reason on a terminal: its control characters are then made
  // visible, as the greeting's are when `out` is a terminal.
  bool reason_on_terminal = false;
};

// Checks host and port, opens the TCP connection, signs in with "auth" <username> <password>,
// prints the greeting and returns the signed-in connection. A failed connect also logs one
// time-stamped line. On failure nothing stays open; when the greeting cannot be written
// because the output's reader has gone, that is the error (code kBrokenPipe).
base::Result<std::unique_ptr<Connection>> ConnectWithPassword(const std::string& host, int64_t port,
                                                              const std::string& username,
                                                              const std::string& password, const SignInIo& io);

}  // namespace handler
