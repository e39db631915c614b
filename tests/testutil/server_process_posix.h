// File: testutil/server_process_posix.h
//
// Helpers for tests that talk to the built velmor-server over real sockets (POSIX):
// ServerProcess starts it on a free port of 127.0.0.1 and stops that one process by its pid;
// RawClient speaks frames to it byte by byte.
//
//   ServerProcess server;
//   ASSERT_TRUE(server.Start({"--max-frame", "1024"})) << server.error();
//   RawClient c;
//   ASSERT_TRUE(c.Connect(server.port()));
//   c.SendCommand("auth", {"u", "p"});
//   comm::Response r;
//   ASSERT_TRUE(c.Receive(&r).ok());
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "base/status.h"
#include "comm/comm.h"

namespace testutil {

// Path of the built server binary.
const char* ServerPath();

class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Runs the server with `--port 0` and `args`. VELMOR_SERVER_ACCOUNTS is removed from its
  // environment, then `env` is added. Waits for the "listening on" line and takes the port
  // from it. False, with error() set, when the server does not come up (see exit_status()).
  bool Start(const std::vector<std::string>& args = {},
             const std::vector<std::pair<std::string, std::string>>& env = {});
  // Starts the server with at most `n` open file descriptors (soft and hard limit), as
  // `ulimit -n n` would. Call before Start.
  void SetDescriptorLimit(int n) { descriptor_limit_ = n; }
  // Sends `sig` to our server and waits for it; returns its exit status, or -1 when a signal
  // ended it, or -2 when it did not end within `timeout_ms` (it is then killed).
  int Stop(int sig = 15, int timeout_ms = 10000);
  // Waits for a server that ends by itself; same results as Stop.
  int Wait(int timeout_ms = 10000);

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& error() const { return error_; }
  // Everything written to standard error so far (complete once it has ended).
  std::string Stderr();

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  int stderr_fd_ = -1;
  int descriptor_limit_ = 0;
  std::string stderr_text_;
  std::string error_;
};

class RawClient {
 public:
  RawClient() = default;
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connect(int port);
  void Close();
  // Sends bytes as they are.
  bool SendRaw(const std::string& bytes);
  // Sends one frame holding `payload`.
  bool SendFrame(const std::string& payload);
  bool SendCommand(const std::string& command, const std::vector<std::string>& args = {});
  // Reads one reply frame. Errors: "EOF" when the server closed before a frame began,
  // "unexpected EOF" inside one, "timeout" after `timeout_ms`, decode errors as they come.
  base::Status Receive(comm::Response* resp, int timeout_ms = 10000);
  // Sends a command and reads its reply; a failed exchange gives status "<" + error + ">".
  comm::Response Call(const std::string& command, const std::vector<std::string>& args = {});
  // True when something (a reply, or the end of the stream) can be read within `timeout_ms`.
  bool WaitReadable(int timeout_ms);
  // True when the server closes the connection (with no more data) within `timeout_ms`.
  bool WaitClosed(int timeout_ms = 10000);

 private:
  base::Status readExactly(char* buf, size_t n, int timeout_ms, bool* got_any);
  int fd_ = -1;
};

// Encodes one frame of a Command.
std::string CommandFrame(const std::string& command, const std::vector<std::string>& args = {});
// A 4-byte big-endian header announcing `length` bytes.
std::string FrameHeader(uint32_t length);

}  // namespace testutil
