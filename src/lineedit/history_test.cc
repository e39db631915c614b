#include "lineedit/history.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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
    // Appends go to the file in use (the rewritten one after a rewrite), always on a line
    // of their own: after a last line without a line end, a line feed goes first.
    EXPECT_TRUE(h.Add("new"));
    const bool open_line = !c.after.empty() && c.after.back() != '\n';
    EXPECT_EQ(readFile(path), c.after + (open_line ? "\n" : "") + "new\n");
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

namespace fs = std::filesystem;

// Every name under `dir` with what is there: a file's content, a link's target, a directory.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(e.path(), dir).generic_string();
    if (e.is_symlink()) {
      out[name] = "link to " + fs::read_symlink(e.path()).generic_string();
    } else if (e.is_directory()) {
      out[name] = "directory";
    } else {
      out[name] = "file " + readFile(e.path().string());
    }
  }
  return out;
}

bool makeLink(const std::string& target, const std::string& at) {
  std::error_code ec;
  fs::create_symlink(target, at, ec);
  return !ec;
}

// What lies around the history file when it is cut back. Only the file holding the history
// may change: links stay links, and nothing at the temporary name is followed, reused or
// left behind.
TEST(HistoryTest, RewriteLeavesEverythingElseAlone) {
  struct Case {
    std::string name;
    std::function<bool(const std::string& dir)> setup;  // false: not possible here
    std::string real;                                   // the file that holds the history
  };
  const std::vector<Case> cases = {
      {"a plain file", [](const std::string&) { return true; }, "h"},
      {"the history is a link into another directory",
       [](const std::string& d) {
         fs::create_directory(d + "/dotfiles");
         return makeLink(d + "/dotfiles/h", d + "/h");
       },
       "dotfiles/h"},
      {"the history is a relative link",
       [](const std::string& d) {
         fs::create_directory(d + "/dotfiles");
         return makeLink("dotfiles/h", d + "/h");
       },
       "dotfiles/h"},
      {"a link to another file at the temporary name",
       [](const std::string& d) {
         writeFile(d + "/victim", "precious\n");
         return makeLink(d + "/victim", d + "/h.tmp");
       },
       "h"},
      {"a dangling link at the temporary name",
       [](const std::string& d) { return makeLink(d + "/nowhere", d + "/h.tmp"); }, "h"},
      {"a stale file at the temporary name",
       [](const std::string& d) {
         writeFile(d + "/h.tmp", "stale\n");
         return true;
       },
       "h"},
      {"a directory at the temporary name",
       [](const std::string& d) { return fs::create_directory(d + "/h.tmp"); }, "h"},
      {"a linked history whose target has a link at its temporary name",
       [](const std::string& d) {
         fs::create_directory(d + "/dotfiles");
         writeFile(d + "/victim", "precious\n");
         return makeLink(d + "/dotfiles/h", d + "/h") &&
                makeLink(d + "/victim", d + "/dotfiles/h.tmp");
       },
       "dotfiles/h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    if (!c.setup(dir.path())) {
      std::printf("note: \"%s\" skipped: cannot make it on this system\n", c.name.c_str());
      continue;
    }
    writeFile(dir.File(c.real), numbered(1, 600));
    std::map<std::string, std::string> expected = snapshot(dir.path());
    expected[c.real] = "file " + numbered(101, 600);

    History h(500);
    ASSERT_TRUE(h.Open(dir.File("h")));
    EXPECT_EQ(h.Entries(), numberedEntries(101, 600));
    EXPECT_EQ(snapshot(dir.path()), expected);
    EXPECT_FALSE(fs::exists(dir.File("nowhere")));
    // Later entries reach the rewritten file, through the link where there is one.
    EXPECT_TRUE(h.Add("new"));
    EXPECT_EQ(readFile(dir.File(c.real)), numbered(101, 600) + "new\n");
  }
}

