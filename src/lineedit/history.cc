#include "lineedit/history.h"

#include <new>
#include <utility>

#include "lineedit/utf8.h"

namespace lineedit {

History::~History() { Close(); }

bool History::Open(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  file::Close(fd_);
  fd_ = file::OpenReadAppend(path);
  if (fd_ == file::kInvalid) return false;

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

  if (read_ok && lines > limit_) {
    const std::string tmp = path + ".tmp";
    file::Handle out = file::CreateTruncate(tmp);
    if (out != file::kInvalid) {
      std::string text;
      for (const auto& e : entries_) {
        text += e;
        text += '\n';
      }
      bool written = file::WriteAll(out, text);
      file::Close(out);
      if (written) {
        // Close the old file first: some systems refuse to replace a file that is open.
        file::Close(fd_);
        file::Rename(tmp, path);
        // Either the new file or, when the rename failed, the old one.
        fd_ = file::OpenReadAppend(path);
      }
    }
  }
  return fd_ != file::kInvalid;
}

bool History::Add(std::string_view line, bool to_file) {
  std::lock_guard<std::mutex> lock(mu_);
  if (line.empty()) return false;
  if (!entries_.empty() && entries_.back() == line) return false;
  entries_.emplace_back(line);
  if (entries_.size() > limit_) entries_.pop_front();
  // An entry is one line: one holding a line end cannot be stored without breaking the file.
  if (to_file && fd_ != file::kInvalid && line.find('\n') == std::string_view::npos) {
    std::string record;
    record.reserve(line.size() + 1);
    record.append(line);
    record.push_back('\n');
    (void)file::WriteAll(fd_, record);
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
