/*
 * Exercises the Engine in-process against a real Store. One fixture session runs a long ordered
 * table of commands, checking status, result and request numbering, and that client ids stay out
 * of ordinary replies. Further checks cover JSON escaping, HELP and INFO. Separate tables cover
 * sign-in with and without accounts, and re-authentication inside a signed-in session.
 */
#include "engine.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace server {
namespace {

// Builds a Command from a name and its arguments, the shape the engine receives after decoding.
comm::Command cmd(std::string name, std::vector<std::string> args = {}) {
  comm::Command c;
  c.command = std::move(name);
  c.args = std::move(args);
  return c;
}

class EngineTest : public ::testing::Test {
 protected:
  Store store_;
  ServerStats stats_;
  // Null accounts mean every sign-in and every AUTH is accepted, so the fixture can sign in with
  // an empty user.
  Engine engine_{&store_, nullptr, &stats_};
  SessionState session_;

  void SetUp() override {
    // Sign-in takes request number 1, so commands in the tests start at 2.
    engine_.SignIn(cmd("auth", {"", ""}), &session_);
    ASSERT_TRUE(session_.signed_in);
  }
  comm::Response run(std::string name, std::vector<std::string> args = {}) {
    return engine_.Execute(cmd(std::move(name), std::move(args)), &session_);
  }
};

// Each row runs in order on one session, so later rows see what earlier ones stored.
TEST_F(EngineTest, CommandsInSequence) {
  struct Case {
    std::vector<std::string> words;
    std::string status;
    std::string result;
  };
  const std::string kArgs = "wrong number of arguments for ";
  // Rows depend on earlier ones. TTL reads 100 because it runs right after the SET with EX 100.
  // DBSIZE sees k and empty before n exists. KEYS sees the four keys stored by then, in the order
  // the test expects.
  const Case cases[] = {
      {{"PING"}, "Ok", "PONG"},
      {{"ping", "hello there"}, "Ok", "hello there"},
      {{"PING", "a", "b"}, "Error", kArgs + "'ping' command"},
      {{"ECHO", ""}, "Ok", ""},
      {{"echo"}, "Error", kArgs + "'echo' command"},
      {{"GET", "k"}, "Nil", "(nil)"},
      {{"SET", "k", "v"}, "Ok", "OK"},
      {{"sEt", "k", "v2"}, "Ok", "OK"},
      {{"GET", "k"}, "Ok", "v2"},
      {{"SET", "empty", ""}, "Ok", "OK"},
      {{"GET", "empty"}, "Ok", ""},
      {{"SET", "k"}, "Error", kArgs + "'set' command"},
      {{"SET", "k", "v", "EX"}, "Error", kArgs + "'set' command"},
      {{"SET", "k", "v", "PX", "5"}, "Error", "syntax error: expected EX seconds"},
      {{"SET", "k", "v", "EX", "ten"}, "Error", "value is not an integer or out of range"},
      {{"SET", "k", "v", "EX", "0"}, "Error", "invalid expire time"},
      {{"SET", "k", "v", "EX", "-5"}, "Error", "invalid expire time"},
      {{"SET", "k", "v", "ex", "100"}, "Ok", "OK"},
      {{"TTL", "k"}, "Ok", "100"},
      {{"TTL", "empty"}, "Ok", "-1"},
      {{"TTL", "nope"}, "Ok", "-2"},
      {{"EXPIRE", "empty", "50"}, "Ok", "1"},
      {{"EXPIRE", "nope", "50"}, "Ok", "0"},
      {{"EXPIRE", "empty", "x"}, "Error", "value is not an integer or out of range"},
      {{"EXPIRE", "empty", "9223372036854775807"}, "Error", "invalid expire time"},
      {{"EXISTS", "k", "nope", "k"}, "Ok", "2"},
      {{"DBSIZE"}, "Ok", "2"},
      {{"INCR", "n"}, "Ok", "1"},
      {{"INCR", "n"}, "Ok", "2"},
      {{"INCR", "k"}, "Error", "value is not an integer or out of range"},
      {{"HSET", "h", "name", "alpha", "size", "1"}, "Ok", "2"},
      {{"HSET", "h", "name", "beta"}, "Ok", "0"},
      {{"HSET", "h", "name"}, "Error", kArgs + "'hset' command"},
      {{"HSET", "h", "a", "1", "b"}, "Error", kArgs + "'hset' command"},
      {{"HGET", "h", "name"}, "Ok", "beta"},
      {{"HGET", "h", "nope"}, "Nil", "(nil)"},
      {{"HGETALL", "h"}, "Ok", R"({"name":"beta","size":"1"})"},
      {{"HGETALL", "nope"}, "Ok", "{}"},
      {{"GET", "h"}, "Error", "wrong type: the key holds another kind of value"},
      {{"INCR", "h"}, "Error", "wrong type: the key holds another kind of value"},
      {{"HGET", "k", "f"}, "Error", "wrong type: the key holds another kind of value"},
      {{"HSET", "k", "f", "v"}, "Error", "wrong type: the key holds another kind of value"},
      {{"HGETALL", "k"}, "Error", "wrong type: the key holds another kind of value"},
      {{"KEYS"}, "Ok", R"({"count":4,"keys":["empty","h","k","n"]})"},
      {{"KEYS", "[hk]"}, "Ok", R"({"count":2,"keys":["h","k"]})"},
      {{"KEYS", "zz*"}, "Ok", R"({"count":0,"keys":[]})"},
      {{"KEYS", std::string(1024, '*')}, "Ok", R"({"count":4,"keys":["empty","h","k","n"]})"},
      {{"KEYS", std::string(1025, '*')}, "Error", "pattern of 1025 bytes exceeds the limit of 1024 bytes"},
      {{"DEL", "k", "nope", "n"}, "Ok", "2"},
      {{"DEL"}, "Error", kArgs + "'del' command"},
      {{"FLUSHALL"}, "Ok", "OK"},
      {{"DBSIZE"}, "Ok", "0"},
      {{"DBSIZE", "x"}, "Error", kArgs + "'dbsize' command"},
      {{"AUTH", "bob", "anything"}, "Ok", "OK"},  // no accounts: every sign-in is accepted
      {{"AUTH", "bob"}, "Error", kArgs + "'auth' command"},
      {{"frobnicate", "x"}, "Error", "unknown command 'frobnicate'; try HELP"},
      {{""}, "Error", "unknown command ''; try HELP"},
      {{"HELP", "nope"}, "Error", "unknown command 'nope'"},
      {{"HELP", "get"}, "Ok",
       R"({"GET":{"summary":"the string value of a key; status Nil when missing","usage":"GET key"}})"},
  };
  // Starts from the count left by SetUp, so each row must take exactly the next req_id.
  uint64_t req = session_.requests;
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& w : c.words) trace += "[" + w + "]";
    SCOPED_TRACE(trace);
    // The first word is the command name and the rest are its arguments. The empty-name row still
    // has one word, so begin()+1 is valid.
    auto resp = run(c.words[0], std::vector<std::string>(c.words.begin() + 1, c.words.end()));
    EXPECT_EQ(resp.status, c.status);
    EXPECT_EQ(resp.result, c.result);
    EXPECT_EQ(resp.req_id, std::to_string(++req));
    EXPECT_EQ(resp.client_id, "");  // the identifier travels only in the sign-in reply
  }
}

