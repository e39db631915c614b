// File: server/glob.h
//
// Shell-style pattern matching for KEYS: "*" matches any run of bytes, "?" one byte,
// "[abc]", "[a-z]" and "[^a]" / "[!a]" a class of bytes, and a backslash makes the next
// byte literal. Works on bytes, in time proportional to pattern length times text length,
// without recursion, so no pattern can blow the stack or run for ever.
//
//   GlobMatch("user:*", "user:42")  // true
#pragma once

#include <string_view>

namespace server {

bool GlobMatch(std::string_view pattern, std::string_view text);

}  // namespace server
