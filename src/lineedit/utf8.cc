/*
 * Turns UTF-8 bytes into code points and back, measures terminal columns and trims white space.
 * Each byte that is not part of a valid sequence becomes U+DC00 plus the byte, which AppendUtf8
 * writes back unchanged. CharWidth finds code points in two sorted range tables by binary search.
 * DisplayWidth first drops terminal escape sequences byte by byte, then decodes what is left and
 * adds up CharWidth for each code point.
 */
#include "lineedit/utf8.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace lineedit {

namespace {

// An inclusive span of code points. Both tables below must stay sorted by lo with no overlaps,
// because inTable only checks the single range just before the search point.
struct Range {
  char32_t lo;
  char32_t hi;
};

// Zero-width characters: combining marks of the common scripts, zero-width format
// characters, variation selectors and the Hangul medial vowels and final consonants.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F},   {0x0483, 0x0489},   {0x0591, 0x05BD},   {0x05BF, 0x05BF},
    {0x05C1, 0x05C2},   {0x05C4, 0x05C5},   {0x05C7, 0x05C7},   {0x0610, 0x061A},
    {0x061C, 0x061C},   {0x064B, 0x065F},   {0x0670, 0x0670},   {0x06D6, 0x06DC},
    {0x06DF, 0x06E4},   {0x06E7, 0x06E8},   {0x06EA, 0x06ED},   {0x0711, 0x0711},
    {0x0730, 0x074A},   {0x07A6, 0x07B0},   {0x07EB, 0x07F3},   {0x0816, 0x082D},
    {0x0859, 0x085B},   {0x08D3, 0x08E1},   {0x08E3, 0x0902},   {0x093A, 0x093A},
    {0x093C, 0x093C},   {0x0941, 0x0948},   {0x094D, 0x094D},   {0x0951, 0x0957},
    {0x0962, 0x0963},   {0x0981, 0x0981},   {0x09BC, 0x09BC},   {0x09C1, 0x09C4},
    {0x09CD, 0x09CD},   {0x09E2, 0x09E3},   {0x0A01, 0x0A02},   {0x0A3C, 0x0A3C},
    {0x0A41, 0x0A51},   {0x0A70, 0x0A71},   {0x0A81, 0x0A82},   {0x0ABC, 0x0ABC},
    {0x0AC1, 0x0AC8},   {0x0ACD, 0x0ACD},   {0x0B01, 0x0B01},   {0x0B3C, 0x0B3C},
    {0x0B41, 0x0B44},   {0x0B4D, 0x0B4D},   {0x0BC0, 0x0BC0},   {0x0BCD, 0x0BCD},
    {0x0C3E, 0x0C40},   {0x0C46, 0x0C56},   {0x0CBC, 0x0CBC},   {0x0CCC, 0x0CCD},
    {0x0D41, 0x0D44},   {0x0D4D, 0x0D4D},   {0x0DCA, 0x0DCA},   {0x0DD2, 0x0DD6},
    {0x0E31, 0x0E31},   {0x0E34, 0x0E3A},   {0x0E47, 0x0E4E},   {0x0EB1, 0x0EB1},
    {0x0EB4, 0x0EBC},   {0x0EC8, 0x0ECD},   {0x0F18, 0x0F19},   {0x0F35, 0x0F35},
    {0x0F37, 0x0F37},   {0x0F39, 0x0F39},   {0x0F71, 0x0F7E},   {0x0F80, 0x0F84},
    {0x0F86, 0x0F87},   {0x0F8D, 0x0FBC},   {0x102D, 0x1030},   {0x1032, 0x1037},
    {0x1039, 0x103A},   {0x1160, 0x11FF},   {0x135D, 0x135F},   {0x1712, 0x1714},
    {0x17B4, 0x17B5},   {0x17B7, 0x17BD},   {0x17C6, 0x17C6},   {0x17C9, 0x17D3},
    {0x180B, 0x180F},   {0x1AB0, 0x1AFF},   {0x1B00, 0x1B03},   {0x1B34, 0x1B34},
    {0x1B36, 0x1B3A},   {0x1DC0, 0x1DFF},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x20D0, 0x20F0},   {0x2CEF, 0x2CF1},   {0x2DE0, 0x2DFF},
    {0x302A, 0x302D},   {0x3099, 0x309A},   {0xA66F, 0xA672},   {0xA674, 0xA67D},
    {0xA69E, 0xA69F},   {0xA6F0, 0xA6F1},   {0xA8E0, 0xA8F1},   {0xD7B0, 0xD7FF},
    {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},   {0xFEFF, 0xFEFF},   {0x101FD, 0x101FD},
    {0x1D167, 0x1D169}, {0x1D173, 0x1D182}, {0x1D185, 0x1D18B}, {0x1D1AA, 0x1D1AD},
    {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
};

