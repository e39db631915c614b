/*
 * Table-driven tests of the platform layer's process and pipe-name checks: ParentIsExplorer over
 * hand-built process lists, the live IsStartedFromExplorer check, and IsCygwinPtyPipeName over
 * UTF-16 pipe names. Each table row carries a label given to SCOPED_TRACE, so a failing row is
 * named in the output.
 */
#include "sys/sys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sys {
namespace {

// The rows pin down that the parent is found by pid wherever it sits in the list, and that only
// the direct parent's name, exactly "explorer.exe" and case-sensitive, counts. A grandparent, a
// full path, or no entry for self or parent gives false.
TEST(ParentIsExplorerTest, Table) {
  // The pid passed as the current process; each row's own entry uses it, and its parent pid (7 in
  // most rows) picks the entry to check.
  const uint32_t self = 40;
  struct Case {
    const char* name;
    std::vector<ProcessEntry> processes;
    bool want;
  } cases[] = {
      {"parent is explorer.exe", {{4, 0, "System"}, {7, 4, "explorer.exe"}, {self, 7, "Velmor-cli.exe"}}, true},
      {"parent listed after us", {{self, 7, "Velmor-cli.exe"}, {7, 4, "explorer.exe"}}, true},
      {"parent missing", {{9, 4, "explorer.exe"}, {self, 7, "Velmor-cli.exe"}}, false},
      {"other parent", {{7, 4, "cmd.exe"}, {self, 7, "Velmor-cli.exe"}}, false},
      {"case differs", {{7, 4, "Explorer.exe"}, {self, 7, "Velmor-cli.exe"}}, false},
      {"upper case", {{7, 4, "EXPLORER.EXE"}, {self, 7, "Velmor-cli.exe"}}, false},
      {"full path is not the name", {{7, 4, "C:\\Windows\\explorer.exe"}, {self, 7, "x.exe"}}, false},
      {"we are not listed", {{7, 4, "explorer.exe"}}, false},
      {"empty list", {}, false},
      {"explorer is a grandparent", {{7, 4, "explorer.exe"}, {8, 7, "cmd.exe"}, {self, 8, "x.exe"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParentIsExplorer(c.processes, self), c.want);
  }
}

// The live check must come out false here: the tests are started by a test runner, never
// by Explorer, and a process list that cannot be read counts as "go on".
TEST(IsStartedFromExplorerTest, NotFromExplorerUnderTestRunner) {
  EXPECT_FALSE(IsStartedFromExplorer());
}

// Keeps only the low byte of each UTF-16 unit; the names below are all ASCII, so the trace label
// reads as written.
std::string narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

// The rows require a backslash, then dash-separated parts: "msys" or "cygwin", a non-empty second
// part, a third beginning with "pty", "from" or "to", and exactly "master". Later parts are
// ignored and matching is case-sensitive.
TEST(CygwinPtyPipeNameTest, Table) {
  struct Case {
    std::u16string_view name;
    bool want;
  };
  const Case cases[] = {
      {u"\\msys-1888ae32e00d56aa-pty0-from-master", true},
      {u"\\cygwin-e022582115c10879-pty4-to-master", true},
      {u"\\Device\\NamedPipe\\msys-1888ae32e00d56aa-pty12-to-master", true},
      {u"\\Device\\NamedPipe\\cygwin-x-pty-from-master", true},
      {u"\\msys-1888ae32e00d56aa-pty0-to-master-extra-parts", true},  // later parts ignored
      {u"\\msys-1888ae32e00d56aa-pty0-to-master-", true},
      {u"", false},
      {u"\\msys-1888ae32e00d56aa-pty0-to", false},          // four parts
      {u"\\msys-1888ae32e00d56aa-pty0-from-", false},       // fifth part empty
      {u"\\msys--pty0-from-master", false},                 // empty second part
      {u"msys-1888ae32e00d56aa-pty0-from-master", false},   // no backslash
      {u"\\MSYS-1888ae32e00d56aa-pty0-from-master", false}, // case-sensitive
      {u"\\Device\\NamedPipe\\other-1-pty0-from-master", false},
      {u"\\msys-1888ae32e00d56aa-tty0-from-master", false},  // third does not begin with pty
      {u"\\msys-1888ae32e00d56aa-pt-from-master", false},
      {u"\\msys-1888ae32e00d56aa-pty0-into-master", false},
      {u"\\msys-1888ae32e00d56aa-pty0-From-master", false},
      {u"\\msys-1888ae32e00d56aa-pty0-from-slave", false},
      {u"\\msys-1888ae32e00d56aa-pty0-from-masters", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(c.name));
    EXPECT_EQ(IsCygwinPtyPipeName(c.name), c.want);
  }
}

}  // namespace
}  // namespace sys
