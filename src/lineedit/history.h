// File: lineedit/history.h
//
// The editor's history: the newest entries in memory and, when a file is given, one entry
// per line in that file. Safe to use from several threads; every access holds the lock.
//
//   lineedit::History h(500);
//   h.Open("/home/me/.app_history");   // loads; never fails the caller
//   h.Add("get k");                     // recorded and appended to the file at once
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lineedit/file.h"

namespace lineedit {

class History {
 public:
  explicit History(size_t limit = 500) : limit_(limit == 0 ? 1 : limit) {}
  ~History();
  History(const History&) = delete;
  History& operator=(const History&) = delete;

  // Opens `path` for reading and appending (created when missing, owner-only; an existing
  // file is narrowed to owner-only) and loads it: every complete line, trimmed of white
  // space, that is not then empty becomes an entry; only the newest `limit` entries are
  // kept; a last line without a line end is not read. When the file held more than `limit`
  // lines (blank ones counted), the entries are written to a new file beside it, created
  // exclusively (`path` + ".tmp", or that with a further suffix when something is there
  // already), which is then renamed over it. A `path` that is a symbolic link is rewritten
  // at the file it points to, so the link stays. When the file cannot be opened the history
  // lives in memory only. Returns false in that case.
  bool Open(const std::string& path);

  // Records an accepted line unless it is empty or equal to the newest entry; then, when
  // `to_file` is set and a file is open, appends it and a line feed in one write (a failed
  // write is ignored). The file is not cut back while running. Returns whether it was
  // recorded.
  //
  // Several processes may share the file: each append goes to the file now at the path
  // (reopened when another process has replaced it), an entry always starts on a fresh line
  // (a line feed goes first when the file ends without one), and a write that fails half
  // way is cut back.
  bool Add(std::string_view line, bool to_file = true);

  std::vector<std::string> Entries() const;
  size_t size() const;

  // Closes the file; the entries stay.
  void Close();

 private:
  mutable std::mutex mu_;
  // Rewrites the file with the entries held, at the file the path leads to.
  void compact();
  // Makes fd_ the file now at path_ and locks it.
  void lockCurrentFile();

  size_t limit_;
  std::deque<std::string> entries_;
  file::Handle fd_ = file::kInvalid;
  std::string path_;
};

}  // namespace lineedit
