/*
 * Maps each decoded command to a handler and produces its Response. run looks the name up
 * case-insensitively in the kCommands table and checks the argument count against the entry's
 * bounds. It then calls the handler with a Context bundling the shared Store, Accounts, stats and
 * the session, and copies the handler's Reply into the Response. Execute wraps run with the
 * command counter, out-of-memory handling and request numbering, while SignIn answers a
 * connection's first frame and issues a random client id.
 */
#include "engine.h"

#include <array>
#include <charconv>
#include <chrono>
#include <mutex>
#include <new>
#include <random>
#include <utility>

#include "base/ascii.h"
#include "json_writer.h"

namespace server {
namespace {

constexpr std::string_view kVersion = "1.0.0";

// A handler's outcome before numbering: status is one of the kStatus constants and result is the
// text sent back.
struct Reply {
  std::string_view status;
  std::string result;
};

Reply ok(std::string text) { return {kStatusOk, std::move(text)}; }
Reply okInt(int64_t n) { return {kStatusOk, std::to_string(n)}; }
Reply nil() { return {kStatusNil, std::string(kNilResult)}; }
Reply fail(std::string reason) { return {kStatusError, std::move(reason)}; }
Reply fail(const base::Status& st) { return {kStatusError, st.message()}; }

// Uses the steady clock, the same clock as ServerStats::start_ms, so the uptime in INFO does not
// jump when wall time changes.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool parseInt64(std::string_view s, int64_t* out) {
  if (s.empty()) return false;
  // from_chars accepts an optional leading minus but no plus sign or blanks, and reports
  // out-of-range values as an error. Requiring `end` at the string's end rejects trailing text
  // such as "10s".
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && end == s.data() + s.size();
}

struct Context {
  Store* store;
  const Accounts* accounts;
  ServerStats* stats;
  SessionState* session;
  // A reference to the command's arguments, so a Context is valid only while that command is being
  // run.
  const std::vector<std::string>& args;
};

Reply valueOrNil(base::Result<std::optional<std::string>> r) {
  if (!r.ok()) return fail(r.status());
  if (!r->has_value()) return nil();
  return ok(std::move(**r));
}

Reply cmdPing(Context& c) { return ok(c.args.empty() ? "PONG" : c.args[0]); }
// Indexing args[0] relies on the table's minimum of one argument, which run checks before any
// handler is called.
Reply cmdEcho(Context& c) { return ok(c.args[0]); }

Reply cmdSet(Context& c) {
  std::optional<int64_t> ttl;
  // The table lets 2 to 4 arguments through, but only 2 (key, value) and 4 (key, value, EX,
  // seconds) are valid. So 3 arguments reach the count error below.
  if (c.args.size() == 4) {
    if (!base::ascii::EqualsIgnoreCase(c.args[2], "EX")) {
      return fail("syntax error: expected EX seconds");
    }
    int64_t seconds;
    if (!parseInt64(c.args[3], &seconds)) return fail(std::string(kNotIntegerError));
    if (seconds <= 0) return fail(std::string(kInvalidExpireError));
    ttl = seconds;
  } else if (c.args.size() != 2) {
    return fail("wrong number of arguments for 'set' command");
  }
  if (auto st = c.store->Set(c.args[0], c.args[1], ttl); !st.ok()) return fail(st);
  return ok("OK");
}

Reply cmdGet(Context& c) { return valueOrNil(c.store->Get(c.args[0])); }
Reply cmdDel(Context& c) { return okInt(c.store->Del(c.args)); }
Reply cmdExists(Context& c) { return okInt(c.store->Exists(c.args)); }

Reply cmdKeys(Context& c) {
  std::string_view pattern = c.args.empty() ? std::string_view("*") : c.args[0];
  // The length cap is checked before the Store sees the pattern: 1024 bytes pass, and 1025 get an
  // Error reply.
  if (pattern.size() > kMaxKeysPattern) {
    return fail("pattern of " + std::to_string(pattern.size()) + " bytes exceeds the limit of " +
                std::to_string(kMaxKeysPattern) + " bytes");
  }
  std::vector<std::string> keys = c.store->Keys(pattern);
  JsonWriter w;
  w.BeginObject();
  w.Key("count");
  w.Int(static_cast<int64_t>(keys.size()));
  w.Key("keys");
  w.BeginArray();
  for (const auto& k : keys) w.String(k);
  w.EndArray();
  w.EndObject();
  return ok(w.Take());
}

Reply cmdExpire(Context& c) {
  int64_t seconds;
  if (!parseInt64(c.args[1], &seconds)) return fail(std::string(kNotIntegerError));
  auto r = c.store->Expire(c.args[0], seconds);
  if (!r.ok()) return fail(r.status());
  return okInt(*r ? 1 : 0);
}

Reply cmdTtl(Context& c) { return okInt(c.store->Ttl(c.args[0])); }

Reply cmdIncr(Context& c) {
  auto r = c.store->Incr(c.args[0]);
  if (!r.ok()) return fail(r.status());
  return okInt(*r);
}

Reply cmdHset(Context& c) {
  // The key plus field/value pairs make an odd count. "h a 1 b" has 4 arguments and is refused,
  // rather than leaving "b" without a value.
  if (c.args.size() % 2 != 1) return fail("wrong number of arguments for 'hset' command");
  std::vector<std::pair<std::string, std::string>> fields;
  fields.reserve(c.args.size() / 2);
  for (size_t i = 1; i + 1 < c.args.size(); i += 2) fields.emplace_back(c.args[i], c.args[i + 1]);
  auto r = c.store->HSet(c.args[0], fields);
  if (!r.ok()) return fail(r.status());
  return okInt(*r);
}

Reply cmdHget(Context& c) { return valueOrNil(c.store->HGet(c.args[0], c.args[1])); }

Reply cmdHgetall(Context& c) {
  auto r = c.store->HGetAll(c.args[0]);
  if (!r.ok()) return fail(r.status());
  JsonWriter w;
  w.BeginObject();
  for (const auto& [field, value] : *r) {
    w.Key(field);
    w.String(value);
  }
  w.EndObject();
  return ok(w.Take());
}

Reply cmdDbsize(Context& c) { return okInt(c.store->Size()); }

Reply cmdFlushall(Context& c) {
  c.store->Flush();
  return ok("OK");
}

Reply cmdInfo(Context& c) {
  JsonWriter w;
  w.BeginObject();
  w.Key("server");
  w.BeginObject();
  w.Key("name");
  w.String("velmor-server");
  w.Key("version");
  w.String(kVersion);
  w.Key("uptime_seconds");
  // Integer division truncates, so 1999 ms of uptime reports 1 second.
  w.Int((nowMs() - c.stats->start_ms) / 1000);
  w.Key("accounts_required");
  w.Bool(c.accounts != nullptr);
  w.EndObject();
  w.Key("clients");
  w.BeginObject();
  w.Key("connected");
  w.Int(c.stats->connected_clients.load());
  w.Key("total_connections");
  w.Int(c.stats->total_connections.load());
  w.EndObject();
  w.Key("stats");
  w.BeginObject();
  w.Key("commands_processed");
  w.Int(c.stats->total_commands.load());
  w.EndObject();
  w.Key("keyspace");
  w.BeginObject();
  w.Key("keys");
  w.Int(c.store->Size());
  w.Key("expiring");
  w.Int(c.store->ExpiringCount());
  w.EndObject();
  w.EndObject();
  return ok(w.Take());
}

Reply cmdHelp(Context& c);

Reply cmdAuth(Context& c) {
  // Without accounts, any user name is accepted. Only the user changes: signed_in and client_id
  // stay as SignIn set them, and a refusal leaves the session untouched.
  if (c.accounts != nullptr && !c.accounts->Check(c.args[0], c.args[1])) {
    return fail(std::string(kBadCredentials));
  }
  c.session->user = c.args[0];
  return ok("OK");
}

struct CommandSpec {
  std::string_view name;
  size_t min_args;
  size_t max_args;  // kMany: no upper bound
  std::string_view usage;
  std::string_view summary;
  Reply (*run)(Context&);
};

// The largest size_t, so the upper-bound check in run can never fail for commands that use it.
constexpr size_t kMany = static_cast<size_t>(-1);

// Kept in alphabetical order, which is the order HELP lists them in; lookups scan the table
// linearly.
constexpr std::array kCommands = {
    CommandSpec{"AUTH", 2, 2, "AUTH user password", "sign in again, as another account", cmdAuth},
    CommandSpec{"DBSIZE", 0, 0, "DBSIZE", "number of keys", cmdDbsize},
    CommandSpec{"DEL", 1, kMany, "DEL key [key ...]", "delete keys; answers how many existed",
                cmdDel},
    CommandSpec{"ECHO", 1, 1, "ECHO message", "answer the message", cmdEcho},
    CommandSpec{"EXISTS", 1, kMany, "EXISTS key [key ...]",
                "how many of the keys exist (a repeated key counts again)", cmdExists},
    CommandSpec{"EXPIRE", 2, 2, "EXPIRE key seconds",
                "delete the key after the given seconds (0 or less: now); answers 1 or 0",
                cmdExpire},
    CommandSpec{"FLUSHALL", 0, 0, "FLUSHALL", "delete every key", cmdFlushall},
    CommandSpec{"GET", 1, 1, "GET key", "the string value of a key; status Nil when missing",
                cmdGet},
    CommandSpec{"HELP", 0, 1, "HELP [command]", "this list, or one command's entry", cmdHelp},
    CommandSpec{"HGET", 2, 2, "HGET key field", "one field of a hash; status Nil when missing",
                cmdHget},
    CommandSpec{"HGETALL", 1, 1, "HGETALL key", "every field of a hash, as a JSON object",
                cmdHgetall},
    CommandSpec{"HSET", 3, kMany, "HSET key field value [field value ...]",
                "set fields of a hash; answers how many were new", cmdHset},
    CommandSpec{"INCR", 1, 1, "INCR key", "add one to an integer value (missing: 0)", cmdIncr},
    CommandSpec{"INFO", 0, 0, "INFO", "server, client and keyspace figures, as a JSON object",
                cmdInfo},
    CommandSpec{"KEYS", 0, 1, "KEYS [pattern]",
                "keys matching a glob pattern (default *), as a JSON object", cmdKeys},
    CommandSpec{"PING", 0, 1, "PING [message]", "answer PONG, or the message", cmdPing},
    CommandSpec{"SET", 2, 4, "SET key value [EX seconds]",
                "set a string value, optionally expiring after the given seconds", cmdSet},
    CommandSpec{"TTL", 1, 1, "TTL key", "seconds left; -1 without expiry, -2 when missing",
                cmdTtl},
};

const CommandSpec* findCommand(std::string_view name) {
  for (const auto& def : kCommands) {
    if (base::ascii::EqualsIgnoreCase(def.name, name)) return &def;
  }
  return nullptr;
}

void writeHelpEntry(const CommandSpec& def, JsonWriter* w) {
  w->Key(def.name);
  w->BeginObject();
  w->Key("summary");
  w->String(def.summary);
  w->Key("usage");
  w->String(def.usage);
  w->EndObject();
}

// An unknown name here gives an error without the HELP hint that run adds.
Reply cmdHelp(Context& c) {
  JsonWriter w;
  w.BeginObject();
  if (c.args.empty()) {
    for (const auto& def : kCommands) writeHelpEntry(def, &w);
  } else {
    const CommandSpec* def = findCommand(c.args[0]);
    if (def == nullptr) return fail("unknown command '" + c.args[0] + "'");
    writeHelpEntry(*def, &w);
  }
  w.EndObject();
  return ok(w.Take());
}

}  // namespace

