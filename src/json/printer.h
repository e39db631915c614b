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
// value began on. A key is shown as its string text, ":" and a space; the key's style covers
// all of that. Keys and string values are decoded, then escaped alike: quote -> \",
// backslash -> \\, \b \f \n \r \t, other control characters -> \u00xx, "<" ">" "&" ->
// \u003c \u003e \u0026 (unless escape_html is off), U+2028 U+2029 -> \u2028 \u2029, U+007F
// and U+0080 to U+009F -> \u007f and \u0080 to \u009f (only with escape_c1), everything
// else unchanged. Numbers are shown by FormatNumber.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "json/number.h"
#include "json/reader.h"
#include "membuf/buffer.h"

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

  // "<", ">" and "&" in keys and strings are written as \u003c, \u003e and \u0026, so that
  // the text can be embedded in markup as it stands.
  bool escape_html = true;
  // U+007F and the C1 controls U+0080 to U+009F in keys and strings are written as \u007f and
  // \u0080 to \u009f, so that no terminal takes them as controls.
  bool escape_c1 = false;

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
                        membuf::Buffer* out);

// The same, as a string; empty when out of memory.
std::string renderJSON(const Document& doc, size_t depth, const PrintOptions& options = {});

}  // namespace json
