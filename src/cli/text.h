// File: cli/text.h
//
// Small text helpers for messages and help texts: quoting in the styles the messages use,
// trimming, and the edit distance behind the "did you mean" suggestions.
//
//   cli::Quote("a\"b")            -> "\"a\\\"b\""
//   cli::QuoteChar('x')           -> "'x'"
//   cli::BackQuoteList({"a", "b"}) -> "[`a` `b`]"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Double-quoted, with backslash escapes for quotes, backslashes, control characters, bytes
// that are not valid UTF-8 (\xNN) and non-printable code points (\uNNNN).
std::string Quote(std::string_view text);

// A single byte value as a quoted character: 'x', '\n', '\x01', 'Ã' (the byte's code point).
std::string QuoteChar(unsigned char c);

// In back quotes when the text can stand in them (valid UTF-8, no back quote, no control
// character other than tab); otherwise the same as Quote.
std::string BackQuote(std::string_view text);

// Each word in BackQuote form, joined by single blanks, in square brackets.
std::string BackQuoteList(const std::vector<std::string>& words);

// Words joined by single blanks in square brackets, as they are.
std::string PlainList(const std::vector<std::string>& words);

std::string_view TrimRight(std::string_view text);
std::string_view TrimSpace(std::string_view text);

// Levenshtein distance over bytes (insertion, deletion, substitution cost 1). Uses one row
// of memory, no recursion.
size_t EditDistance(std::string_view a, std::string_view b);

}  // namespace cli
