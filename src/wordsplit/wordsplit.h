// File: wordsplit/wordsplit.h
//
// Splits a line into words the way a shell command line is split: blanks separate words,
// single quotes quote literally, double quotes and backslashes escape, and "#" where a word
// would begin starts a comment.
//
//   base::Result<std::vector<std::string>> words = wordsplit::Split(R"(get "a b" c)");
//   // words.value() == {"get", "a b", "c"}
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace wordsplit {

inline constexpr const char kErrEscapeAtEnd[] = "EOF found after escape character";
inline constexpr const char kErrUnclosedQuote[] = "EOF found when expecting closing quote";

// Rules:
//   - blank, tab, carriage return and line feed separate words; a run of them is one separator;
//   - outside quotes a backslash makes the next byte literal and is dropped;
//   - '...' is literal up to the next single quote (a backslash inside stays);
//   - "..." runs to the next unescaped double quote; inside, a backslash makes the next byte
//     literal and is dropped;
//   - parts that touch form one word; "" or '' alone is an empty word;
//   - "#" where a word would begin starts a comment to the end of the text.
// Fails with kErrEscapeAtEnd or kErrUnclosedQuote (code kInvalidArgument); a failure rejects
// the whole text. Bytes other than the special ASCII ones pass through unchanged, so UTF-8
// text (valid or not) is kept as it is.
base::Result<std::vector<std::string>> Split(std::string_view text);

// The same into `*words`, which is emptied first; its capacity is kept, so that a caller
// splitting line after line allocates nothing for short words. On failure `*words` holds
// no words.
base::Status SplitInto(std::string_view text, std::vector<std::string>* words);

}  // namespace wordsplit
