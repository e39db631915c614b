#include "term/visible.h"

#include <cstdint>
#include <cstring>

namespace term {
namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// True when one of the eight bytes of `w` is not plain printable ASCII (below 0x20, 0x7F or
// 0x80 and above). A word that holds only printable ASCII is the common case and is skipped
// whole.
inline bool wordNeedsLook(uint64_t w) {
  const uint64_t below_space = (w - kOnes * 0x20) & ~w & kHighs;
  const uint64_t x = w ^ (kOnes * 0x7f);
  const uint64_t del = (x - kOnes) & ~x & kHighs;
  return ((w & kHighs) | below_space | del) != 0;
}

inline bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence (RFC 3629: no overlong forms, no surrogates,
// nothing past U+10FFFF) that starts `s[0..n)`, whose first byte is 0x80 or above; 0 when
// there is none.
size_t utf8Length(const unsigned char* s, size_t n) {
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
    while (n - i >= 8) {
      uint64_t w;
      std::memcpy(&w, s + i, 8);
      if (wordNeedsLook(w)) break;
      i += 8;
    }
    if (i == n) break;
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
