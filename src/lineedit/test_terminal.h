// File: lineedit/test_terminal.h
//
// Test helpers: a scripted fake terminal, a small screen model that carries out what the
// editor writes, and a notation for keys ("ab<c-a><left><m-b><enter>").
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "lineedit/terminal.h"

namespace lineedit::testing {

// Bytes for a key notation: plain characters stand for themselves; <c-x> Ctrl, <m-x> Alt,
// <up> <down> <left> <right> <home> <end> <del> <bs> <m-bs> <enter> <tab> <esc>
// <c-left> <c-right>.
std::string Keys(std::string_view notation);

// A grid of cells that interprets CR, LF, BEL, ESC[nC, ESC[A, ESC[K, ESC[J, ESC[H, ESC[2J
// and ESC[...m (ignored), with auto-wrap and scrolling. Wide characters take two cells.
class Screen {
 public:
  Screen(int width, int height);
  void Feed(std::string_view bytes);
  void Resize(int width);
  // The text of a row, trailing blanks removed.
  std::string Row(int row) const;
  int cursor_row() const { return row_; }
  int cursor_col() const { return col_; }
  int bells() const { return bells_; }
  // The largest column any character was written to (to check that the editor never writes
  // the last column).
  int max_col_written() const { return max_col_; }

 private:
  void put(const std::string& glyph, int width);
  void lineFeed();
  std::vector<std::vector<std::string>> cells_;
  int width_;
  int height_;
  int row_ = 0;
  int col_ = 0;
  int bells_ = 0;
  int max_col_ = -1;
  std::string utf8_;  // an unfinished character
};

// A fresh directory under the system's temporary directory, removed with its contents when
// the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

class FakeTerminal : public Terminal {
 public:
  // `screen` receives everything written; it must outlive the terminal.
  FakeTerminal(Screen* screen, int width) : screen_(screen), width_(width) {}

  // Queues input; each call is returned by one Read.
  void Type(std::string_view bytes) { input_.push_back({std::string(bytes), 0, false}); }
  // One Read that returns nothing (the time a caller waited for ran out).
  void Pause() { input_.push_back({"", 0, true}); }
  // One Read that reports a new width.
  void ResizeTo(int width) { input_.push_back({"", width, false}); }

  base::Status EnterRaw() override;
  void LeaveRaw() override { raw_ = false; }
  base::Result<size_t> Read(char* buf, size_t cap, int timeout_ms) override;
  base::Status Write(std::string_view data) override;
  bool OutputIsTerminal() override { return output_is_terminal; }
  int Width() override { return width_; }
  bool WidthChanged() override;

  bool raw() const { return raw_; }
  int raw_entries() const { return raw_entries_; }
  bool fail_raw = false;
  bool output_is_terminal = true;
  const std::string& output() const { return output_; }
  int writes() const { return writes_; }
  std::vector<int> timeouts;  // the timeout of every Read

 private:
  struct Chunk {
    std::string bytes;
    int resize;
    bool pause;
  };
  Screen* screen_;
  int width_;
  std::deque<Chunk> input_;
  bool raw_ = false;
  int raw_entries_ = 0;
  bool width_changed_ = false;
  std::string output_;
  int writes_ = 0;
};

}  // namespace lineedit::testing
