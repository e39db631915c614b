#include "json/reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "json/text.h"

namespace json {

namespace internal {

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

}  // namespace internal

namespace {

using internal::IsSpace;
using internal::SkipSpace;

constexpr uint32_t kArrayFrame = std::numeric_limits<uint32_t>::max();

struct Frame {
  uint32_t object;     // index into objects, or kArrayFrame
  uint32_t key_start;  // where this object's keys begin on the pending stack
};

base::Status fail(const char* what, const char* at, const char* base) {
  return base::Status::Error(std::string(what) + " at offset " + std::to_string(at - base),
                             base::ErrorCode::kInvalidArgument);
}

// Checks the string whose opening quote is at p; returns the position after its closing quote,
// or nullptr with *why set.
const char* scanString(const char* p, const char* end, const char** why) {
  ++p;
  for (;;) {
    p = internal::FindStringSpecial(p, end);
    if (p == end) {
      *why = "unterminated string";
      return nullptr;
    }
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"') return p + 1;
    if (c < 0x20) {
      *why = "control character in string";
      return nullptr;
    }
    // Backslash.
    if (end - p < 2) {
      *why = "unterminated string";
      return nullptr;
    }
    switch (p[1]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        p += 2;
        break;
      case 'u':
        if (end - p < 6) {
          *why = "unterminated string";
          return nullptr;
        }
        for (int i = 2; i < 6; ++i) {
          if (internal::HexValue(static_cast<unsigned char>(p[i])) < 0) {
            *why = "invalid escape in string";
            return nullptr;
          }
        }
        p += 6;
        break;
      default:
        *why = "invalid escape in string";
        return nullptr;
    }
  }
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Checks the number at p; returns the position after it, or nullptr with *why set.
const char* scanNumber(const char* p, const char* end, const char** why) {
  const char* start = p;
  if (*p == '-') ++p;
  if (p == end || !isDigit(*p)) {
    *why = "invalid number";
    return nullptr;
  }
  // Decimal exponent of the leading significant digit: the value is 0.d1d2... x 10^mag.
  int64_t mag = 0;
  bool nonzero = false;
  if (*p == '0') {
    ++p;
  } else {
    const char* q = p;
    while (p < end && isDigit(*p)) ++p;
    mag = p - q;
    nonzero = true;
  }
  if (p < end && *p == '.') {
    ++p;
    if (p == end || !isDigit(*p)) {
      *why = "invalid number";
      return nullptr;
    }
    const char* q = p;
    while (p < end && isDigit(*p)) {
      if (!nonzero && *p != '0') {
        nonzero = true;
        mag = -(p - q);
      }
      ++p;
    }
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool neg = false;
    if (p < end && (*p == '+' || *p == '-')) neg = *p++ == '-';
    if (p == end || !isDigit(*p)) {
      *why = "invalid number";
      return nullptr;
    }
    int64_t exp = 0;
    while (p < end && isDigit(*p)) {
      if (exp < 1000000000) exp = exp * 10 + (*p - '0');
      ++p;
    }
    mag += neg ? -exp : exp;
  }
  // Below 10^308 every value fits; from 10^309 on none does; in between, ask the converter.
  if (nonzero && mag > 308) {
    double v;
    auto r = std::from_chars(start, p, v);
    if (mag > 309 || r.ec == std::errc::result_out_of_range) {
      *why = "number out of range";
      return nullptr;
    }
  }
  return p;
}

// A key with its first eight decoded bytes as a big-endian number (zero-padded), so that most
// comparisons are one integer comparison; equal prefixes fall back to the whole text.
struct SortKey {
  uint64_t prefix;
  uint32_t offset;
};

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
  internal::DecodedBytes d(open_quote);
  v = 0;
  for (i = 0; i < 8; ++i) {
    int c = d.Next();
    if (c < 0) break;
    v = v << 8 | static_cast<uint64_t>(c);
  }
  return padded(v, i);
}

// <0, 0, >0 by decoded text.
inline int compareKeys(const SortKey& a, const SortKey& b, const char* base) {
  if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
  return internal::CompareDecoded(base + a.offset, base + b.offset);
}

// Sorts the keys of one object, given in input order, by decoded text and keeps only the last
// of each repeated key; returns the new end. `scratch` is reused between objects.
uint32_t* sortKeys(uint32_t* first, uint32_t* last, const char* base,
                   std::vector<SortKey>* scratch) {
  const size_t n = static_cast<size_t>(last - first);
  if (n < 2) return last;
  scratch->resize(n);
  SortKey* k = scratch->data();
  for (size_t i = 0; i < n; ++i) k[i] = SortKey{keyPrefix(base + first[i]), first[i]};
  bool sorted = true;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (compareKeys(k[i], k[i + 1], base) >= 0) {
      sorted = false;
      break;
    }
  }
  if (sorted) return last;  // already in order, no repeats
  std::sort(k, k + n, [base](const SortKey& a, const SortKey& b) {
    int c = compareKeys(a, b, base);
    return c != 0 ? c < 0 : a.offset < b.offset;
  });
  uint32_t* out = first;
  for (size_t i = 0; i < n; ++i) {
    if (i + 1 < n && compareKeys(k[i], k[i + 1], base) == 0) continue;  // a later one wins
    *out++ = k[i].offset;
  }
  return out;
}

}  // namespace

