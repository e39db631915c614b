// File: sys/sys.h
//
// The few operating-system facts the client needs, behind one small interface so that the
// rest of the code has no #ifdef: environment, home directory, whether a standard stream is
// a terminal, and (Windows) the process list used to find our parent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

// The variable's value, or nullopt when it is unset.
std::optional<std::string> GetEnv(const char* name);

// The user's home directory: HOME on POSIX, USERPROFILE on Windows. Empty when unknown.
std::string HomeDir();

enum class StdStream { kIn = 0, kOut = 1, kErr = 2 };

// True when the stream is an interactive terminal: a tty on POSIX; on Windows a console or the
// pipe of a Cygwin or MSYS pseudo-terminal. Every choice between terminal and plain output
// (colour, line editing) goes by this one answer.
bool IsTerminal(StdStream stream);

// True when the stream is a console that the console calls work on. Windows: GetConsoleMode
// succeeds, so a pseudo-terminal pipe is a terminal but no console. POSIX: IsTerminal.
bool IsConsole(StdStream stream);

// True when `name` (a pipe name as the system reports it) is the pipe of a Cygwin or MSYS
// pseudo-terminal: split at every "-", at least five parts; the first is "\msys", "\cygwin",
// "\Device\NamedPipe\msys" or "\Device\NamedPipe\cygwin"; the second is not empty; the
// third begins with "pty"; the fourth is "from" or "to"; the fifth is "master". Pure, so it
// can be tested anywhere.
bool IsCygwinPtyPipeName(std::u16string_view name);

struct ProcessEntry {
  uint32_t pid = 0;
  uint32_t parent_pid = 0;
  std::string exe_name;  // executable file name without directories, as the system reports it
};

// A snapshot of the system's processes. False when it cannot be read (and always on POSIX,
// where nothing needs it).
bool ListProcesses(std::vector<ProcessEntry>* out);
uint32_t CurrentProcessId();

void SleepSeconds(int seconds);

// The program's arguments as UTF-8 text, the program name first. POSIX: argv as it is.
// Windows: from the wide command line, since argv there is in the ANSI code page and loses
// every character that page lacks.
std::vector<std::string> CommandLineArgs(int argc, char** argv);

// Once, first thing in main: POSIX ignores SIGPIPE (a vanished peer or reader becomes an
// EPIPE error instead of killing us); Windows puts the standard streams in binary mode so
// that "\n" is never turned into "\r\n" and makes a console show UTF-8 (the net library
// starts Winsock itself, once).
void InitProcess();

// Subscribes the interrupt and terminate signals (Windows: the console's control events) to
// a one-slot queue that nothing reads, so that neither ends the process. Blocking calls that
// a signal interrupts are restarted.
void SubscribeStopSignals();

// True when `self_pid`'s parent in `processes` exists and its executable is exactly
// "explorer.exe" (case-sensitive). Pure, so it can be tested anywhere.
bool ParentIsExplorer(const std::vector<ProcessEntry>& processes, uint32_t self_pid);

// Windows: the process was started by double-clicking it in Explorer. Always false on POSIX.
bool IsStartedFromExplorer();

}  // namespace sys
