/*
 * Turns one connection's received bytes into reply frames. Feed keeps unconsumed input in in_,
 * cuts it into frames and passes each payload to answer, which decodes it and lets the engine sign
 * in, execute or describe a failure. AppendFrame writes every reply with its length header. The
 * signed_in flag in state_ picks both the frame ceiling and how answer treats a frame.
 */
#include "session.h"

#include <algorithm>
#include <new>

#include "comm/frame.h"

namespace server {
namespace {

constexpr size_t kKeepCapacity = 1 << 20;


}  // namespace

// Reserves the header, encodes the payload after it, then writes the payload's length back into
// the header, so a failed encode can be replaced in place.
void AppendFrame(const comm::Response& resp, std::string* out) {
  size_t start = out->size();
  out->append(4, '\0');
  if (!comm::Encode(resp, out).ok()) {
    // Only `result` may hold arbitrary bytes, and it is bytes on the wire; the fields we
    // fill ourselves are ASCII. Still, never send half a frame.
    out->resize(start + 4);
    comm::Response fallback;
    fallback.status = kStatusError;
    fallback.result = "internal error: reply could not be encoded";
    comm::Encode(fallback, out).IgnoreError();
  }
  comm::EncodeFrameHeader(static_cast<uint32_t>(out->size() - start - comm::kFrameHeaderSize),
                          out->data() + start);
}

bool Session::answer(std::string_view payload, std::string* out) {
  comm::Command cmd;
  base::Status st = comm::Decode(payload, &cmd);
  if (!state_.signed_in) {
    if (!st.ok()) {
      AppendFrame(engine_->Failure("malformed sign-in: " + st.message(), &state_), out);
      return false;
    }
    AppendFrame(engine_->SignIn(cmd, &state_), out);
    // A refused sign-in still gets its reply, but false ends the connection.
    return state_.signed_in;
  }
  if (!st.ok()) {
    AppendFrame(engine_->Failure("malformed command: " + st.message(), &state_), out);
    return true;
  }
  comm::Response resp = engine_->Execute(cmd, &state_);
  const size_t start = out->size();
  // Most of a reply is its result: one that alone passes the ceiling is not even encoded.
  if (resp.result.size() <= limits_.max_reply) AppendFrame(resp, out);
  // Either nothing was appended because the result alone passed the ceiling, or the encoded frame
  // did. With max_reply 1000, a 2000-byte result reports 2000, while a 990-byte result encodes
  // past 1000 and reports the frame size. Only status and result are replaced, so fields such as
  // req_id stay.
  if (out->size() == start || out->size() - start > limits_.max_reply) {
    const size_t size = out->size() == start ? resp.result.size() : out->size() - start;
    out->resize(start);
    resp.status = kStatusError;
    resp.result = "reply of " + std::to_string(size) + " bytes exceeds the limit of " +
                  std::to_string(limits_.max_reply) + " bytes";
    AppendFrame(resp, out);
  }
  return true;
}

uint32_t Session::maxFrame() const {
  return state_.signed_in ? limits_.max_frame : std::min(limits_.max_frame, limits_.max_auth_frame);
}

bool Session::HasCompleteFrame() const {
  if (in_.size() < 4) return false;
  uint32_t len = comm::DecodeFrameHeader(in_.data());
  // An over-ceiling header counts as complete so that Feed is called and refuses it, instead of
  // waiting for its payload.
  return len > maxFrame() || in_.size() - 4 >= len;
}

bool Session::Feed(std::string_view bytes, std::string* out) {
  try {
    in_.append(bytes);
    size_t pos = 0;
    bool keep = true;
    const size_t out_start = out->size();
    // Checked before each frame, so the last reply may carry this call's output past
    // kOutputHighWater. Output already in out before the call is not counted.
    while (keep && in_.size() - pos >= 4 && out->size() - out_start < kOutputHighWater) {
      uint32_t len = comm::DecodeFrameHeader(in_.data() + pos);
      if (len > maxFrame()) {
        // Past the general ceiling, that is the reason given even before sign-in.
        const bool general = len > limits_.max_frame;
        AppendFrame(engine_->Failure(std::string(general ? "" : "sign-in ") + "frame of " +
                                         std::to_string(len) + " bytes exceeds the limit of " +
                                         std::to_string(general ? limits_.max_frame
                                                                : limits_.max_auth_frame) +
                                         " bytes",
                                     &state_),
                    out);
        keep = false;
        break;
      }
      if (in_.size() - pos - 4 < len) break;
      std::string_view payload(in_.data() + pos + 4, len);
      // payload points into in_, which stays unchanged until the single erase after the loop.
      pos += 4 + static_cast<size_t>(len);
      keep = answer(payload, out);
    }
    in_.erase(0, pos);
    if (in_.capacity() > kKeepCapacity && in_.size() < kKeepCapacity / 2) in_.shrink_to_fit();
    return keep;
  } catch (const std::bad_alloc&) {
    in_.clear();
    in_.shrink_to_fit();
    return false;
  }
}

}  // namespace server
