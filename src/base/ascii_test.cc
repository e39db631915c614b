/*
 * Checks that only A..Z fold. The bytes just outside the letter ranges and UTF-8 letters keep
 * their case, and equality must hold regardless of argument order.
 */
#include "base/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace base::ascii {
namespace {

TEST(AsciiTest, EqualsIgnoreCase) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},
      {"auth", "AUTH", true},
      {"AuTh", "aUtH", true},
      {"auth", "auth ", false},
      {"auth", "aut", false},
      {"@[`{", "@[`{", true},  // the bytes next to the letters do not fold
      {"@", "`", false},
      {"[", "{", false},
      {"\xC3\x89", "\xC3\xA9", false},  // letters outside ASCII keep their case
      {"\xC3\x89", "\xC3\x89", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.a)) + " " +
                 testing::PrintToString(std::string(c.b)));
    EXPECT_EQ(EqualsIgnoreCase(c.a, c.b), c.equal);
    // Swapped arguments must give the same answer.
    EXPECT_EQ(EqualsIgnoreCase(c.b, c.a), c.equal);
  }
}

TEST(AsciiTest, ToLower) {
  EXPECT_EQ(ToLower("GET Key-Z@[\xC3\x89"), "get key-z@[\xC3\x89");
  EXPECT_EQ(ToLower(""), "");
  EXPECT_EQ(ToLower('Q'), 'q');
  // A single non-ASCII byte is returned unchanged.
  EXPECT_EQ(ToLower('\xC9'), '\xC9');
}

}  // namespace
}  // namespace base::ascii