Kind Document::root_kind() const {
  if (root_ >= text_.size()) return Kind::kNull;
  switch (text_[root_]) {
    case '{': return Kind::kObject;
    case '[': return Kind::kArray;
    case '"': return Kind::kString;
    case 't': return Kind::kTrue;
    case 'f': return Kind::kFalse;
    case 'n': return Kind::kNull;
    default: return Kind::kNumber;
  }
}

const ObjectInfo* Document::ObjectAt(size_t offset) const {
  auto it = std::lower_bound(objects_.begin(), objects_.end(), offset,
                             [](const ObjectInfo& o, size_t off) { return o.open < off; });
  if (it == objects_.end() || it->open != offset) return nullptr;
  return &*it;
}

const ObjectInfo* Document::ObjectAt(size_t offset, size_t* hint) const {
  const size_t n = objects_.size();
  if (n == 0) return nullptr;
  size_t at = *hint < n ? *hint : n - 1;
  // Gallop from the hint to a range [lo, hi) that holds the answer, then bisect it.
  size_t lo = 0, hi = n;
  if (objects_[at].open < offset) {
    size_t step = 1;
    lo = at + 1;
    while (lo + step <= n && objects_[lo + step - 1].open < offset) {
      lo += step;
      step *= 2;
    }
    hi = lo + step < n ? lo + step : n;
  } else {
    size_t step = 1;
    hi = at + 1;
    while (hi > step && objects_[hi - step - 1].open >= offset) {
      hi -= step;
      step *= 2;
    }
    lo = hi > step ? hi - step - 1 : 0;
  }
  auto it = std::lower_bound(objects_.begin() + static_cast<ptrdiff_t>(lo),
                             objects_.begin() + static_cast<ptrdiff_t>(hi), offset,
                             [](const ObjectInfo& o, size_t off) { return o.open < off; });
  if (it == objects_.end() || it->open != offset) return nullptr;
  *hint = static_cast<size_t>(it - objects_.begin());
  return &*it;
}

