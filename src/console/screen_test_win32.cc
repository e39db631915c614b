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

// Gives each test its own 40 by 10 screen buffer and reads characters, attributes and the cursor
// back from it directly.
class ConsoleScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    DWORD mode = 0;
    // A process started without a console gets one here, so that a screen buffer can be created.
    if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) AllocConsole();
    buffer_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        CONSOLE_TEXTMODE_BUFFER, nullptr);
    // Skipping here leaves buffer_ invalid, so TearDown closes nothing.
    if (buffer_ == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console here";
    COORD size{40, 10};
    SetConsoleScreenBufferSize(buffer_, size);
    // Starting from plain white lets the attribute set by a reset sequence be compared with
    // kForegroundWhite.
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
    // Trimming to the count actually read makes a short read fail the string comparison instead of
    // passing with trailing nulls.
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

// Trace of 36;4: 36 toggles foreground intensity on and adds green|blue, and 4 adds underscore and
// white. The result is white, intensity and underscore. Then 0 and 24 are both below 30, so they
// set plain white. The euro sign's bytes are split across two Write calls, and the test expects
// them joined into one cell.
TEST_F(ConsoleScreenTest, ColoursBecomeAttributesAndSequencesAreNotPrinted) {
  AnsiTranslator t(screen_.get());
  t.Write("\x1b[36;4mab>\x1b[0;24m \xc3\xa9\xe2\x82");
  t.Write("\xac");
  EXPECT_EQ(row(0, 0, 6), L"ab> \u00e9\u20ac");
  EXPECT_EQ(attrAt(0, 0), kUnderscore | kForegroundWhite | kForegroundIntensity);
  EXPECT_EQ(attrAt(3, 0), kForegroundWhite);
  // Six characters, each one cell wide, leave the cursor at column 6 of row 0.
  EXPECT_EQ(cursor().X, 6);
}

TEST_F(ConsoleScreenTest, CursorMovesAndErases) {
  AnsiTranslator t(screen_.get());
  t.Write("hello world\r\nsecond");
  t.Write("\x1b[A\x1b[3D");  // from (6, 1): up one row, three left
  EXPECT_EQ(cursor().X, 3);
  EXPECT_EQ(cursor().Y, 0);
  t.Write("\x1b[K");
  // Erase-to-end from column 3 keeps "hel" and blanks the rest of "hello world".
  EXPECT_EQ(row(0, 0, 11), L"hel        ");
  // Down one row and right two moves the cursor to (5, 1). Erasing to the start of the line then
  // blanks columns 0 through 5, which removes all of "second".
  t.Write("\x1b[B\x1b[2C\x1b[1K");
  EXPECT_EQ(row(1, 0, 6), L"      ");
  t.Write("\x1b[H");
  EXPECT_EQ(cursor().X, 0);
}

class ConsoleInputTest : public testing::Test {
 protected:
  void SetUp() override {
    DWORD mode = 0;
    handle_ = GetStdHandle(STD_INPUT_HANDLE);
    if (!GetConsoleMode(handle_, &mode)) GTEST_SKIP() << "standard input is no console here";
    // Flushing drops any keystrokes already queued, so only the pushed records reach Read.
    FlushConsoleInputBuffer(handle_);
  }

  // Puts a synthetic key record into the real input queue, as if it had been typed, with a repeat
  // count of 1.
  void push(bool down, WORD vk, wchar_t ch, DWORD state = 0) {
    INPUT_RECORD r{};
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = down;
    r.Event.KeyEvent.wRepeatCount = 1;
    r.Event.KeyEvent.wVirtualKeyCode = vk;
    r.Event.KeyEvent.uChar.UnicodeChar = ch;
    r.Event.KeyEvent.dwControlKeyState = state;
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(handle_, &r, 1, &written));
  }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

TEST_F(ConsoleInputTest, RawModeClearsCookedBitsAndRestores) {
  DWORD before = 0;
  ASSERT_TRUE(GetConsoleMode(handle_, &before));
  // All three cooked bits are forced on, so that clearing them and putting them back are both
  // visible.
  SetConsoleMode(handle_, before | 0x7);
  {
    ConsoleInput in(handle_);
    ASSERT_TRUE(in.EnterRaw());
    ASSERT_TRUE(in.EnterRaw());  // a second call keeps the first saved mode
    DWORD raw = 0;
    GetConsoleMode(handle_, &raw);
    EXPECT_EQ(raw & 0x7, 0u);
    in.Restore();
    DWORD after = 0;
    GetConsoleMode(handle_, &after);
    EXPECT_EQ(after & 0x7, 0x7u);
    // Left in raw mode on purpose, so that only the destructor can restore the cooked bits checked
    // below.
    in.EnterRaw();
  }  // the destructor restores too
  DWORD after = 0;
  GetConsoleMode(handle_, &after);
  EXPECT_EQ(after & 0x7, 0x7u);
  // Puts back the test's starting mode, including any cooked bits it lacked before.
  SetConsoleMode(handle_, before);
}

TEST_F(ConsoleInputTest, KeyEventsBecomeBytes) {
  ConsoleInput in(handle_);
  ASSERT_TRUE(in.EnterRaw());
  push(true, 'A', L'a');
  push(false, 'A', L'a');
  push(true, kVkLeft, 0);
  push(true, 0x24, 0);  // Home: nothing
  push(true, 'B', L'b', kLeftAltPressed);
  push(true, 0, 0xd83d);
  push(true, 0, 0xde00);
  push(true, 'C', 0x03, kLeftCtrlPressed);
  // "a", then the left arrow as 0x02, Alt-b as ESC b, the surrogate pair as four UTF-8 bytes, and
  // Ctrl-C as 0x03. The key-up and Home records add nothing.
  const std::string want = "a\x02\x1b" "b\xf0\x9f\x98\x80\x03";
  std::string bytes;
  // Read returns as soon as any byte arrives, so several calls may be needed to collect
  // everything.
  while (bytes.size() < want.size()) {
    ASSERT_EQ(in.Read(&bytes, 2000), ConsoleInput::ReadStatus::kData);
  }
  EXPECT_EQ(bytes, want);
  // The queue is empty now, so 50 ms pass with no data.
  EXPECT_EQ(in.Read(&bytes, 50), ConsoleInput::ReadStatus::kTimeout);
  push(false, 'C', 0x03);  // a key-up alone gives nothing: still a timeout
  EXPECT_EQ(in.Read(&bytes, 50), ConsoleInput::ReadStatus::kTimeout);
}

}  // namespace
}  // namespace console
