/*
 * Lowercases A..Z one byte at a time, leaving every other byte, and compares strings under that
 * folding.
 */
#include "base/ascii.h"

namespace base::ascii {

std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLower(c);
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLower(a[i]) != ToLower(b[i])) return false;
  }
  return true;
}

}  // namespace base::ascii
