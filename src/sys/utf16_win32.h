// File: sys/utf16_win32.h
//
// Windows only: UTF-8 text to and from the UTF-16 that the wide system calls take and give.
//
//   _wopen(sys::WidenUtf8(path).c_str(), ...);
//   std::string name = sys::NarrowUtf16(entry.szExeFile);
#pragma once

#include <string>
#include <string_view>

namespace sys {

// UTF-16 form of `utf8`; bytes that are not valid UTF-8 become U+FFFD. Empty when `utf8` is
// empty or the system cannot convert it.
std::wstring WidenUtf8(std::string_view utf8);

// UTF-8 form of `utf16`; an unpaired surrogate becomes U+FFFD. Empty when `utf16` is empty or
// the system cannot convert it.
std::string NarrowUtf16(std::wstring_view utf16);

}  // namespace sys
