#include "json/printer.h"

#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "json/scalar.h"
#include "json/text.h"
#include "json/writer.h"

namespace json {
namespace {

using internal::SkipSpace;
using internal::Writer;

// A container being printed.
struct Frame {
  const ObjectInfo* object;  // nullptr for an array
  const char* cursor;        // array: where the next element or the closing bracket is
  uint32_t next;             // object: index of the next key to print
};

// An estimate of the printed size, to reserve once: every value costs at most its text, its
// indentation, a comma and a line feed; strings that need escapes, long number texts and
// closing lines may grow it.
uint64_t estimateSize(const Document& doc, size_t depth, const PrintOptions& options) {
  const size_t key_extra = options.key.start.size() + options.key.end.size() + 4;
  size_t style_max = 0;
  for (const TokenStyle* s : {&options.string, &options.number, &options.boolean, &options.null}) {
    size_t len = s->start.size() + s->end.size();
    if (len > style_max) style_max = len;
  }
  uint64_t estimate = doc.text().size() + 2 * doc.depth_sum() +
                      doc.value_count() * (3 + style_max) + doc.key_count() * key_extra +
                      2 * depth + 64;
  return estimate + estimate / 8;
}

// Prints a document without recursion: an explicit stack holds the open containers. Each
// step writes one value (a scalar, an empty container, or the opening of a non-empty one),
// then closes what has ended and moves to the next value, writing the separator, the
// indentation and, inside an object, the key segment. `html` and `c1` are the escape_html
// and escape_c1 options, fixed at compile time since every string passes through them.
template <bool html, bool c1>
class Printer {
 public:
  Printer(const Document& doc, size_t depth, const PrintOptions& options)
      : doc_(doc),
        text_(doc.text()),
        end_(text_.data() + text_.size()),
        depth_(depth),
        scalars_(options) {}

  // The whole loop is made one function (every call inside it inlined): the writer's cursor
  // then stays in registers, which matters for large documents.
  [[gnu::flatten]] base::Status Print(membuf::Buffer* out, const PrintOptions& options) {
    Writer w(out, &options);
    const base::Status oom = base::Status::Error("out of memory", base::ErrorCode::kOutOfMemory);
    try {
      const char* p = text_.data() + doc_.root();
      for (;;) {
        const char* after = value(w, p);
        if (mismatch_) return base::Status::Error("document does not match its text");
        if (failed_) return oom;
        switch (advance(w, after, &p)) {
          case Next::kValue: break;
          case Next::kDone: return base::OkStatus();
          case Next::kFailed: return oom;
        }
      }
    } catch (const std::bad_alloc&) {
      return oom;
    }
  }

 private:
  enum class Next { kValue, kDone, kFailed };

  // Writes the value at p. Returns the end of a finished value; nullptr when a non-empty
  // container was opened (its frame pushed) or on failure (a flag set).
  const char* value(Writer& w, const char* p) {
    switch (*p) {
      case '{': {
        const ObjectInfo* o = doc_.ObjectAt(static_cast<size_t>(p - text_.data()), &hint_);
        if (o == nullptr) {
          mismatch_ = true;
          return nullptr;
        }
        if (!w.Room(2)) break;
        if (o->count == 0) {
          w.Put("{}", 2);
          return text_.data() + o->close + 1;
        }
        w.Put("{\n", 2);
        stack_.push_back(Frame{o, nullptr, 0});
        return nullptr;
      }
      case '[': {
        const char* q = SkipSpace(p + 1, end_);
        if (!w.Room(2)) break;
        if (*q == ']') {
          w.Put("[]", 2);
          return q + 1;
        }
        w.Put("[\n", 2);
        stack_.push_back(Frame{nullptr, q, 0});
        return nullptr;
      }
      default:
        if (const char* after = scalars_.Value(w, p, end_); after != nullptr) return after;
        break;
    }
    failed_ = true;
    return nullptr;
  }

