/*
 * Test doubles for the editor. Keys turns a bracket notation into terminal bytes. Screen keeps a
 * grid of cell strings and carries out the text and cursor sequences the editor writes.
 * FakeTerminal replays queued input chunks and feeds every write into a Screen, counting raw-mode
 * entries and recording each Read's timeout. TempDir makes a randomly named scratch directory and
 * removes it on destruction.
 */
#include "lineedit/test_terminal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>

#include "lineedit/utf8.h"

namespace lineedit::testing {

// A name in angle brackets is looked up in the table first, then tried as c-x (the low five bits
// of x, so <c-a> gives 0x01) or m-x (ESC, then x). An unknown name is written back as "<?name>" so
// that it shows in the output, and other characters are copied as they are.
std::string Keys(std::string_view n) {
  static const std::map<std::string, std::string> kNamed = {
      {"up", "\x1b[A"},        {"down", "\x1b[B"},       {"right", "\x1b[C"},
      {"left", "\x1b[D"},      {"home", "\x1b[H"},       {"end", "\x1b[F"},
      {"del", "\x1b[3~"},      {"bs", "\x7f"},           {"m-bs", "\x1b\x7f"},
      {"enter", "\r"},         {"tab", "\t"},            {"esc", "\x1b"},
      {"c-left", "\x1b[1;5D"}, {"c-right", "\x1b[1;5C"},
  };
  std::string out;
  size_t i = 0;
  while (i < n.size()) {
    if (n[i] == '<') {
      size_t close = n.find('>', i);
      std::string name(n.substr(i + 1, close - i - 1));
      i = close + 1;
      auto it = kNamed.find(name);
      if (it != kNamed.end()) {
        out += it->second;
      } else if (name.size() == 3 && name[0] == 'c' && name[1] == '-') {
        out += static_cast<char>(name[2] & 0x1f);
      } else if (name.size() == 3 && name[0] == 'm' && name[1] == '-') {
        out += '\x1b';
        out += name[2];
      } else {
        out += "<?" + name + ">";
      }
      continue;
    }
    out += n[i++];
  }
  return out;
}

Screen::Screen(int width, int height)
    : cells_(static_cast<size_t>(height), std::vector<std::string>(static_cast<size_t>(width))),
      width_(width),
      height_(height) {}

// Each row is cut or padded to the new width, and a cursor beyond the last column is pulled back
// to it.
void Screen::Resize(int width) {
  width_ = width;
  for (auto& r : cells_) r.resize(static_cast<size_t>(width));
  if (col_ >= width_) col_ = width_ - 1;
}

// On the bottom row a line feed scrolls: the top row is dropped and a blank row is appended, and
// the cursor stays on the last row.
void Screen::lineFeed() {
  if (row_ + 1 < height_) {
    ++row_;
    return;
  }
  cells_.erase(cells_.begin());
  cells_.emplace_back(static_cast<size_t>(width_));
}

// A character that would cross the right edge wraps first. With width 10, a character of width 2
// at column 9 gives 11 > 10, so it starts at column 0 of the next row. Filling the last column
// leaves col_ equal to width_, so the wrap happens only when the next character arrives.
void Screen::put(const std::string& glyph, int w) {
  if (w == 0) {
    // A combining mark joins the character before it.
    if (col_ > 0) cells_[row_][col_ - 1] += glyph;
    return;
  }
  if (w > width_) w = width_;
  if (col_ + w > width_) {
    col_ = 0;
    lineFeed();
  }
  cells_[row_][col_] = glyph;
  if (w == 2) cells_[row_][col_ + 1] = "\x01";  // covered by the wide character
  if (col_ + w - 1 > max_col_) max_col_ = col_ + w - 1;
  col_ += w;
}

// A CSI sequence runs up to its final byte in 0x40..0x7E. Its count is the leading number of the
// parameters and defaults to 1, so "ESC[5C" moves right 5 and "ESC[1;5C" moves right 1. Moves are
// clamped to the grid.
void Screen::Feed(std::string_view b) {
  size_t i = 0;
  while (i < b.size()) {
    const char c = b[i];
    if (c == '\x1b' && i + 1 < b.size() && b[i + 1] == '[') {
      size_t j = i + 2;
      while (j < b.size() && !(b[j] >= 0x40 && b[j] <= 0x7e)) ++j;
      // A sequence cut off at the end of this call's bytes is dropped, and it is not carried into
      // the next Feed.
      if (j >= b.size()) return;
      std::string params(b.substr(i + 2, j - i - 2));
      const int count = params.empty() ? 1 : std::atoi(params.c_str());
      switch (b[j]) {
        case 'C': col_ = std::min(col_ + count, width_ - 1); break;
        case 'D': col_ = std::max(col_ - count, 0); break;
        case 'A': row_ = std::max(row_ - count, 0); break;
        case 'B': row_ = std::min(row_ + count, height_ - 1); break;
        case 'H': row_ = 0; col_ = 0; break;
        case 'K':
          for (int k = col_; k < width_; ++k) cells_[row_][k].clear();
          break;
        case 'J':
          if (params == "2") {
            for (auto& r : cells_) for (auto& cell : r) cell.clear();
          } else {
            for (int k = col_; k < width_; ++k) cells_[row_][k].clear();
            for (int r = row_ + 1; r < height_; ++r) for (auto& cell : cells_[r]) cell.clear();
          }
          break;
        default: break;  // colours and the rest change no text
      }
      i = j + 1;
      continue;
    }
    if (c == '\r') {
      col_ = 0;
    } else if (c == '\n') {
      lineFeed();
    } else if (c == '\x07') {
      ++bells_;
    } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
      // Gather one UTF-8 character.
      size_t len = 1;
      // The lead byte alone picks the length of the character. If the bytes do not decode to
      // exactly one code point, the glyph still takes one cell.
      const auto u = static_cast<unsigned char>(c);
      if (u >= 0xF0) len = 4;
      else if (u >= 0xE0) len = 3;
      else if (u >= 0xC0) len = 2;
      std::string glyph(b.substr(i, len));
      std::u32string cp = DecodeUtf8(glyph);
      put(glyph, cp.size() == 1 ? CharWidth(cp[0]) : 1);
      i += glyph.size();
      continue;
    }
    // Other control bytes and DEL change nothing.
    ++i;
  }
}

