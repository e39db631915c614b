/*
 * Checks round trips, column widths, trimming and escape-aware widths against tables of cases.
 * SCOPED_TRACE labels each failure with its case.
 */
#include "lineedit/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace lineedit {
namespace {

TEST(Utf8Test, RoundTripKeepsEveryByte) {
  // Includes stray bytes, a truncated sequence, an overlong NUL, a surrogate, a value past
  // U+10FFFF and an embedded NUL; each must come back byte for byte.
  const std::string cases[] = {
      "", "abc", "\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9f\x98\x80", "\xff\xfe", "a\xe6\x97",
      "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", std::string("\0x", 2),
  };
  for (const auto& s : cases) {
    SCOPED_TRACE(::testing::PrintToString(s));
    EXPECT_EQ(EncodeUtf8(DecodeUtf8(s)), s);
  }
  EXPECT_EQ(DecodeUtf8("\xe6\x97\xa5"), std::u32string(1, 0x65E5));
  // C0 cannot lead, so both bytes of the overlong form become separate raw-byte code points.
  EXPECT_EQ(DecodeUtf8("\xc0\x80"), (std::u32string{0xDCC0, 0xDC80}));
}

TEST(Utf8Test, CharWidth) {
  struct Case {
    char32_t c;
    int width;
  };
  // U+303F sits in the gap between two wide ranges, and U+FF61 lies just past the fullwidth block,
  // so both take one column.
  const Case cases[] = {
      {'a', 1},     {0xE9, 1},    {0x0301, 0},  {0x200B, 0},  {0xFE0F, 0},  {0x1160, 0},
      {0x65E5, 2},  {0xAC00, 2},  {0xFF21, 2},  {0x3000, 2},  {0x1F600, 2}, {0x1F680, 2},
      {0x20000, 2}, {0x2603, 1},  {0x0410, 1},  {0x303F, 1},  {0xFF61, 1},  {0x10FFFF, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.c));
    EXPECT_EQ(CharWidth(c.c), c.width);
  }
}

TEST(Utf8Test, TrimSpace) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"", ""},
      {"  \t\r\n", ""},
      {" get k ", "get k"},
      {"\xe3\x80\x80get\xc2\xa0", "get"},
      {"\xe2\x80\x83x\xe2\x80\xa8", "x"},
      {"a b", "a b"},
      {"\xff ", "\xff"},
      {" \xa0", "\xa0"},  // a lone continuation byte is not white space
      {"\xe6\x97\xa5 ", "\xe6\x97\xa5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(TrimSpace(c.in), c.want);
  }
}

TEST(Utf8Test, DisplayWidth) {
  EXPECT_EQ(DisplayWidth("\x1b[36;4m127.0.0.1:9219>\x1b[0;24m "), 16);
  EXPECT_EQ(DisplayWidth("\xe6\x97\xa5>"), 3);
  EXPECT_EQ(DisplayWidth("\x1b[12;"), 0);
}

}  // namespace
}  // namespace lineedit
