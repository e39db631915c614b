/*
 * Tests Store through a fake millisecond clock that each test moves by hand. The tests cover lazy
 * expiry and TTL rounding, the gap between hidden and swept keys, deadline and type replacement,
 * Incr's integer rules, hash counting and wrong-type errors, and Flush. One test runs the real
 * clock across threads to check that no update is lost under the lock.
 */
#include "store.h"

#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace server {
namespace {

class StoreTest : public ::testing::Test {
 protected:
  int64_t now_ms_ = 1'000'000;
  // The lambda reads now_ms_ on every call, so changing the field moves Store's time.
  Store store_{[this] { return now_ms_; }};

  std::optional<std::string> get(const std::string& key) {
    auto r = store_.Get(key);
    EXPECT_TRUE(r.ok()) << r.status().message();
    // On error the EXPECT has already recorded the failure, and nullopt keeps the comparison
    // going.
    return r.ok() ? *r : std::nullopt;
  }
};

TEST_F(StoreTest, KeysExpireLazilyAndTtlCountsDown) {
  ASSERT_TRUE(store_.Set("k", "v", 10).ok());
  ASSERT_TRUE(store_.Set("plain", "v").ok());
  // The deadline is 1,010,000, so (10,000 + 999) / 1000 = 10.
  EXPECT_EQ(store_.Ttl("k"), 10);
  EXPECT_EQ(store_.Ttl("plain"), -1);
  EXPECT_EQ(store_.Ttl("missing"), -2);
  now_ms_ += 9'001;
  // 999 ms remain, and (999 + 999) / 1000 = 1.
  EXPECT_EQ(store_.Ttl("k"), 1);  // rounded up while alive
  EXPECT_EQ(get("k"), "v");
  now_ms_ += 999;
  // now equals the deadline, which counts as expired.
  EXPECT_EQ(get("k"), std::nullopt);
  EXPECT_EQ(store_.Ttl("k"), -2);
  EXPECT_EQ(store_.Exists({"k", "plain"}), 1);
  EXPECT_EQ(store_.Size(), 1);
}

TEST_F(StoreTest, ExpiredKeysAreInvisibleBeforeTheSweepAndGoneAfter) {
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(store_.Set("t" + std::to_string(i), "v", 1 + i).ok());
  ASSERT_TRUE(store_.Set("keep", "v").ok());
  // Deadlines at +1000, +2000 and +3000 are all <= now; t2 sits exactly on it.
  now_ms_ += 3'000;  // t0, t1, t2 have expired
  // 6 entries minus 3 expired deadline pairs gives 3. ExpiringCount gives 5 − 3 = 2.
  EXPECT_EQ(store_.Size(), 3);
  EXPECT_EQ(store_.ExpiringCount(), 2);
  EXPECT_EQ(store_.Keys("*"), (std::vector<std::string>{"keep", "t3", "t4"}));
  // Oldest deadline first: t0 and t1, then t2 on the next call.
  EXPECT_EQ(store_.SweepExpired(2), 2);
  EXPECT_EQ(store_.SweepExpired(100), 1);
  EXPECT_EQ(store_.SweepExpired(100), 0);
  // Unchanged, because Size already excluded the swept keys.
  EXPECT_EQ(store_.Size(), 3);
}

TEST_F(StoreTest, SetReplacesDeadlineAndTypeExpireChangesIt) {
  ASSERT_TRUE(store_.Set("k", "v", 5).ok());
  ASSERT_TRUE(store_.Set("k", "w").ok());  // no EX: the deadline goes
  EXPECT_EQ(store_.Ttl("k"), -1);
  ASSERT_TRUE(store_.HSet("h", {{"f", "v"}}).ok());
  ASSERT_TRUE(store_.Set("h", "now a string").ok());
  EXPECT_EQ(get("h"), "now a string");

  EXPECT_EQ(store_.Expire("k", 100).value(), true);
  EXPECT_EQ(store_.Ttl("k"), 100);
  EXPECT_EQ(store_.Expire("missing", 100).value(), false);
  EXPECT_EQ(store_.Expire("k", 0).value(), true);  // zero or less deletes at once
  EXPECT_EQ(store_.Ttl("k"), -2);
  EXPECT_EQ(store_.SweepExpired(10), 0);  // nothing stale left in the deadline index

  // The overflow check rejects this, and "h" keeps having no deadline.
  auto huge = store_.Expire("h", std::numeric_limits<int64_t>::max());
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.status().message(), kInvalidExpireError);
  // 9223372036854775 is above (max − 1,000,000) / 1000 = 9223372036853775, so nothing is stored.
  EXPECT_FALSE(store_.Set("x", "v", std::numeric_limits<int64_t>::max() / 1000).ok());
  EXPECT_EQ(store_.Ttl("x"), -2);
}

