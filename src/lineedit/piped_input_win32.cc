/*
 * Standard input as a PipedInput on Windows: nullptr when the handle is missing or is a console.
 * Otherwise ReadFile reads chunks capped at 0x40000000 bytes to fit a DWORD, and a broken pipe or
 * end of file counts as the end of input.
 */
#include <windows.h>

#include <string>

#include "lineedit/piped_input.h"

namespace lineedit {

std::unique_ptr<PipedInput> PipedInput::OpenStdin() {
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (h == nullptr || h == INVALID_HANDLE_VALUE || GetConsoleMode(h, &mode)) return nullptr;
  return std::make_unique<PipedInput>([h](char* buf, size_t cap) -> base::Result<size_t> {
    DWORD chunk = cap > 0x40000000u ? 0x40000000u : static_cast<DWORD>(cap);
    DWORD got = 0;
    if (ReadFile(h, buf, chunk, &got, nullptr)) return static_cast<size_t>(got);
    const DWORD err = GetLastError();
    if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return size_t{0};  // the writer has closed
    return base::Status::Error("read /dev/stdin: error " + std::to_string(err), base::ErrorCode::kIo);
  });
}

}  // namespace lineedit
