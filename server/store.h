// File: server/store.h
//
// The server's data: a map from key to a string or a hash (field -> value), where any key
// may carry a deadline after which it no longer exists. Safe to use from many threads: every
// operation holds one lock for its whole duration, so each is atomic.
//
// Expired keys vanish in two ways: lazily, when an operation touches them, and in bulk
// through SweepExpired, which the server calls periodically so that keys nobody reads again
// still give their memory back.
//
//   Store store;
//   store.Set("k", "v", /*ttl_seconds=*/10);
//   auto v = store.Get("k");   // Result<std::optional<std::string>>
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/status.h"

namespace server {

// Error texts of data operations (status "Error" on the wire).
inline constexpr std::string_view kWrongTypeError =
    "wrong type: the key holds another kind of value";
inline constexpr std::string_view kNotIntegerError = "value is not an integer or out of range";
inline constexpr std::string_view kOverflowError = "increment would overflow";
inline constexpr std::string_view kInvalidExpireError = "invalid expire time";

using Hash = std::map<std::string, std::string, std::less<>>;

class Store {
 public:
  // Milliseconds on a monotonic clock. Tests pass a fake one to move time by hand.
  using Clock = std::function<int64_t()>;

  Store();
  explicit Store(Clock clock);

  // nullopt when the key does not exist; an error when it holds a hash.
  base::Result<std::optional<std::string>> Get(std::string_view key);
  // Replaces whatever the key held. ttl_seconds > 0 sets a deadline; nullopt keeps none.
  // Fails with kInvalidExpireError when the deadline cannot be represented.
  base::Status Set(std::string_view key, std::string value,
                   std::optional<int64_t> ttl_seconds = std::nullopt);
  // Number of the given keys that existed and are now gone.
  int64_t Del(const std::vector<std::string>& keys);
  // Number of the given keys that exist; a key named twice counts twice.
  int64_t Exists(const std::vector<std::string>& keys);
  // Live keys matching the glob, sorted byte-wise.
  std::vector<std::string> Keys(std::string_view pattern);
  // Gives an existing key a deadline `seconds` from now; seconds <= 0 deletes it. False when
  // the key does not exist.
  base::Result<bool> Expire(std::string_view key, int64_t seconds);
  // Seconds left, rounded up; -1 for a key without deadline, -2 for a missing key.
  int64_t Ttl(std::string_view key);
  // Adds one to the integer held as text (a missing key counts as 0); keeps the deadline.
  base::Result<int64_t> Incr(std::string_view key);
  // Sets fields of a hash, creating it when missing; the number of fields that were new.
  base::Result<int64_t> HSet(std::string_view key,
                             const std::vector<std::pair<std::string, std::string>>& fields);
  // nullopt when the key or the field does not exist.
  base::Result<std::optional<std::string>> HGet(std::string_view key, std::string_view field);
  // Every field; empty for a missing key.
  base::Result<Hash> HGetAll(std::string_view key);
  // Number of live keys, and of those carrying a deadline.
  int64_t Size();
  int64_t ExpiringCount();
  void Flush();
  // Removes up to `limit` expired keys, oldest deadline first; returns how many it removed.
  int64_t SweepExpired(int64_t limit);

 private:
  struct Entry {
    std::variant<std::string, Hash> value;
    int64_t deadline_ms = 0;  // 0: no deadline
  };
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Map = std::unordered_map<std::string, Entry, KeyHash, std::equal_to<>>;

  // The live entry for `key`, erasing it first when its deadline has passed. Lock held.
  Entry* findLive(std::string_view key, int64_t now);
  void eraseEntry(Map::iterator it);
  void setDeadline(Map::iterator it, int64_t deadline_ms);
  bool deadlineFor(int64_t seconds, int64_t now, int64_t* deadline_ms) const;

  Clock clock_;
  std::mutex mu_;
  Map map_;
  // Keys with a deadline, ordered by it, for the sweep.
  std::set<std::pair<int64_t, std::string>> deadlines_;
};

}  // namespace server
