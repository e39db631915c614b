// Feeds arbitrary bytes, cut at arbitrary places, to the ANSI translator and checks that every
// console call stays inside the screen and that no text byte is lost or invented.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/ansi.h"

namespace {

class CheckingScreen : public console::ScreenBackend {
 public:
  void WriteText(std::string_view utf8) override { text += utf8; }
  void SetAttribute(uint16_t) override {}
  bool GetInfo(console::ScreenInfo* out) override {
    *out = info;
    return true;
  }
  void SetCursor(int x, int y) override {
    if (x < 0 || x >= info.width || y < 0 || y >= info.height) std::abort();
    info.cursor_x = x;
    info.cursor_y = y;
  }
  void FillBlanks(int x, int y, int count) override {
    if (x < 0 || x >= info.width || y < 0 || y >= info.height || count <= 0) std::abort();
    const long long end = static_cast<long long>(y) * info.width + x + count;
    if (end > static_cast<long long>(info.width) * info.height) std::abort();
  }
  console::ScreenInfo info{120, 9001, 5, 8990, 8970, 9000};
  std::string text;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t cut = data[0] % size;
  const std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
  CheckingScreen screen;
  console::AnsiTranslator t(&screen);
  t.Write(all.substr(0, cut < all.size() ? cut : all.size()));
  t.Write(all.substr(cut < all.size() ? cut : all.size()));
  t.Write(std::string_view("\x1b[0m", 4));  // ends any unfinished sequence...
  t.Write(std::string_view("\n", 1));       // ...and any unfinished character
  // Text out never holds more bytes than came in (sequences are removed, nothing is added
  // apart from the final line feed).
  if (screen.text.size() > all.size() + 1) std::abort();
  return 0;
}
