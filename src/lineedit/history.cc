#include "lineedit/history.h"

#include <chrono>
#include <exception>
#include <new>
#include <random>
#include <utility>

#include "lineedit/utf8.h"

namespace lineedit {

History::~History() { Close(); }

bool History::Open(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  file::Close(fd_);
  path_ = path;
  fd_ = file::OpenReadAppend(path);
  if (fd_ == file::kInvalid) return false;
  // Held while the file is read and rewritten, so no other process appends to it meanwhile.
  // Another process may have rewritten it since it was opened: then the new one is read.
  lockCurrentFile();

  // Stream the file: only the newest entries and the line being read are held.
  std::deque<std::string> loaded;
  size_t lines = 0;
  std::string partial;
  bool read_ok = true;
  try {
    char buf[64 * 1024];
    for (;;) {
      long long n = file::Read(fd_, buf, sizeof buf);
      if (n < 0) {
        read_ok = false;
        break;
      }
      if (n == 0) break;
      std::string_view chunk(buf, static_cast<size_t>(n));
      while (!chunk.empty()) {
        size_t nl = chunk.find('\n');
        if (nl == std::string_view::npos) {
          partial.append(chunk);
          break;
        }
        partial.append(chunk.substr(0, nl));
        chunk.remove_prefix(nl + 1);
        ++lines;
        std::string_view entry = TrimSpace(partial);
        if (!entry.empty()) {
          loaded.emplace_back(entry);
          if (loaded.size() > limit_) loaded.pop_front();
        }
        partial.clear();
      }
    }
  } catch (const std::bad_alloc&) {
    // A line too long to hold: keep what was loaded before it, use the file as it is.
    read_ok = false;
  }
  // The partial last line (no line end) is not read.
  for (auto& e : loaded) {
    entries_.push_back(std::move(e));
    if (entries_.size() > limit_) entries_.pop_front();
  }

  if (read_ok && lines > limit_) compact();
  if (fd_ != file::kInvalid) file::Unlock(fd_);
  return fd_ != file::kInvalid;
}

namespace {

// A name for the rewritten file that nothing else uses: "<file>.tmp" first, then (when
// that is taken, by a stale file or by a link someone placed there) with a random suffix.
std::string tempName(const std::string& real, int attempt) {
  std::string name = real + ".tmp";
  if (attempt == 0) return name;
  unsigned long long r = static_cast<unsigned long long>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  try {
    std::random_device rd;
    r ^= (static_cast<unsigned long long>(rd()) << 32) ^ rd();
  } catch (const std::exception&) {
    // No random source: the clock and the attempt still make the names differ.
  }
  r += static_cast<unsigned long long>(attempt) * 0x9e3779b97f4a7c15ull;
  static const char kHex[] = "0123456789abcdef";
  name += '.';
  for (int i = 0; i < 12; ++i, r >>= 4) name += kHex[r & 0xf];
  return name;
}

}  // namespace

void History::compact() {
  // Called with the file open and locked. Replacing a symbolic link would turn it into a
  // file of its own; the file it leads to is replaced instead, from beside it.
  try {
    const std::string real = file::RealPath(path_);
    std::string tmp;
    file::Handle out = file::kInvalid;
    for (int attempt = 0; attempt < 16 && out == file::kInvalid; ++attempt) {
      tmp = tempName(real, attempt);
      out = file::CreateNew(tmp);
    }
    if (out == file::kInvalid) return;  // nothing is rewritten
    bool written;
    try {
      std::string text;
      for (const auto& e : entries_) {
        text += e;
        text += '\n';
      }
      written = file::WriteAll(out, text);
    } catch (const std::bad_alloc&) {
      written = false;
    }
    file::Close(out);
    if (!written) {
      file::Remove(tmp);
      return;
    }
    // Where an open file cannot be replaced, let go of it first (another process holding it
    // open still makes the rename fail, and then its appends are not lost either).
    if (!file::kReplacesOpenFiles) {
      file::Close(fd_);
      fd_ = file::kInvalid;
    }
    const bool renamed = file::Rename(tmp, real);
    if (!renamed) file::Remove(tmp);
    if (renamed || fd_ == file::kInvalid) {
      // Either the new file or, when the rename failed, the old one. Processes waiting to
      // append to the old file find it replaced once this lock goes with the descriptor.
      file::Close(fd_);
      fd_ = file::OpenReadAppend(path_);
      if (fd_ != file::kInvalid) file::Lock(fd_);
    }
  } catch (const std::bad_alloc&) {
    // The file stays as it is.
  }
}

void History::lockCurrentFile() {
  file::Lock(fd_);
  // Another process may have rewritten the file since it was opened: appending to the one
  // held would put the line where nobody reads it again. Each turn follows a rewrite that
  // another process finished, so the bound is only a guard against a path that keeps
  // changing for some other reason.
  for (int tries = 0; tries < 1000 && !(file::IdOf(path_) == file::IdOf(fd_)); ++tries) {
    file::Handle now = file::OpenReadAppend(path_);
    if (now == file::kInvalid) return;  // keep to the file held
    file::Close(fd_);
    fd_ = now;
    file::Lock(fd_);
  }
}

bool History::Add(std::string_view line, bool to_file) {
  std::lock_guard<std::mutex> lock(mu_);
  if (line.empty()) return false;
  if (!entries_.empty() && entries_.back() == line) return false;
  entries_.emplace_back(line);
  if (entries_.size() > limit_) entries_.pop_front();
  // An entry is one line: one holding a line end cannot be stored without breaking the file.
  if (to_file && fd_ != file::kInvalid && line.find('\n') == std::string_view::npos) {
    lockCurrentFile();
    try {
      // A line feed first when the file ends part way through a line (a write cut short by
      // a crash, or a file edited by hand), so that the entry is not glued onto it.
      std::string record;
      const bool fresh_line = file::EndsWithLineEnd(fd_);
      record.reserve(line.size() + 2);
      if (!fresh_line) record.push_back('\n');
      record.append(line);
      record.push_back('\n');
      (void)file::Append(fd_, record);
    } catch (const std::bad_alloc&) {
      // Kept in memory only.
    }
    file::Unlock(fd_);
  }
  return true;
}

std::vector<std::string> History::Entries() const {
  std::lock_guard<std::mutex> lock(mu_);
  return std::vector<std::string>(entries_.begin(), entries_.end());
}

size_t History::size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return entries_.size();
}

void History::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  file::Close(fd_);
  fd_ = file::kInvalid;
}

}  // namespace lineedit
