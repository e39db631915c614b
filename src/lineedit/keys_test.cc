/*
 * Tests for KeyDecoder: each input string is fed one byte at a time, and the keys it emits are
 * compared with the expected Key values. The cases cover plain and control characters, cursor and
 * editing sequences in both the ESC [ and ESC O forms, Alt combinations, and unknown sequences
 * that are dropped. They also cover UTF-8, where each byte that is not part of a valid character
 * comes out as 0xDC00 plus the byte, so 0xFF gives 0xDCFF. A second test checks that a lone escape
 * waits until Timeout ends it.
 */
#include "lineedit/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lineedit {
namespace {

// Feeding one byte per call checks that the decoder keeps its state between calls. The cast keeps
// bytes above 0x7F from reaching Feed as negative values where char is signed.
std::vector<Key> decode(const std::string& bytes) {
  KeyDecoder d;
  std::vector<Key> keys;
  for (char c : bytes) d.Feed(static_cast<unsigned char>(c), &keys);
  return keys;
}

TEST(KeyDecoderTest, Sequences) {
  struct Case {
    std::string in;
    std::vector<Key> want;
  };
  const Case cases[] = {
      {"a", {{Key::kChar, 'a'}}},
      {"\t", {{Key::kChar, '\t'}}},
      {"\x01\x7f\r", {{Key::kControl, 1}, {Key::kControl, 0x7f}, {Key::kControl, '\r'}}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {{Key::kUp, 0}, {Key::kDown, 0}, {Key::kRight, 0}, {Key::kLeft, 0}}},
      {"\x1bOA\x1bOD\x1bOH\x1bOF", {{Key::kUp, 0}, {Key::kLeft, 0}, {Key::kHome, 0}, {Key::kEnd, 0}}},
      {"\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
       {{Key::kHome, 0}, {Key::kEnd, 0}, {Key::kHome, 0}, {Key::kEnd, 0}, {Key::kHome, 0}, {Key::kEnd, 0}}},
      {"\x1b[3~", {{Key::kDelete, 0}}},
      {"\x1b[1;5C\x1b[1;3D", {{Key::kWordRight, 0}, {Key::kWordLeft, 0}}},
      {"\x1b" "b\x1b" "F\x1b" "d", {{Key::kAlt, 'b'}, {Key::kAlt, 'f'}, {Key::kAlt, 'd'}}},
      {"\x1b\x7f\x1b\x08", {{Key::kAltBackspace, 0}, {Key::kAltBackspace, 0}}},
      // Unknown and over-long sequences vanish whole.
      {"\x1b[15~x", {{Key::kChar, 'x'}}},
      {"\x1b[" + std::string(1000, '1') + "~x", {{Key::kChar, 'x'}}},
      {"\x1b[200~", {}},
      // UTF-8, and bytes that are not.
      {"\xe6\x97\xa5", {{Key::kChar, 0x65E5}}},
      {"\xf0\x9f\x98\x80", {{Key::kChar, 0x1F600}}},
      {"\xff", {{Key::kChar, 0xDCFF}}},
      {"\xe6\x97" "a", {{Key::kChar, 0xDCE6}, {Key::kChar, 0xDC97}, {Key::kChar, 'a'}}},
      {"\xed\xa0\x80", {{Key::kChar, 0xDCED}, {Key::kChar, 0xDCA0}, {Key::kChar, 0xDC80}}},
      {"\xc0\xaf", {{Key::kChar, 0xDCC0}, {Key::kChar, 0xDCAF}}},
  };
  // SCOPED_TRACE labels any failure with the printed input, so a mismatch in the table names its
  // case.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(decode(c.in), c.want);
  }
}

// After ESC the decoder waits for more bytes. Timeout drops the escape without emitting a key, so
// the following 'b' is a plain character rather than Alt-b.
TEST(KeyDecoderTest, PendingEscape) {
  KeyDecoder d;
  std::vector<Key> keys;
  d.Feed(0x1b, &keys);
  EXPECT_TRUE(d.InEscape());
  d.Timeout();
  EXPECT_FALSE(d.InEscape());
  d.Feed('b', &keys);
  EXPECT_EQ(keys, (std::vector<Key>{{Key::kChar, 'b'}}));
}

}  // namespace
}  // namespace lineedit
