// Makes arbitrary bytes visible and compares the result with a plain byte-by-byte rendering
// of the same rule; also checks that nothing a terminal would act on is left.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "term/visible.h"

namespace {

// Length of a valid UTF-8 sequence at s[i], 0 when none; written from the RFC 3629 table.
size_t seqLen(const unsigned char* s, size_t n, size_t i) {
  const unsigned char c = s[i];
  auto in = [&](size_t k, unsigned lo, unsigned hi) { return i + k < n && s[i + k] >= lo && s[i + k] <= hi; };
  if (c >= 0xC2 && c <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
  if (c == 0xE0) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  if (c == 0xED) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
  if (c == 0xF0) return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  if (c == 0xF4) return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  return 0;
}

std::string reference(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  std::string out;
  char buf[8];
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      const bool keep = (c >= 0x20 && c != 0x7f) || c == '\t' || c == '\n' ||
                        (c == '\r' && i + 1 < n && s[i + 1] == '\n');
      if (keep) {
        out.push_back(static_cast<char>(c));
      } else {
        std::snprintf(buf, sizeof buf, "\\x%02x", c);
        out += buf;
      }
      ++i;
      continue;
    }
    const size_t len = seqLen(s, n, i);
    if (len == 2 && c == 0xC2 && s[i + 1] <= 0x9F) {
      std::snprintf(buf, sizeof buf, "\\u%04x", s[i + 1]);
      out += buf;
    } else if (len > 0) {
      out.append(text.substr(i, len));
    } else if (c <= 0x9F) {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
    i += len > 0 ? len : 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string shown = term::Visible(text);
  if (shown != reference(text)) std::abort();
  if ((term::VisiblePrefix(text) == size) != (shown == text)) std::abort();
  // Nothing left that a terminal acts on: no C0 control but tab, line feed and CR before LF,
  // no DEL, and the result is stable (showing it again changes nothing but backslashes).
  for (size_t i = 0; i < shown.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(shown[i]);
    if (c == 0x7f) std::abort();
    if (c < 0x20 && c != '\t' && c != '\n' && !(c == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n')) {
      std::abort();
    }
  }
  if (term::Visible(shown) != shown) std::abort();
  return 0;
}
