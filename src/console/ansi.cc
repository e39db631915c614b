/*
 * Runs a three-state byte machine (text, escape, control sequence) whose state survives between
 * `Write` calls, so splits anywhere are rejoined. Text gathers in `text_` and goes to the screen
 * before each control sequence and at the end of each call, minus an unfinished UTF-8 tail.
 * Control bytes collect up to `kMaxParams` numbers and flag forms not carried out. The final byte
 * picks an attribute, cursor or erase action, and each cursor or erase action asks the screen for
 * its size and clamps to it.
 */
#include "console/ansi.h"

#include <algorithm>
#include <span>

#include "base/utf8.h"
#include "console/attributes.h"

namespace console {
namespace {

constexpr unsigned char kEsc = 0x1b;

// The length of an unfinished UTF-8 character at the end of `s` (0 when it ends whole).
size_t partialTail(const std::string& s) {
  size_t n = s.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    unsigned char c = static_cast<unsigned char>(s[n - back]);
    if (base::utf8::IsContinuation(c)) continue;  // look further back
    int len = base::utf8::SequenceLength(c);
    return (len > static_cast<int>(back)) ? back : 0;
  }
  return 0;
}

}  // namespace

void AnsiTranslator::Write(std::string_view bytes) {
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::kText:
        if (c == kEsc) {
          state_ = State::kEscape;
        } else {
          text_.push_back(ch);
        }
        break;
      case State::kEscape:
        if (c == '[') {
          // Text before the sequence must reach the screen before the attribute or cursor changes.
          // Its partial character is handed on, since the sequence cuts it off anyway.
          flushText(false);
          startCsi();
          state_ = State::kCsi;
        } else if (c == kEsc) {
          // The first ESC becomes text; the state stays in escape for the second.
          text_.push_back(static_cast<char>(kEsc));  // the first one was not a sequence
        } else {
          // Not a control sequence we know: show it as it came.
          text_.push_back(static_cast<char>(kEsc));
          text_.push_back(ch);
          state_ = State::kText;
        }
        break;
      case State::kCsi:
        csiByte(c);
        break;
    }
  }
  // An ESC or sequence left unfinished lives in `state_`, not `text_`, and carries over too.
  flushText(true);
}

void AnsiTranslator::startCsi() {
  param_count_ = 0;
  bad_ = false;
  private_ = false;
}

void AnsiTranslator::csiByte(unsigned char c) {
  if (c >= '0' && c <= '9') {
    if (param_count_ == 0) {
      param_count_ = 1;
      params_[0] = 0;
    }
    // Digits past the 16th parameter are ignored. Saturating at 9999 keeps `v * 10` at most 99999,
    // so huge counts cannot overflow.
    if (param_count_ <= kMaxParams) {
      int& v = params_[param_count_ - 1];
      v = std::min(kMaxValue, v * 10 + (c - '0'));
    }
  } else if (c == ';') {
    // A leading ";" counts as an empty first number, so ";31" gives {0, 31}.
    if (param_count_ == 0) {
      param_count_ = 1;
      params_[0] = 0;
    }
    ++param_count_;
    if (param_count_ <= kMaxParams) {
      params_[param_count_ - 1] = 0;
    } else {
      bad_ = true;
      param_count_ = kMaxParams + 1;  // stays bounded however long the run of ";"
    }
  } else if (c == ':') {
    bad_ = true;  // sub-parameters: not a form we carry out
  } else if (c >= '<' && c <= '?') {
    private_ = true;
  } else if (c >= 0x20 && c <= 0x2f) {
    bad_ = true;  // intermediate bytes: not a form we carry out
  } else if (c >= 0x40 && c <= 0x7e) {
    state_ = State::kText;
    // Flagged sequences still end here, but run nothing.
    if (!bad_ && !private_) runCsi(c);
  } else {
    // A byte that cannot stand in a sequence ends it; the byte is shown as text.
    state_ = State::kText;
    // An ESC inside a sequence drops it and starts a new escape.
    if (c == kEsc) {
      state_ = State::kEscape;
    } else {
      text_.push_back(static_cast<char>(c));
    }
  }
}

int AnsiTranslator::param(int i, int fallback) const {
  if (i >= param_count_) return fallback;
  // Zero means omitted, so "ESC[0A" moves one row like "ESC[A".
  return params_[i] == 0 ? fallback : params_[i];
}

