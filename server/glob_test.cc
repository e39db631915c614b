#include "glob.h"

#include <string>

#include <gtest/gtest.h>

namespace server {
namespace {

TEST(GlobMatch, Table) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"*", "", true},
      {"*", "anything", true},
      {"", "", true},
      {"", "a", false},
      {"abc", "abc", true},
      {"abc", "abd", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"user:*", "user:42", true},
      {"user:*", "users", false},
      {"*:*:*", "a:b:c", true},
      {"*:*:*", "a:b", false},
      {"*b*", "abc", true},
      {"a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"[abc]x", "bx", true},
      {"[abc]x", "dx", false},
      {"[a-c]", "b", true},
      {"[c-a]", "b", true},  // reversed range still covers the bytes between
      {"[^a]", "b", true},
      {"[^a]", "a", false},
      {"[!a]", "a", false},
      {"[]]", "]", true},
      {"[a\\]]", "]", true},
      {"[abc", "[abc", true},  // unterminated class is a literal "["
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"a\\", "a\\", true},  // a trailing backslash stands for itself
      {"h*llo", "hello", true},
      {"h*llo", "hllo", true},
      {"*llo", "hellollo", true},
      {"\xc3\xa9*", "\xc3\xa9t\xc3\xa9", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("pattern=") + c.pattern + " text=" + c.text);
    EXPECT_EQ(GlobMatch(c.pattern, c.text), c.match);
  }
}

TEST(GlobMatch, PathologicalPatternEndsQuickly) {
  // Backtracking matchers take exponential time here; ours is quadratic at worst.
  std::string pattern;
  for (int i = 0; i < 200; ++i) pattern += "a*";
  pattern += "b";
  EXPECT_FALSE(GlobMatch(pattern, std::string(5000, 'a')));
}

}  // namespace
}  // namespace server