TEST_F(EngineTest, StructuredRepliesAreJsonObjects) {
  run("HSET", {"h", "quote\"key", "line\nvalue", "ctl", std::string("\x01\x1b", 2)});
  // The test expects "ctl" before "quote\"key", in byte order of the field names.
  EXPECT_EQ(run("HGETALL", {"h"}).result,
            R"({"ctl":"\u0001\u001b","quote\"key":"line\nvalue"})");

  auto help = run("HELP");
  EXPECT_EQ(help.status, "Ok");
  for (const char* name : {"PING", "ECHO", "SET", "GET", "DEL", "EXISTS", "KEYS", "EXPIRE",
                           "TTL", "INCR", "HSET", "HGET", "HGETALL", "DBSIZE", "FLUSHALL",
                           "INFO", "HELP", "AUTH"}) {
    SCOPED_TRACE(name);
    // Each command must appear as a key whose object starts with summary, and must also be found
    // when asked for by name.
    EXPECT_NE(help.result.find(std::string("\"") + name + "\":{\"summary\":"), std::string::npos);
    EXPECT_EQ(run("HELP", {name}).status, "Ok");
  }

  // Adds one expiring key next to h, so keyspace reports 2 keys with 1 expiring.
  run("SET", {"a", "1", "EX", "100"});
  auto info = run("info");
  EXPECT_EQ(info.status, "Ok");
  ASSERT_FALSE(info.result.empty());
  EXPECT_EQ(info.result.front(), '{');
  EXPECT_EQ(info.result.back(), '}');
  for (const char* part : {R"("name":"velmor-server")", R"("accounts_required":false)",
                           R"("keyspace":{"keys":2,"expiring":1})"}) {
    EXPECT_NE(info.result.find(part), std::string::npos) << info.result;
  }
}

