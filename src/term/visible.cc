#include "term/visible.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace term {
namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// Marks (with its high bit) each of the eight bytes of `w` that may need a look: below 0x20
// other than tab and line feed, 0x7F, or 0x80-0x9F. Bytes 0xA0-0xFF never need escaping, valid or not; only a byte
// 0x80-0x9F can be a stray C1 byte or the second byte of a UTF-8 C1 control. A word without
// marks, the common case (ASCII, and most accented Latin text), is skipped whole. Bytes above
// the first marked one may be marked wrongly (a borrow runs upward), so only the lowest mark
// is to be trusted.
inline uint64_t lookMask(uint64_t w) {
  const uint64_t below_tab = (w - kOnes * 0x09) & ~w & kHighs;  // 0x00-0x08
  const uint64_t low7 = w & (kOnes * 0x7f);                       // 0x0B-0x1F, exact per byte
  const uint64_t vt_to_us = ((kOnes * (127 + 0x20) - low7) & ~w & (low7 + kOnes * (127 - 0x0A))) & kHighs;
  const uint64_t x = w ^ (kOnes * 0x7f);
  const uint64_t del = (x - kOnes) & ~x & kHighs;
  const uint64_t y = (w & (kOnes * 0xE0)) ^ kHighs;  // 0 in each byte 0x80-0x9F
  const uint64_t c1 = (y - kOnes) & ~y & kHighs;
  return below_tab | vt_to_us | del | c1;
}

// The length a sequence led by `c` (0xC0 or above) would have.
inline size_t leadLength(unsigned char c) { return c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2; }

// Every byte of [from, to) is shown unchanged and `from` starts a character. Returns the
// last place in (from, to] where a character starts and everything before it is unchanged: `to`,
// unless a sequence begun in the last three bytes may run past it, whose lead it then is.
// (A byte 0xC0 or above always starts a character: it is no continuation.)
inline size_t characterStart(const unsigned char* s, size_t from, size_t to) {
  for (size_t q = to; q > from && to - q < 3;) {
    --q;
    if (s[q] >= 0xC0) return leadLength(s[q]) > to - q ? q : to;
    if (s[q] < 0x80) return to;
  }
  return to;
}

inline bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence (RFC 3629: no overlong forms, no surrogates,
// nothing past U+10FFFF) that starts `s[0..n)`, whose first byte is 0x80 or above; 0 when
// there is none.
inline size_t utf8Length(const unsigned char* s, size_t n) {
  const unsigned char c = s[0];
  if (c >= 0xC2 && c <= 0xDF) return n >= 2 && isContinuation(s[1]) ? 2 : 0;
  unsigned char lo = 0x80, hi = 0xBF;
  size_t len = 0;
  if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (n < len || s[1] < lo || s[1] > hi) return 0;
  for (size_t i = 2; i < len; ++i) {
    if (!isContinuation(s[i])) return 0;
  }
  return len;
}

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

size_t VisiblePrefix(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    // `i` starts a character, and everything before it is shown unchanged.
    if (n - i >= 8) {
      uint64_t w;
      std::memcpy(&w, s + i, 8);
      const uint64_t mask = lookMask(w);
      if (mask == 0) {
        i = (w & kHighs) == 0 ? i + 8 : characterStart(s, i, i + 8);
        continue;
      }
      // Up to the first byte that needs a look (the lowest byte comes first in memory), or the
      // start of the character it belongs to.
      if constexpr (std::endian::native == std::endian::little) {
        const size_t skip = static_cast<size_t>(std::countr_zero(mask)) >> 3;
        if (skip > 0) i = characterStart(s, i, i + skip);
      }
    }
    const unsigned char c = s[i];
    if (c >= 0x20 && c < 0x7f) {
      ++i;
    } else if (c == '\t' || c == '\n') {
      ++i;
    } else if (c == '\r') {
      if (i + 1 < n && s[i + 1] == '\n') {
        i += 2;
      } else {
        return i;
      }
    } else if (c < 0x80) {
      return i;  // another C0 control or DEL
    } else {
      const size_t len = utf8Length(s + i, n - i);
      if (len == 0) {
        if (c <= 0x9f) return i;  // a stray byte that some terminals take for a C1 control
        ++i;                      // any other stray byte cannot control anything
      } else if (len == 2 && c == 0xC2 && s[i + 1] <= 0x9f) {
        return i;  // U+0080-U+009F
      } else {
        i += len;
      }
    }
  }
  return n;
}

size_t EscapeControl(std::string_view text, char buf[8], size_t* consumed) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  if (text.size() >= 2 && s[0] == 0xC2 && s[1] >= 0x80 && s[1] <= 0x9f) {
    std::memcpy(buf, "\\u00", 4);
    buf[4] = kHex[s[1] >> 4];
    buf[5] = kHex[s[1] & 0xf];
    *consumed = 2;
    return 6;
  }
  const unsigned char c = text.empty() ? 0 : s[0];
  buf[0] = '\\';
  buf[1] = 'x';
  buf[2] = kHex[c >> 4];
  buf[3] = kHex[c & 0xf];
  *consumed = text.empty() ? 0 : 1;
  return 4;
}

void AppendVisible(std::string_view text, std::string* out) {
  ForEachVisiblePiece(text, [out](std::string_view piece) {
    out->append(piece);
    return true;
  });
}

std::string Visible(std::string_view text) {
  std::string out;
  AppendVisible(text, &out);
  return out;
}

}  // namespace term
