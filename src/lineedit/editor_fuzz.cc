// Drives the editor with arbitrary key bytes on a fake terminal: the first byte picks the
// terminal's width, the rest is typed (a 0xFF byte splits it into separate reads). Checks
// that nothing crashes and that every line ends in a line or one of the two errors.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "lineedit/editor.h"
#include "lineedit/test_terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int width = 1 + data[0] % 120;
  lineedit::testing::Screen screen(width, 6);
  auto term = std::make_unique<lineedit::testing::FakeTerminal>(&screen, width);
  lineedit::testing::FakeTerminal* t = term.get();
  std::string chunk;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0xFF) {
      t->Type(chunk);
      chunk.clear();
      if (i + 1 < size && data[i + 1] == 0xFF) t->ResizeTo(1 + (i % 80));
      continue;
    }
    chunk.push_back(static_cast<char>(data[i]));
  }
  t->Type(chunk);
  auto ed = lineedit::Editor::Open(std::move(term), lineedit::Options{});
  if (!ed.ok()) std::abort();
  ed.value()->history().Add("get alpha");
  ed.value()->history().Add("set \xe6\x97\xa5\xe6\x9c\xac 1");
  for (int lines = 0; lines < 16; ++lines) {
    auto line = ed.value()->ReadLine("> ");
    if (!line.ok() && line.status().message() != "Interrupt" &&
        line.status().message() != "EOF") {
      std::abort();
    }
  }
  return 0;
}
