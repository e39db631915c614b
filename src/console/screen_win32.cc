/*
 * Implements ScreenBackend over a Windows console handle. Text is widened to UTF-16 and written
 * with WriteConsoleW, and the raw UTF-8 bytes go out through WriteFile only when the console took
 * none of it. Colour, cursor, blanking and buffer information each map onto a single console call.
 * The class never closes its handle, so the caller keeps ownership. ConsoleWidth reports the
 * visible window width rather than the buffer width.
 */
#include <windows.h>

#include <algorithm>
#include <string>

#include "console/win32.h"
#include "sys/utf16_win32.h"

namespace console {
namespace {

class ConsoleScreen : public ScreenBackend {
 public:
  explicit ConsoleScreen(HANDLE h) : h_(h) {}

  void WriteText(std::string_view utf8) override {
    if (utf8.empty()) return;
    // Invalid bytes come out as U+FFFD.
    const std::wstring w = sys::WidenUtf8(utf8);
    if (!w.empty()) {
      const DWORD n = static_cast<DWORD>(w.size());
      const wchar_t* p = w.data();
      DWORD left = n;
      while (left > 0) {
        DWORD written = 0;
        // A zero-length write ends the loop, so a stalled handle cannot spin forever.
        if (!WriteConsoleW(h_, p, left, &written, nullptr) || written == 0) break;
        p += written;
        left -= written;
      }
      if (left == 0) return;
      // Once part of the text has reached the console, falling back to WriteFile would print the
      // start twice.
      if (left != n) return;  // the console took part: lose the rest
    }
    // Not a console: the bytes as they are.
    const char* p = utf8.data();
    DWORD left = static_cast<DWORD>(utf8.size());
    while (left > 0) {
      DWORD written = 0;
      if (!WriteFile(h_, p, left, &written, nullptr) || written == 0) return;
      p += written;
      left -= written;
    }
  }

  void SetAttribute(uint16_t attr) override { SetConsoleTextAttribute(h_, attr); }

  bool GetInfo(ScreenInfo* info) override {
    CONSOLE_SCREEN_BUFFER_INFO csbi;
    if (!GetConsoleScreenBufferInfo(h_, &csbi)) return false;
    // Width and height are those of the whole buffer. The visible rows are given separately as
    // window_top and window_bottom.
    info->width = csbi.dwSize.X;
    info->height = csbi.dwSize.Y;
    info->cursor_x = csbi.dwCursorPosition.X;
    info->cursor_y = csbi.dwCursorPosition.Y;
    info->window_top = csbi.srWindow.Top;
    info->window_bottom = csbi.srWindow.Bottom;
    return true;
  }

  void SetCursor(int x, int y) override {
    COORD c;
    c.X = static_cast<SHORT>(x);
    c.Y = static_cast<SHORT>(y);
    SetConsoleCursorPosition(h_, c);
  }

  // Only characters are overwritten with spaces. Cell attributes stay as they were.
  void FillBlanks(int x, int y, int count) override {
    if (count <= 0) return;
    COORD c;
    c.X = static_cast<SHORT>(x);
    c.Y = static_cast<SHORT>(y);
    DWORD written = 0;
    FillConsoleOutputCharacterW(h_, L' ', static_cast<DWORD>(count), c, &written);
  }

 private:
  HANDLE h_;
};

}  // namespace

std::unique_ptr<ScreenBackend> NewConsoleScreen(void* handle) {
  return std::make_unique<ConsoleScreen>(static_cast<HANDLE>(handle));
}

int ConsoleWidth(void* handle) {
  CONSOLE_SCREEN_BUFFER_INFO csbi;
  if (!GetConsoleScreenBufferInfo(static_cast<HANDLE>(handle), &csbi)) return 0;
  // The window edges are inclusive, so Left 0 and Right 79 give 80. The max keeps the result from
  // going negative.
  return std::max(0, csbi.srWindow.Right - csbi.srWindow.Left + 1);
}

}  // namespace console