// Each of four 32-bit draws yields eight hex digits, lowest nibble first, for 32 characters in
// all. The mutex serializes use of the shared random_device across connections.
std::string NewClientId() {
  static std::mutex mu;
  static std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(32);
  std::lock_guard lock(mu);
  for (int i = 0; i < 4; ++i) {
    uint32_t word = device();
    for (int j = 0; j < 8; ++j) {
      id.push_back(kHex[word & 0xF]);
      word >>= 4;
    }
  }
  return id;
}

Engine::Engine(Store* store, const Accounts* accounts, ServerStats* stats)
    : store_(store), accounts_(accounts), stats_(stats) {}

// Increments the session's request counter itself, since this reply does not pass through Execute.
comm::Response Engine::Failure(std::string reason, SessionState* session) {
  comm::Response resp;
  resp.req_id = std::to_string(++session->requests);
  resp.status = kStatusError;
  resp.result = std::move(reason);
  return resp;
}

comm::Response Engine::SignIn(const comm::Command& cmd, SessionState* session) {
  // Checks run in order: command name, then argument count, then credentials. A wrong command
  // therefore reports the first error even when its arguments look valid.
  if (!base::ascii::EqualsIgnoreCase(cmd.command, "auth")) {
    return Failure("authentication required: the first command must be auth user password",
                   session);
  }
  if (cmd.args.size() != 2) {
    return Failure("authentication required: auth takes exactly a user name and a password",
                   session);
  }
  if (accounts_ != nullptr && !accounts_->Check(cmd.args[0], cmd.args[1])) {
    return Failure(std::string(kBadCredentials), session);
  }
  session->signed_in = true;
  session->user = cmd.args[0];
  // Only an accepted sign-in gets a client_id; it travels in this reply and in no later one.
  session->client_id = NewClientId();
  comm::Response resp;
  resp.client_id = session->client_id;
  resp.req_id = std::to_string(++session->requests);
  resp.status = kStatusOk;
  // An empty user name, accepted when no accounts are set, gets the greeting without a name.
  resp.result = session->user.empty() ? "Welcome to Velmor" : "Welcome to Velmor, " + session->user;
  return resp;
}

