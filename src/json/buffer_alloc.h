// File: json/buffer_alloc.h
//
// Page-level allocation for json::Buffer, one implementation per platform.
#pragma once

#include <cstddef>

namespace json::internal {

// Buffers at least this big are taken from the page allocator.
inline constexpr size_t kMapThreshold = size_t{1} << 20;

// Fresh zeroed pages for `size` bytes (rounded up as the system needs), or nullptr.
char* MapPages(size_t size);
// Resizes a mapping made by MapPages, keeping its first `used` bytes; nullptr when it cannot,
// in which case the old mapping is still valid.
char* RemapPages(char* p, size_t old_size, size_t new_size, size_t used);
void UnmapPages(char* p, size_t size);

}  // namespace json::internal
