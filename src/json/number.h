// File: json/number.h
//
// The number text of a JSON number: plain decimal, never an exponent, with the fewest
// significant digits that read back as the same double; integral values have no decimal
// point; negative values, negative zero included, begin with "-".
//
//   char text[json::kMaxNumberText];
//   size_t n = json::FormatNumber("2.5E-5", text);   // "0.000025"
#pragma once

#include <cstddef>
#include <string_view>

namespace json {

// The longest text FormatNumber writes.
inline constexpr size_t kMaxNumberText = 400;

// `number` must be valid JSON number syntax within range (what Read accepts). Writes at most
// kMaxNumberText bytes to `out`; returns the count.
size_t FormatNumber(std::string_view number, char* out);

}  // namespace json
