// Windows: the client started by a process whose executable is explorer.exe stops with its
// message, after a 5-second wait, with status 1; started by anything else (Explorer.exe
// included: the name is compared case-sensitively) it runs normally.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

std::wstring testDir() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, n);
  return p.substr(0, p.find_last_of(L"\\/") + 1);
}

struct Outcome {
  DWORD status = 0;
  std::string out_and_err;  // both streams share one pipe
  std::chrono::steady_clock::duration took{};
};

// Runs `launcher` with the client and `args`; standard output and error go to one pipe.
Outcome runVia(const std::wstring& launcher, const std::wstring& args) {
  Outcome r;
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  EXPECT_TRUE(CreatePipe(&read_end, &write_end, &sa, 0));
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                           OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul;
  si.hStdOutput = write_end;
  si.hStdError = write_end;
  const std::wstring cli = testDir() + L"..\\Velmor-cli.exe";
  std::wstring cmdline = L"\"" + launcher + L"\" \"" + cli + L"\" " + args;
  PROCESS_INFORMATION pi{};
  const auto start = std::chrono::steady_clock::now();
  if (!CreateProcessW(launcher.c_str(), cmdline.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &si, &pi)) {
    ADD_FAILURE() << "cannot start the launcher";
    return r;
  }
  CloseHandle(write_end);
  CloseHandle(nul);
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(read_end, buf, sizeof buf, &got, nullptr) && got > 0) {
    r.out_and_err.append(buf, got);
  }
  WaitForSingleObject(pi.hProcess, 60000);
  r.took = std::chrono::steady_clock::now() - start;
  GetExitCodeProcess(pi.hProcess, &r.status);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseHandle(read_end);
  return r;
}

TEST(ExplorerCheckTest, StartedByExplorerStopsWithTheMessage) {
  // Before any word is looked at, --help included.
  Outcome r = runVia(testDir() + L"explorer\\explorer.exe", L"--help");
  EXPECT_EQ(r.status, 1u);
  EXPECT_EQ(r.out_and_err,
            "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
  // The message stays readable for a while before the window would close.
  EXPECT_GE(r.took, std::chrono::milliseconds(4500));
}

TEST(ExplorerCheckTest, OtherParentsRunNormally) {
  Outcome r = runVia(testDir() + L"Explorer-upper\\Explorer.exe", L"version");
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(r.out_and_err, "velmor-cli\nVersion: v1.0.1\nBuild Date: 2025-07-05\n");
}

}  // namespace