base::Status Read(std::string_view text, const ReadOptions& options, Document* doc) {
  *doc = Document();
  if (text.size() >= std::numeric_limits<uint32_t>::max()) {
    return base::Status::Error("input too large", base::ErrorCode::kInvalidArgument);
  }
  const char* const base = text.data();
  const char* const end = base + text.size();
  const char* p = SkipSpace(base, end);
  const char* why = nullptr;
  std::vector<Frame> stack;
  Table<uint32_t> pending;  // keys of the objects still open
  std::vector<SortKey> scratch;
  uint64_t values = 0;
  uint64_t depth_sum = 0;
  base::Status status;

  try {
    doc->root_ = static_cast<size_t>(p - base);
    // Room for typical documents up front, so that growing never copies what was built; pages
    // reserved but not filled cost no memory.
    if (text.size() >= 4096) {
      doc->objects_.reserve(text.size() / 64);
      doc->keys_.reserve(text.size() / 16);
      pending.reserve(text.size() / 64);
    }

  value:
    if (p == end) {
      status = fail("unexpected end of input", p, base);
      goto failed;
    }
    ++values;
    depth_sum += stack.size();
    switch (*p) {
      case '{': {
        if (stack.size() >= options.max_depth) {
          status = fail("nesting too deep", p, base);
          goto failed;
        }
        uint32_t index = static_cast<uint32_t>(doc->objects_.size());
        doc->objects_.push_back(ObjectInfo{static_cast<uint32_t>(p - base), 0, 0, 0});
        stack.push_back(Frame{index, static_cast<uint32_t>(pending.size())});
        p = SkipSpace(p + 1, end);
        if (p < end && *p == '}') goto close_object;
        goto key;
      }
      case '[':
        if (stack.size() >= options.max_depth) {
          status = fail("nesting too deep", p, base);
          goto failed;
        }
        stack.push_back(Frame{kArrayFrame, 0});
        p = SkipSpace(p + 1, end);
        if (p < end && *p == ']') {
          stack.pop_back();
          ++p;
          goto after_value;
        }
        goto value;
      case '"': {
        const char* q = scanString(p, end, &why);
        if (q == nullptr) {
          status = fail(why, p, base);
          goto failed;
        }
        p = q;
        goto after_value;
      }
      case 't':
        if (end - p >= 4 && std::memcmp(p, "true", 4) == 0) {
          p += 4;
          goto after_value;
        }
        break;
      case 'f':
        if (end - p >= 5 && std::memcmp(p, "false", 5) == 0) {
          p += 5;
          goto after_value;
        }
        break;
      case 'n':
        if (end - p >= 4 && std::memcmp(p, "null", 4) == 0) {
          p += 4;
          goto after_value;
        }
        break;
      default:
        if (*p == '-' || isDigit(*p)) {
          const char* q = scanNumber(p, end, &why);
          if (q == nullptr) {
            status = fail(why, p, base);
            goto failed;
          }
          p = q;
          goto after_value;
        }
        break;
    }
    status = fail("invalid character", p, base);
    goto failed;

  key:
    if (p == end || *p != '"') {
      status = fail(p == end ? "unexpected end of input" : "expected a key", p, base);
      goto failed;
    }
    pending.push_back(static_cast<uint32_t>(p - base));
    {
      const char* q = scanString(p, end, &why);
      if (q == nullptr) {
        status = fail(why, p, base);
        goto failed;
      }
      p = SkipSpace(q, end);
    }
    if (p == end || *p != ':') {
      status = fail(p == end ? "unexpected end of input" : "expected a colon", p, base);
      goto failed;
    }
    p = SkipSpace(p + 1, end);
    goto value;

  after_value:
    p = SkipSpace(p, end);
    if (stack.empty()) {
      if (p != end) {
        status = fail("text after the value", p, base);
        goto failed;
      }
      goto done;
    }
    if (p == end) {
      status = fail("unexpected end of input", p, base);
      goto failed;
    }
    if (*p == ',') {
      p = SkipSpace(p + 1, end);
      if (stack.back().object == kArrayFrame) goto value;
      goto key;
    }
    if (stack.back().object == kArrayFrame) {
      if (*p == ']') {
        stack.pop_back();
        ++p;
        goto after_value;
      }
      status = fail("expected a comma or a closing bracket", p, base);
      goto failed;
    }
    if (*p != '}') {
      status = fail("expected a comma or a closing brace", p, base);
      goto failed;
    }

  close_object: {
    Frame f = stack.back();
    stack.pop_back();
    uint32_t* first = pending.data() + f.key_start;
    uint32_t* last = pending.data() + pending.size();
    last = sortKeys(first, last, base, &scratch);
    ObjectInfo& info = doc->objects_[f.object];
    info.close = static_cast<uint32_t>(p - base);
    info.first = static_cast<uint32_t>(doc->keys_.size());
    info.count = static_cast<uint32_t>(last - first);
    doc->keys_.insert(doc->keys_.end(), first, last);
    pending.resize(f.key_start);
    ++p;
    goto after_value;
  }

  done:
    doc->text_ = text;
    doc->value_count_ = values;
    doc->depth_sum_ = depth_sum;
    return base::OkStatus();
  } catch (const std::bad_alloc&) {
    status = base::Status::Error("out of memory", base::ErrorCode::kOutOfMemory);
  }

failed:
  *doc = Document();
  return status;
}

}  // namespace json
