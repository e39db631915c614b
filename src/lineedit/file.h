// File: lineedit/file.h
//
// The few file operations the history needs, on a plain descriptor so that each appended
// line is exactly one write request. Files are created readable and writable by the owner
// only: the history holds what the user types.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lineedit::file {

using Handle = long long;
inline constexpr Handle kInvalid = -1;

// Opens for reading and appending, creating the file when missing. Only a regular file is
// accepted. An existing file open to others is narrowed to owner-only (POSIX).
Handle OpenReadAppend(const std::string& path);
// Creates a new file for writing, owner-only. Fails when anything at all is at `path`
// already, a symbolic link (even a dangling one) included: nothing is followed or reused.
Handle CreateNew(const std::string& path);
// Reads up to `cap` bytes; 0 at the end, negative on failure.
long long Read(Handle h, char* buf, size_t cap);
// Writes `data` in one request (looping only over partial writes); false on failure.
bool WriteAll(Handle h, std::string_view data);
// Appends `data` to a file opened by OpenReadAppend, like WriteAll. When the write fails
// after part of `data` reached the file, that part is cut off again, so long as nothing was
// appended behind it meanwhile.
bool Append(Handle h, std::string_view data);
// True when the file is empty or ends with a line feed (also when that cannot be told).
bool EndsWithLineEnd(Handle h);
// An advisory lock held while the file is read and replaced or appended to, so that one
// process never appends to a file that another is about to replace. Waits a short while
// for the lock and then goes ahead without it. Unlock releases it; closing does as well.
void Lock(Handle h);
void Unlock(Handle h);
void Close(Handle h);
// Puts `from` in place of `to`, replacing it.
bool Rename(const std::string& from, const std::string& to);
bool Remove(const std::string& path);
// The path of the file that `path` names once every symbolic link is followed; `path`
// itself when that cannot be told.
std::string RealPath(const std::string& path);

// What tells a file apart from every other on the system, whatever path reaches it.
struct Id {
  unsigned long long device = 0;
  unsigned long long index = 0;
  bool valid = false;
  bool operator==(const Id& o) const {
    return valid && o.valid && device == o.device && index == o.index;
  }
};
Id IdOf(Handle h);
// Follows symbolic links; invalid when nothing is at `path`.
Id IdOf(const std::string& path);

// False where files carry no POSIX permission bits (Windows).
extern const bool kHasPermissionBits;
// False where a file that is open cannot be replaced by a rename (Windows): there a file
// must be closed before another is renamed over it.
extern const bool kReplacesOpenFiles;

// The permission bits of the file (POSIX), or -1.
int Mode(const std::string& path);

}  // namespace lineedit::file
