#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "sys/sys.h"
#include "sys/utf16_win32.h"

namespace sys {
namespace {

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

bool IsTerminal(StdStream stream) {
  DWORD mode = 0;
  return GetConsoleMode(stdHandle(stream), &mode) != 0;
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
  if (IsTerminal(StdStream::kOut) || IsTerminal(StdStream::kErr)) {
    UINT cp = GetConsoleOutputCP();
    if (cp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
      saved_output_cp = cp;
      std::atexit(restoreOutputCodePage);
    }
  }
}

void SubscribeStopSignals() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

}  // namespace sys
