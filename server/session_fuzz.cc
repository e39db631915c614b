// Feeds arbitrary bytes, in arbitrary pieces, to a connection's Session and checks that
// every reply is a whole, decodable frame. The first input byte picks how the rest is cut.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "comm/comm.h"
#include "comm/frame.h"
#include "session.h"

namespace {

void checkReplies(std::string_view out) {
  while (!out.empty()) {
    if (out.size() < 4) __builtin_trap();
    uint32_t n = comm::DecodeFrameHeader(out.data());
    if (out.size() - 4 < n) __builtin_trap();
    comm::Response r;
    if (!comm::Decode(out.substr(4, n), &r).ok()) __builtin_trap();
    if (r.status.empty()) __builtin_trap();
    out.remove_prefix(4 + n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t chunk = 1 + data[0] % 64;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  server::Store store;
  server::ServerStats stats;
  server::Engine engine(&store, nullptr, &stats);
  server::Session session(&engine, 1 << 20);
  // Start signed in half of the time, so that commands are reached as often as sign-ins.
  std::string out;
  if (data[0] & 0x80) {
    comm::Command auth{"auth", {"", ""}, ""};
    std::string payload;
    comm::Encode(auth, &payload).IgnoreError();
    std::string frame = {0, 0, 0, static_cast<char>(payload.size())};
    session.Feed(frame + payload, &out);
    out.clear();
  }
  while (!in.empty()) {
    std::string_view piece = in.substr(0, chunk);
    in.remove_prefix(piece.size());
    bool keep = session.Feed(piece, &out);
    checkReplies(out);
    out.clear();
    // Frames held back while replies were waiting.
    while (keep && session.HasCompleteFrame()) {
      keep = session.Feed({}, &out);
      if (out.empty() && keep) __builtin_trap();  // no progress
      checkReplies(out);
      out.clear();
    }
    if (!keep) break;
    if (session.buffered() > in.size() + piece.size() + (1 << 20) + 4) __builtin_trap();
  }
  return 0;
}
