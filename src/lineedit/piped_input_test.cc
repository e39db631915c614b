/*
 * Tests for PipedInput: lines split on line feeds whatever size each read has, a last line without
 * a line feed, a carriage return kept in the line, and a line longer than the first buffer. They
 * also cover the FromString helper and a read failure that is reported with its own message.
 */
#include "lineedit/piped_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace lineedit {
namespace {

// Feeds `data` in reads of at most `step` bytes.
std::vector<std::string> readAll(const std::string& data, size_t step) {
  // `at` is captured by reference and advanced by each read, so the reader serves `data` in order.
  // Taking the minimum with `step` forces reads as small as one byte.
  size_t at = 0;
  PipedInput in([&](char* buf, size_t cap) -> base::Result<size_t> {
    size_t n = std::min({cap, step, data.size() - at});
    std::memcpy(buf, data.data() + at, n);
    at += n;
    return n;
  });
  std::vector<std::string> lines;
  for (;;) {
    auto line = in.ReadLine();
    if (!line.ok()) {
      // Only the end of input may end the loop; any other error fails the test.
      EXPECT_EQ(line.status().message(), "EOF");
      EXPECT_TRUE(line.status().Is(base::ErrorCode::kEof));
      break;
    }
    lines.emplace_back(line.value());
  }
  return lines;
}

TEST(PipedInputTest, Lines) {
  struct Case {
    std::string in;
    std::vector<std::string> want;
  };
  // 300000 bytes is far more than the first 64 KiB block (65536), so reading this line needs
  // several doublings of the buffer.
  const std::string long_line(300000, 'x');
  const Case cases[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"\n\n", {"", ""}},
      {"get k\r\n", {"get k\r"}},
      {long_line + "\nz\n", {long_line, "z"}},
  };
  for (const Case& c : cases) {
    // Steps of 1 and 7 split lines, and the CR LF pair, across reads. 1 << 20 lets each read fill
    // all the room the buffer offers.
    for (size_t step : {size_t{1}, size_t{7}, size_t{1} << 20}) {
      SCOPED_TRACE(c.in.substr(0, 20) + " step " + std::to_string(step));
      EXPECT_EQ(readAll(c.in, step), c.want);
    }
  }
}

TEST(PipedInputTest, FromString) {
  auto in = PipedInput::FromString("a\nb");
  EXPECT_EQ(in->ReadLine().value(), "a");
  EXPECT_EQ(in->ReadLine().value(), "b");
  EXPECT_TRUE(in->ReadLine().status().Is(base::ErrorCode::kEof));
}

// A failed read is reported with its reason, not taken for the end of the input, and the
// input stays failed.
TEST(PipedInputTest, ReadFailureIsNotTheEnd) {
  int calls = 0;
  PipedInput in([&](char* buf, size_t) -> base::Result<size_t> {
    if (calls++ == 0) {
      std::memcpy(buf, "a\nb", 3);
      return size_t{3};
    }
    return base::Status::Error("read /dev/stdin: Input/output error", base::ErrorCode::kIo);
  });
  EXPECT_EQ(in.ReadLine().value(), "a");
  for (int i = 0; i < 2; ++i) {
    auto line = in.ReadLine();
    ASSERT_FALSE(line.ok());
    EXPECT_EQ(line.status().message(), "read /dev/stdin: Input/output error");
    EXPECT_FALSE(line.status().Is(base::ErrorCode::kEof));
  }
  // Two calls: the second read fails, and the later ReadLine returns the stored error without
  // reading again.
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace lineedit
