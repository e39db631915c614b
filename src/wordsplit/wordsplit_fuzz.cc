// Splits arbitrary bytes; checks that a successful split never invents bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wordsplit/wordsplit.h"

// Each byte of a word comes from one input byte, and quotes, escapes and separators are dropped,
// so total word length never exceeds the input size. A failure must carry one of the two messages.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto words = wordsplit::Split(text);
  if (words.ok()) {
    size_t total = 0;
    for (const auto& w : words.value()) total += w.size();
    if (total > size) std::abort();
  } else if (words.status().message() != wordsplit::kErrEscapeAtEnd &&
             words.status().message() != wordsplit::kErrUnclosedQuote) {
    std::abort();
  }
  return 0;
}
