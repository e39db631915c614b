// File: json/printer.h
//
// Pretty-printing of a read document: two spaces of indentation per level, object keys in
// ascending byte order of their decoded text, every token optionally wrapped in a style (for
// example terminal colour sequences chosen by the caller).
//
//   json::Document doc;
//   if (json::Read(text, {}, &doc).ok()) {
//     json::PrintOptions opts;
//     opts.number = {"\x1b[36m", "\x1b[0m"};
//     std::string shown = json::renderJSON(doc, 0, opts);
//   }
//
// Layout: an empty object or array is "{}" or "[]"; otherwise the opening bracket, a line feed,
// each member or element on its own line indented one level deeper and followed by "," unless
// it is the last, then the closing bracket on its own line at the indentation of the line the
// value began on. A key is shown as a quote mark, its decoded text unescaped, a quote mark, ":"
// and a space; the key's style covers all of that. String values are decoded, then escaped:
// quote -> \", backslash -> \\, \b \f \n \r \t, other control characters -> \u00xx, "<" ">" "&"
// -> \u003c \u003e \u0026, U+2028 U+2029 -> \u2028 \u2029, everything else unchanged. Numbers
// are shown by FormatNumber.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "json/buffer.h"
#include "json/reader.h"

namespace json {

// Text written before and after one token; both empty for no styling.
struct TokenStyle {
  std::string_view start;
  std::string_view end;
};

struct PrintOptions {
  TokenStyle key;      // the key segment: "\"key\": "
  TokenStyle string;   // string values, quote marks included
  TokenStyle number;
  TokenStyle boolean;  // true and false
  TokenStyle null;

  // Output can be far larger than its input (each line is indented by its depth). When `spill`
  // is set, the buffer is not grown past `spill_at` bytes: what it holds is handed to `spill`
  // and the buffer emptied, so memory stays bounded. `spill` returning false stops printing
  // with an error.
  std::function<bool(std::string_view)> spill;
  size_t spill_at = 0;
};

// Appends the pretty-printed document to `out`, the top-level value at nesting depth `depth`
// (its inner lines are indented from there). `doc` must hold a successful Read. Fails only when
// out of memory (or a spill fails), having appended part of the text.
base::Status renderJSON(const Document& doc, size_t depth, const PrintOptions& options,
                        Buffer* out);

// The same, as a string; empty when out of memory.
std::string renderJSON(const Document& doc, size_t depth, const PrintOptions& options = {});

// The number text of a JSON number (`number` must be valid JSON number syntax within range):
// plain decimal, never an exponent, with the fewest significant digits that read back as the
// same double; integral values have no decimal point; negative values, negative zero included,
// begin with "-". Writes at most kMaxNumberText bytes to `out`; returns the count.
inline constexpr size_t kMaxNumberText = 400;
size_t FormatNumber(std::string_view number, char* out);

}  // namespace json