// East Asian wide and fullwidth characters, and emoji shown two columns wide.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x3029},
    {0x302E, 0x303E},   {0x3041, 0x3098},   {0x309B, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A},
    {0x1F200, 0x1F202}, {0x1F210, 0x1F23B}, {0x1F240, 0x1F248}, {0x1F250, 0x1F251},
    {0x1F260, 0x1F265}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C},
    {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0},
    {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},
    {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A},
    {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5},
    {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF},
    {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB}, {0x1F7F0, 0x1F7F0},
    {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// upper_bound finds the first range that starts after c, so only the range before it can hold c.
// For c = 0x0301 that first range is {0x0483, 0x0489}; stepping back gives {0x0300, 0x036F}, which
// holds it. For c = 0x0400 the search lands on the same range, but 0x0400 > 0x036F, so the result
// is false.
template <size_t N>
bool inTable(const Range (&table)[N], char32_t c) {
  if (c < table[0].lo || c > table[N - 1].hi) return false;
  const Range* it = std::upper_bound(std::begin(table), std::end(table), c,
                                     [](char32_t v, const Range& r) { return v < r.lo; });
  if (it == std::begin(table)) return false;
  --it;
  return c <= it->hi;
}

// Length of the sequence a lead byte starts, 0 for a byte that cannot lead.
int sequenceLength(unsigned char b) {
  if (b < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because any two-byte sequence they lead decodes below 0x80
  // (overlong). That is why the later overlong checks cover only lengths 3 and 4.
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  // Leads above 0xF4 are left out because they can only start values past U+10FFFF. Sequences led
  // by 0xF4 can still exceed that value and are rejected after decoding.
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

}  // namespace

// Makes a single pass over the bytes. A whole valid sequence becomes one code point; otherwise
// only the byte at i becomes a raw-byte code point and decoding resumes at the next byte, so a
// broken sequence never swallows valid bytes after it.
std::u32string DecodeUtf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const int len = sequenceLength(b0);
    if (len == 1) {
      out.push_back(b0);
      ++i;
      continue;
    }
    bool ok = len > 0 && i + static_cast<size_t>(len) <= n;
    char32_t c = 0;
    if (ok) {
      // Keeps the payload bits of the lead: 0x1F, 0x0F or 0x07 for lengths 2, 3 or 4. For E6 97 A5
      // this gives 6, then 6<<6 | 0x17 = 0x197, then 0x197<<6 | 0x25 = 0x65E5.
      c = b0 & (0x7F >> len);
      for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(bytes[i + k]);
        // A byte that is not 10xxxxxx ends the sequence early. Only the lead becomes raw, and the
        // next round starts on the byte after it.
        if ((b & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        c = (c << 6) | (b & 0x3F);
      }
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid.
    if (ok && ((len == 3 && c < 0x800) || (len == 4 && c < 0x10000) || c > 0x10FFFF ||
               (c >= 0xD800 && c <= 0xDFFF))) {
      ok = false;
    }
    if (ok) {
      out.push_back(c);
      i += static_cast<size_t>(len);
    } else {
      // b0 is 0x80 or more here, because smaller bytes took the length-1 path, so the value lies
      // in U+DC80..U+DCFF. The overlong C0 80 becomes DCC0 and then DC80.
      out.push_back(0xDC00 + b0);
      ++i;
    }
  }
  return out;
}

// Raw-byte code points are tested first. As ordinary values they would fall into the three-byte
// branch and come out as a surrogate sequence instead of the single byte.
void AppendUtf8(char32_t c, std::string* out) {
  if (IsRawByte(c)) {
    out->push_back(static_cast<char>(c - 0xDC00));
  } else if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | ((c >> 18) & 0x07)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string EncodeUtf8(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) AppendUtf8(c, &out);
  return out;
}

// Everything below U+0300 takes one column with no search, because both tables start above it;
// control characters are included in that. The zero-width table is checked before the wide one.
int CharWidth(char32_t c) {
  if (c < 0x300) return 1;
  if (inTable(kZeroWidth, c)) return 0;
  if (inTable(kWide, c)) return 2;
  return 1;
}

// Covers the C0 space controls, NEL, NBSP, U+3000 and the U+2000..U+200A run handled in default.
// The zero-width space U+200B does not count as white space here.
bool IsUnicodeSpace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

// Decodes the one valid sequence that makes up all of `seq`; false otherwise.
bool decodeOne(std::string_view seq, char32_t* out) {
  if (seq.empty()) return false;
  const auto b0 = static_cast<unsigned char>(seq[0]);
  const int len = sequenceLength(b0);
  // The slice must be exactly one sequence long, so a lead with missing or extra bytes is
  // rejected. A lone continuation byte has length 0 and fails.
  if (len == 0 || static_cast<size_t>(len) != seq.size()) return false;
  if (len == 1) {
    *out = b0;
    return true;
  }
  char32_t c = b0 & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(seq[static_cast<size_t>(k)]);
    if ((b & 0xC0) != 0x80) return false;
    c = (c << 6) | (b & 0x3F);
  }
  // Uses the same validity rule as DecodeUtf8, so trimming never treats as white space a sequence
  // that decoding would split into raw bytes.
  if ((len == 3 && c < 0x800) || (len == 4 && c < 0x10000) || c > 0x10FFFF ||
      (c >= 0xD800 && c <= 0xDFFF)) {
    return false;
  }
  *out = c;
  return true;
}

}  // namespace

