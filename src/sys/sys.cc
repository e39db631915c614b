/*
 * Holds the platform-neutral parts of the sys interface: matching a pipe name against the Cygwin
 * or MSYS pseudo-terminal pattern, and checking in a process list whether the parent runs
 * explorer.exe. IsStartedFromExplorer joins the platform's ListProcesses and CurrentProcessId to
 * that pure check, so it is false wherever the list cannot be read.
 */
#include "sys/sys.h"

#include <array>

namespace sys {

bool IsCygwinPtyPipeName(std::u16string_view name) {
  // Only the first five "-"-separated parts matter.
  std::array<std::u16string_view, 5> parts;
  size_t count = 0;
  size_t start = 0;
  // Splits at dashes until five parts are filled, and anything after the fifth dash is ignored.
  // For example, "\msys-1a-pty0-to-master-x" still has "master" as its fifth part.
  while (count < parts.size()) {
    size_t dash = name.find(u'-', start);
    if (dash == std::u16string_view::npos) {
      parts[count++] = name.substr(start);
      break;
    }
    parts[count++] = name.substr(start, dash - start);
    start = dash + 1;
  }
  if (count < parts.size()) return false;
  const std::u16string_view first = parts[0];
  if (first != u"\\msys" && first != u"\\cygwin" && first != u"\\Device\\NamedPipe\\msys" &&
      first != u"\\Device\\NamedPipe\\cygwin") {
    return false;
  }
  if (parts[1].empty()) return false;
  if (parts[2].substr(0, 3) != u"pty") return false;
  if (parts[3] != u"from" && parts[3] != u"to") return false;
  return parts[4] == u"master";
}

bool ParentIsExplorer(const std::vector<ProcessEntry>& processes, uint32_t self_pid) {
  const ProcessEntry* self = nullptr;
  for (const auto& p : processes) {
    // If the list repeats self_pid, the last matching entry is the one used.
    if (p.pid == self_pid) self = &p;
  }
  if (self == nullptr) return false;
  for (const auto& p : processes) {
    if (p.pid == self->parent_pid) return p.exe_name == "explorer.exe";
  }
  return false;
}

bool IsStartedFromExplorer() {
  std::vector<ProcessEntry> procs;
  if (!ListProcesses(&procs)) return false;
  return ParentIsExplorer(procs, CurrentProcessId());
}

}  // namespace sys
