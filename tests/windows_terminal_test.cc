// Windows: the line editor's console terminal on a real console (skipped where standard input
// and output are not one; run in a pseudo-terminal under wine to exercise it).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "lineedit/terminal.h"

namespace {

class ConsoleTerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    in_ = GetStdHandle(STD_INPUT_HANDLE);
    out_ = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(in_, &mode) || !GetConsoleMode(out_, &mode)) {
      GTEST_SKIP() << "no console here";
    }
    FlushConsoleInputBuffer(in_);
    terminal_ = lineedit::NewStdTerminal();
  }

  DWORD inputMode() {
    DWORD mode = 0;
    GetConsoleMode(in_, &mode);
    return mode;
  }

  void pushKey(wchar_t ch, WORD vk = 0, DWORD state = 0) {
    INPUT_RECORD r{};
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = TRUE;
    r.Event.KeyEvent.wRepeatCount = 1;
    r.Event.KeyEvent.wVirtualKeyCode = vk;
    r.Event.KeyEvent.uChar.UnicodeChar = ch;
    r.Event.KeyEvent.dwControlKeyState = state;
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(in_, &r, 1, &written));
  }

  HANDLE in_ = nullptr;
  HANDLE out_ = nullptr;
  std::unique_ptr<lineedit::Terminal> terminal_;
};

TEST_F(ConsoleTerminalTest, RawModeOnlyWhileALineIsRead) {
  const DWORD before = inputMode();
  SetConsoleMode(in_, before | 0x7);
  ASSERT_TRUE(terminal_->EnterRaw().ok());
  EXPECT_EQ(inputMode() & 0x7, 0u);
  terminal_->LeaveRaw();
  EXPECT_EQ(inputMode() & 0x7, 0x7u);
  terminal_->LeaveRaw();  // harmless twice
  EXPECT_EQ(inputMode() & 0x7, 0x7u);
  ASSERT_TRUE(terminal_->EnterRaw().ok());
  terminal_.reset();  // closing puts the mode back too
  EXPECT_EQ(inputMode() & 0x7, 0x7u);
  SetConsoleMode(in_, before);
}

TEST_F(ConsoleTerminalTest, KeysArriveAsBytesInPiecesOfTheAskedSize) {
  ASSERT_TRUE(terminal_->EnterRaw().ok());
  char buf[8];
  auto none = terminal_->Read(buf, sizeof buf, 30);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none.value(), 0u);  // nothing typed: the time runs out

  pushKey(0x20ac);               // "€": three bytes
  pushKey(0, VK_LEFT);           // Ctrl-B
  pushKey(L'f', 'F', LEFT_ALT_PRESSED);  // ESC f
  std::string got;
  while (got.size() < 6) {
    auto n = terminal_->Read(buf, 2, 2000);  // two bytes at a time
    ASSERT_TRUE(n.ok());
    ASSERT_GT(n.value(), 0u);
    ASSERT_LE(n.value(), 2u);
    got.append(buf, n.value());
  }
  EXPECT_EQ(got, "\xe2\x82\xac\x02\x1b" "f");
  terminal_->LeaveRaw();
}

TEST_F(ConsoleTerminalTest, OutputSequencesBecomeConsoleCalls) {
  CONSOLE_SCREEN_BUFFER_INFO before;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(out_, &before));
  ASSERT_TRUE(terminal_->Write("\r\n\x1b[36;4mAB\x1b[0;24mC\x1b[2DZ").ok());
  CONSOLE_SCREEN_BUFFER_INFO after;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(out_, &after));
  const SHORT y = after.dwCursorPosition.Y;
  wchar_t cells[3] = {};
  WORD attrs[3] = {};
  DWORD n = 0;
  ReadConsoleOutputCharacterW(out_, cells, 3, COORD{0, y}, &n);
  ReadConsoleOutputAttribute(out_, attrs, 3, COORD{0, y}, &n);
  EXPECT_EQ(std::wstring(cells, 3), L"AZC");  // "Z" overwrote "B" after moving back two
  EXPECT_EQ(attrs[0] & 0x0f, 0x0fu);          // 36 then 4: bright, and white from the 4
  EXPECT_EQ(attrs[2], 0x07u);                 // after the reset: plain white on black
  EXPECT_EQ(after.dwCursorPosition.X, 2);
  EXPECT_GT(terminal_->Width(), 0);
  terminal_->Write("\r\x1b[K\x1b[0m").IgnoreError();
}

}  // namespace
