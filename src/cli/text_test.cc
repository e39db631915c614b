/*
 * Checks Quote, BackQuote, QuoteChar and BackQuoteList on one table of inputs, and checks
 * EditDistance in both argument orders.
 */
#include "cli/text.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

// Each row gives the Quote and BackQuote forms. Invalid UTF-8, a BOM, control characters other
// than tab, and back quotes push BackQuote to the double-quoted form, while U+0085 stays in back
// quotes even though Quote escapes it.
TEST(Text, QuoteForms) {
  struct Case {
    std::string in, quoted, backquoted;
  } cases[] = {
      {"plain", "\"plain\"", "`plain`"},
      {"", "\"\"", "``"},
      {"a\"b\\c", "\"a\\\"b\\\\c\"", "`a\"b\\c`"},
      {"tab\there", "\"tab\\there\"", "`tab\there`"},
      {"nl\n", "\"nl\\n\"", "\"nl\\n\""},
      {"back`quote", "\"back`quote\"", "\"back`quote\""},
      {std::string("\x01\x7f", 2), "\"\\x01\\x7f\"", "\"\\x01\\x7f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\"", "`caf\xc3\xa9`"},
      {"bad\xff", "\"bad\\xff\"", "\"bad\\xff\""},
      {"\xc2\x85", "\"\\u0085\"", "`\xc2\x85`"},
      {"\xef\xbb\xbf", "\"\\ufeff\"", "\"\\ufeff\""},
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\"", "\"\\xed\\xa0\\x80\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Quote(c.in), c.quoted);
    EXPECT_EQ(BackQuote(c.in), c.backquoted);
  }
  EXPECT_EQ(QuoteChar('x'), "'x'");
  EXPECT_EQ(QuoteChar('\''), "'\\''");
  EXPECT_EQ(QuoteChar('"'), "'\"'");
  EXPECT_EQ(QuoteChar('\n'), "'\\n'");
  EXPECT_EQ(QuoteChar(0x01), "'\\x01'");
  // 0xC3 is taken as a code point and printed in UTF-8.
  EXPECT_EQ(QuoteChar(0xC3), "'\xc3\x83'");
  EXPECT_EQ(QuoteChar(0x85), "'\\u0085'");
  EXPECT_EQ(BackQuoteList({"a", "b c", "d`"}), "[`a` `b c` \"d`\"]");
}

TEST(Text, EditDistance) {
  struct Case {
    const char* a;
    const char* b;
    size_t d;
  } cases[] = {{"", "", 0},           {"", "abc", 3},          {"versoin", "version", 2},
               {"version", "version", 0}, {"kitten", "sitting", 3}, {"verzion", "version", 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(EditDistance(c.a, c.b), c.d) << c.a << " " << c.b;
    // Reversed arguments must give the same distance, since every edit has an inverse of equal
    // cost.
    EXPECT_EQ(EditDistance(c.b, c.a), c.d) << c.b << " " << c.a;
  }
}

}  // namespace
}  // namespace cli
