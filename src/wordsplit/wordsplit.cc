/*
 * Splits text into words in one left-to-right pass, byte by byte. A flag records whether a word
 * has started, so empty quoted words are kept. Split wraps SplitInto, which fills a caller's
 * vector. On the first error either call rejects the whole text and leaves no words.
 */
#include "wordsplit/wordsplit.h"

#include <utility>

namespace wordsplit {

namespace {

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

base::Result<std::vector<std::string>> Split(std::string_view text) {
  std::vector<std::string> words;
  // A failed status converts into the Result. Otherwise the filled vector is returned as the
  // value.
  if (base::Status st = SplitInto(text, &words); !st.ok()) return st;
  return words;
}

base::Status SplitInto(std::string_view text, std::vector<std::string>* out) {
  // clear() keeps the vector's capacity; short words live inside their strings.
  std::vector<std::string>& words = *out;
  words.clear();
  // Words pushed before the error are dropped, so "a b 'c" leaves an empty vector and not {"a",
  // "b"}.
  auto fail = [&words](const char* msg) {
    words.clear();
    return base::Status::Error(msg, base::ErrorCode::kInvalidArgument);
  };
  std::string word;
  bool in_word = false;  // a word has started (possibly empty, after "")
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (isSeparator(c)) {
      if (in_word) {
        // A moved-from string is valid but unspecified, so clear() gives the next word a known
        // empty start.
        words.push_back(std::move(word));
        word.clear();
        in_word = false;
      }
      ++i;
      continue;
    }
    // Because in_word is checked, "k#v" stays one word, and in "\"\"#x" the # belongs to the empty
    // word begun by the quotes.
    if (c == '#' && !in_word) break;  // comment to the end of the text
    in_word = true;
    switch (c) {
      case '\\':
        // A backslash as the last byte, as in "a\\", has nothing to make literal.
        if (i + 1 >= n) {
          return fail(kErrEscapeAtEnd);
        }
        word.push_back(text[i + 1]);
        i += 2;
        break;
      case '\'': {
        // No escapes are looked at inside single quotes, so the next quote always closes: 'a\'
        // gives a\.
        const size_t close = text.find('\'', i + 1);
        if (close == std::string_view::npos) {
          return fail(kErrUnclosedQuote);
        }
        word.append(text.substr(i + 1, close - i - 1));
        i = close + 1;
        break;
      }
      case '"': {
        ++i;
        bool closed = false;
        while (i < n) {
          const char d = text[i];
          if (d == '"') {
            closed = true;
            ++i;
            break;
          }
          if (d == '\\') {
            if (i + 1 >= n) {
              return fail(kErrEscapeAtEnd);
            }
            word.push_back(text[i + 1]);
            i += 2;
            continue;
          }
          word.push_back(d);
          ++i;
        }
        if (!closed) {
          return fail(kErrUnclosedQuote);
        }
        break;
      }
      default:
        word.push_back(c);
        ++i;
        break;
    }
  }
  // Needed when the text ends inside a word without a separator, including "''", which yields one
  // empty word.
  if (in_word) words.push_back(std::move(word));
  return base::OkStatus();
}

}  // namespace wordsplit