  // From the end of a finished value (`after`, or nullptr right after an opening), finds the
  // next value to write and sets *p to it, closing every container that ends on the way.
  Next advance(Writer& w, const char* after, const char** p) {
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      const size_t inner = depth_ + stack_.size();  // depth of this container's members
      Next n = f.object != nullptr ? objectStep(w, f, inner, p) : arrayStep(w, f, inner, after, p);
      // kDone from a step: the container was closed, so its parent goes on.
      if (n != Next::kDone) return n;
      after = nullptr;  // a closed container's end is recorded in its parent's cursor
    }
    return Next::kDone;
  }

  // The next member of the object on top of the stack, or its closing brace.
  Next objectStep(Writer& w, Frame& f, size_t inner, const char** p) {
    const ObjectInfo& o = *f.object;
    if (f.next == o.count) {
      return close(w, '}', inner, text_.data() + o.close + 1) ? Next::kDone : Next::kFailed;
    }
    const char* k = text_.data() + doc_.keys()[o.first + f.next];
    if (!w.Room(2 + inner * 2)) return Next::kFailed;
    if (f.next > 0) w.Put(",\n", 2);
    ++f.next;
    w.Spaces(inner * 2);
    const char* key_end = scalars_.Key(w, k, end_);
    if (key_end == nullptr) return Next::kFailed;
    // After the key's closing quote come white space, the colon, white space.
    *p = SkipSpace(SkipSpace(key_end, end_) + 1, end_);
    return Next::kValue;
  }

  // The next element of the array on top of the stack, or its closing bracket.
  Next arrayStep(Writer& w, Frame& f, size_t inner, const char* after, const char** p) {
    // The cursor is at the first element, or just after the previous one.
    if (after != nullptr) f.cursor = after;
    const char* q = SkipSpace(f.cursor, end_);
    if (*q == ']') return close(w, ']', inner, q + 1) ? Next::kDone : Next::kFailed;
    if (!w.Room(2 + inner * 2)) return Next::kFailed;
    if (*q == ',') {
      w.Put(",\n", 2);
      q = SkipSpace(q + 1, end_);
    }
    w.Spaces(inner * 2);
    *p = q;
    return Next::kValue;
  }

  // Writes the closing line of the container on top of the stack and pops it; `resume` is
  // where an enclosing array goes on.
  bool close(Writer& w, char bracket, size_t inner, const char* resume) {
    if (!w.Room(inner * 2 + 1)) return false;
    w.Put('\n');
    w.Spaces((inner - 1) * 2);
    w.Put(bracket);
    stack_.pop_back();
    if (!stack_.empty() && stack_.back().object == nullptr) stack_.back().cursor = resume;
    return true;
  }

  const Document& doc_;
  const std::string_view text_;
  const char* const end_;
  const size_t depth_;
  const internal::ScalarWriter<html, c1> scalars_;
  std::vector<Frame> stack_;
  size_t hint_ = 0;        // index of the object found last
  bool failed_ = false;    // out of memory (or a spill failed)
  bool mismatch_ = false;  // the document does not describe its text
};

}  // namespace

base::Status renderJSON(const Document& doc, size_t depth, const PrintOptions& options,
                        membuf::Buffer* out) {
  if (doc.text().empty()) {
    return base::Status::Error("nothing was read", base::ErrorCode::kInvalidArgument);
  }
  uint64_t estimate = estimateSize(doc, depth, options);
  if (options.spill && estimate > options.spill_at) estimate = options.spill_at;
  if (estimate <= std::numeric_limits<size_t>::max() / 2) {
    // A failure is fine: the writer grows as it goes.
    out->Reserve(out->size() + static_cast<size_t>(estimate));
  }
  if (options.escape_html) {
    return options.escape_c1 ? Printer<true, true>(doc, depth, options).Print(out, options)
                             : Printer<true, false>(doc, depth, options).Print(out, options);
  }
  return options.escape_c1 ? Printer<false, true>(doc, depth, options).Print(out, options)
                           : Printer<false, false>(doc, depth, options).Print(out, options);
}

std::string renderJSON(const Document& doc, size_t depth, const PrintOptions& options) {
  membuf::Buffer b;
  if (!renderJSON(doc, depth, options, &b).ok()) return std::string();
  return std::string(b.view());
}

}  // namespace json