TEST(EngineSignIn, Table) {
  auto accounts = Accounts::Parse("alice s3cret\n");
  ASSERT_TRUE(accounts.ok());
  Store store;
  ServerStats stats;
  Engine open(&store, nullptr, &stats);
  // Both engines share one Store and one stats object; only the accounts differ.
  Engine guarded(&store, &*accounts, &stats);
  const std::string kNeedAuth =
      "authentication required: the first command must be auth user password";
  const std::string kTwoArgs =
      "authentication required: auth takes exactly a user name and a password";
  struct Case {
    Engine* engine;
    comm::Command first;
    bool accepted;
    std::string result;
  };
  // Rows cover case-insensitive auth, wrong argument counts, a non-auth first command, a wrong
  // password and an unknown user. They also cover, when accounts exist, the empty user that an
  // open engine accepts.
  const Case cases[] = {
      {&open, cmd("auth", {"", ""}), true, "Welcome to Velmor"},
      {&open, cmd("auth", {"anyone", "anything"}), true, "Welcome to Velmor, anyone"},
      {&open, cmd("AUTH", {"x", "y"}), true, "Welcome to Velmor, x"},
      {&open, cmd("auth", {"only-user"}), false, kTwoArgs},
      {&open, cmd("auth", {"a", "b", "c"}), false, kTwoArgs},
      {&open, cmd("GET", {"k"}), false, kNeedAuth},
      {&open, cmd("", {}), false, kNeedAuth},
      {&guarded, cmd("auth", {"alice", "s3cret"}), true, "Welcome to Velmor, alice"},
      {&guarded, cmd("auth", {"alice", "wrong"}), false, "invalid user name or password"},
      {&guarded, cmd("auth", {"mallory", "s3cret"}), false, "invalid user name or password"},
      {&guarded, cmd("auth", {"", ""}), false, "invalid user name or password"},
  };
  std::set<std::string> ids;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first.command + " " + (c.first.args.empty() ? "" : c.first.args[0]));
    SessionState session;
    auto resp = c.engine->SignIn(c.first, &session);
    EXPECT_EQ(session.signed_in, c.accepted);
    EXPECT_EQ(resp.status, c.accepted ? "Ok" : "Error");
    EXPECT_EQ(resp.result, c.result);
    // Each row uses a fresh session, so success and refusal alike take request number 1.
    EXPECT_EQ(resp.req_id, "1");
    if (c.accepted) {
      EXPECT_EQ(resp.client_id.size(), 32u);
      EXPECT_EQ(resp.client_id.find_first_not_of("0123456789abcdef"), std::string::npos);
      // The set across the four accepted rows checks that every generated id is distinct.
      EXPECT_TRUE(ids.insert(resp.client_id).second) << "client ids repeat";
    } else {
      EXPECT_EQ(resp.client_id, "");
    }
  }
}

TEST(EngineSignIn, AuthAgainChecksCredentialsAndKeepsSessionOnFailure) {
  auto accounts = Accounts::Parse("alice s3cret\nbob hunter2\n");
  ASSERT_TRUE(accounts.ok());
  Store store;
  ServerStats stats;
  Engine engine(&store, &*accounts, &stats);
  SessionState session;
  engine.SignIn(cmd("auth", {"alice", "s3cret"}), &session);
  ASSERT_TRUE(session.signed_in);

  // A refused re-authentication returns an Error reply but leaves the signed-in user as it was.
  auto refused = engine.Execute(cmd("auth", {"bob", "nope"}), &session);
  EXPECT_EQ(refused.status, "Error");
  EXPECT_EQ(refused.result, "invalid user name or password");
  EXPECT_EQ(session.user, "alice");
  EXPECT_TRUE(session.signed_in);

  // Mixed-case Auth is looked up case-insensitively and switches the session user to bob.
  auto accepted = engine.Execute(cmd("Auth", {"bob", "hunter2"}), &session);
  EXPECT_EQ(accepted.status, "Ok");
  EXPECT_EQ(session.user, "bob");
  // INFO reports accounts_required true because this engine holds accounts.
  EXPECT_EQ(engine.Execute(cmd("INFO"), &session).result.find(R"("accounts_required":true)") !=
                std::string::npos,
            true);
}

}  // namespace
}  // namespace server
