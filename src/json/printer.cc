#include "json/printer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "json/text.h"

namespace json {
namespace {

using internal::SkipSpace;

// Writes into a Buffer through a cached cursor; every write is preceded by Room(n).
class Writer {
 public:
  explicit Writer(Buffer* b, const PrintOptions* opts = nullptr)
      : b_(b), opts_(opts), w_(b->end()), lim_(b->data() + b->capacity()) {}
  ~Writer() { Sync(); }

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
  void Sync() {
    b_->Commit(static_cast<size_t>(w_ - b_->end()));
    w_ = b_->end();
  }

 private:
  bool grow(size_t n) {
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

  Buffer* b_;
  const PrintOptions* opts_;
  char* w_;
  char* lim_;
};

constexpr char kHex[] = "0123456789abcdef";

// Room for the longest escape of one code point: "\u2028".
constexpr size_t kMaxEscape = 6;

void putEscaped(Writer& w, uint32_t cp) {
  switch (cp) {
    case '"': w.Put("\\\"", 2); return;
    case '\\': w.Put("\\\\", 2); return;
    case 0x08: w.Put("\\b", 2); return;
    case 0x0C: w.Put("\\f", 2); return;
    case 0x0A: w.Put("\\n", 2); return;
    case 0x0D: w.Put("\\r", 2); return;
    case 0x09: w.Put("\\t", 2); return;
    case '<': w.Put("\\u003c", 6); return;
    case '>': w.Put("\\u003e", 6); return;
    case '&': w.Put("\\u0026", 6); return;
    case 0x2028: w.Put("\\u2028", 6); return;
    case 0x2029: w.Put("\\u2029", 6); return;
    default: break;
  }
  if (cp < 0x20) {
    char e[6] = {'\\', 'u', '0', '0', kHex[cp >> 4], kHex[cp & 0xF]};
    w.Put(e, 6);
    return;
  }
  w.Advance(static_cast<size_t>(internal::EncodeUtf8(cp, w.cursor())));
}

// Copies bytes from p to the writer up to the first byte that is a quote mark, a backslash or
// 0x80 and above, or also "<", ">" or "&" when `markup` is set; returns that byte's position.
// Copies 16 bytes at a time (whole blocks are stored before looking at them, so the writer
// needs 16 bytes of room beyond what it keeps); false when out of memory.
template <bool markup>
const char* copyPlain(Writer& w, const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i gt = _mm_set1_epi8('>');
  const __m128i amp = _mm_set1_epi8('&');
  while (end - p >= 16) {
    if (!w.Room(16)) return nullptr;
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w.cursor()), x);
    __m128i m = _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash));
    if (markup) {
      m = _mm_or_si128(m, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, lt), _mm_cmpeq_epi8(x, gt)),
                                       _mm_cmpeq_epi8(x, amp)));
    }
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(m) | _mm_movemask_epi8(x));
    if (mask != 0) {
      unsigned n = static_cast<unsigned>(__builtin_ctz(mask));
      w.Advance(n);
      return p + n;
    }
    w.Advance(16);
    p += 16;
  }
#endif
  for (;;) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c >= 0x80 || (markup && (c == '<' || c == '>' || c == '&'))) {
      return p;
    }
    if (!w.Room(1)) return nullptr;
    w.Put(static_cast<char>(c));
    ++p;
  }
}

// Writes the escaped contents and quote marks of the string at p (its opening quote); returns
// the position after its closing quote, or nullptr when out of memory.
const char* putString(Writer& w, const char* p, const char* end) {
  if (!w.Room(1)) return nullptr;
  w.Put('"');
  ++p;
  for (;;) {
    p = copyPlain<true>(w, p, end);
    if (p == nullptr || !w.Room(kMaxEscape + 1)) return nullptr;
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"') {
      w.Put('"');
      return p + 1;
    }
    if (c == '\\') {
      putEscaped(w, internal::DecodeEscape(p));
    } else if (c < 0x80) {  // < > &
      putEscaped(w, c);
      ++p;
    } else {
      const char* s = p;
      uint32_t cp = internal::DecodeUtf8(p);
      if (cp == 0x2028 || cp == 0x2029 || p - s == 1) {
        putEscaped(w, cp);  // a lone bad byte becomes U+FFFD's own bytes
      } else {
        w.Put(s, static_cast<size_t>(p - s));
      }
    }
  }
}

// Writes the decoded key at p (its opening quote) without escaping; returns the position after
// its closing quote, or nullptr when out of memory.
const char* putKey(Writer& w, const char* p, const char* end) {
  ++p;
  for (;;) {
    p = copyPlain<false>(w, p, end);
    if (p == nullptr || !w.Room(4)) return nullptr;
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"') return p + 1;
    uint32_t cp = c == '\\' ? internal::DecodeEscape(p) : internal::DecodeUtf8(p);
    w.Advance(static_cast<size_t>(internal::EncodeUtf8(cp, w.cursor())));
  }
}

