// File: lineedit/utf8.h
//
// Characters for the editor: UTF-8 to code points and back, display widths, white space.
// Bytes that are not valid UTF-8 survive a round trip: each becomes one code point in
// U+DC80..U+DCFF (a range valid UTF-8 never decodes to) and is written back as the byte.
//
//   std::u32string chars = lineedit::DecodeUtf8("日本 \xff");
//   int w = lineedit::CharWidth(chars[0]);   // 2
//   std::string bytes = lineedit::EncodeUtf8(chars);  // the original bytes
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lineedit {

// True for the code points that stand for one undecodable byte.
inline bool IsRawByte(char32_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// Decodes UTF-8; every byte that is not part of a valid sequence becomes a raw-byte code point.
std::u32string DecodeUtf8(std::string_view bytes);
// Appends the UTF-8 form of `c` (or its raw byte) to `*out`.
void AppendUtf8(char32_t c, std::string* out);
std::string EncodeUtf8(std::u32string_view chars);

// Columns the character takes on a terminal: 0 for combining marks and other zero-width
// characters, 2 for East Asian wide and fullwidth characters and most emoji, 1 otherwise.
// Control characters are not handled here (the editor shows them as ^X).
int CharWidth(char32_t c);

// Unicode white space (what a standard trim removes).
bool IsUnicodeSpace(char32_t c);
// `text` without Unicode white space at either end. Invalid bytes are never white space.
std::string_view TrimSpace(std::string_view text);

// Columns `text` takes when written to a terminal, skipping escape sequences (ESC [ ... final
// byte, and ESC followed by one character).
int DisplayWidth(std::string_view text);

}  // namespace lineedit
