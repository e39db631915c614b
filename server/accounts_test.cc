/*
 * Tests account parsing, credential checks, file loading and the comparison helper with case
 * tables, each row traced so a failing row names itself.
 */
#include "accounts.h"

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace server {
namespace {

TEST(Accounts, ParsesLines) {
  auto r = Accounts::Parse(
      "# comment\n"
      "\n"
      "alice s3cret\r\n"
      "  bob \t pass with blanks\n"
      "carol x\n"
      "alice newer\n");  // a later line for the same user wins
  ASSERT_TRUE(r.ok()) << r.status().message();
  // Three, not four: the second alice line replaces the first rather than adding an entry.
  EXPECT_EQ(r->size(), 3u);
  struct Case {
    const char* user;
    const char* password;
    bool ok;
  };
  // Rows cover the replaced password, blanks kept inside a password, a trailing blank that must
  // not match, an unknown user, the empty user and case-sensitive names.
  const Case cases[] = {
      {"alice", "newer", true},     {"alice", "s3cret", false},
      {"bob", "pass with blanks", true}, {"bob", "pass", false},
      {"carol", "x", true},         {"carol", "x ", false},
      {"carol", "", false},         {"dave", "x", false},
      {"", "", false},              {"ALICE", "newer", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user) + "/" + c.password);
    EXPECT_EQ(r->Check(c.user, c.password), c.ok);
  }
}

TEST(Accounts, RejectsBadTextWithoutShowingIt) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"alice s3cret\nbob\n", "accounts line 2: expected a user name and a password"},
      {"bob   \n", "accounts line 1: expected a user name and a password"},
      {"", "no accounts defined"},
      {"# only a comment\n\n", "no accounts defined"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = Accounts::Parse(c.text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.status().message(), c.error);
    EXPECT_EQ(r.status().message().find("s3cret"), std::string::npos);
  }
}

TEST(Accounts, ReadFile) {
  std::string path = ::testing::TempDir() + "velmor_accounts_test.txt";
  {
    std::ofstream out(path, std::ios::binary);
    out << "alice s3cret\n";
  }
  auto r = Accounts::ReadFile(path);
  ASSERT_TRUE(r.ok()) << r.status().message();
  EXPECT_TRUE(r->Check("alice", "s3cret"));
  // The file is removed so the second read exercises the open failure and its exact message.
  std::remove(path.c_str());

  auto missing = Accounts::ReadFile(path);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.status().message(), "cannot open accounts file " + path);
}

TEST(ConstantTimeEquals, Table) {
  struct Case {
    std::string given, expected;
    bool equal;
  };
  // The "abcabc" row guards the cyclic indexing: its bytes all match "abc" taken modulo its
  // length, so only the length term makes it unequal. The embedded NUL row checks that comparison
  // continues past a zero byte.
  const Case cases[] = {
      {"", "", true},       {"a", "a", true},      {"abc", "abc", true},
      {"", "a", false},     {"a", "", false},      {"ab", "abc", false},
      {"abc", "ab", false}, {"abcabc", "abc", false},  // cyclic comparison must not fool it
      {"abd", "abc", false}, {std::string("a\0b", 3), std::string("a\0c", 3), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given + " vs " + c.expected);
    EXPECT_EQ(ConstantTimeEquals(c.given, c.expected), c.equal);
  }
}

}  // namespace
}  // namespace server
