#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "sys/pipe_name_win32.h"
#include "sys/sys.h"
#include "sys/utf16_win32.h"

namespace sys {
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

HANDLE stdHandle(StdStream s) {
  switch (s) {
    case StdStream::kIn: return GetStdHandle(STD_INPUT_HANDLE);
    case StdStream::kOut: return GetStdHandle(STD_OUTPUT_HANDLE);
    case StdStream::kErr: return GetStdHandle(STD_ERROR_HANDLE);
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

std::optional<std::string> GetEnv(const char* name) {
  const std::wstring wname = WidenUtf8(name);
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring buf(n, L'\0');
  DWORD got = GetEnvironmentVariableW(wname.c_str(), buf.data(), n);
  buf.resize(got);
  return NarrowUtf16(buf);
}

std::string HomeDir() {
  auto v = GetEnv("USERPROFILE");
  return v ? *v : std::string();
}

bool IsConsole(StdStream stream) {
  DWORD mode = 0;
  return GetConsoleMode(stdHandle(stream), &mode) != 0;
}

bool IsTerminal(StdStream stream) {
  return IsConsole(stream) || isCygwinPty(stdHandle(stream));
}

bool PipeNameFromFileInfo(void* handle, std::u16string* name) {
  return nameFromFileInfo(static_cast<HANDLE>(handle), name);
}

bool PipeNameFromObjectInfo(void* handle, std::u16string* name) {
  return nameFromObjectInfo(static_cast<HANDLE>(handle), name);
}

bool ListProcesses(std::vector<ProcessEntry>* out) {
  out->clear();
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W pe;
  pe.dwSize = sizeof(pe);
  bool ok = Process32FirstW(snap, &pe) != 0;
  while (ok) {
    ProcessEntry e;
    e.pid = pe.th32ProcessID;
    e.parent_pid = pe.th32ParentProcessID;
    e.exe_name = NarrowUtf16(pe.szExeFile);
    out->push_back(std::move(e));
    ok = Process32NextW(snap, &pe) != 0;
  }
  CloseHandle(snap);
  return true;
}

std::vector<std::string> CommandLineArgs(int argc, char** argv) {
  int n = 0;
  LPWSTR* wargv = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wargv == nullptr || n <= 0) {
    if (wargv != nullptr) LocalFree(wargv);
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> args;
  args.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) args.push_back(NarrowUtf16(wargv[i]));
  LocalFree(wargv);
  return args;
}

uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

void SleepSeconds(int seconds) { Sleep(static_cast<DWORD>(seconds) * 1000); }

namespace {

UINT saved_output_cp = 0;

void restoreOutputCodePage() {
  if (saved_output_cp != 0) SetConsoleOutputCP(saved_output_cp);
}

// The one-slot queue: the first event fills it, later ones are dropped. Nothing reads it.
std::atomic<DWORD> stop_slot{0};

BOOL WINAPI onConsoleEvent(DWORD type) {
  DWORD empty = 0;
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      stop_slot.compare_exchange_strong(empty, type + 1);
      return TRUE;  // absorbed: the client goes on
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      stop_slot.compare_exchange_strong(empty, type + 1);
      // Returning would let the default handler end the process at once; the system ends
      // it when the handler's time is up instead.
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void InitProcess() {
  // The C runtime's text mode would turn every "\n" into "\r\n"; our output is the same
  // bytes as on every other system.
  for (FILE* f : {stdout, stderr}) {
    const int fd = _fileno(f);
    if (fd >= 0) _setmode(fd, _O_BINARY);  // no descriptor when started without streams
  }

  // Text is UTF-8 throughout; a console shows it as such while we run.
  if (IsConsole(StdStream::kOut) || IsConsole(StdStream::kErr)) {
    UINT cp = GetConsoleOutputCP();
    if (cp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
      saved_output_cp = cp;
      std::atexit(restoreOutputCodePage);
    }
  }
}

void SubscribeStopSignals() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

}  // namespace sys
