#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace base::utf8 {
namespace {

// Each row: the bytes, the code point their first sequence decodes to and its length (0 when
// the first byte begins no valid sequence), and whether the whole text is valid.
struct Case {
  std::string bytes;
  char32_t code_point;
  int length;
  bool valid;
};

const Case kCases[] = {
    {std::string("\0", 1), 0, 1, true},
    {"a", 'a', 1, true},
    {"\x7F", 0x7F, 1, true},
    {"\xC2\x80", 0x80, 2, true},              // smallest two-byte form
    {"\xDF\xBF", 0x7FF, 2, true},
    {"\xE0\xA0\x80", 0x800, 3, true},         // smallest three-byte form
    {"\xE6\x97\xA5", 0x65E5, 3, true},
    {"\xED\x9F\xBF", 0xD7FF, 3, true},        // just below the surrogates
    {"\xEE\x80\x80", 0xE000, 3, true},        // just above
    {"\xEF\xBF\xBF", 0xFFFF, 3, true},
    {"\xF0\x90\x80\x80", 0x10000, 4, true},   // smallest four-byte form
    {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
    {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},  // the last code point
    {"h\xC3\xA9llo \xE2\x82\xAC", 'h', 1, true},
    {"\x80", kReplacement, 0, false},              // stray continuation byte
    {"\xBF", kReplacement, 0, false},
    {"\xC0\x80", kReplacement, 0, false},          // overlong NUL
    {"\xC1\xBF", kReplacement, 0, false},          // overlong
    {"\xE0\x9F\xBF", kReplacement, 0, false},      // overlong three-byte
    {"\xF0\x8F\xBF\xBF", kReplacement, 0, false},  // overlong four-byte
    {"\xED\xA0\x80", kReplacement, 0, false},      // U+D800
    {"\xED\xBF\xBF", kReplacement, 0, false},      // U+DFFF
    {"\xF4\x90\x80\x80", kReplacement, 0, false},  // U+110000
    {"\xF5\x80\x80\x80", kReplacement, 0, false},
    {"\xF8\x88\x80\x80\x80", kReplacement, 0, false},
    {"\xFE", kReplacement, 0, false},
    {"\xFF", kReplacement, 0, false},
    {"\xC3", kReplacement, 0, false},              // truncated
    {"\xE2\x82", kReplacement, 0, false},
    {"\xF0\x90\x80", kReplacement, 0, false},
    {"\xC3\x28", kReplacement, 0, false},          // second byte no continuation
    {"\xE2\x28\xA1", kReplacement, 0, false},
    {"\xE2\x82\x28", kReplacement, 0, false},      // third byte no continuation
    {"\xF0\x90\x80\x28", kReplacement, 0, false},  // fourth byte no continuation
    {"ok\xE2\x82\xACthen\xFF", 'o', 1, false},
    {"eight ok\xFF", 'e', 1, false},               // the bad byte after a whole word of ASCII
    {"sixteen plain ok\xE2\x82\xAC", 's', 1, true},
};

TEST(Utf8Test, DecodeAndIsValid) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const Decoded d = Decode(c.bytes);
    EXPECT_EQ(d.code_point, c.code_point);
    EXPECT_EQ(d.length, c.length);
    if (c.length > 0) {
      EXPECT_EQ(SequenceLength(static_cast<unsigned char>(c.bytes[0])), c.length);
    }
    EXPECT_EQ(IsValid(c.bytes), c.valid);
  }
  EXPECT_TRUE(IsValid(""));
}

// A sequence cut short by the end of what may be read is invalid, whatever follows in memory.
TEST(Utf8Test, DecodeReadsNoMoreThanAvailable) {
  const char bytes[] = "\xE6\x97\xA5";
  EXPECT_EQ(Decode(bytes, 3).length, 3);
  EXPECT_EQ(Decode(bytes, 2).length, 0);
  EXPECT_EQ(Decode(std::string_view(bytes, 1)).length, 0);
  // Text ending in a byte below 0x80 may be decoded with kMaxLength: the terminator stops it.
  EXPECT_EQ(Decode("\xE6\x97\"", kMaxLength).length, 0);
}

TEST(Utf8Test, EncodeRoundTripsEveryLength) {
  const char32_t code_points[] = {0, 'a', 0x7F, 0x80, 0x7FF, 0x800, 0x65E5, 0xD7FF, 0xE000,
                                  0xFFFD, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
  for (char32_t cp : code_points) {
    SCOPED_TRACE(static_cast<uint32_t>(cp));
    std::string s;
    Append(cp, &s);
    ASSERT_EQ(s.size(), static_cast<size_t>(EncodedLength(cp)));
    const Decoded d = Decode(s);
    EXPECT_EQ(d.code_point, cp);
    EXPECT_EQ(d.length, static_cast<int>(s.size()));
    EXPECT_TRUE(IsValid(s));
  }
  std::string s;
  Append(0x20AC, &s);
  EXPECT_EQ(s, "\xE2\x82\xAC");
}

TEST(Utf8Test, SecondByteBounds) {
  struct Bound {
    unsigned char lead, lo, hi;
  };
  const Bound bounds[] = {
      {0xC2, 0x80, 0xBF}, {0xE0, 0xA0, 0xBF}, {0xE1, 0x80, 0xBF}, {0xED, 0x80, 0x9F},
      {0xF0, 0x90, 0xBF}, {0xF3, 0x80, 0xBF}, {0xF4, 0x80, 0x8F},
  };
  for (const Bound& b : bounds) {
    SCOPED_TRACE(static_cast<int>(b.lead));
    for (int second = 0; second < 256; ++second) {
      const bool want = second >= b.lo && second <= b.hi;
      EXPECT_EQ(IsValidSecond(b.lead, static_cast<unsigned char>(second)), want) << second;
    }
  }
}

}  // namespace
}  // namespace base::utf8
