// The Windows console terminal. While a line is read, console input is in raw mode
// (processed input, line input and echo off) and arrives as key events, turned into the
// bytes a terminal would send. Everything the editor writes goes through the ANSI
// translator, which carries out its colour, cursor and erase sequences as console calls.
// Standard input that is not a console cannot be read: raw mode fails, and the editor
// reports the end of input at once. Output to the pipe of a Cygwin or MSYS pseudo-terminal
// is a terminal as well (sys::IsTerminal), one that reads the sequences itself: the bytes
// go to it as they are.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "console/ansi.h"
#include "console/win32.h"
#include "lineedit/terminal.h"
#include "sys/sys.h"

namespace lineedit {

namespace {

constexpr int kDefaultWidth = 80;

class ConsoleTerminal : public Terminal {
 public:
  ConsoleTerminal()
      : out_handle_(GetStdHandle(STD_OUTPUT_HANDLE)),
        input_(GetStdHandle(STD_INPUT_HANDLE)),
        screen_(console::NewConsoleScreen(out_handle_)),
        ansi_(screen_.get()),
        output_is_terminal_(sys::IsTerminal(sys::StdStream::kOut)),
        output_is_pty_(output_is_terminal_ && !sys::IsConsole(sys::StdStream::kOut)) {}

  ~ConsoleTerminal() override { input_.Restore(); }

  base::Status EnterRaw() override {
    if (!input_.EnterRaw()) {
      return base::Status::Error("standard input is not a console", base::ErrorCode::kEof);
    }
    return base::OkStatus();
  }

  void LeaveRaw() override { input_.Restore(); }

  base::Result<size_t> Read(char* buf, size_t cap, int timeout_ms) override {
    if (pending_.empty()) {
      switch (input_.Read(&pending_, timeout_ms)) {
        case console::ConsoleInput::ReadStatus::kData: break;
        case console::ConsoleInput::ReadStatus::kTimeout: return size_t{0};
        case console::ConsoleInput::ReadStatus::kFailed:
          return base::Status::Error("EOF", base::ErrorCode::kEof);
      }
    }
    // One key can make more bytes than asked for; the rest waits for the next call.
    const size_t n = std::min(cap, pending_.size());
    std::memcpy(buf, pending_.data(), n);
    pending_.erase(0, n);
    return n;
  }

  base::Status Write(std::string_view data) override {
    if (output_is_pty_) return writeBytes(data);
    ansi_.Write(data);
    return base::OkStatus();
  }

  bool OutputIsTerminal() override { return output_is_terminal_; }

  int Width() override {
    const int w = console::ConsoleWidth(out_handle_);
    return w > 0 ? w : kDefaultWidth;
  }

  bool WidthChanged() override {
    const int w = Width();
    const bool changed = last_width_ != 0 && w != last_width_;
    last_width_ = w;
    return changed;
  }

 private:
  base::Status writeBytes(std::string_view data) {
    while (!data.empty()) {
      const DWORD chunk = data.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(data.size());
      DWORD written = 0;
      if (!WriteFile(out_handle_, data.data(), chunk, &written, nullptr) || written == 0) {
        return base::Status::Error("cannot write to the terminal", base::ErrorCode::kIo);
      }
      data.remove_prefix(written);
    }
    return base::OkStatus();
  }

  HANDLE out_handle_;
  console::ConsoleInput input_;
  std::unique_ptr<console::ScreenBackend> screen_;
  console::AnsiTranslator ansi_;
  std::string pending_;  // bytes of keys read but not yet handed out
  int last_width_ = 0;
  bool output_is_terminal_;
  bool output_is_pty_;  // a pseudo-terminal pipe rather than a console
};

}  // namespace

std::unique_ptr<Terminal> NewStdTerminal() { return std::make_unique<ConsoleTerminal>(); }

}  // namespace lineedit
