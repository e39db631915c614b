#include <windows.h>

#include "term/console.h"

namespace term {

void PrepareConsole() {
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(h, &mode)) return;
  // ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING; a failure leaves the console
  // showing the sequences as text, which is all we can do. The old mode is not put back.
  SetConsoleMode(h, mode | 0x0001 | 0x0004);
}

bool WriteStdout(const char* data, size_t size) {
  // Bytes as they are: the console's output code page is UTF-8 while we run (sys::InitProcess).
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  while (size > 0) {
    DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(h, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

}  // namespace term
