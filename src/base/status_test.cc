/*
 * Checks that Status::Wrap puts the prefix before the cause's message, keeps the cause reachable
 * and answers Is for the cause's code. It also checks that a default Status is ok with empty text,
 * and that Result holds either a value or an error Status.
 */
#include "base/status.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(StatusTest, WrapKeepsCauseAndJoinsText) {
  Status eof = Status::Error("EOF", ErrorCode::kEof);
  Status wrapped = Status::Wrap("failed to read authentication response: ", eof);
  EXPECT_FALSE(wrapped.ok());
  EXPECT_EQ(wrapped.message(), "failed to read authentication response: EOF");
  ASSERT_NE(wrapped.cause(), nullptr);
  EXPECT_EQ(wrapped.cause()->message(), "EOF");
  EXPECT_TRUE(wrapped.Is(ErrorCode::kEof));
  EXPECT_FALSE(wrapped.Is(ErrorCode::kInterrupt));
  EXPECT_TRUE(Status().ok());
  EXPECT_EQ(Status().message(), "");
}

TEST(ResultTest, HoldsValueOrError) {
  Result<int> good = 7;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  Result<int> bad = Status::Error("boom");
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.status().message(), "boom");
}

}  // namespace
}  // namespace base
