#include <windows.h>

#include <cstring>
#include <string>

#include "sys/sys.h"
#include "term/console.h"
#include "term/pipe_name_win32.h"

namespace term {
namespace {

// Resolved at run time, so that the program still starts on a system without them.
using GetFileInformationByHandleExFn = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID,
                                                     DWORD);
using NtQueryObjectFn = LONG(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);

constexpr int kFileNameInfoClass = 2;         // FileNameInfo
constexpr int kObjectNameInformationClass = 1;  // ObjectNameInformation

template <class Fn>
Fn lookup(const wchar_t* module, const char* name) {
  HMODULE m = GetModuleHandleW(module);
  if (m == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

// FILE_NAME_INFO: a 4-byte length in bytes, then the UTF-16 name.
bool nameFromFileInfo(HANDLE h, std::u16string* name) {
  static const auto get_info =
      lookup<GetFileInformationByHandleExFn>(L"kernel32.dll", "GetFileInformationByHandleEx");
  if (get_info == nullptr) return false;
  SetLastError(0);
  if (GetFileType(h) != FILE_TYPE_PIPE || GetLastError() != 0) return false;
  alignas(8) unsigned char buf[524];
  if (!get_info(h, static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileNameInfoClass), buf,
                sizeof(buf))) {
    return false;
  }
  DWORD len = 0;
  std::memcpy(&len, buf, sizeof(len));
  const size_t max_bytes = sizeof(buf) - sizeof(DWORD);
  if (len > max_bytes) len = static_cast<DWORD>(max_bytes);
  name->assign(len / 2, u'\0');
  std::memcpy(name->data(), buf + sizeof(DWORD), name->size() * 2);
  return true;
}

// OBJECT_NAME_INFORMATION: a UNICODE_STRING (byte length, capacity, pointer into the buffer).
bool nameFromObjectInfo(HANDLE h, std::u16string* name) {
  static const auto query = lookup<NtQueryObjectFn>(L"ntdll.dll", "NtQueryObject");
  if (query == nullptr) return false;
  struct UnicodeString {
    USHORT length;
    USHORT maximum_length;
    PWSTR buffer;
  };
  alignas(8) unsigned char buf[528];
  ULONG got = 0;
  if (query(h, kObjectNameInformationClass, buf, sizeof(buf), &got) < 0) return false;
  UnicodeString us;
  std::memcpy(&us, buf, sizeof(us));
  if (us.buffer == nullptr) return false;
  // The text must lie inside our buffer; anything else is not to be trusted.
  const auto* begin = reinterpret_cast<const unsigned char*>(us.buffer);
  if (begin < buf || begin > buf + sizeof(buf) ||
      us.length > static_cast<size_t>(buf + sizeof(buf) - begin)) {
    return false;
  }
  name->assign(us.length / 2, u'\0');
  std::memcpy(name->data(), begin, name->size() * 2);
  return true;
}

bool hasFileInfoCall() {
  return lookup<GetFileInformationByHandleExFn>(L"kernel32.dll", "GetFileInformationByHandleEx") !=
         nullptr;
}

// A Cygwin or MSYS terminal hands us a named pipe, not a console; its name tells which.
bool isCygwinPty(HANDLE h) {
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return false;
  std::u16string name;
  if (hasFileInfoCall()) {
    if (!nameFromFileInfo(h, &name)) return false;
  } else if (!nameFromObjectInfo(h, &name)) {
    return false;
  }
  return IsCygwinPtyPipeName(name);
}

}  // namespace

bool PipeNameFromFileInfo(void* handle, std::u16string* name) {
  return nameFromFileInfo(static_cast<HANDLE>(handle), name);
}

bool PipeNameFromObjectInfo(void* handle, std::u16string* name) {
  return nameFromObjectInfo(static_cast<HANDLE>(handle), name);
}

bool StdoutIsTerminal() {
  if (sys::IsTerminal(sys::StdStream::kOut)) return true;
  return isCygwinPty(GetStdHandle(STD_OUTPUT_HANDLE));
}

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
