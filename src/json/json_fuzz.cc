// Reads any input as JSON; what reads must print, and print the same again. Keys are printed
// unescaped, so a key holding a quote mark, a backslash or a control character does not read
// back; without any escape in the input, the print must read back to the same print.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "json/printer.h"
#include "json/reader.h"

namespace {

const json::PrintOptions kColour = [] {
  json::PrintOptions o;
  o.key = {"\x1b[37m", "\x1b[0m"};
  o.string = {"\x1b[32m", "\x1b[0m"};
  o.number = {"\x1b[36m", "\x1b[0m"};
  o.boolean = {"\x1b[33m", "\x1b[0m"};
  o.null = {"\x1b[35m", "\x1b[0m"};
  return o;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  json::Document doc;
  if (!json::Read(text, {}, &doc).ok()) return 0;
  std::string first = json::renderJSON(doc, 0);
  std::string again = json::renderJSON(doc, 0);
  if (first != again) std::abort();
  std::string coloured = json::renderJSON(doc, 1, kColour);
  if (coloured.empty()) std::abort();

  if (text.find('\\') != std::string_view::npos) return 0;
  json::Document reread;
  if (!json::Read(first, {}, &reread).ok()) std::abort();
  if (json::renderJSON(reread, 0) != first) std::abort();
  return 0;
}
