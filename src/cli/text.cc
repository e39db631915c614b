#include "cli/text.h"

#include <algorithm>
#include <cstdint>

#include "base/utf8.h"

namespace cli {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Code points above ASCII that are shown escaped: C1 controls and the common invisible
// formatting characters.
bool isPrintableRune(uint32_t r) {
  // This also covers tab and newline, which then get their named escapes.
  if (r < 0x20 || r == 0x7F) return false;
  if (r >= 0x80 && r <= 0x9F) return false;
  if (r == 0xAD || (r >= 0x200B && r <= 0x200F) || (r >= 0x2028 && r <= 0x202E) ||
      (r >= 0x2060 && r <= 0x206F) || r == 0xFEFF || (r >= 0xFFF9 && r <= 0xFFFB)) {
    return false;
  }
  return true;
}

void appendHexByte(unsigned char b, std::string* out) {
  out->append("\\x");
  out->push_back(kHex[b >> 4]);
  out->push_back(kHex[b & 0xF]);
}

void appendUnicodeEscape(uint32_t r, std::string* out) {
  const int digits = r > 0xFFFF ? 8 : 4;
  out->append(digits == 8 ? "\\U" : "\\u");
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out->push_back(kHex[(r >> shift) & 0xF]);
}

// Appends one code point with the escapes shared by double- and single-quoted forms.
void appendEscapedRune(uint32_t r, char quote, std::string* out) {
  if (r == static_cast<uint32_t>(quote) || r == '\\') {
    out->push_back('\\');
    out->push_back(static_cast<char>(r));
    return;
  }
  if (isPrintableRune(r)) {
    base::utf8::Append(r, out);
    return;
  }
  switch (r) {
    case '\a': out->append("\\a"); return;
    case '\b': out->append("\\b"); return;
    case '\f': out->append("\\f"); return;
    case '\n': out->append("\\n"); return;
    case '\r': out->append("\\r"); return;
    case '\t': out->append("\\t"); return;
    case '\v': out->append("\\v"); return;
    default: break;
  }
  if (r < 0x80) {
    appendHexByte(static_cast<unsigned char>(r), out);
  } else {
    appendUnicodeEscape(r, out);
  }
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < text.size();) {
    const base::utf8::Decoded d = base::utf8::Decode(text.substr(i));
    // Length 0 marks a byte that does not start valid UTF-8; that byte is escaped alone and
    // decoding resumes at the next byte, so "bad\xff" gives "bad\\xff".
    if (d.length == 0) {
      appendHexByte(static_cast<unsigned char>(text[i]), &out);
      ++i;
      continue;
    }
    appendEscapedRune(d.code_point, '"', &out);
    i += static_cast<size_t>(d.length);
  }
  out.push_back('"');
  return out;
}

std::string QuoteChar(unsigned char c) {
  std::string out = "'";
  // The byte is used as a code point, so 0xC3 prints as the two-byte UTF-8 of that code point
  // rather than as a raw byte.
  appendEscapedRune(c, '\'', &out);
  out.push_back('\'');
  return out;
}

std::string BackQuote(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const base::utf8::Decoded d = base::utf8::Decode(text.substr(i));
    const char32_t r = d.code_point;
    // Unlike Quote, C1 controls such as U+0085 may stay in back quotes; only the listed cases
    // force the double-quoted form.
    if (d.length == 0 || r == '`' || r == 0xFEFF || (r < 0x20 && r != '\t') || r == 0x7F) {
      return Quote(text);
    }
    i += static_cast<size_t>(d.length);
  }
  std::string out = "`";
  out.append(text);
  out.push_back('`');
  return out;
}

std::string BackQuoteList(const std::vector<std::string>& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out += BackQuote(words[i]);
  }
  out.push_back(']');
  return out;
}

std::string PlainList(const std::vector<std::string>& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out += words[i];
  }
  out.push_back(']');
  return out;
}

namespace {
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
}  // namespace

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  return TrimRight(text);
}

size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // diagonal holds the previous row's value at j-1, and row[j] still holds the previous row at j
    // until it is overwritten. For example, "verzion" against "version" ends at 1, a single
    // substitution.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace cli