// Two clients with the same file open, and what happens to it while both run.
TEST(HistoryTest, TwoClientsKeepEveryLine) {
  struct Case {
    std::string name;
    bool linked;  // the history path is a link to dotfiles/h
    // A second client opens the file with this limit (0: none), adds "b1" after the first
    // client's "a2"; a limit of 3 makes it cut the file back as it opens.
    size_t other_limit;
    // Done to the file between the first client's "a1" and "a2"; false: not possible here.
    std::function<bool(const std::string& path)> disturb;
    std::string expected;
    // Where an open file cannot be replaced, the other client cannot cut it back.
    std::string expected_held_open;
  };
  const auto none = [](const std::string&) { return true; };
  const std::string all = "o1\no2\no3\no4\no5\na1\na2\nb1\na3\n";
  const std::vector<Case> cases = {
      {"another client cuts the file back", false, 3, none, "o4\no5\na1\na2\nb1\na3\n", all},
      {"another client cuts a linked file back", true, 3, none, "o4\no5\na1\na2\nb1\na3\n", all},
      {"another client leaves the file as it is", false, 100, none, all, all},
      {"the file is deleted", false, 0,
       [](const std::string& p) {
         std::error_code ec;
         return fs::remove(p, ec);
       },
       "a2\na3\n", ""},
      {"an editor saves the file (a new file renamed over it)", false, 0,
       [](const std::string& p) {
         writeFile(p + ".new", "x\n");
         std::error_code ec;
         fs::rename(p + ".new", p, ec);
         return !ec;
       },
       "x\na2\na3\n", ""},
      {"another writer leaves a line half written", false, 0,
       [](const std::string& p) {
         std::ofstream(p, std::ios::binary | std::ios::app) << "par";
         return true;
       },
       "o1\no2\no3\no4\no5\na1\npar\na2\na3\n", "o1\no2\no3\no4\no5\na1\npar\na2\na3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::string path = dir.File("h");
    std::string real = path;
    if (c.linked) {
      fs::create_directory(dir.File("dotfiles"));
      real = dir.File("dotfiles/h");
      if (!makeLink(real, path)) {
        std::printf("note: \"%s\" skipped: no symbolic links here\n", c.name.c_str());
        continue;
      }
    }
    writeFile(real, "o1\no2\no3\no4\no5\n");
    const std::string& expected = file::kReplacesOpenFiles ? c.expected : c.expected_held_open;

    History a(100);
    ASSERT_TRUE(a.Open(path));
    EXPECT_TRUE(a.Add("a1"));
    if (!c.disturb(path) || expected.empty()) {
      std::printf("note: \"%s\" skipped: not possible while the file is open\n", c.name.c_str());
      continue;
    }
    History b(c.other_limit == 0 ? 1 : c.other_limit);
    if (c.other_limit != 0) {
      ASSERT_TRUE(b.Open(path));
    }
    EXPECT_TRUE(a.Add("a2"));
    if (c.other_limit != 0) {
      EXPECT_TRUE(b.Add("b1"));
    }
    EXPECT_TRUE(a.Add("a3"));
    EXPECT_EQ(readFile(real), expected);
    if (c.linked) {
      EXPECT_TRUE(fs::is_symlink(path));
    }
  }
}

TEST(HistoryTest, ExistingFileNarrowedToOwnerOnly) {
  if (!file::kHasPermissionBits) GTEST_SKIP() << "no permission bits on this system";
  for (int mode : {0644, 0666, 0640, 0604, 0700, 0600}) {
    for (bool linked : {false, true}) {
      SCOPED_TRACE(::testing::Message() << std::oct << "mode " << mode << (linked ? ", linked" : ""));
      testing::TempDir dir;
      const std::string real = dir.File(linked ? "target" : "h");
      writeFile(real, "a\n");
      fs::permissions(real, fs::perms(mode));
      if (linked) {
        ASSERT_TRUE(makeLink(real, dir.File("h")));
      }
      History h;
      ASSERT_TRUE(h.Open(dir.File("h")));
      EXPECT_EQ(file::Mode(real), 0600);
      EXPECT_EQ(h.Entries(), std::vector<std::string>{"a"});
      if (linked) {
        EXPECT_TRUE(fs::is_symlink(dir.File("h")));
      }
    }
  }
}

#ifndef _WIN32

// Runs `body` in a child process; returns its exit status and what it wrote to the pipe
// whose descriptor it is given.
std::pair<int, std::string> runInChild(const std::function<int(int out)>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, ""};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    _exit(body(fds[1]));
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

void put(int fd, const std::string& s) { (void)!write(fd, s.data(), s.size()); }

constexpr int kSkipped = 77;

// A write that the file system cuts short. `prepare` readies the place (false and a reason
// in `why` when it cannot be had here), `restrict` then makes writes fail part way and
// `relieve` lets them through again. The file must be just as it was after the failed entry,
// and the next entry must stand on a line of its own.
struct Restriction {
  std::function<bool(const std::string& dir, std::string& why)> prepare;
  std::function<void(const std::string& dir)> restrict;
  std::function<void(const std::string& dir)> relieve;
};

void expectNoHalfLine(const Restriction& r) {
  testing::TempDir dir;
  const std::string disk = dir.File("disk");
  fs::create_directory(disk);
  auto [status, out] = runInChild([&](int out) {
    std::string why;
    if (!r.prepare(disk, why)) {
      put(out, why);
      return kSkipped;
    }
    const std::string path = disk + "/h";
    writeFile(path, "a\n");
    History h;
    if (!h.Open(path)) return 2;
    r.restrict(disk);
    (void)h.Add(std::string(10000, 'x'));  // more than there is room for
    put(out, readFile(path) + "|");
    r.relieve(disk);
    (void)h.Add("b");
    put(out, readFile(path));
    return 0;
  });
  if (status == kSkipped) GTEST_SKIP() << out;
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, "a\n|a\nb\n");
}

