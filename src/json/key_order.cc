#include "json/key_order.h"

#include <algorithm>

#include "json/text.h"

namespace json::internal {
namespace {

// Yields the decoded UTF-8 bytes of a checked string one at a time.
class DecodedBytes {
 public:
  explicit DecodedBytes(const char* open_quote) : p_(open_quote + 1) {}

  // The next byte (0..255), or -1 at the closing quote.
  int Next() {
    if (pos_ < len_) return static_cast<unsigned char>(pending_[pos_++]);
    unsigned char c = static_cast<unsigned char>(*p_);
    if (c < 0x80 && c != '\\') {
      if (c == '"') return -1;
      ++p_;
      return c;
    }
    uint32_t cp = c == '\\' ? DecodeEscape(p_) : DecodeUtf8(p_);
    len_ = EncodeUtf8(cp, pending_);
    pos_ = 1;
    return static_cast<unsigned char>(pending_[0]);
  }

 private:
  const char* p_;
  char pending_[4];
  int len_ = 0;
  int pos_ = 0;
};

// The first eight decoded bytes of the key at open_quote, big-endian, zero-padded.
uint64_t keyPrefix(const char* open_quote) {
  auto padded = [](uint64_t v, int len) { return len == 0 ? 0 : v << (8 * (8 - len)); };
  // Plain ASCII needs no decoding; the closing quote stops the scan.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(open_quote) + 1;
  uint64_t v = 0;
  int i = 0;
  for (; i < 8; ++i) {
    unsigned char c = p[i];
    if (c == '"') return padded(v, i);
    if (c >= 0x80 || c == '\\') break;
    v = v << 8 | c;
  }
  if (i == 8) return v;
  DecodedBytes d(open_quote);
  v = 0;
  for (i = 0; i < 8; ++i) {
    int c = d.Next();
    if (c < 0) break;
    v = v << 8 | static_cast<uint64_t>(c);
  }
  return padded(v, i);
}

}  // namespace

int CompareDecoded(const char* a, const char* b) {
  // Most keys are plain ASCII: compare raw bytes while neither side needs decoding.
  ++a;
  ++b;
  for (;;) {
    unsigned char ca = static_cast<unsigned char>(*a);
    unsigned char cb = static_cast<unsigned char>(*b);
    if (ca >= 0x80 || cb >= 0x80 || ca == '\\' || cb == '\\') break;
    if (ca == '"' || cb == '"' || ca != cb) {
      if (ca == cb) return 0;            // both ended
      if (ca == '"') return -1;          // a is a prefix of b
      if (cb == '"') return 1;
      return ca < cb ? -1 : 1;
    }
    ++a;
    ++b;
  }
  DecodedBytes da(a - 1), db(b - 1);
  for (;;) {
    int x = da.Next();
    int y = db.Next();
    if (x != y) return x < y ? -1 : 1;
    if (x < 0) return 0;
  }
}

uint32_t* KeyOrder::Sort(uint32_t* first, uint32_t* last, const char* base) {
  const size_t n = static_cast<size_t>(last - first);
  if (n < 2) return last;
  // <0, 0, >0 by decoded text.
  auto compare = [base](const SortKey& a, const SortKey& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
    return CompareDecoded(base + a.offset, base + b.offset);
  };
  scratch_.resize(n);
  SortKey* k = scratch_.data();
  for (size_t i = 0; i < n; ++i) k[i] = SortKey{keyPrefix(base + first[i]), first[i]};
  bool sorted = true;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (compare(k[i], k[i + 1]) >= 0) {
      sorted = false;
      break;
    }
  }
  if (sorted) return last;  // already in order, no repeats
  std::sort(k, k + n, [&compare](const SortKey& a, const SortKey& b) {
    int c = compare(a, b);
    return c != 0 ? c < 0 : a.offset < b.offset;
  });
  uint32_t* out = first;
  for (size_t i = 0; i < n; ++i) {
    if (i + 1 < n && compare(k[i], k[i + 1]) == 0) continue;  // a later one wins
    *out++ = k[i].offset;
  }
  return out;
}

}  // namespace json::internal
