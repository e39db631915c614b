// File: membuf/page_alloc.h
//
// Page-level allocation behind Buffer and PageAllocator, one implementation per platform.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>

namespace membuf {

// Buffers at least this big are taken from the page allocator.
inline constexpr size_t kMapThreshold = size_t{1} << 20;

// Fresh zeroed pages for `size` bytes (rounded up as the system needs), or nullptr.
char* MapPages(size_t size);
// Resizes a mapping made by MapPages, keeping its first `used` bytes; nullptr when it cannot,
// in which case the old mapping is still valid.
char* RemapPages(char* p, size_t old_size, size_t new_size, size_t used);
void UnmapPages(char* p, size_t size);

// An allocator for large tables: big blocks come from MapPages (huge pages where offered), so
// filling them costs few page faults; small ones from malloc. Throws std::bad_alloc like any
// allocator.
template <class T>
struct PageAllocator {
  using value_type = T;
  PageAllocator() = default;
  template <class U>
  PageAllocator(const PageAllocator<U>&) {}  // NOLINT: allocators convert implicitly

  T* allocate(size_t n) {
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_alloc();
    size_t bytes = n * sizeof(T);
    void* p = bytes >= kMapThreshold ? MapPages(bytes) : std::malloc(bytes);
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) {
    size_t bytes = n * sizeof(T);
    if (bytes >= kMapThreshold) {
      UnmapPages(reinterpret_cast<char*>(p), bytes);
    } else {
      std::free(p);
    }
  }
  template <class U>
  bool operator==(const PageAllocator<U>&) const {
    return true;
  }
};

}  // namespace membuf
