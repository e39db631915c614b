/*
 * Reads Windows console input as key events and turns them into terminal bytes through the
 * KeyMapper. EnterRaw saves the mode only on its first call, so Restore, which the destructor also
 * runs, returns to the mode from before any raw entry. Read repeats a wait, count and read cycle
 * until the mapper has appended at least one byte or a single deadline passes.
 */
#include <windows.h>

#include "console/win32.h"

namespace console {
namespace {

// ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT
constexpr DWORD kCookedBits = 0x0001 | 0x0002 | 0x0004;

}  // namespace

bool ConsoleInput::IsConsole() const {
  DWORD mode = 0;
  return GetConsoleMode(static_cast<HANDLE>(handle_), &mode) != 0;
}

bool ConsoleInput::EnterRaw() {
  HANDLE h = static_cast<HANDLE>(handle_);
  DWORD mode = 0;
  if (!GetConsoleMode(h, &mode)) return false;
  if (!raw_) saved_mode_ = mode;  // entering twice keeps the first, normal mode
  raw_ = true;
  SetConsoleMode(h, mode & ~kCookedBits);
  return true;
}

void ConsoleInput::Restore() {
  if (!raw_) return;
  SetConsoleMode(static_cast<HANDLE>(handle_), saved_mode_);
  raw_ = false;
}

ConsoleInput::ReadStatus ConsoleInput::Read(std::string* out, int timeout_ms) {
  HANDLE h = static_cast<HANDLE>(handle_);
  const size_t before = out->size();
  // The deadline is fixed once, so a wait that yields only key-up or non-key events still counts
  // against it. For example, with 50 ms and 30 ms already gone, the next wait is 20 ms.
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms < 0 ? 0 : timeout_ms);
  INPUT_RECORD records[16];
  while (out->size() == before) {
    DWORD wait = INFINITE;
    if (timeout_ms >= 0) {
      const ULONGLONG now = GetTickCount64();
      // Once the deadline has passed, the wait is 0, which still picks up events already queued
      // before reporting a timeout.
      wait = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    }
    switch (WaitForSingleObject(h, wait)) {
      case WAIT_OBJECT_0: break;
      case WAIT_TIMEOUT: return ReadStatus::kTimeout;
      default: return ReadStatus::kFailed;
    }
    DWORD available = 0;
    if (!GetNumberOfConsoleInputEvents(h, &available)) return ReadStatus::kFailed;
    // A signalled handle can still hold no events, so the loop waits again rather than reading.
    if (available == 0) continue;
    DWORD n = 0;
    // The read takes at most the 16 records the array holds. Any remainder is left for the next
    // turn of the loop.
    if (!ReadConsoleInputW(h, records, available < 16 ? available : 16, &n)) {
      return ReadStatus::kFailed;
    }
    for (DWORD i = 0; i < n; ++i) {
      if (records[i].EventType != KEY_EVENT) continue;  // mouse, focus, menu, size
      const KEY_EVENT_RECORD& k = records[i].Event.KeyEvent;
      KeyEvent ev;
      ev.key_down = k.bKeyDown != 0;
      ev.repeat_count = k.wRepeatCount;
      ev.virtual_key_code = k.wVirtualKeyCode;
      ev.virtual_scan_code = k.wVirtualScanCode;
      ev.unicode_char = static_cast<char16_t>(k.uChar.UnicodeChar);
      ev.control_key_state = k.dwControlKeyState;
      keys_.Map(ev, out);
    }
  }
  return ReadStatus::kData;
}

}  // namespace console
