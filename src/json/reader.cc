#include "json/reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "json/key_order.h"
#include "json/text.h"

namespace json {

namespace {

using internal::SkipSpace;

constexpr uint32_t kArrayFrame = std::numeric_limits<uint32_t>::max();

struct Frame {
  uint32_t object;     // index into objects, or kArrayFrame
  uint32_t key_start;  // where this object's keys begin on the pending stack
};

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

// Reads one JSON text without recursion: an explicit stack holds the open containers, and the
// keys of open objects wait on `pending_` until their object closes and they are put in order.
// The tables it fills are moved into the document when the whole text has been read.
class Parser {
 public:
  Parser(std::string_view text, const ReadOptions& options)
      : base_(text.data()), end_(text.data() + text.size()), options_(options), p_(base_) {}

  // Reads the whole text. Throws std::bad_alloc when out of memory. The steps are inlined
  // into one loop, keeping the position in a register.
  [[gnu::flatten]] base::Status Run();

  size_t root = 0;
  Table<ObjectInfo> objects;
  Table<uint32_t> keys;
  uint64_t values = 0;
  uint64_t depth_sum = 0;

 private:
  enum class Next { kValue, kAfterValue, kDone, kFailed };

  Next value();
  Next openObject();
  Next openArray();
  Next literal(const char* word, size_t len);
  Next number();
  Next string();
  // At the key that opens a member; on success p_ is at the member's value.
  Next key();
  // Just after a value: closes the containers that end, finds the next value.
  Next afterValue();
  // At the "}" of the innermost object.
  void closeObject();
  // Fails with `what` at the current position. Kept out of line: it is rare and bulky.
  [[gnu::noinline]] Next fail(const char* what);

  const char* const base_;
  const char* const end_;
  const ReadOptions& options_;
  const char* p_;
  std::vector<Frame> stack_;
  Table<uint32_t> pending_;  // keys of the objects still open
  internal::KeyOrder order_;
  base::Status status_;
};

Parser::Next Parser::fail(const char* what) {
  status_ = base::Status::Error(std::string(what) + " at offset " + std::to_string(p_ - base_),
                                base::ErrorCode::kInvalidArgument);
  return Next::kFailed;
}

base::Status Parser::Run() {
  p_ = SkipSpace(base_, end_);
  root = static_cast<size_t>(p_ - base_);
  // Room for typical documents up front, so that growing never copies what was built; pages
  // reserved but not filled cost no memory.
  const size_t size = static_cast<size_t>(end_ - base_);
  if (size >= 4096) {
    objects.reserve(size / 64);
    keys.reserve(size / 16);
    pending_.reserve(size / 64);
  }
  for (;;) {
    Next n = value();
    if (n == Next::kAfterValue) n = afterValue();
    if (n == Next::kValue) continue;
    return n == Next::kDone ? base::OkStatus() : status_;
  }
}

Parser::Next Parser::value() {
  if (p_ == end_) return fail("unexpected end of input");
  ++values;
  depth_sum += stack_.size();
  switch (*p_) {
    case '{': return openObject();
    case '[': return openArray();
    case '"': return string();
    case 't': return literal("true", 4);
    case 'f': return literal("false", 5);
    case 'n': return literal("null", 4);
    default:
      if (*p_ == '-' || isDigit(*p_)) return number();
      return fail("invalid character");
  }
}

Parser::Next Parser::openObject() {
  if (stack_.size() >= options_.max_depth) return fail("nesting too deep");
  uint32_t index = static_cast<uint32_t>(objects.size());
  objects.push_back(ObjectInfo{static_cast<uint32_t>(p_ - base_), 0, 0, 0});
  stack_.push_back(Frame{index, static_cast<uint32_t>(pending_.size())});
  p_ = SkipSpace(p_ + 1, end_);
  if (p_ < end_ && *p_ == '}') {
    closeObject();
    return Next::kAfterValue;
  }
  return key();
}

Parser::Next Parser::openArray() {
  if (stack_.size() >= options_.max_depth) return fail("nesting too deep");
  stack_.push_back(Frame{kArrayFrame, 0});
  p_ = SkipSpace(p_ + 1, end_);
  if (p_ < end_ && *p_ == ']') {
    stack_.pop_back();
    ++p_;
    return Next::kAfterValue;
  }
  return Next::kValue;
}

Parser::Next Parser::literal(const char* word, size_t len) {
  if (static_cast<size_t>(end_ - p_) < len || std::memcmp(p_, word, len) != 0) {
    return fail("invalid character");
  }
  p_ += len;
  return Next::kAfterValue;
}

Parser::Next Parser::number() {
  const char* why = nullptr;
  const char* q = scanNumber(p_, end_, &why);
  if (q == nullptr) return fail(why);
  p_ = q;
  return Next::kAfterValue;
}

Parser::Next Parser::string() {
  const char* why = nullptr;
  const char* q = scanString(p_, end_, &why);
  if (q == nullptr) return fail(why);
  p_ = q;
  return Next::kAfterValue;
}

Parser::Next Parser::key() {
  if (p_ == end_ || *p_ != '"') {
    return fail(p_ == end_ ? "unexpected end of input" : "expected a key");
  }
  pending_.push_back(static_cast<uint32_t>(p_ - base_));
  const char* why = nullptr;
  const char* q = scanString(p_, end_, &why);
  if (q == nullptr) return fail(why);
  p_ = SkipSpace(q, end_);
  if (p_ == end_ || *p_ != ':') {
    return fail(p_ == end_ ? "unexpected end of input" : "expected a colon");
  }
  p_ = SkipSpace(p_ + 1, end_);
  return Next::kValue;
}

Parser::Next Parser::afterValue() {
  for (;;) {
    p_ = SkipSpace(p_, end_);
    if (stack_.empty()) return p_ == end_ ? Next::kDone : fail("text after the value");
    if (p_ == end_) return fail("unexpected end of input");
    const bool in_array = stack_.back().object == kArrayFrame;
    if (*p_ == ',') {
      p_ = SkipSpace(p_ + 1, end_);
      return in_array ? Next::kValue : key();
    }
    if (in_array) {
      if (*p_ != ']') return fail("expected a comma or a closing bracket");
      stack_.pop_back();
      ++p_;
      continue;
    }
    if (*p_ != '}') return fail("expected a comma or a closing brace");
    closeObject();
  }
}

void Parser::closeObject() {
  Frame f = stack_.back();
  stack_.pop_back();
  uint32_t* first = pending_.data() + f.key_start;
  uint32_t* last = order_.Sort(first, pending_.data() + pending_.size(), base_);
  ObjectInfo& info = objects[f.object];
  info.close = static_cast<uint32_t>(p_ - base_);
  info.first = static_cast<uint32_t>(keys.size());
  info.count = static_cast<uint32_t>(last - first);
  keys.insert(keys.end(), first, last);
  pending_.resize(f.key_start);
  ++p_;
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
  try {
    Parser parser(text, options);
    if (base::Status st = parser.Run(); !st.ok()) return st;
    doc->text_ = text;
    doc->root_ = parser.root;
    doc->objects_ = std::move(parser.objects);
    doc->keys_ = std::move(parser.keys);
    doc->value_count_ = parser.values;
    doc->depth_sum_ = parser.depth_sum;
    return base::OkStatus();
  } catch (const std::bad_alloc&) {
    *doc = Document();
    return base::Status::Error("out of memory", base::ErrorCode::kOutOfMemory);
  }
}

}  // namespace json