inline bool isNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Lays out `n` significant digits (no leading or trailing zeros) with value 0.digits x 10^mag.
size_t layOut(bool negative, const char* digits, int n, int64_t mag, char* out) {
  char* o = out;
  if (negative) *o++ = '-';
  if (mag >= n) {
    std::memcpy(o, digits, static_cast<size_t>(n));
    o += n;
    std::memset(o, '0', static_cast<size_t>(mag - n));
    o += mag - n;
  } else if (mag > 0) {
    std::memcpy(o, digits, static_cast<size_t>(mag));
    o += mag;
    *o++ = '.';
    std::memcpy(o, digits + mag, static_cast<size_t>(n - mag));
    o += n - mag;
  } else {
    *o++ = '0';
    *o++ = '.';
    std::memset(o, '0', static_cast<size_t>(-mag));
    o += -mag;
    std::memcpy(o, digits, static_cast<size_t>(n));
    o += n;
  }
  return static_cast<size_t>(o - out);
}

// A key's value: after the key's closing quote come white space, the colon, white space.
inline const char* valueAfterKey(const char* p, const char* end) {
  p = SkipSpace(p, end);
  return SkipSpace(p + 1, end);
}

struct Frame {
  const ObjectInfo* object;  // nullptr for an array
  const char* cursor;        // array: where the next element or the closing bracket is
  uint32_t next;             // object: index of the next key to print
};

}  // namespace

size_t FormatNumber(std::string_view number, char* out) {
  const char* p = number.data();
  const char* end = p + number.size();
  bool negative = p < end && *p == '-';
  if (negative) ++p;
  // Up to 17 significant digits are kept; more only tells whether anything non-zero follows.
  char digits[17];
  int n = 0;
  bool more = false;
  bool nonzero = false;
  int64_t mag = 0;
  auto take = [&](char c) {
    if (n < 17) {
      digits[n++] = c;
    } else if (c != '0') {
      more = true;
    }
  };
  if (p < end && *p == '0') {
    ++p;
  } else {
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
      take(*p);
      ++mag;
    }
    nonzero = n > 0;
  }
  if (p < end && *p == '.') {
    for (++p; p < end && *p >= '0' && *p <= '9'; ++p) {
      if (!nonzero) {
        if (*p == '0') {
          --mag;
          continue;
        }
        nonzero = true;
      }
      take(*p);
    }
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool neg_exp = false;
    if (p < end && (*p == '+' || *p == '-')) neg_exp = *p++ == '-';
    int64_t exp = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
      if (exp < 1000000000) exp = exp * 10 + (*p - '0');
    }
    mag += neg_exp ? -exp : exp;
  }
  while (n > 0 && digits[n - 1] == '0') --n;
  char* o = out;
  if (n == 0 && !more) {
    if (negative) *o++ = '-';
    *o++ = '0';
    return static_cast<size_t>(o - out);
  }
  // Up to 15 significant digits of a normal double read back exactly and nothing shorter
  // reads back the same, so they are already the shortest form.
  if (!more && n <= 15 && mag >= -306 && mag <= 308) return layOut(negative, digits, n, mag, out);

  double v = 0;
  auto r = std::from_chars(number.data(), end, v);
  if (r.ec == std::errc::result_out_of_range && mag < 0) {
    v = negative ? -0.0 : 0.0;
  } else if (r.ec != std::errc() || !std::isfinite(v)) {
    // Not a number within range: show it as it stands rather than guess.
    size_t len = number.size() < kMaxNumberText ? number.size() : kMaxNumberText;
    std::memcpy(out, number.data(), len);
    return len;
  }
  if (v == 0) {
    if (negative) *o++ = '-';
    *o++ = '0';
    return static_cast<size_t>(o - out);
  }
  char sci[64];
  auto t = std::to_chars(sci, sci + sizeof(sci), std::fabs(v), std::chars_format::scientific);
  // d[.ddd]e[+-]xx
  n = 0;
  const char* q = sci;
  for (; q < t.ptr && *q != 'e'; ++q) {
    if (*q != '.') digits[n++] = *q;
  }
  int exp10 = 0;
  std::from_chars(q + (q[1] == '+' ? 2 : 1), t.ptr, exp10);
  while (n > 0 && digits[n - 1] == '0') --n;
  return layOut(negative, digits, n, int64_t{exp10} + 1, out);
}

