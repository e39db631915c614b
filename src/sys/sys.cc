#include "sys/sys.h"

namespace sys {

bool ParentIsExplorer(const std::vector<ProcessEntry>& processes, uint32_t self_pid) {
  const ProcessEntry* self = nullptr;
  for (const auto& p : processes) {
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
