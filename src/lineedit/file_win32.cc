#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <stdio.h>

#include <string>

#include "lineedit/file.h"
#include "sys/utf16_win32.h"

// Paths arrive as UTF-8 (the home directory may hold any letters); the wide file calls take
// them whatever the console's or the system's code page.
namespace lineedit::file {

const bool kHasPermissionBits = false;
const bool kReplacesOpenFiles = false;

Handle OpenReadAppend(const std::string& path) {
  int fd = _wopen(sys::WidenUtf8(path).c_str(),
                  _O_RDWR | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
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

// ---- Sharing the file with other processes, and replacing it safely.

namespace {

// A handle that only names the file (no reading or writing), never in anyone's way.
HANDLE openForQuery(const std::string& path) {
  return CreateFileW(sys::WidenUtf8(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

Id idOfHandle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return Id{};
  return Id{info.dwVolumeSerialNumber,
            (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, true};
}

}  // namespace

Handle CreateNew(const std::string& path) {
  // CREATE_NEW fails on anything already there, a link included; nothing is followed.
  HANDLE h = CreateFileW(sys::WidenUtf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kInvalid;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return kInvalid;
  }
  return fd;
}

bool Append(Handle h, std::string_view data) {
  const int fd = static_cast<int>(h);
  size_t written = 0;
  while (written < data.size()) {
    size_t left = data.size() - written;
    size_t chunk = left > (1u << 30) ? (1u << 30) : left;
    int n = _write(fd, data.data() + written, static_cast<unsigned>(chunk));
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  if (written == data.size()) return true;
  if (written > 0) {
    __int64 end = _telli64(fd);
    if (end >= static_cast<__int64>(written) && _filelengthi64(fd) == end)
      (void)_chsize_s(fd, end - static_cast<__int64>(written));
  }
  return false;
}

bool EndsWithLineEnd(Handle h) {
  const int fd = static_cast<int>(h);
  __int64 len = _filelengthi64(fd);
  if (len <= 0) return true;
  __int64 pos = _telli64(fd);
  char c = 0;
  int n = _lseeki64(fd, len - 1, SEEK_SET) == len - 1 ? _read(fd, &c, 1) : -1;
  if (pos >= 0) _lseeki64(fd, pos, SEEK_SET);
  return n != 1 || c == '\n';
}

// A file that is open here cannot be renamed over (the runtime opens it without delete
// sharing), so a process can never be left appending to a replaced file: no lock needed.
void Lock(Handle) {}
void Unlock(Handle) {}

bool Remove(const std::string& path) { return DeleteFileW(sys::WidenUtf8(path).c_str()) != 0; }

std::string RealPath(const std::string& path) {
  HANDLE h = openForQuery(path);
  if (h == INVALID_HANDLE_VALUE) return path;
  std::wstring w(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, w.data(), static_cast<DWORD>(w.size()), 0);
  if (n >= w.size()) {
    w.assign(n + 1, L'\0');
    n = GetFinalPathNameByHandleW(h, w.data(), static_cast<DWORD>(w.size()), 0);
  }
  CloseHandle(h);
  if (n == 0 || n >= w.size()) return path;
  w.resize(n);
  std::string real = sys::NarrowUtf16(w);
  return real.empty() ? path : real;
}

Id IdOf(Handle h) {
  return idOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(static_cast<int>(h))));
}

Id IdOf(const std::string& path) {
  HANDLE h = openForQuery(path);
  if (h == INVALID_HANDLE_VALUE) return Id{};
  Id id = idOfHandle(h);
  CloseHandle(h);
  return id;
}

int Mode(const std::string& path) {
  struct _stat st {};
  if (_wstat(sys::WidenUtf8(path).c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 0777);
}

}  // namespace lineedit::file
