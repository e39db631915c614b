// Arbitrary words through resolution, option parsing, dispatch and completion requests of a
// tree shaped like the client's. The input is split into words at NUL bytes; the first byte
// picks what to run.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/completion.h"
#include "cli/test_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int mode = data[0] % 3;
  std::vector<std::string> words(1);
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back().push_back(static_cast<char>(data[i]));
    }
  }
  cli::testing::TestTree tree;
  if (mode == 1) words.insert(words.begin(), "__complete");
  if (mode == 2) words.insert(words.begin(), "help");
  tree.Run(words);
  cli::testing::TestTree other;
  const std::vector<std::string> before(words.begin(), words.end() - 1);
  cli::Complete(other.root, before, words.back());
  return 0;
}
