// Windows: how the kind of standard output is recognised, with real pipes, files and
// consoles put behind the standard-output handle.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "lineedit/terminal.h"
#include "sys/pipe_name_win32.h"
#include "sys/sys.h"
#include "term/console.h"

namespace {

// Puts `h` behind standard output for the test's lifetime.
class StdoutSwap {
 public:
  explicit StdoutSwap(HANDLE h) : saved_(GetStdHandle(STD_OUTPUT_HANDLE)) {
    SetStdHandle(STD_OUTPUT_HANDLE, h);
  }
  ~StdoutSwap() { SetStdHandle(STD_OUTPUT_HANDLE, saved_); }

 private:
  HANDLE saved_;
};

// A named pipe: the server end is kept, the client end is what standard output gets.
struct NamedPipe {
  explicit NamedPipe(const std::wstring& name) {
    const std::wstring path = L"\\\\.\\pipe\\" + name;
    server = CreateNamedPipeW(path.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 4096, 4096,
                              0, nullptr);
    if (server != INVALID_HANDLE_VALUE) {
      client = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
  }
  ~NamedPipe() {
    if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
    if (server != INVALID_HANDLE_VALUE) CloseHandle(server);
  }
  HANDLE server = INVALID_HANDLE_VALUE;
  HANDLE client = INVALID_HANDLE_VALUE;
};

TEST(StdoutIsTerminalTest, PipeNames) {
  const std::wstring unique = std::to_wstring(GetCurrentProcessId());
  struct Case {
    std::wstring name;
    bool terminal;
  } cases[] = {
      {L"msys-" + unique + L"-pty0-to-master", true},
      {L"cygwin-" + unique + L"-pty12-from-master", true},
      {L"msys-" + unique + L"-pty0-to-master-extra", true},
      {L"msys-" + unique + L"-pty0-to-slave", false},
      {L"msys-" + unique + L"-tty0-to-master", false},
      {L"other-" + unique + L"-pty0-to-master", false},
      {L"velmor-" + unique, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    NamedPipe pipe(c.name);
    ASSERT_NE(pipe.client, INVALID_HANDLE_VALUE);
    StdoutSwap swap(pipe.client);
    EXPECT_EQ(term::StdoutIsTerminal(), c.terminal);
  }
}

// Colour and the line editor agree on what standard output is: a pseudo-terminal pipe is a
// terminal to both, and the editor sends it its sequences as they are, for the terminal
// behind the pipe to carry out.
TEST(StdoutIsTerminalTest, LineEditorAgreesWithColour) {
  const std::wstring unique = std::to_wstring(GetCurrentProcessId());
  NamedPipe pty(L"msys-" + unique + L"-pty1-to-master");
  NamedPipe other(L"velmor-editor-" + unique);
  ASSERT_NE(pty.client, INVALID_HANDLE_VALUE);
  ASSERT_NE(other.client, INVALID_HANDLE_VALUE);
  for (const NamedPipe* pipe : {&pty, &other}) {
    StdoutSwap swap(pipe->client);
    const bool terminal = pipe == &pty;
    EXPECT_EQ(term::StdoutIsTerminal(), terminal);
    EXPECT_EQ(sys::IsTerminal(sys::StdStream::kOut), terminal);
    EXPECT_FALSE(sys::IsConsole(sys::StdStream::kOut));
    EXPECT_EQ(lineedit::NewStdTerminal()->OutputIsTerminal(), terminal);
  }

  StdoutSwap swap(pty.client);
  const std::string sent = "\r\x1b[J\x1b[36m> \x1b[0m\xe6\x97\xa5";
  ASSERT_TRUE(lineedit::NewStdTerminal()->Write(sent).ok());
  std::string got(sent.size(), '\0');
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(pty.server, got.data(), static_cast<DWORD>(got.size()), &read, nullptr));
  got.resize(read);
  EXPECT_EQ(got, sent);
}

// Both ways of reading a pipe's name (the second serves systems that lack the first) give a
// name that the recognizer accepts for a pseudo-terminal pipe, and none for a file.
TEST(PipeNameTest, BothReadersGiveARecognisableName) {
  const std::wstring name = L"msys-" + std::to_wstring(GetCurrentProcessId()) + L"-pty3-to-master";
  NamedPipe pipe(name);
  ASSERT_NE(pipe.client, INVALID_HANDLE_VALUE);
  const std::u16string want(name.begin(), name.end());

  std::u16string from_file;
  ASSERT_TRUE(sys::PipeNameFromFileInfo(pipe.client, &from_file));
  EXPECT_EQ(from_file, u"\\" + want);
  EXPECT_TRUE(sys::IsCygwinPtyPipeName(from_file));

  std::u16string from_object;
  ASSERT_TRUE(sys::PipeNameFromObjectInfo(pipe.client, &from_object));
  EXPECT_EQ(from_object, u"\\Device\\NamedPipe\\" + want);
  EXPECT_TRUE(sys::IsCygwinPtyPipeName(from_object));

  wchar_t dir[MAX_PATH], path[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, dir), 0u);
  ASSERT_NE(GetTempFileNameW(dir, L"vel", 0, path), 0u);
  HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  std::u16string file_name;
  EXPECT_FALSE(sys::PipeNameFromFileInfo(f, &file_name));  // not a pipe
  CloseHandle(f);
}

TEST(StdoutIsTerminalTest, AnonymousPipeAndFileAreNot) {
  HANDLE r = nullptr, w = nullptr;
  ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
  {
    StdoutSwap swap(w);
    EXPECT_FALSE(term::StdoutIsTerminal());
  }
  CloseHandle(r);
  CloseHandle(w);

  wchar_t dir[MAX_PATH], path[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, dir), 0u);
  ASSERT_NE(GetTempFileNameW(dir, L"vel", 0, path), 0u);
  HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  {
    StdoutSwap swap(f);
    EXPECT_FALSE(term::StdoutIsTerminal());
    term::PrepareConsole();  // not a console: nothing to do, nothing breaks
  }
  CloseHandle(f);

  StdoutSwap swap(INVALID_HANDLE_VALUE);
  EXPECT_FALSE(term::StdoutIsTerminal());
}

// Needs a console behind standard output; skipped elsewhere (run it in a pseudo-terminal
// under wine to exercise it).
TEST(PrepareConsoleTest, AddsProcessedOutputAndEscapeProcessing) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD saved = 0;
  if (!GetConsoleMode(out, &saved)) GTEST_SKIP() << "standard output is no console here";
  ASSERT_TRUE(SetConsoleMode(out, saved & ~DWORD{0x0005}));
  term::PrepareConsole();
  DWORD mode = 0;
  ASSERT_TRUE(GetConsoleMode(out, &mode));
  EXPECT_EQ(mode & 0x0005, 0x0005u);
  EXPECT_TRUE(term::StdoutIsTerminal());
  SetConsoleMode(out, saved);
}

}  // namespace
