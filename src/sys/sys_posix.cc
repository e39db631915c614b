#include <unistd.h>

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

bool IsTerminal(StdStream stream) { return isatty(static_cast<int>(stream)) == 1; }

bool ListProcesses(std::vector<ProcessEntry>* out) {
  out->clear();
  return false;
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

void SleepSeconds(int seconds) { sleep(static_cast<unsigned>(seconds)); }

}  // namespace sys