comm::Response Engine::Execute(const comm::Command& cmd, SessionState* session) {
  // Counted before running, so failed, unknown and out-of-memory commands are all included.
  stats_->total_commands.fetch_add(1, std::memory_order_relaxed);
  comm::Response resp;
  try {
    resp = run(cmd, session);
  } catch (const std::bad_alloc&) {
    resp = comm::Response{};
    resp.status = kStatusError;
    resp.result = "out of memory";
  }
  // Numbered after the try, so every reply, the out-of-memory one included, takes the next req_id.
  // A session's first command after sign-in gets 2.
  resp.req_id = std::to_string(++session->requests);
  return resp;
}

comm::Response Engine::run(const comm::Command& cmd, SessionState* session) {
  comm::Response resp;
  const CommandSpec* def = findCommand(cmd.command);
  Reply reply;
  if (def == nullptr) {
    reply = fail("unknown command '" + cmd.command + "'; try HELP");
  } else if (cmd.args.size() < def->min_args || cmd.args.size() > def->max_args) {
    // The name comes from the table, lower-cased, so "sEt k" reports 'set' whatever case the
    // client used.
    reply = fail("wrong number of arguments for '" + base::ascii::ToLower(def->name) +
                 "' command");
  } else {
    Context ctx{store_, accounts_, stats_, session, cmd.args};
    reply = def->run(ctx);
  }
  resp.status = reply.status;
  resp.result = std::move(reply.result);
  return resp;
}

}  // namespace server
