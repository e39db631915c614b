// File: server/engine.h
//
// The command engine: turns one decoded Command of a connection into its one Response.
// It knows the commands, checks their arguments, and runs them against the Store; it does
// no I/O, so it is tested in-process.
//
// Replies:
//   - status "Ok": success; `result` is plain text for plain values (a string, an integer
//     in decimal, "OK", "PONG") and a JSON object for structured ones (HGETALL, KEYS, INFO,
//     HELP).
//   - status "Nil", result "(nil)": the key or field asked for does not exist (GET, HGET).
//     Absence is neither a value nor a failure, and an empty string stays distinguishable.
//   - status "Error": the command failed; `result` gives the reason (unknown command, wrong
//     number of arguments, wrong type, not an integer, ...). The connection stays usable.
// Integers follow the usual conventions: DEL and EXISTS count keys, EXPIRE answers 1 or 0,
// TTL answers the seconds left, -1 for a key without deadline and -2 for a missing key.
//
//   Engine engine(&store, /*accounts=*/nullptr, &stats);
//   SessionState session;
//   comm::Response r = engine.SignIn({"auth", {"alice", "pw"}}, &session);
//   if (session.signed_in) r = engine.Execute({"SET", {"k", "v"}}, &session);
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "accounts.h"
#include "comm/comm.h"
#include "store.h"

namespace server {

inline constexpr std::string_view kStatusOk = "Ok";
inline constexpr std::string_view kStatusNil = "Nil";
inline constexpr std::string_view kStatusError = "Error";
inline constexpr std::string_view kNilResult = "(nil)";
inline constexpr std::string_view kBadCredentials = "invalid user name or password";
// Longest KEYS pattern accepted; a longer one gets an "Error" reply.
inline constexpr size_t kMaxKeysPattern = 1024;

// Counters shown by INFO, shared by every connection.
struct ServerStats {
  int64_t start_ms = 0;  // steady clock
  std::atomic<int64_t> connected_clients{0};
  std::atomic<int64_t> total_connections{0};
  std::atomic<int64_t> total_commands{0};
};

// What the engine keeps about one connection.
struct SessionState {
  bool signed_in = false;
  std::string user;
  std::string client_id;
  uint64_t requests = 0;  // frames answered so far; the reply's req_id is the next number
};

// A random identifier: 32 lower-case hexadecimal digits (128 bits from std::random_device).
std::string NewClientId();

class Engine {
 public:
  // `accounts` null means that no accounts are configured and every sign-in is accepted.
  Engine(Store* store, const Accounts* accounts, ServerStats* stats);

  // Answers the first frame of a connection. Accepts only "auth" (any letter case) with
  // exactly two arguments and valid credentials; on acceptance sets session->signed_in and
  // gives the session its client_id. On refusal the caller closes the connection.
  comm::Response SignIn(const comm::Command& cmd, SessionState* session);

  // Answers one command of a signed-in session.
  comm::Response Execute(const comm::Command& cmd, SessionState* session);

  // A reply with status "Error" and `reason`, numbered for `session`.
  comm::Response Failure(std::string reason, SessionState* session);

 private:
  comm::Response run(const comm::Command& cmd, SessionState* session);

  Store* store_;
  const Accounts* accounts_;
  ServerStats* stats_;
};

}  // namespace server
