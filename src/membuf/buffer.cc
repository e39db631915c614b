/*
 * Manages one block that starts as malloc memory and moves to page mappings once it reaches
 * kMapThreshold. mapped_ records which allocator owns data_, so the destructor and Reserve release
 * it the matching way.
 */
#include "membuf/buffer.h"

#include <cstdlib>
#include <utility>

#include "membuf/page_alloc.h"

namespace membuf {

Buffer::~Buffer() {
  if (data_ == nullptr) return;
  if (mapped_) {
    UnmapPages(data_, capacity_);
  } else {
    std::free(data_);
  }
}

Buffer::Buffer(Buffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
  if (this != &other) {
    // The current contents move into old and are released when it leaves scope, after this object
    // has taken over other's.
    Buffer old(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

bool Buffer::Reserve(size_t capacity) {
  if (capacity <= capacity_) return true;
  if (capacity >= kMapThreshold) {
    char* p = nullptr;
    if (mapped_) {
      p = RemapPages(data_, capacity_, capacity, size_);
      if (p == nullptr) return false;
    } else {
      p = MapPages(capacity);
      if (p == nullptr) return false;
      // The block is copied and the old one freed only once the mapping exists, so a failure
      // leaves the buffer as it was.
      if (size_ > 0) std::memcpy(p, data_, size_);
      std::free(data_);
    }
    data_ = p;
    capacity_ = capacity;
    mapped_ = true;
    return true;
  }
  // Small, so never mapped yet.
  char* p = static_cast<char*>(std::realloc(data_, capacity));
  if (p == nullptr) return false;
  data_ = p;
  capacity_ = capacity;
  return true;
}

bool Buffer::Grow(size_t n) {
  size_t need = size_ + n;
  if (need < size_) return false;  // overflow
  // Grows by half again, with a floor of 256. Capacity 1000, size 990 and n 20 give need 1010 and
  // a new capacity of 1500.
  size_t grown = capacity_ + capacity_ / 2;
  if (grown < need) grown = need;
  if (grown < 256) grown = 256;
  return Reserve(grown);
}

}  // namespace membuf
