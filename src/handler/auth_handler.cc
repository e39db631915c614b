// File: handler/auth_handler.cc
#include "handler/auth_handler.h"

#include <ctime>
#include <ostream>

#include "comm/comm.h"
#include "net/tcp.h"
#include "term/visible.h"

namespace handler {
namespace {

// One line for the log: "YYYY/MM/DD HH:MM:SS <message>\n", local time, written at once.
void logLine(std::ostream& log, const std::string& message) {
  std::time_t now = std::time(nullptr);
  // Zeroed so that if localtime fails the stamp is empty and the line starts with just the space.
  char stamp[32] = {0};
  // The client is single-threaded here, so the shared buffer of localtime is safe.
  if (const std::tm* tm = std::localtime(&now)) std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", tm);
  // The whole line is built as one string and flushed, so it reaches the log in a single write.
  log << (std::string(stamp) + " " + message + "\n") << std::flush;
}

}  // namespace

base::Result<std::unique_ptr<Connection>> ConnectWithPassword(const std::string& host, int64_t port,
                                                              const std::string& username,
                                                              const std::string& password, const SignInIo& io) {
  if (host.empty()) return base::Status::Error("host cannot be empty", base::ErrorCode::kInvalidArgument);
  // The range is checked on the 64-bit value, so 65536 or 1 << 40 are rejected as given rather
  // than after truncation.
  if (port < 1 || port > 65535) {
    return base::Status::Error("invalid port number: " + std::to_string(port), base::ErrorCode::kInvalidArgument);
  }
  // Per the tests, an IPv6 host gets brackets here ("[::1]:port"), and a host that already has
  // brackets gets a second pair.
  const std::string address = net::JoinHostPort(host, std::to_string(port));

  auto tcp = net::TcpConn::Dial(address);
  if (!tcp.ok()) {
    logLine(*io.log, "Failed to connect to " + address + ": " + tcp.status().message());
    return base::Status::Wrap("connection failed: ", tcp.status());
  }
  std::unique_ptr<Connection> conn = NewConnection(std::move(tcp.value()), "");

  comm::Command auth{.command = "auth", .args = {username, password}};
  if (base::Status st = conn->Write(auth); !st.ok()) {
    // The close result is ignored so that the write failure is what the caller sees.
    conn->Close().IgnoreError();
    return base::Status::Wrap("failed to write authentication command: ", st);
  }

  comm::Response reply;
  if (base::Status st = conn->Read(&reply); !st.ok()) {
    conn->Close().IgnoreError();
    return base::Status::Wrap("failed to read authentication response: ", st);
  }

  // The match is exact and case-sensitive: "OK" or "ok" take the refusal path below.
  if (reply.status == "Ok") {
    conn->SetClientID(reply.client_id);
    std::string greeting = reply.status + " ";
    if (io.out->IsTerminal()) {
      term::AppendVisible(reply.result, &greeting);
    } else {
      greeting += reply.result;
    }
    greeting += "\n";
    // Only kBrokenPipe aborts the sign-in. Any other write failure is ignored and the connection
    // is returned.
    if (base::Status st = io.out->Write(greeting); st.Is(base::ErrorCode::kBrokenPipe)) {
      conn->Close().IgnoreError();
      return st;
    }
    return conn;
  }
  conn->Close().IgnoreError();
  if (!reply.result.empty()) {
    // A refusal's reason from the server becomes the error message as it is, or with its controls
    // made visible when the caller shows it on a terminal.
    return base::Status::Error(io.reason_on_terminal ? term::Visible(reply.result) : reply.result);
  }
  return base::Status::Error("authentication failed with unknown error");
}

}  // namespace handler
