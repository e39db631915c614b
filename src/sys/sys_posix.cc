/*
 * Implements the sys interface on POSIX. It provides environment and HOME lookup, isatty for
 * terminals, getpid, sleep, argv passed through unchanged, an always-empty process list, and
 * signal setup. InitProcess ignores SIGPIPE, and SubscribeStopSignals sends SIGINT and SIGTERM to
 * a handler that records the first one and returns, so neither signal ends the process.
 */
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include <cstdlib>

#include "sys/sys.h"

namespace sys {

std::optional<std::string> GetEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::string HomeDir() {
  auto home = GetEnv("HOME");
  return home ? *home : std::string();
}

// The StdStream values 0, 1 and 2 are the descriptor numbers of stdin, stdout and stderr.
bool IsTerminal(StdStream stream) { return isatty(static_cast<int>(stream)) == 1; }

bool IsConsole(StdStream stream) { return IsTerminal(stream); }

bool ListProcesses(std::vector<ProcessEntry>* out) {
  out->clear();
  return false;
}

std::vector<std::string> CommandLineArgs(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

void SleepSeconds(int seconds) { sleep(static_cast<unsigned>(seconds)); }

namespace {
// The one-slot queue: the first signal fills it, later ones are dropped. Nothing reads it.
std::atomic<int> stop_slot{0};
void onStopSignal(int signo) {
  int empty = 0;
  // The compare-exchange from 0 stores only the first signal number; later signals find the slot
  // full and are dropped.
  stop_slot.compare_exchange_strong(empty, signo);
}
}  // namespace

void InitProcess() { signal(SIGPIPE, SIG_IGN); }

void SubscribeStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  // SA_RESTART makes system calls interrupted by the handler resume instead of failing with EINTR.
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace sys
