/*
 * Tests the frame format. Headers must round-trip big-endian at the edge values. A string-backed
 * source must tell a clean end between frames from a frame cut short. An oversized length must be
 * refused before its payload is read.
 */
#include "comm/frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace comm {
namespace {

// A byte source over a string, failing like a stream that ends.
ReadExactFn over(const std::string& bytes, size_t* pos) {
  return [&bytes, pos](char* buf, size_t size, bool header) -> base::Status {
    // Written as a subtraction so `*pos + size` cannot overflow; `*pos` never goes past
    // `bytes.size()`.
    if (bytes.size() - *pos < size) {
      // A clean end only when nothing is left and a header is wanted; any shortfall inside a frame
      // is unexpected.
      const bool nothing = *pos == bytes.size() && header;
      *pos = bytes.size();
      return nothing ? base::Status::Error("EOF", base::ErrorCode::kEof)
                     : base::Status::Error("unexpected EOF", base::ErrorCode::kUnexpectedEof);
    }
    std::memcpy(buf, bytes.data() + *pos, size);
    *pos += size;
    return base::OkStatus();
  };
}

TEST(Frame, HeaderIsBigEndian) {
  const struct {
    uint32_t length;
    std::string bytes;
  } cases[] = {{0, std::string(4, '\0')},
               {1, std::string("\0\0\0\1", 4)},
               {0x01020304, "\x01\x02\x03\x04"},
               {0xFFFFFFFF, "\xff\xff\xff\xff"}};
  for (const auto& c : cases) {
    std::string out = "x";
    AppendFrameHeader(c.length, &out);
    EXPECT_EQ(out, "x" + c.bytes);
    EXPECT_EQ(DecodeFrameHeader(c.bytes.data()), c.length);
  }
}

TEST(Frame, ReadsFramesInTurnAndTellsTheEndsApart) {
  std::string stream;
  AppendFrameHeader(3, &stream);
  stream += "abc";
  AppendFrameHeader(0, &stream);
  size_t pos = 0;
  std::string payload = "old";
  ASSERT_TRUE(ReadFrame(over(stream, &pos), 16, &payload).ok());
  EXPECT_EQ(payload, "abc");
  ASSERT_TRUE(ReadFrame(over(stream, &pos), 16, &payload).ok());
  EXPECT_EQ(payload, "");
  // After "abc" and the empty frame, pos equals stream.size(), so the third header read reports
  // kEof.
  EXPECT_TRUE(ReadFrame(over(stream, &pos), 16, &payload).Is(base::ErrorCode::kEof));

  // The header announces 5 bytes but only "ab" follows, so the payload read fails as unexpected
  // EOF.
  const std::string cut = std::string("\0\0\0\5ab", 6);
  pos = 0;
  EXPECT_TRUE(ReadFrame(over(cut, &pos), 16, &payload).Is(base::ErrorCode::kUnexpectedEof));
}

TEST(Frame, RefusesALengthOverTheLimitBeforeReadingIt) {
  std::string stream;
  AppendFrameHeader(0xFFFFFFFF, &stream);
  size_t pos = 0;
  std::string payload;
  base::Status st = ReadFrame(over(stream, &pos), 1024, &payload);
  EXPECT_TRUE(st.Is(base::ErrorCode::kInvalidArgument)) << st.message();
  // The refusal comes before `assign`, so the string is left untouched.
  EXPECT_TRUE(payload.empty());
}

}  // namespace
}  // namespace comm
