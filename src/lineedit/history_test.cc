#include "lineedit/history.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lineedit/file.h"
#include "lineedit/test_terminal.h"

namespace lineedit {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

std::string numbered(int from, int to) {  // "from\n...to\n"
  std::string s;
  for (int i = from; i <= to; ++i) s += "cmd " + std::to_string(i) + "\n";
  return s;
}

std::vector<std::string> numberedEntries(int from, int to) {
  std::vector<std::string> v;
  for (int i = from; i <= to; ++i) v.push_back("cmd " + std::to_string(i));
  return v;
}

// The file as found at start, what is loaded, and the file afterwards.
TEST(HistoryTest, LoadAndRewrite) {
  struct Case {
    std::string name;
    std::string before;
    std::vector<std::string> entries;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"600 lines: cut to the newest 500", numbered(1, 600), numberedEntries(101, 600),
       numbered(101, 600)},
      {"exactly 500 lines: left alone", numbered(1, 500), numberedEntries(1, 500),
       numbered(1, 500)},
      {"501 lines", numbered(1, 501), numberedEntries(2, 501), numbered(2, 501)},
      {"last line without a line end is not read", "a\nb\nc", {"a", "b"}, "a\nb\nc"},
      {"blank lines skipped, entries trimmed", "  a  \n\n   \n\tb\t\r\n",
       {"a", "b"}, "  a  \n\n   \n\tb\t\r\n"},
      {"blank lines count towards the rewrite", numbered(1, 499) + std::string(2, '\n'),
       numberedEntries(1, 499), numbered(1, 499)},
      {"duplicates in the file are kept", "a\na\n", {"a", "a"}, "a\na\n"},
      {"empty file", "", {}, ""},
      {"unicode white space trimmed", "\xe3\x80\x80x\xc2\xa0\n", {"x"},
       "\xe3\x80\x80x\xc2\xa0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::string path = dir.File("history");
    writeFile(path, c.before);
    History h(500);
    EXPECT_TRUE(h.Open(path));
    EXPECT_EQ(h.Entries(), c.entries);
    EXPECT_EQ(readFile(path), c.after);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    // Appends go to the file in use (the rewritten one after a rewrite).
    EXPECT_TRUE(h.Add("new"));
    EXPECT_EQ(readFile(path), c.after + "new\n");
  }
}

TEST(HistoryTest, AddRules) {
  testing::TempDir dir;
  const std::string path = dir.File("history");
  History h(3);
  ASSERT_TRUE(h.Open(path));
  EXPECT_TRUE(h.Add("a"));
  EXPECT_FALSE(h.Add("a"));   // same as the newest
  EXPECT_FALSE(h.Add(""));
  EXPECT_TRUE(h.Add("b"));
  EXPECT_TRUE(h.Add("a"));    // A, B, A: three entries
  EXPECT_TRUE(h.Add("  "));   // blanks recorded as typed
  EXPECT_TRUE(h.Add("kept out", /*to_file=*/false));
  EXPECT_EQ(h.Entries(), (std::vector<std::string>{"a", "  ", "kept out"}));  // limit 3
  // The file is not cut while running.
  EXPECT_EQ(readFile(path), "a\nb\na\n  \n");
}

TEST(HistoryTest, CreatedOwnerOnly) {
  testing::TempDir dir;
  const std::string path = dir.File("history");
  {
    History h;
    ASSERT_TRUE(h.Open(path));
    EXPECT_TRUE(h.Add("get k"));
  }
  EXPECT_EQ(readFile(path), "get k\n");
  if (!file::kHasPermissionBits) return;
  EXPECT_EQ(file::Mode(path), 0600);
  // The rewritten file too, even when a stale ".tmp" with a wide mode lies around.
  writeFile(path, numbered(1, 600));
  writeFile(path + ".tmp", "stale");
  std::filesystem::permissions(path + ".tmp", std::filesystem::perms(0666));
  History h;
  ASSERT_TRUE(h.Open(path));
  EXPECT_EQ(file::Mode(path), 0600);
  EXPECT_EQ(readFile(path), numbered(101, 600));
}

// A home directory may hold any letters; the path is UTF-8 on every system, also where the
// file calls of the C runtime would read it in the local code page.
TEST(HistoryTest, PathWithNonAsciiLetters) {
  testing::TempDir dir;
  const std::string sub = dir.File("\xd0\xb6\xd1\x83\xd0\xba \xe6\x97\xa5");  // "жук 日"
  std::filesystem::create_directory(std::filesystem::path(std::u8string(sub.begin(), sub.end())));
  const std::string path = sub + "/history";
  {
    History h;
    ASSERT_TRUE(h.Open(path));
    EXPECT_TRUE(h.Add("get k"));
  }
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "get k\n");
  // Reloaded, and cut back through the ".tmp" file and a rename in the same directory.
  {
    std::ofstream out(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    out << numbered(1, 600);
  }
  History h;
  ASSERT_TRUE(h.Open(path));
  EXPECT_EQ(h.Entries(), numberedEntries(101, 600));
}

TEST(HistoryTest, UnusableFileKeepsHistoryInMemory) {
  testing::TempDir dir;
  History h;
  EXPECT_FALSE(h.Open(dir.File("missing-dir/history")));
  EXPECT_TRUE(h.Add("a"));
  EXPECT_EQ(h.Entries(), std::vector<std::string>{"a"});
}

TEST(HistoryTest, OnlyARegularFileIsUsed) {
  testing::TempDir dir;
  // A directory in the file's place: the history stays in memory.
  std::filesystem::create_directory(dir.File("history"));
  History h;
  EXPECT_FALSE(h.Open(dir.File("history")));
  EXPECT_TRUE(h.Add("a"));
}

TEST(HistoryTest, LinesWithLineEndsStayOutOfTheFile) {
  testing::TempDir dir;
  const std::string path = dir.File("history");
  History h;
  ASSERT_TRUE(h.Open(path));
  EXPECT_TRUE(h.Add("a\nb"));
  EXPECT_TRUE(h.Add("c"));
  EXPECT_EQ(readFile(path), "c\n");
}

TEST(HistoryTest, LongFileHoldsOnlyTheNewest) {
  testing::TempDir dir;
  const std::string path = dir.File("history");
  writeFile(path, numbered(1, 200000));
  History h(500);
  ASSERT_TRUE(h.Open(path));
  EXPECT_EQ(h.size(), 500u);
  EXPECT_EQ(h.Entries().front(), "cmd 199501");
  EXPECT_EQ(readFile(path), numbered(199501, 200000));
}

}  // namespace
}  // namespace lineedit
