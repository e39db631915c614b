/*
 * Allocates pages on POSIX as anonymous private mappings. Mappings grow with mremap where it
 * exists, or otherwise by mapping, copying and unmapping. Blocks of at least 2 MiB get huge-page
 * advice.
 */
#include <sys/mman.h>

#include <cstdint>
#include <cstring>

#include "membuf/buffer.h"
#include "membuf/page_alloc.h"

namespace membuf {

constexpr size_t kHugePage = size_t{2} << 20;  // the usual huge page of x86-64 and arm64

namespace {

void adviseHuge([[maybe_unused]] char* p, [[maybe_unused]] size_t size) {
#ifdef MADV_HUGEPAGE
  // Faulting in 2 MiB at a time is several times faster than 4 KiB pages for big outputs.
  if (size >= kHugePage) madvise(p, size, MADV_HUGEPAGE);
#endif
}

}  // namespace

char* MapPages(size_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  adviseHuge(static_cast<char*>(p), size);
  return static_cast<char*>(p);
}

char* RemapPages(char* p, size_t old_size, size_t new_size, [[maybe_unused]] size_t used) {
#ifdef MREMAP_MAYMOVE
  void* q = mremap(p, old_size, new_size, MREMAP_MAYMOVE);
  if (q == MAP_FAILED) return nullptr;
  adviseHuge(static_cast<char*>(q), new_size);
  return static_cast<char*>(q);
#else
  // The new mapping is made before the old one is unmapped, so on failure the old mapping is still
  // valid and holds the data.
  char* q = MapPages(new_size);
  if (q == nullptr) return nullptr;
  std::memcpy(q, p, used);
  munmap(p, old_size);
  return q;
#endif
}

void UnmapPages(char* p, size_t size) { munmap(p, size); }

void AdviseHugePages([[maybe_unused]] char* p, [[maybe_unused]] size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kMask = kHugePage - 1;
  // Rounds begin up and end down to 2 MiB boundaries so that only whole huge pages are advised.
  // For example, p = 0x300000 with size 0x500000 advises 0x400000..0x800000, which is 4 MiB.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kMask) & ~kMask;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~kMask;
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace membuf
