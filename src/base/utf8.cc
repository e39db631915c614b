#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace base::utf8 {

bool IsValid(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    // Most text is ASCII: skip it eight bytes at a time.
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if ((word & 0x8080808080808080u) != 0) break;
      p += 8;
    }
    if (p == end) break;
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      continue;
    }
    const Decoded d = Decode(p, static_cast<size_t>(end - p));
    if (d.length == 0) return false;
    p += d.length;
  }
  return true;
}

}  // namespace base::utf8
