// Reads any input as JSON; what reads must print, print the same again, and read back to the
// same print, with every combination of the escaping options (picked by the input's length).
// With escape_c1 the print holds no control byte but line feeds: nothing a terminal acts on.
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

// No byte below 0x20 but line feed, no 0x7F, no UTF-8 encoded C1 control (C2 80 to C2 9F).
bool noControls(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7F) return false;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  json::Document doc;
  if (!json::Read(text, {}, &doc).ok()) return 0;
  json::PrintOptions opts;
  opts.escape_html = (size & 1) == 0;
  opts.escape_c1 = (size & 2) != 0;
  std::string first = json::renderJSON(doc, 0, opts);
  if (first.empty()) std::abort();
  if (json::renderJSON(doc, 0, opts) != first) std::abort();
  if (opts.escape_c1 && !noControls(first)) std::abort();

  json::PrintOptions coloured = kColour;
  coloured.escape_html = opts.escape_html;
  coloured.escape_c1 = opts.escape_c1;
  if (json::renderJSON(doc, 1, coloured).empty()) std::abort();

  json::Document reread;
  if (!json::Read(first, {}, &reread).ok()) std::abort();
  if (json::renderJSON(reread, 0, opts) != first) std::abort();
  return 0;
}
