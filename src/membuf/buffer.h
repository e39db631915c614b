// File: membuf/buffer.h
//
// A growable byte buffer for large outputs. Big buffers come straight from the system and, where
// it can, are backed by huge pages, so that first touching a fresh page costs little; pages that
// are reserved but never written cost no memory.
//
//   membuf::Buffer out;
//   if (!out.Reserve(estimate)) ...       // out of memory
//   out.Append("text");
//   write(fd, out.data(), out.size());
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace membuf {

class Buffer {
 public:
  Buffer() = default;
  ~Buffer();
  Buffer(Buffer&& other) noexcept;
  Buffer& operator=(Buffer&& other) noexcept;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // Makes room for at least `capacity` bytes in all, keeping the contents. False when the
  // memory cannot be had; the buffer is then unchanged.
  bool Reserve(size_t capacity);
  // Room for `n` more bytes.
  bool EnsureSpare(size_t n) { return capacity_ - size_ >= n || Grow(n); }

  bool Append(std::string_view s) {
    if (!EnsureSpare(s.size())) return false;
    if (!s.empty()) std::memcpy(data_ + size_, s.data(), s.size());
    size_ += s.size();
    return true;
  }

  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  std::string_view view() const { return std::string_view(data_, size_); }
  // The writable end; after writing n bytes there (within capacity), call Commit(n).
  char* end() { return data_ + size_; }
  void Commit(size_t n) { size_ += n; }
  void Clear() { size_ = 0; }

  // Grows so that `n` more bytes fit, at least by half again. False when out of memory.
  bool Grow(size_t n);

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool mapped_ = false;  // from the system's page allocator rather than malloc
};

// Asks the system to back the whole huge pages that lie inside [p, p + size) with huge pages
// when they are first touched, for a big block held elsewhere than in a Buffer (a string about
// to receive a large reply, say). Best effort: does nothing where huge pages are not offered.
// Pages of the range that have been touched already stay as they are.
void AdviseHugePages(char* p, size_t size);

}  // namespace membuf
