// File: json/writer.h
//
// The printer's output cursor over a membuf::Buffer. Internal to the json library.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "json/printer.h"
#include "membuf/buffer.h"

namespace json::internal {

// Writes into a Buffer through a cached cursor; every write is preceded by Room(n). With a
// spill set in the options, a full buffer is handed to it and emptied instead of grown past
// the spill size.
class Writer {
 public:
  explicit Writer(membuf::Buffer* b, const PrintOptions* opts = nullptr)
      : b_(b), opts_(opts), w_(b->end()), lim_(b->data() + b->capacity()) {}
  ~Writer() { Sync(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  bool Room(size_t n) { return static_cast<size_t>(lim_ - w_) >= n || grow(n); }
  void Put(char c) { *w_++ = c; }
  void Put(const char* s, size_t n) {
    std::memcpy(w_, s, n);
    w_ += n;
  }
  void Put(std::string_view s) {
    if (!s.empty()) Put(s.data(), s.size());  // an unset style has no data pointer
  }
  void Spaces(size_t n) {
    std::memset(w_, ' ', n);
    w_ += n;
  }
  char* cursor() { return w_; }
  void Advance(size_t n) { w_ += n; }
  // Makes the buffer's size match what was written.
  void Sync() {
    b_->Commit(static_cast<size_t>(w_ - b_->end()));
    w_ = b_->end();
  }

 private:
  // Kept out of line, so that the many inlined Room checks stay small.
  [[gnu::noinline]] bool grow(size_t n) {
    Sync();
    if (opts_ != nullptr && opts_->spill && b_->size() > 0 && b_->size() + n > opts_->spill_at) {
      bool spilled = opts_->spill(b_->view());
      b_->Clear();
      w_ = b_->end();
      if (!spilled) return false;
      if (b_->capacity() >= n) return true;
    }
    bool ok = b_->EnsureSpare(n);
    w_ = b_->end();
    lim_ = b_->data() + b_->capacity();
    return ok;
  }

  membuf::Buffer* b_;
  const PrintOptions* opts_;
  char* w_;
  char* lim_;
};

}  // namespace json::internal