TEST_F(StoreTest, IncrFollowsIntegerRules) {
  EXPECT_EQ(store_.Incr("n").value(), 1);
  EXPECT_EQ(store_.Incr("n").value(), 2);
  struct Case {
    std::string value;
    std::string error;  // empty: succeeds
    int64_t result;
  };
  const Case cases[] = {
      {"-1", "", 0},
      {"41", "", 42},
      {"9223372036854775806", "", std::numeric_limits<int64_t>::max()},
      {"9223372036854775807", std::string(kOverflowError), 0},
      {"9223372036854775808", std::string(kNotIntegerError), 0},
      {"", std::string(kNotIntegerError), 0},
      {"1.5", std::string(kNotIntegerError), 0},
      {" 1", std::string(kNotIntegerError), 0},
      {"1 ", std::string(kNotIntegerError), 0},
      {"+1", std::string(kNotIntegerError), 0},
      {"abc", std::string(kNotIntegerError), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_TRUE(store_.Set("n", c.value).ok());
    auto r = store_.Incr("n");
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.status().message();
      EXPECT_EQ(*r, c.result);
      EXPECT_EQ(get("n"), std::to_string(c.result));
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.status().message(), c.error);
      EXPECT_EQ(get("n"), c.value);  // unchanged
    }
  }
  ASSERT_TRUE(store_.Set("t", "1", 10).ok());
  EXPECT_EQ(store_.Incr("t").value(), 2);
  EXPECT_EQ(store_.Ttl("t"), 10);  // INCR keeps the deadline
}

TEST_F(StoreTest, HashesAndWrongTypes) {
  // "a" appears twice but counts once, and the later "3" wins, so two fields are new.
  EXPECT_EQ(store_.HSet("h", {{"a", "1"}, {"b", "2"}, {"a", "3"}}).value(), 2);
  // "b" already exists and only "c" is new.
  EXPECT_EQ(store_.HSet("h", {{"b", "4"}, {"c", "5"}}).value(), 1);
  EXPECT_EQ(store_.HGet("h", "a").value(), "3");
  EXPECT_EQ(store_.HGet("h", "zz").value(), std::nullopt);
  EXPECT_EQ(store_.HGet("nope", "a").value(), std::nullopt);
  EXPECT_EQ(store_.HGetAll("h").value(), (Hash{{"a", "3"}, {"b", "4"}, {"c", "5"}}));
  EXPECT_TRUE(store_.HGetAll("nope")->empty());

  ASSERT_TRUE(store_.Set("s", "v").ok());
  EXPECT_EQ(store_.Get("h").status().message(), kWrongTypeError);
  EXPECT_EQ(store_.Incr("h").status().message(), kWrongTypeError);
  EXPECT_EQ(store_.HSet("s", {{"f", "v"}}).status().message(), kWrongTypeError);
  EXPECT_EQ(store_.HGet("s", "f").status().message(), kWrongTypeError);
  EXPECT_EQ(store_.HGetAll("s").status().message(), kWrongTypeError);

  // The second "h" is already gone and "missing" never existed, so the count is 2.
  EXPECT_EQ(store_.Del({"h", "s", "h", "missing"}), 2);
  EXPECT_EQ(store_.Size(), 0);
}

TEST_F(StoreTest, FlushAndKeysPattern) {
  for (const char* k : {"user:1", "user:2", "order:1", "u"}) ASSERT_TRUE(store_.Set(k, "v", 5).ok());
  EXPECT_EQ(store_.Keys("user:*"), (std::vector<std::string>{"user:1", "user:2"}));
  EXPECT_EQ(store_.Keys("?"), (std::vector<std::string>{"u"}));
  store_.Flush();
  EXPECT_EQ(store_.Size(), 0);
  EXPECT_EQ(store_.ExpiringCount(), 0);
  // Flush cleared the deadline set too, so the four TTL keys leave nothing to sweep.
  EXPECT_EQ(store_.SweepExpired(10), 0);
}

TEST(StoreConcurrency, IncrementsFromManyThreadsAreNotLost) {
  Store store;
  // 8 × 2000 = 16000 increments expected; i % 7 touches only fields f0..f6.
  constexpr int kThreads = 8, kEach = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&store] {
      for (int i = 0; i < kEach; ++i) {
        ASSERT_TRUE(store.Incr("counter").ok());
        ASSERT_TRUE(store.HSet("h", {{"f" + std::to_string(i % 7), "v"}}).ok());
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(store.Get("counter").value(), std::to_string(kThreads * kEach));
  EXPECT_EQ(store.HGetAll("h")->size(), 7u);
}

}  // namespace
}  // namespace server
