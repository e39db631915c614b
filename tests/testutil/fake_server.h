// File: testutil/fake_server.h
//
// A scripted stand-in for the database server, for tests that need a real peer on a
// loopback socket. It listens on 127.0.0.1 at an ephemeral port and, on its own thread,
// accepts one connection and plays the script against it, step by step:
//
//   testutil::FakeServer server;
//   server.ExpectFrame()                                  // read one frame, record its payload
//       .SendResponse({.status = "Ok", .result = "hi"})   // reply with an encoded Response
//       .SendRaw(std::string("\x00\x00", 2))              // raw bytes, e.g. half a header
//       .Pause(std::chrono::milliseconds(20))             // let the client see the split
//       .SendRaw(std::string("\x00\x00", 2))
//       .Close();                                         // close the connection
//   ASSERT_TRUE(server.Start().ok());
//   ... connect the client to 127.0.0.1:server.Port() ...
//   ASSERT_TRUE(server.WaitDone());
//   EXPECT_EQ(server.Frames()[0], expected_payload);
//
// Steps are queued before Start. When the script runs out, the server holds the
// connection open until the client closes it or the server is stopped. Failures of the
// script (a frame that does not arrive, a write the client refuses) are collected in
// Errors() rather than aborting the test thread. The destructor stops the server.
// Works wherever the net library does (POSIX and Windows).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/status.h"
#include "comm/comm.h"
#include "net/tcp.h"

namespace testutil {

class FakeServer {
 public:
  FakeServer() = default;
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // ---- script steps (call before Start) ----
  // Reads one whole frame and records its payload (header stripped) in Frames().
  FakeServer& ExpectFrame();
  // Sends `bytes` exactly as given, in one write.
  FakeServer& SendRaw(std::string bytes);
  // Sends `payload` with its 4-byte big-endian length in front, in one write.
  FakeServer& SendFrame(std::string payload);
  // Encodes `resp` and sends it as one frame.
  FakeServer& SendResponse(const comm::Response& resp);
  // Sleeps, so that bytes sent before and after arrive in separate segments.
  FakeServer& Pause(std::chrono::milliseconds d);
  // Waits until the client closes its end (reads and drops anything it still sends);
  // PeerClosed() then reports true.
  FakeServer& ExpectClose();
  // Closes the current connection.
  FakeServer& Close();
  // Accepts the next connection; later steps apply to it. The first accept is implicit.
  FakeServer& Accept();

  // Binds 127.0.0.1:0 and starts playing the script on a background thread.
  base::Status Start();
  // The port bound by Start.
  int Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Waits until the script has played to its end (the final hold does not count).
  // False on timeout.
  bool WaitDone(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Ends the script at once: closes the listener and the connection, joins the thread.
  void Stop();

  // Payloads of the frames read by ExpectFrame, in order.
  std::vector<std::string> Frames() const;
  // True once ExpectClose (or the final hold) saw the client close its end.
  bool PeerClosed() const;
  // What went wrong while playing the script; empty when all went to plan.
  std::vector<std::string> Errors() const;

 private:
  enum class Kind { kExpectFrame, kSendRaw, kPause, kExpectClose, kClose, kAccept };
  struct Step {
    Kind kind;
    std::string bytes;
    std::chrono::milliseconds pause{0};
  };

  void run();
  bool playStep(const Step& step);
  void holdUntilClosed();
  void fail(std::string what);
  bool stopping() const;

  std::vector<Step> script_;
  std::unique_ptr<net::TcpListener> listener_;
  int port_ = 0;
  std::thread thread_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::unique_ptr<net::TcpConn> conn_;  // guarded by mu_ for Stop; used by the thread
  bool done_ = false;
  bool stop_ = false;
  bool peer_closed_ = false;
  std::vector<std::string> frames_;
  std::vector<std::string> errors_;
};

// Frames `payload`: its 4-byte big-endian length, then the payload.
std::string Frame(const std::string& payload);

}  // namespace testutil
