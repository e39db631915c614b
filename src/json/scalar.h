// File: json/scalar.h
//
// Writing the tokens that are not containers: strings (and keys, escaped the same way),
// numbers, true, false and null, each in its style. Internal to the json library; inline,
// as the printer's inner loop runs through it for every token.
#pragma once

#include <cstdint>
#include <string_view>

#include "json/number.h"
#include "json/printer.h"
#include "json/text.h"
#include "json/writer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace json::internal {

inline constexpr char kHex[] = "0123456789abcdef";

// Room for the longest escape of one code point: "\u2028".
inline constexpr size_t kMaxEscape = 6;

// What a string's text escapes beyond the fixed rules: "<", ">" and "&" (`html`), and
// U+007F and U+0080 to U+009F (`c1`).
template <bool html, bool c1>
inline void PutEscaped(Writer& w, uint32_t cp) {
  switch (cp) {
    case '"': w.Put("\\\"", 2); return;
    case '\\': w.Put("\\\\", 2); return;
    case 0x08: w.Put("\\b", 2); return;
    case 0x0C: w.Put("\\f", 2); return;
    case 0x0A: w.Put("\\n", 2); return;
    case 0x0D: w.Put("\\r", 2); return;
    case 0x09: w.Put("\\t", 2); return;
    case 0x2028: w.Put("\\u2028", 6); return;
    case 0x2029: w.Put("\\u2029", 6); return;
    default: break;
  }
  if (cp < 0x20 || (html && (cp == '<' || cp == '>' || cp == '&')) ||
      (c1 && cp >= 0x7F && cp <= 0x9F)) {
    char e[6] = {'\\', 'u', '0', '0', kHex[cp >> 4], kHex[cp & 0xF]};
    w.Put(e, 6);
    return;
  }
  w.Advance(static_cast<size_t>(EncodeUtf8(cp, w.cursor())));
}

// Copies bytes from p to the writer up to the first byte that may need escaping: a quote
// mark, a backslash, 0x80 and above, and also "<", ">" and "&" with `html`, 0x7F with `c1`.
// Returns that byte's position, or nullptr when out of memory. Copies 16 bytes at a time
// (whole blocks are stored before looking at them, so the writer needs 16 bytes of room
// beyond what it keeps).
template <bool html, bool c1>
inline const char* CopyPlain(Writer& w, const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i gt = _mm_set1_epi8('>');
  const __m128i amp = _mm_set1_epi8('&');
  const __m128i del = _mm_set1_epi8(0x7F);
  while (end - p >= 16) {
    if (!w.Room(16)) return nullptr;
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w.cursor()), x);
    __m128i m = _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash));
    if (html) {
      m = _mm_or_si128(m, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, lt), _mm_cmpeq_epi8(x, gt)),
                                       _mm_cmpeq_epi8(x, amp)));
    }
    if (c1) m = _mm_or_si128(m, _mm_cmpeq_epi8(x, del));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(m) | _mm_movemask_epi8(x));
    if (mask != 0) {
      unsigned n = static_cast<unsigned>(__builtin_ctz(mask));
      w.Advance(n);
      return p + n;
    }
    w.Advance(16);
    p += 16;
  }
#endif
  for (;;) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c >= 0x80 || (html && (c == '<' || c == '>' || c == '&')) ||
        (c1 && c == 0x7F)) {
      return p;
    }
    if (!w.Room(1)) return nullptr;
    w.Put(static_cast<char>(c));
    ++p;
  }
}

// Writes the string at p (its opening quote, in checked text) as string text, quote marks
// included; returns the position after its closing quote, or nullptr when out of memory.
template <bool html, bool c1>
inline const char* PutString(Writer& w, const char* p, const char* end) {
  if (!w.Room(1)) return nullptr;
  w.Put('"');
  ++p;
  for (;;) {
    p = CopyPlain<html, c1>(w, p, end);
    if (p == nullptr || !w.Room(kMaxEscape + 1)) return nullptr;
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"') {
      w.Put('"');
      return p + 1;
    }
    if (c == '\\') {
      PutEscaped<html, c1>(w, DecodeEscape(p));
    } else if (c < 0x80) {  // "<", ">", "&" or 0x7F
      PutEscaped<html, c1>(w, c);
      ++p;
    } else {
      const char* s = p;
      uint32_t cp = DecodeUtf8(p);
      if (cp == 0x2028 || cp == 0x2029 || p - s == 1 || (c1 && cp <= 0x9F)) {
        PutEscaped<html, c1>(w, cp);  // a lone bad byte becomes U+FFFD's own bytes
      } else {
        w.Put(s, static_cast<size_t>(p - s));
      }
    }
  }
}

inline bool IsNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Writes scalars and keys with the styles of `options`; `html` and `c1` are its escape_html
// and escape_c1.
template <bool html, bool c1>
class ScalarWriter {
 public:
  explicit ScalarWriter(const PrintOptions& options) : options_(options) {}

  // Writes the value at p in its style; p is at a string, a number, true, false or null.
  // Returns the position after the value in the text, or nullptr when out of memory.
  const char* Value(Writer& w, const char* p, const char* end) const {
    switch (*p) {
      case '"': return String(w, p, end);
      case 't':
      case 'f':
      case 'n': return Literal(w, p);
      default: return Number(w, p, end);
    }
  }

  const char* String(Writer& w, const char* p, const char* end) const {
    const TokenStyle& s = options_.string;
    if (!w.Room(s.start.size())) return nullptr;
    w.Put(s.start);
    const char* after = PutString<html, c1>(w, p, end);
    if (after == nullptr || !w.Room(s.end.size())) return nullptr;
    w.Put(s.end);
    return after;
  }

  // true, false or null.
  const char* Literal(Writer& w, const char* p) const {
    const TokenStyle& s = *p == 'n' ? options_.null : options_.boolean;
    size_t len = *p == 'f' ? 5 : 4;
    if (!w.Room(s.start.size() + len + s.end.size())) return nullptr;
    w.Put(s.start);
    w.Put(p, len);
    w.Put(s.end);
    return p + len;
  }

  const char* Number(Writer& w, const char* p, const char* end) const {
    const TokenStyle& s = options_.number;
    const char* q = p;
    while (q < end && IsNumberChar(*q)) ++q;
    if (!w.Room(s.start.size() + kMaxNumberText + s.end.size())) return nullptr;
    w.Put(s.start);
    w.Advance(FormatNumber(std::string_view(p, static_cast<size_t>(q - p)), w.cursor()));
    w.Put(s.end);
    return q;
  }

  // Writes the key segment of the key at p (its opening quote): the key as string text, ":"
  // and a space, all in the key style. Returns the position after its closing quote, or
  // nullptr when out of memory.
  const char* Key(Writer& w, const char* p, const char* end) const {
    const TokenStyle& s = options_.key;
    if (!w.Room(s.start.size())) return nullptr;
    w.Put(s.start);
    const char* after = PutString<html, c1>(w, p, end);
    if (after == nullptr || !w.Room(2 + s.end.size())) return nullptr;
    w.Put(": ", 2);
    w.Put(s.end);
    return after;
  }

 private:
  const PrintOptions& options_;
};

}  // namespace json::internal
