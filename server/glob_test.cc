#include "glob.h"

#include <string>
#include <vector>

#include "glob_reference.h"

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

TEST(GlobMatch, HostilePatternsGiveTheRightAnswer) {
  // Each of these costs a backtracking matcher a pass over the text per text byte (or
  // worse); ours reads the text once per piece. Speed is measured in bench/, not here.
  struct Case {
    std::string pattern;
    std::string text;
    bool match;
  };
  std::string stars;
  for (int i = 0; i < 200; ++i) stars += "a*";
  const std::string as(64 * 1024, 'a');
  const std::string run(1000, 'a');
  const Case cases[] = {
      {stars + "b", as, false},
      {stars + "a", as, true},
      {"*" + run + "b", as, false},
      {"*" + run + "b", as + "b", true},
      {"*" + run + "b*", as.substr(0, 2000) + "b" + as, true},
      {"*a?a?a?a?a?a?a?a?a?b", as, false},
      {"*[a][a][a]?[^b]*[b]", as, false},
      {"*[a][a][a]?[^b]*[b]", as + "b", true},
      {"*" + std::string(100, '?') + "x*", as, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("pattern of " + std::to_string(c.pattern.size()) + " bytes");
    EXPECT_EQ(GlobMatch(c.pattern, c.text), c.match);
  }
}

TEST(GlobMatch, AgreesWithTheReferenceMatcherOnEverySmallInput) {
  // Every pattern of up to four symbols against every text of up to four bytes, over
  // alphabets that exercise stars, classes, ranges, negation, escapes and stray brackets.
  const std::string pattern_symbols = "ab*?[]^-\\";
  const std::string text_symbols = "ab]-";
  auto all = [](const std::string& symbols, size_t max_len) {
    std::vector<std::string> out{""};
    for (size_t from = 0; out.back().size() < max_len;) {
      size_t to = out.size();
      for (size_t i = from; i < to; ++i) {
        for (char s : symbols) out.push_back(out[i] + s);
      }
      from = to;
    }
    return out;
  };
  const auto patterns = all(pattern_symbols, 4);
  const auto texts = all(text_symbols, 4);
  int mismatches = 0;
  for (const auto& pattern : patterns) {
    const Glob glob(pattern);
    for (const auto& text : texts) {
      if (glob.Match(text) != GlobMatchReference(pattern, text) && ++mismatches <= 10) {
        ADD_FAILURE() << "pattern=" << pattern << " text=" << text;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(GlobMatch, LongPiecesWithClassesSpanSeveralWords) {
  // Pieces longer than 64 bytes keep their search state in more than one machine word.
  std::string piece;
  for (int i = 0; i < 150; ++i) piece += (i % 7 == 3) ? "?" : (i % 11 == 5) ? "[xy]" : "x";
  const std::string pattern = "*" + piece + "*";
  std::string hit(150, 'x');
  for (int i = 0; i < 150; ++i) {
    if (i % 7 == 3) hit[i] = 'q';
    else if (i % 11 == 5) hit[i] = 'y';
  }
  std::string miss = hit;
  miss[149] = 'z';
  const std::string pad(300, 'x');
  EXPECT_TRUE(GlobMatch(pattern, pad + hit + pad));
  EXPECT_EQ(GlobMatch(pattern, pad + hit + pad), GlobMatchReference(pattern, pad + hit + pad));
  EXPECT_EQ(GlobMatch(pattern, "z" + miss + "z"), GlobMatchReference(pattern, "z" + miss + "z"));
}

}  // namespace
}  // namespace server
