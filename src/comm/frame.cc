/*
 * Reads one length-prefixed frame. The length from the header is checked against the limit before
 * the string is sized, so an oversized frame never allocates or reads its payload.
 */
#include "comm/frame.h"

#include <new>

namespace comm {

base::Status ReadFrame(const ReadExactFn& read_exact, size_t max_payload, std::string* payload) {
  char h[kFrameHeaderSize];
  if (base::Status st = read_exact(h, kFrameHeaderSize, true); !st.ok()) return st;
  const uint32_t length = DecodeFrameHeader(h);
  if (length > max_payload) {
    return base::Status::Error("frame of " + std::to_string(length) + " bytes exceeds the limit of " +
                                   std::to_string(max_payload) + " bytes",
                               base::ErrorCode::kInvalidArgument);
  }
  try {
    payload->assign(length, '\0');
  } catch (const std::bad_alloc&) {
    return base::Status::Error("out of memory", base::ErrorCode::kOutOfMemory);
  }
  // An empty frame makes no second call, so the source is never asked for zero bytes.
  if (length == 0) return base::OkStatus();
  return read_exact(payload->data(), length, false);
}

}  // namespace comm
