#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <string>

#include "lineedit/file.h"
#include "sys/utf16_win32.h"

// Paths arrive as UTF-8 (the home directory may hold any letters); the wide file calls take
// them whatever the console's or the system's code page.
namespace lineedit::file {

const bool kHasPermissionBits = false;

Handle OpenReadAppend(const std::string& path) {
  int fd = _wopen(sys::WidenUtf8(path).c_str(),
                  _O_RDWR | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  return fd < 0 ? kInvalid : fd;
}

Handle CreateTruncate(const std::string& path) {
  int fd = _wopen(sys::WidenUtf8(path).c_str(),
                  _O_WRONLY | _O_TRUNC | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  return fd < 0 ? kInvalid : fd;
}

long long Read(Handle h, char* buf, size_t cap) {
  if (cap > 1u << 30) cap = 1u << 30;
  return _read(static_cast<int>(h), buf, static_cast<unsigned>(cap));
}

bool WriteAll(Handle h, std::string_view data) {
  while (!data.empty()) {
    size_t chunk = data.size() > (1u << 30) ? (1u << 30) : data.size();
    int n = _write(static_cast<int>(h), data.data(), static_cast<unsigned>(chunk));
    if (n < 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void Close(Handle h) {
  if (h != kInvalid) _close(static_cast<int>(h));
}

bool Rename(const std::string& from, const std::string& to) {
  return MoveFileExW(sys::WidenUtf8(from).c_str(), sys::WidenUtf8(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING) != 0;
}

int Mode(const std::string& path) {
  struct _stat st {};
  if (_wstat(sys::WidenUtf8(path).c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 0777);
}

}  // namespace lineedit::file