base::Status renderJSON(const Document& doc, size_t depth, const PrintOptions& opts,
                        Buffer* out) {
  const base::Status oom = base::Status::Error("out of memory", base::ErrorCode::kOutOfMemory);
  const std::string_view text = doc.text();
  if (text.empty()) return base::Status::Error("nothing was read", base::ErrorCode::kInvalidArgument);
  const char* const end = text.data() + text.size();
  const TokenStyle& ks = opts.key;
  const size_t key_extra = ks.start.size() + ks.end.size() + 4;
  size_t style_max = 0;
  for (const TokenStyle* s : {&opts.string, &opts.number, &opts.boolean, &opts.null}) {
    size_t len = s->start.size() + s->end.size();
    if (len > style_max) style_max = len;
  }

  // Size the output once: every value costs at most its text, its indentation, a comma and a
  // line feed; strings that need escapes, long number texts and closing lines may grow it.
  {
    uint64_t estimate = text.size() + 2 * doc.depth_sum() + doc.value_count() * (3 + style_max) +
                        doc.key_count() * key_extra + 2 * depth + 64;
    estimate += estimate / 8;
    if (opts.spill && estimate > opts.spill_at) estimate = opts.spill_at;
    if (estimate > std::numeric_limits<size_t>::max() / 2 ||
        !out->Reserve(out->size() + static_cast<size_t>(estimate))) {
      // Fine: the writer grows as it goes.
    }
  }

  std::vector<Frame> stack;
  size_t hint = 0;  // index of the object found last
  Writer w(out, &opts);
  try {
    const char* p = text.data() + doc.root();
    for (;;) {
      // Write the value at p; a non-empty container pushes a frame and is finished below.
      const char* after = nullptr;  // end of a finished value inside an array
      switch (*p) {
        case '{': {
          const ObjectInfo* o = doc.ObjectAt(static_cast<size_t>(p - text.data()), &hint);
          if (o == nullptr) return base::Status::Error("document does not match its text");
          if (!w.Room(2)) return oom;
          if (o->count == 0) {
            w.Put("{}", 2);
            after = text.data() + o->close + 1;
          } else {
            w.Put("{\n", 2);
            stack.push_back(Frame{o, nullptr, 0});
          }
          break;
        }
        case '[': {
          const char* q = SkipSpace(p + 1, end);
          if (!w.Room(2)) return oom;
          if (*q == ']') {
            w.Put("[]", 2);
            after = q + 1;
          } else {
            w.Put("[\n", 2);
            stack.push_back(Frame{nullptr, q, 0});
          }
          break;
        }
        case '"': {
          const TokenStyle& s = opts.string;
          if (!w.Room(s.start.size())) return oom;
          w.Put(s.start);
          after = putString(w, p, end);
          if (after == nullptr || !w.Room(s.end.size())) return oom;
          w.Put(s.end);
          break;
        }
        case 't':
        case 'f':
        case 'n': {
          const TokenStyle& s = *p == 'n' ? opts.null : opts.boolean;
          size_t len = *p == 'f' ? 5 : 4;
          if (!w.Room(s.start.size() + len + s.end.size())) return oom;
          w.Put(s.start);
          w.Put(p, len);
          w.Put(s.end);
          after = p + len;
          break;
        }
        default: {
          const TokenStyle& s = opts.number;
          const char* q = p;
          while (q < end && isNumberChar(*q)) ++q;
          if (!w.Room(s.start.size() + kMaxNumberText + s.end.size())) return oom;
          w.Put(s.start);
          w.Advance(FormatNumber(std::string_view(p, static_cast<size_t>(q - p)), w.cursor()));
          w.Put(s.end);
          after = q;
          break;
        }
      }

      // Finish containers and find the next value to write.
      for (;;) {
        if (stack.empty()) {
          w.Sync();
          return base::OkStatus();
        }
        Frame& f = stack.back();
        size_t inner = depth + stack.size();  // depth of this container's members
        if (f.object != nullptr) {
          const ObjectInfo& o = *f.object;
          if (f.next == o.count) {
            if (!w.Room(inner * 2 + 1)) return oom;
            w.Put('\n');
            w.Spaces((inner - 1) * 2);
            w.Put('}');
            stack.pop_back();
            if (!stack.empty() && stack.back().object == nullptr) {
              stack.back().cursor = text.data() + o.close + 1;
            }
            after = nullptr;
            continue;
          }
          const char* k = text.data() + doc.keys()[o.first + f.next];
          if (!w.Room(2 + inner * 2 + ks.start.size() + 1)) return oom;
          if (f.next > 0) w.Put(",\n", 2);
          ++f.next;
          w.Spaces(inner * 2);
          w.Put(ks.start);
          w.Put('"');
          const char* key_end = putKey(w, k, end);
          if (key_end == nullptr || !w.Room(3 + ks.end.size())) return oom;
          w.Put("\": ", 3);
          w.Put(ks.end);
          p = valueAfterKey(key_end, end);
          after = nullptr;
          break;
        }
        // Array: the cursor is at its first element, or just after the previous one.
        if (after != nullptr) f.cursor = after;
        after = nullptr;
        const char* q = SkipSpace(f.cursor, end);
        if (*q == ']') {
          if (!w.Room(inner * 2 + 1)) return oom;
          w.Put('\n');
          w.Spaces((inner - 1) * 2);
          w.Put(']');
          stack.pop_back();
          if (!stack.empty() && stack.back().object == nullptr) stack.back().cursor = q + 1;
          continue;
        }
        if (!w.Room(2 + inner * 2)) return oom;
        if (*q == ',') {
          w.Put(",\n", 2);
          q = SkipSpace(q + 1, end);
        }
        w.Spaces(inner * 2);
        p = q;
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    return oom;
  }
}

std::string renderJSON(const Document& doc, size_t depth, const PrintOptions& options) {
  Buffer b;
  if (!renderJSON(doc, depth, options, &b).ok()) return std::string();
  return std::string(b.view());
}

}  // namespace json
