/*
 * Converts between UTF-8 and UTF-16 with the Win32 code-page calls, each in two passes: one to
 * size the result, one to fill it.
 */
#include "sys/utf16_win32.h"

#include <windows.h>

#include <climits>

namespace sys {

std::wstring WidenUtf8(std::string_view utf8) {
  // Empty input returns at once, since the call rejects a zero length, and a size above INT_MAX
  // cannot be passed as int.
  if (utf8.empty() || utf8.size() > INT_MAX) return std::wstring();
  const int size = static_cast<int>(utf8.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, w.data(), n);
  return w;
}

std::string NarrowUtf16(std::wstring_view utf16) {
  if (utf16.empty() || utf16.size() > INT_MAX) return std::string();
  const int size = static_cast<int>(utf16.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, s.data(), n, nullptr, nullptr);
  return s;
}

}  // namespace sys
