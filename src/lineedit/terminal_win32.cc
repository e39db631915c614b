// The Windows console terminal. Until console input is wired up, reading reports the end of
// input, so the editor ends at once with "EOF".
#include <windows.h>

#include <memory>

#include "lineedit/terminal.h"

namespace lineedit {

namespace {

class ConsoleTerminal : public Terminal {
 public:
  base::Status EnterRaw() override { return base::OkStatus(); }
  void LeaveRaw() override {}
  base::Result<size_t> Read(char*, size_t, int) override {
    return base::Status::Error("EOF", base::ErrorCode::kEof);
  }
  base::Status Write(std::string_view data) override {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    while (!data.empty()) {
      DWORD written = 0;
      DWORD chunk = data.size() > 65536 ? 65536 : static_cast<DWORD>(data.size());
      if (!WriteFile(out, data.data(), chunk, &written, nullptr) || written == 0) {
        return base::Status::Error("write failed", base::ErrorCode::kIo);
      }
      data.remove_prefix(written);
    }
    return base::OkStatus();
  }
  int Width() override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
      return info.srWindow.Right - info.srWindow.Left + 1;
    }
    return 80;
  }
  bool WidthChanged() override { return false; }
};

}  // namespace

std::unique_ptr<Terminal> NewStdTerminal() { return std::make_unique<ConsoleTerminal>(); }

}  // namespace lineedit
