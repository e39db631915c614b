/*
 * Drives Buffer across the switch from malloc to mapped pages. It checks that contents survive
 * growth, Reserve and both kinds of move, and that a failed Reserve leaves the data intact.
 */
#include "membuf/buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace membuf {
namespace {

TEST(BufferTest, GrowsFromSmallToMappedKeepingContents) {
  Buffer b;
  std::string want;
  // Past the size at which pages come from the system, appending in uneven pieces.
  for (int i = 0; want.size() < (3u << 20); ++i) {
    // Piece lengths cycle through 1..977, so appends rarely line up with the growth steps.
    std::string piece(static_cast<size_t>(i % 977 + 1), static_cast<char>('a' + i % 26));
    ASSERT_TRUE(b.Append(piece));
    want += piece;
  }
  EXPECT_EQ(b.view(), want);
  ASSERT_TRUE(b.Reserve(b.capacity() * 2));
  EXPECT_EQ(b.view(), want);

  Buffer moved(std::move(b));
  EXPECT_EQ(moved.view(), want);
  EXPECT_EQ(b.size(), 0u);
  Buffer assigned;
  assigned.Append("x");
  assigned = std::move(moved);
  EXPECT_EQ(assigned.view(), want);
}

TEST(BufferTest, ReserveThatCannotBeHadFails) {
  Buffer b;
  ASSERT_TRUE(b.Append("keep"));
  EXPECT_FALSE(b.Reserve(static_cast<size_t>(-1) / 2));
  EXPECT_EQ(b.view(), "keep");
}

}  // namespace
}  // namespace membuf