void AnsiTranslator::runCsi(unsigned char final_byte) {
  switch (final_byte) {
    case 'm': {
      // An omitted number counts as 0, so "ESC[m" resets like "ESC[0m".
      int zero = 0;
      std::span<const int> nums =
          param_count_ == 0 ? std::span<const int>(&zero, 1)
                            : std::span<const int>(params_, static_cast<size_t>(param_count_));
      screen_->SetAttribute(FoldSgr(nums));
      break;
    }
    case 'A': moveCursor(0, -param(0, 1)); break;
    case 'B': moveCursor(0, param(0, 1)); break;
    case 'C': moveCursor(param(0, 1), 0); break;
    case 'D': moveCursor(-param(0, 1), 0); break;
    case 'G': position(0, param(0, 1), true); break;
    case 'H': position(param(0, 1), param(1, 1), false); break;
    // These read `params_[0]` directly: omitted and 0 both mean mode 0.
    case 'J': erase(true, param_count_ > 0 ? params_[0] : 0); break;
    case 'K': erase(false, param_count_ > 0 ? params_[0] : 0); break;
    default: break;  // dropped
  }
}

void AnsiTranslator::flushText(bool keep_partial_char) {
  if (text_.empty()) return;
  size_t keep = keep_partial_char ? partialTail(text_) : 0;
  // Only an unfinished character is buffered; nothing to write yet.
  if (keep == text_.size()) return;
  screen_->WriteText(std::string_view(text_).substr(0, text_.size() - keep));
  text_.erase(0, text_.size() - keep);
}

void AnsiTranslator::moveCursor(int dx, int dy) {
  ScreenInfo info;
  // Positive sizes keep `width - 1` non-negative, as `std::clamp` needs lo <= hi.
  if (!screen_->GetInfo(&info) || info.width <= 0 || info.height <= 0) return;
  int x = std::clamp(info.cursor_x + dx, 0, info.width - 1);
  int y = std::clamp(info.cursor_y + dy, 0, info.height - 1);
  screen_->SetCursor(x, y);
}

void AnsiTranslator::position(int row, int col, bool keep_row) {
  ScreenInfo info;
  if (!screen_->GetInfo(&info) || info.width <= 0 || info.height <= 0) return;
  int x = std::clamp(col - 1, 0, info.width - 1);
  // Rows count from the window's top. With window_top 100, "ESC[3;5H" gives x 4, y 102.
  int y = keep_row ? info.cursor_y : std::clamp(info.window_top + row - 1, 0, info.height - 1);
  screen_->SetCursor(x, y);
}

void AnsiTranslator::erase(bool whole_screen, int mode) {
  ScreenInfo info;
  if (!screen_->GetInfo(&info) || info.width <= 0 || info.height <= 0) return;
  const int w = info.width;
  const int x = std::clamp(info.cursor_x, 0, w - 1);
  const int y = std::clamp(info.cursor_y, 0, info.height - 1);
  // The area is [first, last] in cells counted from the buffer's origin.
  long long first = 0;
  long long last = -1;
  if (!whole_screen) {
    // Cell indexes are `long long` so `y * w` cannot overflow.
    const long long row = static_cast<long long>(y) * w;
    switch (mode) {
      // With the cursor at (10, 120) and width 80, mode 0 covers cells 9610..9679: 70 cells.
      case 0: first = row + x; last = row + w - 1; break;
      case 1: first = row; last = row + x; break;
      case 2: first = row; last = row + w - 1; break;
      default: return;
    }
  } else {
    const int top = std::clamp(info.window_top, 0, info.height - 1);
    // Keeping bottom at or below top makes end >= start.
    const int bottom = std::clamp(info.window_bottom, top, info.height - 1);
    const long long start = static_cast<long long>(top) * w;
    // With window rows 100..124, mode 2 spans cells 8000..9999, which is 2000 cells.
    const long long end = static_cast<long long>(bottom) * w + w - 1;
    const long long here = static_cast<long long>(y) * w + x;
    switch (mode) {
      case 0: first = here; last = end; break;
      case 1: first = start; last = here; break;
      case 2: first = start; last = end; break;
      default: return;
    }
  }
  // A cursor outside the window can put `here` past `end` or before `start`; then nothing is
  // filled.
  if (last < first) return;
  screen_->FillBlanks(static_cast<int>(first % w), static_cast<int>(first / w),
                      static_cast<int>(last - first + 1));
}

}  // namespace console
