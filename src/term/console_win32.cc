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

base::Status WriteStdout(std::string_view data) {
  // Bytes as they are: the console's output code page is UTF-8 while we run (sys::InitProcess).
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  while (!data.empty()) {
    DWORD chunk = data.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!WriteFile(h, data.data(), chunk, &written, nullptr)) {
      const DWORD err = GetLastError();
      // A pipe whose reader has closed its end.
      const bool gone = err == ERROR_BROKEN_PIPE || err == ERROR_NO_DATA;
      return base::Status::Error("write /dev/stdout: error " + std::to_string(err),
                                 gone ? base::ErrorCode::kBrokenPipe : base::ErrorCode::kIo);
    }
    if (written == 0) return base::Status::Error("write /dev/stdout: nothing written", base::ErrorCode::kIo);
    data.remove_prefix(written);
  }
  return base::OkStatus();
}

}  // namespace term
