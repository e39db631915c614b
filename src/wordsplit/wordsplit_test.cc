#include "wordsplit/wordsplit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wordsplit {
namespace {

using Words = std::vector<std::string>;

TEST(SplitTest, Words) {
  struct Case {
    std::string in;
    Words want;
  };
  const Case cases[] = {
      {"", {}},
      {" \t\r\n ", {}},
      {"get", {"get"}},
      {"get  k \t v", {"get", "k", "v"}},
      {"get \"a b\" c", {"get", "a b", "c"}},
      {"a'b'\"c\"", {"abc"}},
      {"set k \"\"", {"set", "k", ""}},
      {"''", {""}},
      {"'' \"\" x", {"", "", "x"}},
      // Backslash outside quotes: next character literal, backslash dropped.
      {R"(a\ b)", {"a b"}},
      {R"(\"x\")", {"\"x\""}},
      {R"(\#x)", {"#x"}},
      {R"(a\\b)", {"a\\b"}},
      {R"(a\nb)", {"anb"}},
      // Inside double quotes: a backslash makes any character literal.
      {R"("a\"b")", {"a\"b"}},
      {R"("a\nb")", {"anb"}},
      {R"("a\\b")", {"a\\b"}},
      {R"("it's")", {"it's"}},
      // Inside single quotes nothing is special.
      {R"('a\b')", {"a\\b"}},
      {R"('a"b')", {"a\"b"}},
      {R"('a\')", {"a\\"}},
      {"'a b#c'", {"a b#c"}},
      // Comments start only where a word would begin.
      {"# only a comment", {}},
      {"#", {}},
      {"get k # the rest", {"get", "k"}},
      {"get k#v", {"get", "k#v"}},
      {"get \"#\" x", {"get", "#", "x"}},
      {"get k #\"unclosed", {"get", "k"}},
      // Separators inside quotes are kept.
      {"\"a\tb\r\nc\"", {"a\tb\r\nc"}},
      // Bytes outside ASCII pass through unchanged.
      {"set k \xe6\x97\xa5\xe6\x9c\xac \xff\xfe", {"set", "k", "\xe6\x97\xa5\xe6\x9c\xac", "\xff\xfe"}},
      {std::string("a\0b c", 5), {std::string("a\0b", 3), "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = Split(c.in);
    ASSERT_TRUE(got.ok()) << got.status().message();
    EXPECT_EQ(got.value(), c.want);
    // Reusing a vector that holds earlier words gives the same.
    std::vector<std::string> reused = {"old", std::string(100, 'x'), "", "more"};
    ASSERT_TRUE(SplitInto(c.in, &reused).ok());
    EXPECT_EQ(reused, c.want);
  }
}

TEST(SplitTest, Errors) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"get \"a", kErrUnclosedQuote},
      {"get 'a", kErrUnclosedQuote},
      {"\"", kErrUnclosedQuote},
      {"'", kErrUnclosedQuote},
      {R"(get "a\")", kErrUnclosedQuote},
      {"get a\\", kErrEscapeAtEnd},
      {"\\", kErrEscapeAtEnd},
      {"get \"a\\", kErrEscapeAtEnd},
      // A good first part does not save a bad line.
      {"a b 'c", kErrUnclosedQuote},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = Split(c.in);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.status().message(), c.want);
    std::vector<std::string> reused = {"old"};
    base::Status st = SplitInto(c.in, &reused);
    EXPECT_EQ(st.message(), c.want);
    EXPECT_TRUE(reused.empty());
  }
  EXPECT_EQ(std::string(kErrEscapeAtEnd), "EOF found after escape character");
  EXPECT_EQ(std::string(kErrUnclosedQuote), "EOF found when expecting closing quote");
}

TEST(SplitTest, LongInputIsLinear) {
  // Many words and a long quoted word; no recursion or quadratic copying involved.
  std::string line;
  for (int i = 0; i < 100000; ++i) line += "w ";
  line += "\"" + std::string(1 << 20, 'x') + "\"";
  auto got = Split(line);
  ASSERT_TRUE(got.ok());
  ASSERT_EQ(got.value().size(), 100001u);
  EXPECT_EQ(got.value().back().size(), size_t{1} << 20);
}

}  // namespace
}  // namespace wordsplit
