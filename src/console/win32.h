// File: console/win32.h
//
// The Windows console behind the pure parts of this library (built on Windows only):
// a ScreenBackend that makes console calls, and console input read as key events.
//
//   auto screen = console::NewConsoleScreen(GetStdHandle(STD_OUTPUT_HANDLE));
//   console::AnsiTranslator out(screen.get());
//   console::ConsoleInput in(GetStdHandle(STD_INPUT_HANDLE));
//   in.EnterRaw(); std::string bytes; in.Read(&bytes, -1); in.Restore();
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "console/ansi.h"
#include "console/keys.h"

namespace console {

// `handle` is a HANDLE. Text goes out with WriteConsoleW; when the handle is not a console
// after all, the UTF-8 bytes go out as they are.
std::unique_ptr<ScreenBackend> NewConsoleScreen(void* handle);

// The visible width of the console screen behind `handle` in cells; 0 when unknown.
int ConsoleWidth(void* handle);

class ConsoleInput {
 public:
  explicit ConsoleInput(void* handle) : handle_(handle) {}
  ~ConsoleInput() { Restore(); }
  ConsoleInput(const ConsoleInput&) = delete;
  ConsoleInput& operator=(const ConsoleInput&) = delete;

  // True when the handle is a console (GetConsoleMode succeeds).
  bool IsConsole() const;

  // Saves the input mode and clears processed input, line input and echo (0x1, 0x2, 0x4),
  // so that every key, Ctrl-C included, arrives as a key event. False when not a console.
  bool EnterRaw();
  // Puts the saved mode back; does nothing when EnterRaw has not saved one.
  void Restore();

  enum class ReadStatus { kData, kTimeout, kFailed };
  // Waits up to `timeout_ms` milliseconds (negative: without limit) for key events and
  // appends the bytes they stand for (see keys.h) to `out`. kData once at least one byte is
  // there; kTimeout when the time ran out first; kFailed when the console cannot be read.
  ReadStatus Read(std::string* out, int timeout_ms);

 private:
  void* handle_;
  uint32_t saved_mode_ = 0;
  bool raw_ = false;
  KeyMapper keys_;
};

}  // namespace console
