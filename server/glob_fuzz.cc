// GlobMatch on arbitrary patterns and texts: must end, without crashing, whatever they hold,
// and must agree with the straightforward reference matcher (compared on inputs small
// enough for the reference to be quick). The input is the pattern, a zero byte, and the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "glob.h"
#include "glob_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t split = in.find('\0');
  std::string_view pattern = in.substr(0, split);
  std::string_view text = split == std::string_view::npos ? in : in.substr(split + 1);
  bool m = server::GlobMatch(pattern, text);
  // A pattern with no special byte matches exactly itself.
  if (pattern.find_first_of("*?[\\") == std::string_view::npos && m != (pattern == text)) {
    __builtin_trap();
  }
  if (!server::GlobMatch("*", text)) __builtin_trap();
  if (pattern.size() * text.size() <= 64 * 1024 &&
      m != server::GlobMatchReference(pattern, text)) {
    __builtin_trap();
  }
  return 0;
}
