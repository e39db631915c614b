#include <windows.h>

#include <cstring>
#include <string>

#include "sys/sys.h"
#include "term/console.h"

namespace term {
namespace {

// A Cygwin or MSYS terminal hands us a named pipe, not a console; its name tells which.
bool stdoutIsCygwinPty(HANDLE h) {
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return false;
  SetLastError(0);
  if (GetFileType(h) != FILE_TYPE_PIPE || GetLastError() != 0) return false;
  // FILE_NAME_INFO: a 4-byte length in bytes, then the UTF-16 name.
  alignas(8) unsigned char buf[524];
  if (!GetFileInformationByHandleEx(h, FileNameInfo, buf, sizeof(buf))) return false;
  DWORD len = 0;
  std::memcpy(&len, buf, sizeof(len));
  size_t max_bytes = sizeof(buf) - sizeof(DWORD);
  if (len > max_bytes) len = static_cast<DWORD>(max_bytes);
  std::u16string name(len / 2, u'\0');
  std::memcpy(name.data(), buf + sizeof(DWORD), name.size() * 2);
  return IsCygwinPtyPipeName(name);
}

}  // namespace

bool StdoutIsTerminal() {
  if (sys::IsTerminal(sys::StdStream::kOut)) return true;
  return stdoutIsCygwinPty(GetStdHandle(STD_OUTPUT_HANDLE));
}

void PrepareConsole() {
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(h, &mode)) return;
  // ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING; a failure leaves the console
  // showing the sequences as text, which is all we can do.
  SetConsoleMode(h, mode | 0x0001 | 0x0004);
}

bool WriteStdout(const char* data, size_t size) {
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
