// File: console/ansi.h
//
// Carries out the ANSI control sequences in an output byte stream as calls on a console
// screen, instead of printing them. Text between sequences is handed on as UTF-8; colour
// sequences ("m") become one text attribute (see attributes.h); cursor moves (A, B, C, D,
// G, H) and erases (J, K) become cursor and fill calls. Other sequences are dropped.
// A sequence or a UTF-8 character cut in two by separate writes is put together again.
//
//   console::AnsiTranslator out(&screen);   // screen: a ScreenBackend
//   out.Write("\x1b[36;4m127.0.0.1:9219>\x1b[0;24m ");
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// Where a screen stands: its buffer size, the cursor and the rows visible in the window
// (all zero-based cell coordinates, window rows inclusive).
struct ScreenInfo {
  int width = 0;
  int height = 0;
  int cursor_x = 0;
  int cursor_y = 0;
  int window_top = 0;
  int window_bottom = 0;
};

// The console calls the translator needs. The Windows implementation is in
// win32_screen.h; tests record the calls.
class ScreenBackend {
 public:
  virtual ~ScreenBackend() = default;
  // Writes text at the cursor with the current attribute. `utf8` may hold invalid bytes.
  virtual void WriteText(std::string_view utf8) = 0;
  virtual void SetAttribute(uint16_t attr) = 0;
  // False when the screen cannot be asked (the translator then skips cursor work).
  virtual bool GetInfo(ScreenInfo* info) = 0;
  virtual void SetCursor(int x, int y) = 0;
  // Puts blanks in `count` cells starting at (x, y), going on to the following rows.
  virtual void FillBlanks(int x, int y, int count) = 0;
};

class AnsiTranslator {
 public:
  explicit AnsiTranslator(ScreenBackend* screen) : screen_(screen) {}

  // Translates `bytes`. An unfinished sequence or UTF-8 character at the end is kept for
  // the next call.
  void Write(std::string_view bytes);

 private:
  enum class State { kText, kEscape, kCsi };

  // Parameters kept per sequence; a sequence with more is dropped whole.
  static constexpr int kMaxParams = 16;
  // A parameter's value stops growing here; every use of it is clamped anyway.
  static constexpr int kMaxValue = 9999;

  void startCsi();
  void csiByte(unsigned char c);
  void runCsi(unsigned char final_byte);
  void flushText(bool keep_partial_char);
  int param(int i, int fallback) const;
  void moveCursor(int dx, int dy);
  void erase(bool whole_screen, int mode);
  void position(int row, int col, bool keep_row);

  ScreenBackend* screen_;
  State state_ = State::kText;
  std::string text_;  // text not yet handed to the screen
  int params_[kMaxParams] = {};
  int param_count_ = 0;   // parameters started so far, the current one included
  bool bad_ = false;      // too many parameters, sub-parameters or intermediate bytes
  bool private_ = false;  // a private marker (<, =, >, ?) was seen
};

}  // namespace console
