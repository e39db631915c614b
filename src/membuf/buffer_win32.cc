#include <windows.h>

#include <cstring>

#include "membuf/buffer.h"
#include "membuf/page_alloc.h"

namespace membuf {

char* MapPages(size_t size) {
  return static_cast<char*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

char* RemapPages(char* p, size_t /*old_size*/, size_t new_size, size_t used) {
  char* q = MapPages(new_size);
  if (q == nullptr) return nullptr;
  std::memcpy(q, p, used);
  VirtualFree(p, 0, MEM_RELEASE);
  return q;
}

void UnmapPages(char* p, size_t /*size*/) { VirtualFree(p, 0, MEM_RELEASE); }

// Large pages on Windows need a privilege ordinary users lack; nothing to ask for.
void AdviseHugePages(char* /*p*/, size_t /*size*/) {}

}  // namespace membuf
