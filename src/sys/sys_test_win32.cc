// Windows-only checks of the platform layer, run under wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include <optional>
#include <string>
#include <vector>

#include "sys/sys.h"
#include "sys/utf16_win32.h"

namespace sys {
namespace {

TEST(Utf16Test, ConvertsBothWays) {
  struct Case {
    std::string utf8;
    std::wstring utf16;
  } cases[] = {
      {"", L""},
      {"C:\\Users\\ana", L"C:\\Users\\ana"},
      {"\xc3\xa9\xe6\x97\xa5", L"\u00e9\u65e5"},
      {"\xf0\x9f\x98\x80", L"\xd83d\xde00"},  // one code point, two UTF-16 units
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(WidenUtf8(c.utf8), c.utf16);
    EXPECT_EQ(NarrowUtf16(c.utf16), c.utf8);
  }
  // What is not valid on either side comes out as U+FFFD.
  EXPECT_EQ(WidenUtf8("a\xff"), L"a\ufffd");
  EXPECT_EQ(NarrowUtf16(std::wstring(1, wchar_t{0xd800})), "\xef\xbf\xbd");
}

TEST(ListProcessesTest, FindsThisProcessByItsFileName) {
  std::vector<ProcessEntry> procs;
  ASSERT_TRUE(ListProcesses(&procs));
  const uint32_t me = CurrentProcessId();
  const ProcessEntry* self = nullptr;
  for (const auto& p : procs) {
    if (p.pid == me) self = &p;
  }
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->exe_name, "sys_test.exe");
}

TEST(CommandLineArgsTest, SameWordsAsTheRuntimeForAsciiArguments) {
  // The runtime's own argv (ANSI) and ours (UTF-8) agree on plain ASCII words, such as the
  // ones the test runner was started with.
  std::vector<std::string> args = CommandLineArgs(__argc, __argv);
  ASSERT_EQ(args.size(), static_cast<size_t>(__argc));
  for (int i = 1; i < __argc; ++i) EXPECT_EQ(args[static_cast<size_t>(i)], __argv[i]);
}

// Needs a console (the events go to the processes attached to it); skipped elsewhere. Without
// the subscription the default handler would end the test process here.
TEST(SubscribeStopSignalsTest, CtrlCDoesNotEndTheProcess) {
  DWORD mode = 0;
  if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) {
    GTEST_SKIP() << "no console here";
  }
  SubscribeStopSignals();
  // Ctrl-C events reach a process only while its console's input is in processed mode.
  SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), mode | ENABLE_PROCESSED_INPUT);
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  Sleep(500);  // the handlers run on a thread of their own; give them time to do harm
  SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), mode);
  SUCCEED() << "still running";
}

// Restores USERPROFILE whatever the test did to it.
class HomeDirTest : public testing::Test {
 protected:
  void SetUp() override {
    DWORD n = GetEnvironmentVariableW(L"USERPROFILE", nullptr, 0);
    if (n > 0) {
      saved_.emplace(n, L'\0');
      saved_->resize(GetEnvironmentVariableW(L"USERPROFILE", saved_->data(), n));
    }
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"USERPROFILE", saved_ ? saved_->c_str() : nullptr);
  }
  std::optional<std::wstring> saved_;
};

TEST_F(HomeDirTest, ComesFromUserProfileAsUtf8) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"USERPROFILE", L"C:\\Users\\\u00e9t\u00e9"));
  EXPECT_EQ(HomeDir(), "C:\\Users\\\xc3\xa9t\xc3\xa9");
}

TEST_F(HomeDirTest, UnsetOrEmptyGivesEmpty) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"USERPROFILE", nullptr));
  EXPECT_EQ(HomeDir(), "");
  ASSERT_TRUE(SetEnvironmentVariableW(L"USERPROFILE", L""));
  EXPECT_EQ(HomeDir(), "");
}

}  // namespace
}  // namespace sys
