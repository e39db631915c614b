#include "comm/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace comm {
namespace {

TEST(Utf8Test, AcceptsAndRejects) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {std::string("\0", 1), true},
      {"\xC2\x80", true},               // U+0080, smallest two-byte form
      {"\xDF\xBF", true},               // U+07FF
      {"\xE0\xA0\x80", true},           // U+0800
      {"\xED\x9F\xBF", true},           // U+D7FF, just below the surrogates
      {"\xEE\x80\x80", true},           // U+E000, just above
      {"\xEF\xBF\xBF", true},           // U+FFFF
      {"\xF0\x90\x80\x80", true},       // U+10000
      {"\xF4\x8F\xBF\xBF", true},       // U+10FFFF, the last code point
      {"h\xC3\xA9llo \xE2\x82\xAC", true},
      {"\xFF", false},
      {"\xFE", false},
      {"\x80", false},                  // stray continuation
      {"\xC0\x80", false},              // overlong NUL
      {"\xC1\xBF", false},              // overlong
      {"\xE0\x9F\xBF", false},          // overlong three-byte
      {"\xF0\x8F\xBF\xBF", false},      // overlong four-byte
      {"\xED\xA0\x80", false},          // U+D800
      {"\xED\xBF\xBF", false},          // U+DFFF
      {"\xF4\x90\x80\x80", false},      // U+110000
      {"\xF5\x80\x80\x80", false},
      {"\xC3", false},                  // truncated
      {"\xE2\x82", false},
      {"\xF0\x90\x80", false},
      {"\xC3\x28", false},              // bad continuation
      {"\xE2\x28\xA1", false},
      {"ok\xE2\x82\xACthen\xFF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(IsValidUtf8(c.bytes), c.valid);
  }
}

}  // namespace
}  // namespace comm
