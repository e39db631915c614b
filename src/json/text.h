// File: json/text.h
//
// Byte-level helpers shared by the reader and the printer: white space, fast scans through
// string contents, UTF-8 and escape decoding. Internal to the json library.
//
// Every function that walks string contents may rely on the string having been checked by the
// reader: it ends with an unescaped quote mark, which stops every scan.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace json::internal {

inline bool IsSpace(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

inline const char* SkipSpace(const char* p, const char* end) {
  while (p < end && IsSpace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// The first byte in [p, end) that is a quote mark, a backslash or below 0x20; end if none.
inline const char* FindStringSpecial(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1f);
  while (end - p >= 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                             _mm_cmpeq_epi8(_mm_min_epu8(x, control), x));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(m));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20) return p;
  }
  return end;
}

inline constexpr uint32_t kReplacement = base::utf8::kReplacement;

// Decodes the UTF-8 sequence at p (whose first byte is 0x80 or above). A byte that does not
// begin a well-formed sequence gives U+FFFD and is consumed alone. Advances p. The closing
// quote of the checked string stops the decoder, so it never reads past the text.
inline uint32_t DecodeUtf8(const char*& p) {
  const base::utf8::Decoded d = base::utf8::Decode(p, base::utf8::kMaxLength);
  if (d.length == 0) {
    p += 1;
    return kReplacement;
  }
  p += d.length;
  return d.code_point;
}

inline int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits known to be valid.
inline uint32_t Hex4(const char* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 4 | static_cast<uint32_t>(HexValue(static_cast<unsigned char>(p[i])));
  return v;
}

// Decodes the (valid) escape at p, which points at the backslash. A surrogate pair escaped as
// two \u escapes gives one code point; a surrogate without its partner gives U+FFFD.
// Advances p.
inline uint32_t DecodeEscape(const char*& p) {
  char e = p[1];
  p += 2;
  switch (e) {
    case 'b': return 0x08;
    case 'f': return 0x0C;
    case 'n': return 0x0A;
    case 'r': return 0x0D;
    case 't': return 0x09;
    case 'u': break;
    default: return static_cast<unsigned char>(e);  // '"', '\\', '/'
  }
  uint32_t cp = Hex4(p);
  p += 4;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return kReplacement;
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (p[0] == '\\' && p[1] == 'u') {
      uint32_t lo = Hex4(p + 2);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        p += 6;
        return 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
      }
    }
    return kReplacement;
  }
  return cp;
}

// Writes cp as UTF-8 at out (room for 4 bytes); returns the number of bytes.
inline int EncodeUtf8(uint32_t cp, char* out) { return base::utf8::Encode(cp, out); }

}  // namespace json::internal
