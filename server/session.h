// File: server/session.h
//
// One connection's side of the exchange, without the socket: bytes received go in, reply
// frames come out. A frame is a 4-byte big-endian payload length and the payload, one
// encoded Command; each complete frame is answered with one Response frame, in order.
//
// The first frame must sign in; anything else ends the connection after a reason. A frame
// announcing more than the ceiling (a lower one until signed in) is refused as soon as its
// header arrives, and the connection ends. A reply larger than the reply ceiling is replaced
// by an "Error" reply saying so, as it could never be queued for sending. Memory follows the bytes actually received: nothing is allocated from an
// announced length. A payload that does not decode after sign-in gets an "Error" reply and
// the connection goes on with the next frame.
//
//   Session session(&engine, 512u << 20);
//   std::string out;
//   bool keep_open = session.Feed(received_bytes, &out);   // then send `out`
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine.h"

namespace server {

inline constexpr uint32_t kDefaultMaxFrame = 512u << 20;
inline constexpr uint32_t kDefaultMaxAuthFrame = 64u << 10;
inline constexpr size_t kOutputHighWater = 1u << 20;

struct SessionLimits {
  uint32_t max_frame = kDefaultMaxFrame;           // largest frame once signed in
  uint32_t max_auth_frame = kDefaultMaxAuthFrame;  // largest frame before that
  size_t max_reply = SIZE_MAX;                     // largest reply frame, header included
};

// Appends `resp` as one frame to `*out`.
void AppendFrame(const comm::Response& resp, std::string* out);

class Session {
 public:
  Session(Engine* engine, const SessionLimits& limits) : engine_(engine), limits_(limits) {}
  Session(Engine* engine, uint32_t max_frame) : Session(engine, SessionLimits{max_frame}) {}

  // Takes bytes from the peer and appends the replies of the frames they complete to
  // `*out`. Returns false when the connection must be closed once `*out` has been sent.
  // Stops answering once about kOutputHighWater bytes of replies are waiting, keeping the
  // remaining frames: send `*out`, then call Feed again with no bytes while
  // HasCompleteFrame(). So a few small commands cannot pile up replies without bound.
  bool Feed(std::string_view bytes, std::string* out);
  // True when a whole frame (or a header over the ceiling) is waiting to be answered.
  bool HasCompleteFrame() const;

  const SessionState& state() const { return state_; }
  // Bytes of an unfinished frame held back.
  size_t buffered() const { return in_.size(); }

 private:
  bool answer(std::string_view payload, std::string* out);
  // The frame ceiling that applies now.
  uint32_t maxFrame() const;

  Engine* engine_;
  SessionLimits limits_;
  SessionState state_;
  std::string in_;
};

}  // namespace server
