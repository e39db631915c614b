#include "sys/sys.h"

#include <gtest/gtest.h>

#include <vector>

namespace sys {
namespace {

TEST(ParentIsExplorerTest, Table) {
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
}  // namespace
}  // namespace sys
