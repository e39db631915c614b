// File: server/glob_reference.h
//
// The straightforward glob matcher, kept as the reference that GlobMatch is checked against
// in tests and fuzzing: one resume point after the last "*", so it takes time proportional
// to pattern length times text length. Same syntax and results as GlobMatch.
#pragma once

#include <cstddef>
#include <string_view>

namespace server {

namespace glob_reference_detail {

// Tries the bracket class that starts at pattern[*p] == '[' against byte c. On return *p
// is just past the class. A "[" with no closing "]" is taken as a literal "[".
inline bool matchClass(std::string_view pattern, size_t* p, unsigned char c) {
  size_t i = *p + 1;
  bool negate = false;
  if (i < pattern.size() && (pattern[i] == '^' || pattern[i] == '!')) {
    negate = true;
    ++i;
  }
  bool matched = false;
  bool first = true;
  while (i < pattern.size() && (pattern[i] != ']' || first)) {
    first = false;
    unsigned char lo = static_cast<unsigned char>(pattern[i]);
    if (lo == '\\' && i + 1 < pattern.size()) {
      ++i;
      lo = static_cast<unsigned char>(pattern[i]);
    }
    unsigned char hi = lo;
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      i += 2;
      hi = static_cast<unsigned char>(pattern[i]);
      if (hi == '\\' && i + 1 < pattern.size()) {
        ++i;
        hi = static_cast<unsigned char>(pattern[i]);
      }
      if (lo > hi) {
        unsigned char t = lo;
        lo = hi;
        hi = t;
      }
    }
    if (c >= lo && c <= hi) matched = true;
    ++i;
  }
  if (i >= pattern.size()) {
    // Unterminated: the "[" stands for itself.
    *p += 1;
    return c == '[';
  }
  *p = i + 1;  // past "]"
  return matched != negate;
}

}  // namespace glob_reference_detail

inline bool GlobMatchReference(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0;
  // Where to resume after the most recent "*": the pattern position after it and the text
  // position it currently swallows up to. One such point suffices for globs: a later "*"
  // can absorb whatever an earlier one would have.
  size_t star_p = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      char pc = pattern[p];
      unsigned char tc = static_cast<unsigned char>(text[t]);
      if (pc == '*') {
        while (p < pattern.size() && pattern[p] == '*') ++p;
        if (p == pattern.size()) return true;
        star_p = p;
        star_t = t;
        continue;
      }
      if (pc == '?') {
        ++p;
        ++t;
        continue;
      }
      if (pc == '[') {
        size_t next = p;
        if (glob_reference_detail::matchClass(pattern, &next, tc)) {
          p = next;
          ++t;
          continue;
        }
      } else {
        size_t next = p + 1;
        if (pc == '\\' && p + 1 < pattern.size()) {
          pc = pattern[p + 1];
          next = p + 2;
        }
        if (static_cast<unsigned char>(pc) == tc) {
          p = next;
          ++t;
          continue;
        }
      }
    }
    // Mismatch: let the last "*" swallow one more byte, or fail.
    if (star_p == std::string_view::npos) return false;
    p = star_p;
    t = ++star_t;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace server