TEST(HistoryTest, FullDiskLeavesNoHalfLine) {
  Restriction r;
  r.prepare = [](const std::string& disk, std::string& why) {
    // A small file system of its own, in a mount namespace of this process alone.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWNS | (uid == 0 ? 0 : CLONE_NEWUSER)) != 0) {
      why = std::string("no mount namespace can be made here: ") + std::strerror(errno);
      return false;
    }
    if (uid != 0) {
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
      std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
      why = std::string("no small tmpfs can be mounted here: ") + std::strerror(errno);
      return false;
    }
    return true;
  };
  r.restrict = [](const std::string& disk) {
    // Everything but the rest of the history file's first page.
    int fd = open((disk + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string page(4096, 'f');
    while (write(fd, page.data(), page.size()) > 0) {
    }
    close(fd);
  };
  r.relieve = [](const std::string& disk) { unlink((disk + "/filler").c_str()); };
  expectNoHalfLine(r);
}

TEST(HistoryTest, FileSizeLimitLeavesNoHalfLine) {
  Restriction r;
  r.prepare = [](const std::string&, std::string&) {
    // A write past the limit then stops there and fails, instead of raising a signal.
    signal(SIGXFSZ, SIG_IGN);
    return true;
  };
  r.restrict = [](const std::string&) {
    struct rlimit rl {};
    getrlimit(RLIMIT_FSIZE, &rl);
    rl.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &rl);
  };
  r.relieve = [](const std::string&) {
    struct rlimit rl {};
    getrlimit(RLIMIT_FSIZE, &rl);
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_FSIZE, &rl);
  };
  expectNoHalfLine(r);
}

// Blank lines that push the file over `limit`, then a client that starts and cuts it back.
void rewriteOnce(const std::string& path, size_t limit) {
  const std::string padding(limit + 1, '\n');
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd >= 0) {
    (void)!write(fd, padding.data(), padding.size());
    close(fd);
  }
  History rewriter(limit);
  (void)rewriter.Open(path);
}

// Several clients add lines while others start and cut the file back again and again: no
// line is lost, none is written twice, none is glued onto another.
TEST(HistoryTest, ConcurrentClientsAndRewritesLoseNothing) {
  testing::TempDir dir;
  const std::string path = dir.File("h");
  writeFile(path, "");
  constexpr int kClients = 3;
  constexpr int kLines = 500;
  // A limit above the number of entries: a rewrite then drops only the blank lines.
  constexpr size_t kLimit = kClients * kLines + 10;
  std::vector<pid_t> children;
  for (int c = 0; c < kClients; ++c) {
    pid_t pid = fork();
    if (pid == 0) {
      History h(kLimit);
      if (!h.Open(path)) _exit(2);
      for (int i = 0; i < kLines; ++i) h.Add("c" + std::to_string(c) + " " + std::to_string(i));
      _exit(0);
    }
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }
  // One more process that starts clients which cut the file back, as this one does.
  pid_t pid = fork();
  if (pid == 0) {
    for (int i = 0; i < 50; ++i) rewriteOnce(path, kLimit);
    _exit(0);
  }
  ASSERT_GT(pid, 0);
  children.push_back(pid);

  size_t running = children.size();
  while (running > 0) {
    rewriteOnce(path, kLimit);
    for (pid_t& child : children) {
      int status = 0;
      if (child > 0 && waitpid(child, &status, WNOHANG) == child) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        child = -1;
        --running;
      }
    }
    // Leaves the clients room to take the lock, as people typing would.
    sched_yield();
  }
  std::multiset<std::string> lines;
  std::istringstream in(readFile(path));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.insert(line);
  std::multiset<std::string> expected;
  for (int c = 0; c < kClients; ++c)
    for (int i = 0; i < kLines; ++i) expected.insert("c" + std::to_string(c) + " " + std::to_string(i));
  EXPECT_EQ(lines.size(), expected.size());
  for (const std::string& line : lines)
    EXPECT_EQ(expected.count(line), 1u) << "unexpected line \"" << line << "\"";
  for (const std::string& line : expected)
    EXPECT_EQ(lines.count(line), 1u) << "line \"" << line << "\"";
}

#endif  // !_WIN32

}  // namespace
}  // namespace lineedit
