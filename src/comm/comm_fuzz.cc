// Feeds arbitrary payloads to both decoders. Whatever decodes must encode, and the
// encoding must decode to the same record. The in-place Response decoder must give what the
// copying one gives, error or not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "comm/comm.h"

namespace {

bool same(const comm::Command& a, const comm::Command& b) {
  return a.command == b.command && a.args == b.args && a.unknown_fields == b.unknown_fields;
}

bool same(const comm::Response& a, const comm::Response& b) {
  return a.client_id == b.client_id && a.req_id == b.req_id && a.status == b.status &&
         a.result == b.result && a.unknown_fields == b.unknown_fields;
}

template <class Msg>
void roundTrip(std::string_view payload) {
  Msg first;
  if (!comm::Decode(payload, &first).ok()) return;
  std::string encoded;
  if (!comm::Encode(first, &encoded).ok()) std::abort();
  Msg second;
  if (!comm::Decode(encoded, &second).ok()) std::abort();
  if (!same(first, second)) std::abort();
}

void inPlaceMatches(std::string_view payload) {
  comm::Response copied;
  base::Status a = comm::Decode(payload, &copied);
  comm::Response moved;
  base::Status b = comm::DecodeInPlace(std::string(payload), &moved);
  if (a.message() != b.message() || !same(copied, moved)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view payload(reinterpret_cast<const char*>(data), size);
  roundTrip<comm::Command>(payload);
  roundTrip<comm::Response>(payload);
  inPlaceMatches(payload);
  return 0;
}
