// The translator driving a real console screen buffer (a fresh one, so the test's own output
// is not disturbed), read back cell by cell. Skipped where the process has no console, e.g.
// under wine without a terminal; run it in a pseudo-terminal to exercise it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "console/ansi.h"
#include "console/attributes.h"
#include "console/win32.h"

namespace console {
namespace {

class ConsoleScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    DWORD mode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) AllocConsole();
    buffer_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (buffer_ == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console here";
    COORD size{40, 10};
    SetConsoleScreenBufferSize(buffer_, size);
    SetConsoleTextAttribute(buffer_, kForegroundWhite);
    screen_ = NewConsoleScreen(buffer_);
  }
  void TearDown() override {
    if (buffer_ != INVALID_HANDLE_VALUE) CloseHandle(buffer_);
  }

  std::wstring row(int y, int from, int count) {
    std::wstring w(static_cast<size_t>(count), L'\0');
    DWORD got = 0;
    ReadConsoleOutputCharacterW(buffer_, w.data(), static_cast<DWORD>(count),
                                COORD{static_cast<SHORT>(from), static_cast<SHORT>(y)}, &got);
    w.resize(got);
    return w;
  }
  WORD attrAt(int x, int y) {
    WORD a = 0;
    DWORD got = 0;
    ReadConsoleOutputAttribute(buffer_, &a, 1, COORD{static_cast<SHORT>(x), static_cast<SHORT>(y)},
                               &got);
    return a;
  }
  COORD cursor() {
    CONSOLE_SCREEN_BUFFER_INFO csbi;
    GetConsoleScreenBufferInfo(buffer_, &csbi);
    return csbi.dwCursorPosition;
  }

  HANDLE buffer_ = INVALID_HANDLE_VALUE;
  std::unique_ptr<ScreenBackend> screen_;
};

TEST_F(ConsoleScreenTest, ColoursBecomeAttributesAndSequencesAreNotPrinted) {
  AnsiTranslator t(screen_.get());
  t.Write("\x1b[36;4mab>\x1b[0;24m \xc3\xa9\xe2\x82");
  t.Write("\xac");
  EXPECT_EQ(row(0, 0, 6), L"ab> \u00e9\u20ac");
  EXPECT_EQ(attrAt(0, 0), kUnderscore | kForegroundWhite | kForegroundIntensity);
  EXPECT_EQ(attrAt(3, 0), kForegroundWhite);
  EXPECT_EQ(cursor().X, 6);
}

TEST_F(ConsoleScreenTest, CursorMovesAndErases) {
  AnsiTranslator t(screen_.get());
  t.Write("hello world\r\nsecond");
  t.Write("\x1b[A\x1b[3D");  // from (6, 1): up one row, three left
  EXPECT_EQ(cursor().X, 3);
  EXPECT_EQ(cursor().Y, 0);
  t.Write("\x1b[K");
  EXPECT_EQ(row(0, 0, 11), L"hel        ");
  t.Write("\x1b[B\x1b[2C\x1b[1K");
  EXPECT_EQ(row(1, 0, 6), L"      ");
  t.Write("\x1b[H");
  EXPECT_EQ(cursor().X, 0);
}

}  // namespace
}  // namespace console
