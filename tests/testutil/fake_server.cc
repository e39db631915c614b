/*
 * Plays a scripted conversation with one client over a loopback socket. The builder methods only
 * append Steps to script_; Start binds an ephemeral port and runs run() on a thread, which plays
 * an implicit Accept and then each step in order, ending at the first step that fails. Failures go
 * to errors_ through fail instead of aborting the test. mu_ guards conn_, done_, stop_,
 * peer_closed_, frames_ and errors_, which the player thread and the test thread share. WaitDone
 * waits on cv_ for done_, and Stop sets stop_, shuts the connection, closes the listener and joins
 * the thread.
 */
#include "testutil/fake_server.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "comm/frame.h"

namespace testutil {
namespace {

// Reads exactly `len` bytes; false at end of stream or on error.
bool readExact(net::TcpConn* conn, size_t len, std::string* out, std::string* why) {
  // The buffer is sized up front and filled in a loop, because one Read may return fewer bytes
  // than asked.
  out->assign(len, '\0');
  size_t got = 0;
  while (got < len) {
    auto n = conn->Read(out->data() + got, len - got);
    if (!n.ok()) {
      *why = n.status().message();
      return false;
    }
    // A zero-byte read means the peer closed; the message tells a clean end before any byte from a
    // close partway through.
    if (*n == 0) {
      *why = got == 0 ? "end of stream" : "end of stream inside a unit";
      return false;
    }
    got += *n;
  }
  return true;
}

}  // namespace

std::string Frame(const std::string& payload) {
  std::string out;
  // The size is cast to uint32_t to match the 4-byte header; the payload follows the header
  // unchanged.
  comm::AppendFrameHeader(static_cast<uint32_t>(payload.size()), &out);
  return out + payload;
}

FakeServer::~FakeServer() { Stop(); }

FakeServer& FakeServer::ExpectFrame() {
  // Each builder only queues a step and returns *this so that calls chain; nothing touches the
  // socket until run().
  script_.push_back({Kind::kExpectFrame, {}, {}});
  return *this;
}

FakeServer& FakeServer::SendRaw(std::string bytes) {
  script_.push_back({Kind::kSendRaw, std::move(bytes), {}});
  return *this;
}

FakeServer& FakeServer::SendFrame(std::string payload) { return SendRaw(Frame(payload)); }

FakeServer& FakeServer::SendResponse(const comm::Response& resp) {
  std::string payload;
  // An encode failure is recorded in Errors() rather than thrown, and the step is still queued.
  if (base::Status st = comm::Encode(resp, &payload); !st.ok()) fail("cannot encode scripted reply: " + st.message());
  return SendFrame(std::move(payload));
}

FakeServer& FakeServer::Pause(std::chrono::milliseconds d) {
  script_.push_back({Kind::kPause, {}, d});
  return *this;
}

FakeServer& FakeServer::ExpectClose() {
  script_.push_back({Kind::kExpectClose, {}, {}});
  return *this;
}

FakeServer& FakeServer::Close() {
  script_.push_back({Kind::kClose, {}, {}});
  return *this;
}

FakeServer& FakeServer::Accept() {
  script_.push_back({Kind::kAccept, {}, {}});
  return *this;
}

base::Status FakeServer::Start() {
  // Port "0" lets the OS choose a free port; Port() then reads it back.
  auto l = net::TcpListener::Listen("127.0.0.1", "0");
  if (!l.ok()) return l.status();
  listener_ = std::move(l.value());
  port_ = listener_->Port();
  // The thread starts last, after listener_ and port_ are set, so run() sees both.
  thread_ = std::thread([this] { run(); });
  return base::OkStatus();
}

void FakeServer::fail(std::string what) {
  std::lock_guard<std::mutex> lock(mu_);
  // Errors that arrive after Stop are dropped, because a shutdown makes pending reads and accepts
  // fail as expected.
  if (!stop_) errors_.push_back(std::move(what));
}

bool FakeServer::stopping() const {
  std::lock_guard<std::mutex> lock(mu_);
  return stop_;
}

void FakeServer::run() {
  // The first accept is not stored in script_; it is always played before the queued steps.
  bool ok = playStep({Kind::kAccept, {}, {}});
  for (size_t i = 0; ok && i < script_.size(); ++i) ok = playStep(script_[i]);
  net::TcpConn* conn;
  {
    std::lock_guard<std::mutex> lock(mu_);
    done_ = true;
    conn = conn_.get();
  }
  cv_.notify_all();
  // The hold only happens if every step succeeded and a connection is left; a final Close leaves
  // conn_ null.
  if (ok && conn != nullptr) holdUntilClosed();
}

void FakeServer::holdUntilClosed() {
  char buf[4096];
  for (;;) {
    // A read error ends the hold without an error, e.g. when Stop has shut the socket down.
    auto n = conn_->Read(buf, sizeof buf);
    if (!n.ok()) return;
    if (*n == 0) {
      std::lock_guard<std::mutex> lock(mu_);
      peer_closed_ = true;
      return;
    }
  }
}

bool FakeServer::playStep(const Step& step) {
  // Checked before each step, so Stop ends the script between steps.
  if (stopping()) return false;
  // After a Close step conn_ is null, so any step other than Accept would dereference null.
  if (step.kind != Kind::kAccept && conn_ == nullptr) {
    fail("script step after Close without Accept");
    return false;
  }
  switch (step.kind) {
    case Kind::kAccept: {
      auto c = listener_->Accept();
      if (!c.ok()) {
        fail("accept: " + c.status().message());
        return false;
      }
      std::lock_guard<std::mutex> lock(mu_);
      conn_ = std::move(c.value());
      // Stop shuts down only a conn_ that already exists; a connection accepted after Stop ran is
      // shut here under the same lock, so the thread cannot block reading it.
      if (stop_) conn_->Shutdown().IgnoreError();
      return true;
    }
    case Kind::kExpectFrame: {
      std::string payload, why;
      // comm::ReadFrame pulls the header and then the payload through this callback; the header
      // flag picks the error prefix.
      const comm::ReadExactFn read = [&](char* buf, size_t size, bool header) -> base::Status {
        std::string got;
        if (!readExact(conn_.get(), size, &got, &why)) {
          why = (header ? "expected a frame header: " : "expected a payload of " + std::to_string(size) + " bytes: ") + why;
          return base::Status::Error(why);
        }
        std::copy(got.begin(), got.end(), buf);
        return base::OkStatus();
      };
      // SIZE_MAX as the limit accepts any length the header states.
      if (base::Status st = comm::ReadFrame(read, SIZE_MAX, &payload); !st.ok()) {
        fail(st.message());
        return false;
      }
      std::lock_guard<std::mutex> lock(mu_);
      frames_.push_back(std::move(payload));
      return true;
    }
    case Kind::kSendRaw:
      if (base::Status st = conn_->WriteAll(step.bytes); !st.ok()) {
        fail("send: " + st.message());
        return false;
      }
      return true;
    case Kind::kPause:
      std::this_thread::sleep_for(step.pause);
      return true;
    case Kind::kExpectClose: {
      char buf[4096];
      // Anything the client still sends is read and discarded until a read returns zero.
      for (;;) {
        auto n = conn_->Read(buf, sizeof buf);
        if (!n.ok()) {
          fail("waiting for the client to close: " + n.status().message());
          return false;
        }
        if (*n == 0) break;
      }
      std::lock_guard<std::mutex> lock(mu_);
      peer_closed_ = true;
      return true;
    }
    case Kind::kClose: {
      std::unique_ptr<net::TcpConn> old;
      {
        std::lock_guard<std::mutex> lock(mu_);
        // conn_ is moved out under the lock so Stop finds null and does not shut down a socket
        // that is being closed; the close itself happens outside the lock.
        old = std::move(conn_);
      }
      old->Close().IgnoreError();
      return true;
    }
  }
  return false;
}

bool FakeServer::WaitDone(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  // The predicate guards against spurious wakeups; the result is false when done_ is not set
  // within the timeout.
  return cv_.wait_for(lock, timeout, [this] { return done_; });
}

void FakeServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
    // The shutdown happens under mu_, so a concurrent Close step cannot move conn_ away in the
    // middle of it.
    if (conn_ != nullptr) conn_->Shutdown().IgnoreError();
  }
  // The listener is closed before the join, so a thread still waiting in Accept gets an error,
  // which fail ignores because stop_ is set.
  if (listener_ != nullptr) listener_->Close().IgnoreError();
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> FakeServer::Frames() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Returns a copy made under the lock, so the caller never reads frames_ while the thread appends
  // to it.
  return frames_;
}

bool FakeServer::PeerClosed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return peer_closed_;
}

std::vector<std::string> FakeServer::Errors() const {
  std::lock_guard<std::mutex> lock(mu_);
  return errors_;
}

}  // namespace testutil
