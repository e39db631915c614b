/*
 * Checks Visible and VisiblePrefix against a table of inputs and their shown forms, then checks
 * that ForEachVisiblePiece stops at the first piece its sink refuses.
 */
#include "term/visible.h"

#include <gtest/gtest.h>

#include <string>

namespace term {
namespace {

TEST(VisibleTest, ControlsBecomeEscapes) {
  struct Case {
    std::string in;
    std::string want;
  };
  // In "CR CR LF\r\r\n" only the first CR has no line feed right after it, so only that CR becomes
  // \x0d. In "\xe6\x97" the sequence is cut short, so 0xe6 stays and 0x97 is escaped.
  const Case cases[] = {
      {"", ""},
      {"plain text, \"quotes\" and \\ backslashes", "plain text, \"quotes\" and \\ backslashes"},
      {"tab\tand\nline feeds\r\n", "tab\tand\nline feeds\r\n"},
      {"\x1b]52;c;aGk=\x07", "\\x1b]52;c;aGk=\\x07"},
      {"\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
      {"lone CR\r", "lone CR\\x0d"},
      {"CR CR LF\r\r\n", "CR CR LF\\x0d\r\n"},
      {"\rstart", "\\x0dstart"},
      {"C1 in UTF-8: \xc2\x9b" "31m \xc2\x80\xc2\x9f", "C1 in UTF-8: \\u009b31m \\u0080\\u009f"},
      {"stray \x9b and \x80", "stray \\x9b and \\x80"},
      {"stray high \xa0\xff\xc0", "stray high \xa0\xff\xc0"},
      {"\xc2\xa0 nbsp, \xc3\xa9, \xe6\x97\xa5, \xf0\x9f\x98\x80", "\xc2\xa0 nbsp, \xc3\xa9, \xe6\x97\xa5, \xf0\x9f\x98\x80"},
      // Continuations 0x80-0x9F inside valid sequences stay.
      {"\xe2\x80\x94 \xe2\x82\xac", "\xe2\x80\x94 \xe2\x82\xac"},
      // A sequence cut short or malformed: its stray 0x80-0x9F bytes are escaped, the rest kept.
      {"\xe6\x97", "\xe6\\x97"},
      {"\xc2", "\xc2"},
      {"\xe0\x80\x80", "\xe0\\x80\\x80"},          // overlong
      {"\xed\xa0\x80", "\xed\xa0\\x80"},           // a surrogate
      {"\xf4\x90\x80\x80", "\xf4\\x90\\x80\\x80"},  // past U+10FFFF
      {"\xc2\x9b\x1b", "\\u009b\\x1b"},
      // Long clean runs around controls (the word-at-a-time path).
      {std::string(37, 'a') + "\x1b" + std::string(19, 'b'), std::string(37, 'a') + "\\x1b" + std::string(19, 'b')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Visible(c.in), c.want);
    // The whole input is a clean prefix exactly when nothing changes, so this ties VisiblePrefix
    // to Visible.
    EXPECT_EQ(VisiblePrefix(c.in) == c.in.size(), c.in == c.want);
  }
}

TEST(VisibleTest, PiecesStopWhenTheSinkFails) {
  int calls = 0;
  // The literal is split after \x1b because a hex escape takes every hex digit that follows, and b
  // is one. The pieces are a, the escape and b. The sink refuses the second piece, so b is never
  // passed.
  EXPECT_FALSE(ForEachVisiblePiece("a\x1b" "b", [&](std::string_view) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace term
