// File: comm/frame.h
//
// Framing on the stream: a 4-byte big-endian unsigned payload length, then that many bytes
// of one encoded message.
//
//   std::string out;
//   comm::AppendFrameHeader(static_cast<uint32_t>(payload.size()), &out);
//   out += payload;
//
//   std::string payload;
//   base::Status st = comm::ReadFrame(read_exact, kMaxPayload, &payload);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "base/status.h"

namespace comm {

inline constexpr size_t kFrameHeaderSize = 4;

// Writes the header for a payload of `length` bytes to out[0..3].
inline void EncodeFrameHeader(uint32_t length, char* out) {
  out[0] = static_cast<char>(length >> 24);
  out[1] = static_cast<char>(length >> 16);
  out[2] = static_cast<char>(length >> 8);
  out[3] = static_cast<char>(length);
}

// The payload length announced by the header at in[0..3].
inline uint32_t DecodeFrameHeader(const char* in) {
  auto b = [in](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(in[i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

inline void AppendFrameHeader(uint32_t length, std::string* out) {
  char h[kFrameHeaderSize];
  EncodeFrameHeader(length, h);
  out->append(h, kFrameHeaderSize);
}

// Fills `buf` with exactly `size` bytes from the stream, or fails; `header` tells whether the
// bytes asked for are a frame's header (for end-of-stream messages that tell the two apart).
using ReadExactFn = std::function<base::Status(char* buf, size_t size, bool header)>;

// Reads one frame through `read_exact` into `payload`. A frame announcing more than
// `max_payload` bytes fails (kInvalidArgument) before its payload is read.
base::Status ReadFrame(const ReadExactFn& read_exact, size_t max_payload, std::string* payload);

}  // namespace comm
