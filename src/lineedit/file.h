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

// Opens for reading and appending, creating the file when missing.
Handle OpenReadAppend(const std::string& path);
// Opens for writing, creating the file when missing and emptying it otherwise.
Handle CreateTruncate(const std::string& path);
// Reads up to `cap` bytes; 0 at the end, negative on failure.
long long Read(Handle h, char* buf, size_t cap);
// Writes `data` in one request (looping only over partial writes); false on failure.
bool WriteAll(Handle h, std::string_view data);
void Close(Handle h);
// Puts `from` in place of `to`, replacing it.
bool Rename(const std::string& from, const std::string& to);
// False where files carry no POSIX permission bits (Windows).
extern const bool kHasPermissionBits;

// The permission bits of the file (POSIX), or -1.
int Mode(const std::string& path);

}  // namespace lineedit::file
