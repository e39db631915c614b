/*
 * Keeps each key in a hash map whose entry holds either a string or a Hash plus a deadline in
 * milliseconds, with 0 meaning none. It also keeps an ordered set of (deadline, key) pairs.
 * setDeadline, eraseEntry, Flush and SweepExpired keep one pair in that set for every entry with a
 * nonzero deadline and no others. Each public method holds mu_ for its whole body and, where
 * expiry matters, reads the clock once, so all keys in one call are judged at the same instant.
 * findLive erases expired keys lazily, while Keys, Size and ExpiringCount only skip or subtract
 * them, leaving them for the sweep.
 */
#include "store.h"

#include <algorithm>
#include <chrono>
#include <charconv>
#include <limits>

#include "glob.h"

namespace server {
namespace {

// steady_clock never jumps with wall-clock changes, so deadlines measured on it only move forward
// with real elapsed time.
int64_t steadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Every data error carries kInvalidArgument; callers tell them apart by the k*Error text passed
// in.
base::Status error(std::string_view text) {
  return base::Status::Error(std::string(text), base::ErrorCode::kInvalidArgument);
}

// A whole decimal integer in the signed 64-bit range, optional leading "-", nothing else.
bool parseInt64(std::string_view s, int64_t* out) {
  if (s.empty()) return false;
  // from_chars rejects a leading '+' or space and reports out-of-range values as an error; the end
  // check rejects trailing bytes such as "1 " or "1.5".
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

Store::Store() : Store(steadyNowMs) {}
Store::Store(Clock clock) : clock_(std::move(clock)) {}

Store::Entry* Store::findLive(std::string_view key, int64_t now) {
  auto it = map_.find(key);
  if (it == map_.end()) return nullptr;
  // A deadline equal to now already counts as expired; Keys, Size and SweepExpired use the same <=
  // rule.
  if (it->second.deadline_ms != 0 && it->second.deadline_ms <= now) {
    // eraseEntry also drops the deadline pair, so the sweep never meets a key that is no longer in
    // the map.
    eraseEntry(it);
    return nullptr;
  }
  return &it->second;
}

void Store::eraseEntry(Map::iterator it) {
  // The pair must be removed before map_.erase, because it->first is the key string needed to
  // build it.
  if (it->second.deadline_ms != 0) deadlines_.erase({it->second.deadline_ms, it->first});
  map_.erase(it);
}

void Store::setDeadline(Map::iterator it, int64_t deadline_ms) {
  Entry& e = it->second;
  // Returning on an equal deadline, 0 to 0 included, avoids erasing and re-adding the same pair.
  if (e.deadline_ms == deadline_ms) return;
  if (e.deadline_ms != 0) deadlines_.erase({e.deadline_ms, it->first});
  e.deadline_ms = deadline_ms;
  if (deadline_ms != 0) deadlines_.emplace(deadline_ms, it->first);
}

bool Store::deadlineFor(int64_t seconds, int64_t now, int64_t* deadline_ms) const {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Rejects results that would not fit in int64_t: with now = 1,000,000, seconds =
  // 9223372036854775 exceeds (max − 1,000,000) / 1000 = 9223372036853775 and fails.
  if (seconds <= 0 || seconds > (kMax - now) / 1000) return false;
  *deadline_ms = now + seconds * 1000;
  return true;
}

base::Result<std::optional<std::string>> Store::Get(std::string_view key) {
  std::lock_guard lock(mu_);
  Entry* e = findLive(key, clock_());
  if (e == nullptr) return std::optional<std::string>();
  const auto* s = std::get_if<std::string>(&e->value);
  if (s == nullptr) return error(kWrongTypeError);
  return std::optional<std::string>(*s);
}

base::Status Store::Set(std::string_view key, std::string value,
                        std::optional<int64_t> ttl_seconds) {
  std::lock_guard lock(mu_);
  int64_t now = clock_();
  int64_t deadline = 0;
  // The TTL is checked before any lookup, so a bad value leaves an existing key untouched.
  if (ttl_seconds && !deadlineFor(*ttl_seconds, now, &deadline)) return error(kInvalidExpireError);
  auto it = map_.find(key);
  if (it == map_.end()) it = map_.emplace(std::string(key), Entry{}).first;
  // Assigning the variant replaces a Hash with a string. The deadline of 0 when no TTL is given
  // clears any old deadline.
  it->second.value = std::move(value);
  setDeadline(it, deadline);
  return base::OkStatus();
}

int64_t Store::Del(const std::vector<std::string>& keys) {
  std::lock_guard lock(mu_);
  int64_t now = clock_();
  int64_t removed = 0;
  for (const auto& key : keys) {
    if (findLive(key, now) == nullptr) continue;
    // findLive returns an Entry*, not an iterator, so the key is looked up again. A key named
    // twice counts once, because the second findLive misses.
    eraseEntry(map_.find(key));
    ++removed;
  }
  return removed;
}

int64_t Store::Exists(const std::vector<std::string>& keys) {
  std::lock_guard lock(mu_);
  int64_t now = clock_();
  int64_t found = 0;
  for (const auto& key : keys) {
    if (findLive(key, now) != nullptr) ++found;
  }
  return found;
}

std::vector<std::string> Store::Keys(std::string_view pattern) {
  std::vector<std::string> out;
  {
    std::lock_guard lock(mu_);
    int64_t now = clock_();
    const Glob glob(pattern);
    for (const auto& [key, entry] : map_) {
      // findLive is not used here because erasing the current element would break this loop;
      // expired keys are skipped and left for the sweep.
      if (entry.deadline_ms != 0 && entry.deadline_ms <= now) continue;
      if (glob.Match(key)) out.push_back(key);
    }
  }
  // Sorting happens after the lock is released, because unordered_map iteration order is
  // arbitrary.
  std::sort(out.begin(), out.end());
  return out;
}

base::Result<bool> Store::Expire(std::string_view key, int64_t seconds) {
  std::lock_guard lock(mu_);
  int64_t now = clock_();
  if (findLive(key, now) == nullptr) return false;
  auto it = map_.find(key);
  if (seconds <= 0) {
    eraseEntry(it);
    return true;
  }
  int64_t deadline;
  // On failure the key keeps its previous deadline.
  if (!deadlineFor(seconds, now, &deadline)) return error(kInvalidExpireError);
  setDeadline(it, deadline);
  return true;
}

int64_t Store::Ttl(std::string_view key) {
  std::lock_guard lock(mu_);
  int64_t now = clock_();
  Entry* e = findLive(key, now);
  if (e == nullptr) return -2;
  if (e->deadline_ms == 0) return -1;
  // Rounds up: 999 ms left gives (999 + 999) / 1000 = 1. findLive guarantees deadline > now, so
  // the result is at least 1.
  return (e->deadline_ms - now + 999) / 1000;
}

base::Result<int64_t> Store::Incr(std::string_view key) {
  std::lock_guard lock(mu_);
  Entry* e = findLive(key, clock_());
  if (e == nullptr) {
    // A fresh counter has no deadline. An expired predecessor was already erased by findLive, so
    // its deadline does not carry over.
    map_.emplace(std::string(key), Entry{std::string("1"), 0});
    return int64_t{1};
  }
  auto* s = std::get_if<std::string>(&e->value);
  if (s == nullptr) return error(kWrongTypeError);
  int64_t n;
  if (!parseInt64(*s, &n)) return error(kNotIntegerError);
  // Checked before the increment so that ++n never leaves the int64_t range.
  if (n == std::numeric_limits<int64_t>::max()) return error(kOverflowError);
  ++n;
  *s = std::to_string(n);
  return n;
}

base::Result<int64_t> Store::HSet(
    std::string_view key, const std::vector<std::pair<std::string, std::string>>& fields) {
  std::lock_guard lock(mu_);
  Entry* e = findLive(key, clock_());
  // A missing key becomes an empty hash before the fields are applied.
  if (e == nullptr) e = &map_.emplace(std::string(key), Entry{Hash{}, 0}).first->second;
  auto* h = std::get_if<Hash>(&e->value);
  if (h == nullptr) return error(kWrongTypeError);
  int64_t added = 0;
  for (const auto& [field, value] : fields) {
    // A field repeated within one call counts once, and its last value wins.
    auto [it, inserted] = h->insert_or_assign(field, value);
    if (inserted) ++added;
  }
  return added;
}

base::Result<std::optional<std::string>> Store::HGet(std::string_view key,
                                                     std::string_view field) {
  std::lock_guard lock(mu_);
  Entry* e = findLive(key, clock_());
  if (e == nullptr) return std::optional<std::string>();
  const auto* h = std::get_if<Hash>(&e->value);
  if (h == nullptr) return error(kWrongTypeError);
  auto it = h->find(field);
  if (it == h->end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

base::Result<Hash> Store::HGetAll(std::string_view key) {
  std::lock_guard lock(mu_);
  Entry* e = findLive(key, clock_());
  if (e == nullptr) return Hash{};
  const auto* h = std::get_if<Hash>(&e->value);
  if (h == nullptr) return error(kWrongTypeError);
  return *h;
}

int64_t Store::Size() {
  std::lock_guard lock(mu_);
  int64_t now = clock_();
  // Keys past their deadline but not yet swept do not count.
  int64_t expired = 0;
  // deadlines_ is ascending, so counting stops at the first future deadline. Every pair counted
  // still has its entry in map_.
  for (auto it = deadlines_.begin(); it != deadlines_.end() && it->first <= now; ++it) ++expired;
  return static_cast<int64_t>(map_.size()) - expired;
}

int64_t Store::ExpiringCount() {
  std::lock_guard lock(mu_);
  int64_t now = clock_();
  int64_t expired = 0;
  for (auto it = deadlines_.begin(); it != deadlines_.end() && it->first <= now; ++it) ++expired;
  return static_cast<int64_t>(deadlines_.size()) - expired;
}

void Store::Flush() {
  std::lock_guard lock(mu_);
  map_.clear();
  deadlines_.clear();
}

int64_t Store::SweepExpired(int64_t limit) {
  std::lock_guard lock(mu_);
  int64_t now = clock_();
  int64_t removed = 0;
  // limit bounds how long one call keeps the lock.
  while (removed < limit && !deadlines_.empty() && deadlines_.begin()->first <= now) {
    auto node = deadlines_.extract(deadlines_.begin());
    // The extracted node already removed the pair, so erasing by key alone keeps both containers
    // consistent.
    map_.erase(node.value().second);
    ++removed;
  }
  return removed;
}

}  // namespace server