// Cells marked as covered by a wide character are skipped, and empty cells read as spaces before
// trailing spaces are trimmed.
std::string Screen::Row(int row) const {
  std::string s;
  for (const auto& cell : cells_[static_cast<size_t>(row)]) {
    if (cell == "\x01") continue;
    s += cell.empty() ? " " : cell;
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Errors land in `ec` instead of throwing. If none of 100 random names can be created, path_ stays
// empty and the destructor removes nothing.
TempDir::TempDir() {
  std::random_device rd;
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  for (int i = 0; i < 100; ++i) {
    auto p = base / ("lineedit_test_" + std::to_string(rd()));
    if (std::filesystem::create_directory(p, ec)) {
      path_ = p.generic_string();
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

base::Status FakeTerminal::EnterRaw() {
  if (fail_raw) return base::Status::Error("not a terminal", base::ErrorCode::kEof);
  raw_ = true;
  ++raw_entries_;
  return base::OkStatus();
}

// The timeout is recorded even when the queue is empty and EOF is returned. A pause or resize
// chunk yields 0 once, and a byte chunk larger than `cap` is handed out over several Reads.
base::Result<size_t> FakeTerminal::Read(char* buf, size_t cap, int timeout_ms) {
  timeouts.push_back(timeout_ms);
  if (input_.empty()) return base::Status::Error("EOF", base::ErrorCode::kEof);
  Chunk& c = input_.front();
  if (c.pause) {
    input_.pop_front();
    return size_t{0};
  }
  if (c.resize > 0) {
    width_ = c.resize;
    screen_->Resize(c.resize);
    width_changed_ = true;
    input_.pop_front();
    return size_t{0};
  }
  size_t n = std::min(cap, c.bytes.size());
  std::memcpy(buf, c.bytes.data(), n);
  c.bytes.erase(0, n);
  if (c.bytes.empty()) input_.pop_front();
  return n;
}

base::Status FakeTerminal::Write(std::string_view data) {
  output_.append(data);
  ++writes_;
  screen_->Feed(data);
  return base::OkStatus();
}

// Reports each resize once and then clears the flag.
bool FakeTerminal::WidthChanged() {
  bool w = width_changed_;
  width_changed_ = false;
  return w;
}

}  // namespace lineedit::testing
