// File: base/ascii.h
//
// Case folding for ASCII letters only: every other byte, UTF-8 included, stays as it is, and
// the result never depends on the locale.
//
//   base::ascii::EqualsIgnoreCase("Auth", "AUTH")  // true
//   base::ascii::ToLower("GET Key")                // "get key"
#pragma once

#include <string>
#include <string_view>

namespace base::ascii {

constexpr char ToLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with A..Z turned into a..z.
std::string ToLower(std::string_view text);

// True when `a` and `b` have the same length and differ only in the case of ASCII letters.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace base::ascii