std::string_view TrimSpace(std::string_view text) {
  // Only the two ends are decoded: white space is a short run there, the middle is skipped.
  size_t start = 0;
  char32_t c = 0;
  while (start < text.size()) {
    const int len = sequenceLength(static_cast<unsigned char>(text[start]));
    if (len == 0 || start + static_cast<size_t>(len) > text.size()) break;
    if (!decodeOne(text.substr(start, static_cast<size_t>(len)), &c) || !IsUnicodeSpace(c)) break;
    start += static_cast<size_t>(len);
  }
  size_t end = text.size();
  while (end > start) {
    // The last sequence starts at most 3 continuation bytes back.
    size_t lead = end - 1;
    // The walk back never passes start, so the two scans cannot cross. For a trailing E3 80 80
    // (U+3000), lead stops on E3 after two steps. For 20 A0 the front scan already consumed the
    // space, so lead cannot move, and the lone A0 fails to decode and stays.
    while (lead > start && end - lead < 4 &&
           (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) {
      --lead;
    }
    if (!decodeOne(text.substr(lead, end - lead), &c) || !IsUnicodeSpace(c)) break;
    end = lead;
  }
  return text.substr(start, end - start);
}

// Removes escape sequences from the raw bytes and decodes the rest in one pass. It then sums
// CharWidth, skipping C0 controls and DEL, which count zero here.
int DisplayWidth(std::string_view text) {
  int width = 0;
  size_t i = 0;
  std::string visible;
  while (i < text.size()) {
    if (text[i] == '\x1b') {
      ++i;
      // After ESC [, parameter and intermediate bytes are skipped up to the final byte, the first
      // one in 0x40..0x7E. For ESC[36;4m this skips 36;4 and stops on m.
      if (i < text.size() && text[i] == '[') {
        ++i;
        while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7E)) ++i;
      }
      // An unfinished sequence such as ESC [ 1 2 ; runs to the end of the text, so all of it is
      // skipped and the width is 0.
      if (i < text.size()) ++i;  // the final byte, or the one character after ESC
      continue;
    }
    visible.push_back(text[i]);
    ++i;
  }
  for (char32_t c : DecodeUtf8(visible)) {
    if (c < 0x20 || c == 0x7F) continue;
    width += CharWidth(c);
  }
  return width;
}

}  // namespace lineedit
