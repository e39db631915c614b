// File: comm/utf8.h
//
// Strict UTF-8 validation: rejects overlong forms, surrogates (U+D800..U+DFFF), code
// points above U+10FFFF, stray continuation bytes and truncated sequences.
#pragma once

#include <string_view>

namespace comm {

bool IsValidUtf8(std::string_view s);

}  // namespace comm
