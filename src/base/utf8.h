// File: base/utf8.h
//
// UTF-8 building blocks: the length of a sequence from its lead byte, decoding one code point,
// encoding one, and checking a whole text. Only well-formed sequences count: overlong forms,
// surrogates (U+D800..U+DFFF) and values past U+10FFFF are invalid. What becomes of a bad byte
// (dropped, escaped, replaced by U+FFFD, kept as a raw byte) is for each caller to decide.
//
//   base::utf8::Decoded d = base::utf8::Decode(text);
//   if (d.length == 0) { /* text[0] begins no valid sequence */ }
//   std::string out;
//   base::utf8::Append(0x65E5, &out);  // "日"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;
inline constexpr size_t kMaxLength = 4;

// Bytes in the sequence that `lead` begins: 1 for ASCII, 2 to 4 for a lead byte, 0 for a byte
// that begins no valid sequence (a continuation byte, C0, C1 or F5..FF).
constexpr int SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

constexpr bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Whether `b` may follow `lead` (a byte with SequenceLength 2..4) as the second byte. Its range
// is narrower after E0 (overlong), ED (surrogates), F0 (overlong) and F4 (past U+10FFFF); every
// later byte of a sequence is any continuation byte.
constexpr bool IsValidSecond(unsigned char lead, unsigned char b) {
  const unsigned char lo = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const unsigned char hi = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  return b >= lo && b <= hi;
}

// The code point of a sequence already known to be valid (its SequenceLength(bytes[0]) bytes).
constexpr char32_t DecodeValid(const unsigned char* s, int length) {
  if (length == 1) return s[0];
  char32_t cp = s[0] & (0x7Fu >> length);
  for (int k = 1; k < length; ++k) cp = cp << 6 | (s[k] & 0x3Fu);
  return cp;
}

// One decoded sequence: its code point and its length in bytes. Length 0 means the bytes do not
// begin a valid sequence (the code point is then U+FFFD).
struct Decoded {
  char32_t code_point;
  int length;
};

// Decodes the sequence at `p`, where at most `available` (at least 1) bytes may be read.
// Bytes are read in order and reading stops at the first that does not continue the sequence,
// so text that ends in a byte below 0x80 (a terminator or closing quote) may be decoded with
// `available` = kMaxLength without reading past it.
constexpr Decoded Decode(const char* p, size_t available) {
  const auto b0 = static_cast<unsigned char>(p[0]);
  if (b0 < 0x80) return {b0, 1};
  const int n = SequenceLength(b0);
  if (n == 0 || available < static_cast<size_t>(n)) return {kReplacement, 0};
  const auto b1 = static_cast<unsigned char>(p[1]);
  if (!IsValidSecond(b0, b1)) return {kReplacement, 0};
  if (n == 2) return {(b0 & 0x1Fu) << 6 | (b1 & 0x3Fu), 2};
  const auto b2 = static_cast<unsigned char>(p[2]);
  if (!IsContinuation(b2)) return {kReplacement, 0};
  if (n == 3) return {(b0 & 0x0Fu) << 12 | (b1 & 0x3Fu) << 6 | (b2 & 0x3Fu), 3};
  const auto b3 = static_cast<unsigned char>(p[3]);
  if (!IsContinuation(b3)) return {kReplacement, 0};
  return {(b0 & 0x07u) << 18 | (b1 & 0x3Fu) << 12 | (b2 & 0x3Fu) << 6 | (b3 & 0x3Fu), 4};
}

// Decodes the sequence at the start of `text` (not empty).
constexpr Decoded Decode(std::string_view text) { return Decode(text.data(), text.size()); }

// Bytes Encode writes for `cp` (a Unicode scalar value).
constexpr int EncodedLength(char32_t cp) {
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Writes the UTF-8 form of `cp` (a Unicode scalar value: at most U+10FFFF, no surrogate) at
// `out`, which has room for kMaxLength bytes; returns the number of bytes written.
constexpr int Encode(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | cp >> 6);
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | cp >> 12);
    out[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18 & 0x07));
  out[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// Appends the UTF-8 form of `cp` (a Unicode scalar value) to `*out`.
inline void Append(char32_t cp, std::string* out) {
  char buf[kMaxLength];
  out->append(buf, static_cast<size_t>(Encode(cp, buf)));
}

// True when all of `text` is well-formed UTF-8.
bool IsValid(std::string_view text);

}  // namespace base::utf8
