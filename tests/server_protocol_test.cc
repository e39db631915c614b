// The built velmor-server, spoken to in raw frames over loopback.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testutil/server_process_posix.h"

namespace {

using testutil::CommandFrame;
using testutil::FrameHeader;
using testutil::RawClient;
using testutil::ServerProcess;

// Clients connected according to INFO, asked through `observer`.
int connectedClients(RawClient* observer) {
  const std::string info = observer->Call("INFO").result;
  const std::string key = "\"connected\":";
  // INFO's result is JSON text; instead of parsing it, this finds the "connected": key and lets
  // atoi read the digits after it, stopping at the following comma or brace.
  const size_t at = info.find(key);
  // A missing key gives -1. That never equals a client count, so waitForConnected keeps polling
  // until its deadline instead of mistaking a bad INFO for a match.
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + key.size());
}

// Asks INFO until `want` clients are connected; false when that does not happen within ten
// seconds.
bool waitForConnected(RawClient* observer, int want) {
  // steady_clock keeps the ten-second deadline immune to wall-clock changes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (connectedClients(observer) != want) {
    // The deadline is checked only after a mismatch, so a count that is right on the first read
    // returns true at once.
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Each poll is itself an INFO command on observer's connection, so observer is always one of
    // the clients counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Each TEST_F gets its own server process, started with default options in SetUp and stopped in
// TearDown. Tests that need other options use plain TEST and their own ServerProcess.
class ServerProtocolTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp skips the test body; error() carries the reason the start failed.
  void SetUp() override { ASSERT_TRUE(server_.Start()) << server_.error(); }
  void TearDown() override {
    // Stop is called only when a process exists. Its result must be 0 after every test, so a
    // server that a test left unable to stop on SIGTERM fails that test here.
    if (server_.pid() > 0) {
      EXPECT_EQ(server_.Stop(SIGTERM), 0);
    }
  }
  // A client already signed in.
  void signIn(RawClient* c) {
    // ASSERT inside a void helper returns only from the helper, not from the test. A caller whose
    // sign-in failed keeps running on an unsigned connection.
    ASSERT_TRUE(c->Connect(server_.port()));
    // This relies on the default server accepting this user and password pair.
    comm::Response r = c->Call("auth", {"user", "pw"});
    ASSERT_EQ(r.status, "Ok") << r.result;
  }

  ServerProcess server_;
};

// One connection runs a fixed script. The expected results depend on the commands before them, so
// reordering or removing a case changes later answers.
TEST_F(ServerProtocolTest, EveryCommandOverTheWire) {
  RawClient c;
  signIn(&c);
  struct Case {
    std::vector<std::string> words;
    std::string status;
    std::string result;
  };
  // Traced through the script: "INCR t" gives 2 because t was set to "1". EXISTS counts the two
  // present keys of three. "KEYS ?" matches the three one-letter keys h, k and t, listed sorted.
  // DEL and FLUSHALL then empty the store, so DBSIZE is 0. A second auth on a signed-in connection
  // is an ordinary command that answers OK.
  const Case cases[] = {
      {{"PING"}, "Ok", "PONG"},
      {{"ping", "hi"}, "Ok", "hi"},
      {{"ECHO", "two words"}, "Ok", "two words"},
      {{"SET", "k", "v"}, "Ok", "OK"},
      {{"GET", "k"}, "Ok", "v"},
      {{"GET", "missing"}, "Nil", "(nil)"},
      {{"SET", "t", "1", "EX", "1000"}, "Ok", "OK"},
      {{"TTL", "t"}, "Ok", "1000"},
      {{"EXPIRE", "k", "500"}, "Ok", "1"},
      {{"TTL", "k"}, "Ok", "500"},
      {{"INCR", "t"}, "Ok", "2"},
      {{"INCR", "k"}, "Error", "value is not an integer or out of range"},
      {{"EXISTS", "k", "t", "missing"}, "Ok", "2"},
      {{"HSET", "h", "name", "alpha", "size", "1"}, "Ok", "2"},
      {{"HGET", "h", "name"}, "Ok", "alpha"},
      {{"HGETALL", "h"}, "Ok", R"({"name":"alpha","size":"1"})"},
      {{"GET", "h"}, "Error", "wrong type: the key holds another kind of value"},
      {{"KEYS", "?"}, "Ok", R"({"count":3,"keys":["h","k","t"]})"},
      {{"DBSIZE"}, "Ok", "3"},
      {{"DEL", "k", "t"}, "Ok", "2"},
      {{"FLUSHALL"}, "Ok", "OK"},
      {{"DBSIZE"}, "Ok", "0"},
      {{"auth", "someone", "else"}, "Ok", "OK"},
      {{"SET", "k"}, "Error", "wrong number of arguments for 'set' command"},
      {{"NOPE"}, "Error", "unknown command 'NOPE'; try HELP"},
  };
  for (const auto& tc : cases) {
    std::string trace;
    // Each word is bracketed in the trace, so an empty word or one with spaces shows plainly in a
    // failure message.
    for (const auto& w : tc.words) trace += "[" + w + "]";
    SCOPED_TRACE(trace);
    // The first word is the command and the rest are its arguments, passed as separate protocol
    // fields.
    comm::Response r =
        c.Call(tc.words[0], std::vector<std::string>(tc.words.begin() + 1, tc.words.end()));
    EXPECT_EQ(r.status, tc.status);
    EXPECT_EQ(r.result, tc.result);
  }
  // The contents of INFO and HELP vary, so these only check for an Ok status and a result that
  // begins with { and ends with }.
  for (const char* structured : {"INFO", "HELP"}) {
    SCOPED_TRACE(structured);
    comm::Response r = c.Call(structured);
    EXPECT_EQ(r.status, "Ok");
    ASSERT_FALSE(r.result.empty());
    EXPECT_EQ(r.result.front(), '{');
    EXPECT_EQ(r.result.back(), '}');
  }
}

TEST_F(ServerProtocolTest, PipelinedCommandsAreAnsweredOnceEachInOrder) {
  RawClient c;
  signIn(&c);
  std::string batch;
  // All 200 frames go out in a single SendRaw, so the server may read many commands in one go. It
  // must still answer each one separately and in order.
  for (int i = 0; i < 200; ++i) batch += CommandFrame("ECHO", {std::to_string(i)});
  ASSERT_TRUE(c.SendRaw(batch));
  for (int i = 0; i < 200; ++i) {
    comm::Response r;
    ASSERT_TRUE(c.Receive(&r).ok());
    // ASSERT stops at the first reply out of order, instead of reporting 200 failures that all
    // follow from one shift.
    ASSERT_EQ(r.result, std::to_string(i));
  }
  // Nothing unasked follows.
  comm::Response extra;
  // The second argument bounds how long Receive waits. A "timeout" status message is how the test
  // shows that no duplicate or extra reply came.
  EXPECT_EQ(c.Receive(&extra, 200).message(), "timeout");
}

TEST_F(ServerProtocolTest, BadFramesGetAnErrorAndTheConnectionGoesOn) {
  RawClient c;
  signIn(&c);
  struct Case {
    const char* name;
    std::string payload;
    std::string result;
  };
  // An empty payload still decodes to a command, one with an empty name, so it reaches the
  // dispatcher as an unknown command. The other cases fail in decoding and never get that far.
  const Case cases[] = {
      {"empty frame", "", "unknown command ''; try HELP"},
      {"field number 0", std::string(1, '\0'),
       "malformed command: proto: cannot parse invalid wire-format data"},
      {"length past the end", "\x0a\x7f" "abc",
       "malformed command: proto: cannot parse invalid wire-format data"},
      {"end-group without group", "\x0c",
       "malformed command: proto: cannot parse invalid wire-format data"},
      {"invalid UTF-8", "\x0a\x01\xff", "malformed command: string field contains invalid UTF-8"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // SendFrame adds the length header itself, unlike SendRaw, which sends bytes exactly as given.
    ASSERT_TRUE(c.SendFrame(tc.payload));
    comm::Response r;
    ASSERT_TRUE(c.Receive(&r).ok());
    EXPECT_EQ(r.status, "Error");
    EXPECT_EQ(r.result, tc.result);
    // A PING after each bad frame shows that the connection survived and that framing resumed at
    // the next frame boundary.
    EXPECT_EQ(c.Call("PING").result, "PONG");
  }
  // An unknown field is skipped; the command still runs.
  ASSERT_TRUE(c.SendFrame(std::string("\x2a\x01z", 3) + "\x0a\x04PING"));
  comm::Response r;
  ASSERT_TRUE(c.Receive(&r).ok());
  EXPECT_EQ(r.result, "PONG");
}

// Before sign-in, every failure gets an Error reply with an empty client_id, and then the server
// closes the connection.
TEST_F(ServerProtocolTest, FirstFrameThatIsNotASignInIsRefusedAndClosed) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;
  };
  // The garbage case gives a header of 3 followed by exactly three bytes. The frame is complete,
  // so the refusal comes from decoding, not from waiting for bytes.
  const Case cases[] = {
      {"command", CommandFrame("GET", {"k"}),
       "authentication required: the first command must be auth user password"},
      {"three args", CommandFrame("auth", {"a", "b", "c"}),
       "authentication required: auth takes exactly a user name and a password"},
      {"garbage", FrameHeader(3) + "\xff\xff\xff",
       "malformed sign-in: proto: cannot parse invalid wire-format data"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    RawClient c;
    ASSERT_TRUE(c.Connect(server_.port()));
    ASSERT_TRUE(c.SendRaw(tc.bytes));
    comm::Response r;
    ASSERT_TRUE(c.Receive(&r).ok());
    EXPECT_EQ(r.status, "Error");
    EXPECT_EQ(r.result, tc.reason);
    EXPECT_EQ(r.client_id, "");
    EXPECT_TRUE(c.WaitClosed());
  }
}

// The header announces 0xFFFFFFFF = 4294967295 bytes, but only 16 follow. The reply must come from
// the header alone, or Receive would be left waiting. The default limit in the message, 536870912,
// is 512 MiB.
TEST_F(ServerProtocolTest, OversizedAnnouncementIsRefusedWithoutWaitingForThePayload) {
  for (bool signed_in : {false, true}) {
    SCOPED_TRACE(signed_in);
    RawClient c;
    if (signed_in) {
      // The same refusal and close are expected before and after sign-in.
      signIn(&c);
    } else {
      ASSERT_TRUE(c.Connect(server_.port()));
    }
    ASSERT_TRUE(c.SendRaw(FrameHeader(0xFFFFFFFF) + "only a few bytes"));
    comm::Response r;
    ASSERT_TRUE(c.Receive(&r).ok());
    EXPECT_EQ(r.status, "Error");
    EXPECT_EQ(r.result, "frame of 4294967295 bytes exceeds the limit of 536870912 bytes");
    EXPECT_TRUE(c.WaitClosed());
  }
}

TEST(ServerProtocol, FrameCeilingIsConfigurable) {
  ServerProcess server;
  // This lowers the frame ceiling to 100 bytes for this server only.
  ASSERT_TRUE(server.Start({"--max-frame", "100"})) << server.error();
  RawClient c;
  ASSERT_TRUE(c.Connect(server.port()));
  ASSERT_EQ(c.Call("auth", {"", ""}).status, "Ok");
  // An 80-byte argument plus the command encoding fits within 100 bytes.
  EXPECT_EQ(c.Call("ECHO", {std::string(80, 'x')}).status, "Ok");
  comm::Response r = c.Call("ECHO", {std::string(100, 'x')});
  EXPECT_EQ(r.status, "Error");
  // The 100-byte argument alone reaches the ceiling. The encoded frame, with the command word and
  // field encoding added, is 108 bytes, so it is refused and the link is closed even though it is
  // signed in.
  EXPECT_EQ(r.result, "frame of 108 bytes exceeds the limit of 100 bytes");
  EXPECT_TRUE(c.WaitClosed());
  // SIGINT must also give a stop result of 0.
  EXPECT_EQ(server.Stop(SIGINT), 0);
}

// Twenty clients leave in three ways by i % 3. For 0, half a header and gone. For 1, signed in,
// then a large announcement and gone. For 2, the same announcement without signing in.
TEST_F(ServerProtocolTest, ClientsVanishingMidFrameCostNothing) {
  for (int i = 0; i < 20; ++i) {
    RawClient c;
    ASSERT_TRUE(c.Connect(server_.port()));
    if (i % 3 == 0) {
      ASSERT_TRUE(c.SendRaw(std::string(2, '\0')));  // half a header, then gone
      continue;
    }
    if (i % 3 == 1) {
      ASSERT_EQ(c.Call("auth", {"", ""}).status, "Ok");
    }
    // Announces half a gigabyte, sends a little, and goes away.
    ASSERT_TRUE(c.SendRaw(FrameHeader(500u << 20) + std::string(1000, 'x')));
  }
  for (int i = 0; i < 5; ++i) {
    // Asks for many replies and leaves without reading them: the server's sends then fail
    // with a broken pipe or a reset, which must not end it.
    RawClient c;
    ASSERT_TRUE(c.Connect(server_.port()));
    // Each client pipelines a sign-in and 5000 ECHOs of 100 bytes. That is about half a megabyte
    // of replies, more than the socket is likely to hold, and the client is destroyed at the end
    // of the iteration without reading any of it.
    std::string batch = CommandFrame("auth", {"", ""});
    for (int k = 0; k < 5000; ++k) batch += CommandFrame("ECHO", {std::string(100, 'e')});
    ASSERT_TRUE(c.SendRaw(batch));
  }
  RawClient c;
  signIn(&c);
  // Their threads end as soon as the server sees the close; wait for that without racing.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string info;
  // The loop keeps polling until only this client is counted or ten seconds pass. The check after
  // the loop reports the last INFO if that never happened.
  while (std::chrono::steady_clock::now() < deadline) {
    info = c.Call("INFO").result;
    // The trailing comma in the pattern keeps a count such as 12 from matching "connected":1.
    if (info.find(R"("connected":1,)") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(info.find(R"("connected":1,)"), std::string::npos) << info;
  EXPECT_EQ(c.Call("PING").result, "PONG");
}

// Resident memory of a process, in KiB, from /proc.
long residentKiB(pid_t pid) {
  // Reads the Linux per-process status file. A missing process or an unreadable file gives no
  // lines, so -1 is returned.
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The line looks like "VmRSS:   12345 kB". stol skips the spaces after the six-character tag
    // and stops before the unit.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

TEST_F(ServerProtocolTest, RepliesThePeerDoesNotReadDoNotPileUp) {
  RawClient c;
  signIn(&c);
  // 256 KiB times the 2000 GETs below is 512000 KiB, or 500 MiB, of reply data.
  const std::string big(256 * 1024, 'v');
  ASSERT_EQ(c.Call("SET", {"big", big}).status, "Ok");
  // 2000 small requests asking for 500 MiB of replies, none of which is read for now.
  std::string gets;
  for (int i = 0; i < 2000; ++i) gets += CommandFrame("GET", {"big"});
  ASSERT_TRUE(c.SendRaw(gets));
  // The fixed pause lets the server work through the requests. Reading memory too early would pass
  // trivially.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  long rss = residentKiB(server_.pid());
  ASSERT_GT(rss, 0);
  // The bound is 100 * 1024 KiB = 100 MiB, a fifth of what buffering every reply would take. The
  // server has to hold replies back while the peer is not reading, rather than build them all.
  EXPECT_LT(rss, 100 * 1024) << "server holds " << rss << " KiB";
  // Every one of the 2000 replies must still arrive in full. Under default settings, none may be
  // dropped to save memory.
  for (int i = 0; i < 2000; ++i) {
    comm::Response r;
    ASSERT_TRUE(c.Receive(&r).ok()) << i;
    ASSERT_EQ(r.result.size(), big.size()) << i;
  }
  EXPECT_EQ(c.Call("ECHO", {"after"}).result, "after");
}

TEST_F(ServerProtocolTest, ConcurrentClientsWritingTheSameKeys) {
  // There are 8 connections of 300 rounds each, 2400 rounds in all. The same three keys are
  // written from every thread at once.
  constexpr int kClients = 8, kEach = 300;
  // The counter is atomic because every thread increments it.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kClients; ++t) {
    // t is captured by value, so each thread keeps its own label. The other captures, including
    // server_ and failures, are by reference and must outlive the threads, which the join below
    // ensures.
    threads.emplace_back([&, t] {
      RawClient c;
      // An early return on a failed connect or sign-in counts one failure, rather than 300 rounds
      // of failures.
      if (!c.Connect(server_.port()) || c.Call("auth", {"", ""}).status != "Ok") {
        ++failures;
        return;
      }
      for (int i = 0; i < kEach; ++i) {
        std::string mine = std::to_string(t) + ":" + std::to_string(i);
        if (c.Call("INCR", {"counter"}).status != "Ok") ++failures;
        if (c.Call("SET", {"shared", mine}).status != "Ok") ++failures;
        if (c.Call("HSET", {"hash", "f" + std::to_string(i % 10), mine}).status != "Ok") ++failures;
        // Our own reply must be ours: the echo of a unique value comes back unchanged.
        if (c.Call("ECHO", {mine}).result != mine) ++failures;
      }
    });
  }
  // Every thread must be joined before failures is read or the store is checked.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  RawClient c;
  signIn(&c);
  // 8 * 300 = 2400. Any lost increment under concurrent INCR makes this lower.
  EXPECT_EQ(c.Call("GET", {"counter"}).result, std::to_string(kClients * kEach));
  comm::Response shared = c.Call("GET", {"shared"});
  EXPECT_EQ(shared.status, "Ok");
  // The last SET wins, whichever thread it came from. Only the t:i shape is checked.
  EXPECT_NE(shared.result.find(':'), std::string::npos);
  std::string hash = c.Call("HGETALL", {"hash"}).result;
  // i % 10 takes every value 0 to 9 in each thread, so all ten fields f0 to f9 must exist.
  for (int f = 0; f < 10; ++f) {
    EXPECT_NE(hash.find("\"f" + std::to_string(f) + "\":"), std::string::npos) << hash;
  }
  // The three keys are counter, shared and hash.
  EXPECT_EQ(c.Call("DBSIZE").result, "3");
}

TEST_F(ServerProtocolTest, KeysWithATtlExpire) {
  RawClient c;
  signIn(&c);
  // "short" and "h" get a one-second TTL, while "long" has 1000 seconds and must survive.
  ASSERT_EQ(c.Call("SET", {"short", "v", "EX", "1"}).status, "Ok");
  ASSERT_EQ(c.Call("SET", {"long", "v", "EX", "1000"}).status, "Ok");
  ASSERT_EQ(c.Call("HSET", {"h", "f", "v"}).status, "Ok");
  ASSERT_EQ(c.Call("EXPIRE", {"h", "1"}).result, "1");
  // Wait for expiry without assuming how long the machine takes: poll up to a deadline.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The loop polls until both keys report absent or ten seconds pass. The checks below run either
  // way, so a slow expiry shows up as failed expectations.
  while (std::chrono::steady_clock::now() < deadline &&
         (c.Call("EXISTS", {"short"}).result != "0" || c.Call("EXISTS", {"h"}).result != "0")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(c.Call("GET", {"short"}).status, "Nil");
  // TTL of a key that does not exist is -2.
  EXPECT_EQ(c.Call("TTL", {"short"}).result, "-2");
  EXPECT_EQ(c.Call("HGETALL", {"h"}).result, "{}");
  EXPECT_EQ(c.Call("GET", {"long"}).result, "v");
  // KEYS with no pattern lists every remaining key.
  EXPECT_EQ(c.Call("KEYS").result, R"({"count":1,"keys":["long"]})");
}

TEST_F(ServerProtocolTest, ManyClientsAtOnce) {
  std::vector<std::unique_ptr<RawClient>> clients;
  // 64 connections stay signed in at the same time under the default client limit.
  for (int i = 0; i < 64; ++i) {
    // unique_ptr keeps every client alive at a fixed address while the vector grows, and signIn is
    // given that address.
    clients.push_back(std::make_unique<RawClient>());
    signIn(clients.back().get());
  }
  for (size_t i = 0; i < clients.size(); ++i) {
    // Each client echoes its own index, so a reply sent on the wrong connection would show here.
    EXPECT_EQ(clients[i]->Call("ECHO", {std::to_string(i)}).result, std::to_string(i));
  }
}

TEST(ServerProtocol, ConnectionsBeyondTheLimitAreTurnedAway) {
  ServerProcess server;
  // Only two places are allowed on this server.
  ASSERT_TRUE(server.Start({"--max-clients", "2"})) << server.error();
  RawClient a, b, c;
  ASSERT_TRUE(a.Connect(server.port()));
  ASSERT_EQ(a.Call("auth", {"", ""}).status, "Ok");
  ASSERT_TRUE(b.Connect(server.port()));
  ASSERT_EQ(b.Call("auth", {"", ""}).status, "Ok");
  ASSERT_TRUE(c.Connect(server.port()));
  comm::Response r;
  // The third client sends nothing. The refusal is sent as soon as the connection is accepted.
  ASSERT_TRUE(c.Receive(&r).ok());  // said before any sign-in is read
  EXPECT_EQ(r.status, "Error");
  EXPECT_EQ(r.result, "too many connections");
  EXPECT_TRUE(c.WaitClosed());
  // A place that frees up can be taken again.
  a.Close();
  bool served = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!served && std::chrono::steady_clock::now() < deadline) {
    // d is destroyed at the end of each iteration, so a failed attempt does not keep holding a
    // place.
    RawClient d;
    ASSERT_TRUE(d.Connect(server.port()));
    served = d.Call("auth", {"", ""}).status == "Ok";
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(served);
  // b's connection is unaffected by all of this.
  EXPECT_EQ(b.Call("PING").result, "PONG");
  EXPECT_EQ(server.Stop(SIGTERM), 0);
}

TEST(ServerProtocol, AccountsFromFileAndEnvironment) {
  std::string path = ::testing::TempDir() + "velmor_server_accounts.txt";
  {
    std::ofstream out(path);
    // A line starting with # is skipped. The first word is the user name and the rest of the line
    // is the password, so bob's password is "two words".
    out << "# who may sign in\nalice s3cret\nbob two words\n";
  }
  struct Setup {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
  };
  // In the "both" setup the variable names eve, but the file wins, so eve's attempt is refused in
  // every setup.
  const Setup setups[] = {
      {"file", {"--accounts", path}, {}},
      {"environment", {}, {{"VELMOR_SERVER_ACCOUNTS", "alice s3cret\nbob two words"}}},
      // The option wins over the variable.
      {"both", {"--accounts", path}, {{"VELMOR_SERVER_ACCOUNTS", "eve other"}}},
  };
  struct Attempt {
    std::string user, password;
    bool ok;
  };
  // Passwords are compared exactly. A different case or a trailing space fails, and an empty pair
  // fails once accounts exist.
  const Attempt attempts[] = {
      {"alice", "s3cret", true},  {"bob", "two words", true}, {"alice", "S3cret", false},
      {"alice", "s3cret ", false}, {"eve", "other", false},   {"", "", false},
  };
  for (const auto& s : setups) {
    SCOPED_TRACE(s.name);
    ServerProcess server;
    ASSERT_TRUE(server.Start(s.args, s.env)) << server.error();
    for (const auto& a : attempts) {
      SCOPED_TRACE(a.user + "/" + a.password);
      RawClient c;
      ASSERT_TRUE(c.Connect(server.port()));
      comm::Response r = c.Call("auth", {a.user, a.password});
      if (a.ok) {
        EXPECT_EQ(r.status, "Ok");
        // A successful sign-in greets the user by name and hands out a 32-character client id.
        EXPECT_EQ(r.result, "Welcome to Velmor, " + a.user);
        EXPECT_EQ(r.client_id.size(), 32u);
        EXPECT_EQ(c.Call("PING").result, "PONG");
        // auth again, as an ordinary command: a wrong password is refused, the link stays.
        EXPECT_EQ(c.Call("auth", {"alice", "nope"}).result, "invalid user name or password");
        EXPECT_EQ(c.Call("PING").result, "PONG");
      } else {
        EXPECT_EQ(r.status, "Error");
        EXPECT_EQ(r.result, "invalid user name or password");
        // A refused first sign-in closes the connection.
        EXPECT_TRUE(c.WaitClosed());
      }
    }
    EXPECT_EQ(server.Stop(SIGTERM), 0);
    std::string err = server.Stderr();
    // Stderr must carry neither the open-access warning nor any password tried, right or wrong.
    EXPECT_EQ(err.find("every sign-in is accepted"), std::string::npos) << err;
    for (const char* secret : {"s3cret", "two words", "S3cret", "nope"}) {
      EXPECT_EQ(err.find(secret), std::string::npos) << err;
    }
  }
  // The temporary accounts file is deleted after all three setups.
  std::remove(path.c_str());
}

TEST(ServerProtocol, WithoutAccountsEverySignInIsAcceptedAndSaidSoOnce) {
  ServerProcess server;
  // An empty variable means no accounts, which differs from a variable holding only a comment
  // line; that case stops the server in BadSettingsStopItAtStart.
  ASSERT_TRUE(server.Start({}, {{"VELMOR_SERVER_ACCOUNTS", ""}})) << server.error();
  for (const auto& [user, pass] : {std::pair{"", ""}, std::pair{"x", "y"}}) {
    RawClient c;
    ASSERT_TRUE(c.Connect(server.port()));
    EXPECT_EQ(c.Call("auth", {user, pass}).status, "Ok");
  }
  EXPECT_EQ(server.Stop(SIGTERM), 0);
  std::string err = server.Stderr();
  // The warning is printed exactly once, however many sign-ins follow, and nothing else reaches
  // stderr.
  EXPECT_EQ(err, "velmor-server: no accounts configured; every sign-in is accepted\n");
}

TEST(ServerProtocol, BadSettingsStopItAtStart) {
  std::string path = ::testing::TempDir() + "velmor_server_bad_accounts.txt";
  {
    std::ofstream out(path);
    out << "alice s3cret\nbob\n";
  }
  ServerProcess busy;
  // busy holds a port, so the "port in use" case has one to collide with.
  ASSERT_TRUE(busy.Start()) << busy.error();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    int status;
    std::string stderr_has;
  };
  // Exit status 1 marks settings that fail while being loaded or applied, such as a bad accounts
  // source or a port that cannot be bound. Status 2 marks options that fail to parse, such as
  // 70000 being above the highest port, a zero sign-in time, a negative limit, a missing value or
  // an unknown option.
  const Case cases[] = {
      {"malformed file", {"--accounts", path}, {}, 1, "accounts line 2"},
      {"missing file", {"--accounts", path + ".none"}, {}, 1, "cannot open accounts file"},
      {"malformed variable", {}, {{"VELMOR_SERVER_ACCOUNTS", "# nothing\n"}}, 1,
       "no accounts defined"},
      {"port in use", {"--port", std::to_string(busy.port())}, {}, 1, "cannot listen on"},
      {"bad port", {"--port", "70000"}, {}, 2, "--port needs a number"},
      {"bad sign-in time", {"--auth-timeout", "0"}, {}, 2, "--auth-timeout needs a number of seconds"},
      {"bad reply limit", {"--reply-limit", "-1"}, {}, 2, "--reply-limit needs a positive number"},
      {"missing reply total", {"--reply-total"}, {}, 2, "--reply-total needs a positive number"},
      {"unknown option", {"--bogus"}, {}, 2, "unknown argument '--bogus'"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    ServerProcess server;
    // Start returns false for a server that exits, and Wait then gives its exit status.
    EXPECT_FALSE(server.Start(tc.args, tc.env));
    EXPECT_EQ(server.Wait(), tc.status);
    std::string err = server.Stderr();
    EXPECT_NE(err.find(tc.stderr_has), std::string::npos) << err;
    // Even while reporting a bad file, the server must not echo the password from its good first
    // line.
    EXPECT_EQ(err.find("s3cret"), std::string::npos) << err;
  }
  EXPECT_EQ(busy.Stop(SIGTERM), 0);
  std::remove(path.c_str());
}

TEST(ServerProtocol, StopsCleanlyOnSignalsWithClientsConnected) {
  // Each signal gets a fresh server, with one idle signed-in client and one stuck halfway through
  // a frame.
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    ServerProcess server;
    ASSERT_TRUE(server.Start()) << server.error();
    RawClient idle, mid_frame;
    ASSERT_TRUE(idle.Connect(server.port()));
    ASSERT_EQ(idle.Call("auth", {"", ""}).status, "Ok");
    ASSERT_TRUE(mid_frame.Connect(server.port()));
    // The header announces 1000 bytes and only three arrive, so that connection is blocked waiting
    // when the signal lands.
    ASSERT_TRUE(mid_frame.SendRaw(FrameHeader(1000) + "abc"));
    EXPECT_EQ(server.Stop(sig), 0);
    // Shutdown must close the idle client's connection, not just leave it open.
    EXPECT_TRUE(idle.WaitClosed());
  }
}

TEST(ServerProtocol, SignInMustComeSoonAndBeSmall) {
  ServerProcess server;
  // Sign-in must finish within 0.3 seconds and in a frame of at most 100 bytes. After sign-in,
  // neither of these limits applies.
  ASSERT_TRUE(server.Start({"--auth-timeout", "0.3", "--auth-frame", "100"})) << server.error();
  struct Case {
    const char* name;
    std::string send;  // before waiting for the reply
    std::string reply;
  };
  // The first three cases are refused on time, whatever part of a frame arrived. The fourth is
  // refused from its header alone, since 101 is over 100 and no payload is sent.
  const Case cases[] = {
      {"silent", "", "sign-in timed out"},
      {"frame never finished", FrameHeader(50) + "\x0a\x04", "sign-in timed out"},
      {"header never finished", std::string("\0\0", 2), "sign-in timed out"},
      {"frame over the sign-in ceiling", FrameHeader(101),
       "sign-in frame of 101 bytes exceeds the limit of 100 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client;
    ASSERT_TRUE(client.Connect(server.port()));
    ASSERT_TRUE(client.SendRaw(c.send));
    comm::Response r;
    ASSERT_TRUE(client.Receive(&r).ok());
    EXPECT_EQ(r.status, "Error");
    EXPECT_EQ(r.result, c.reply);
    EXPECT_TRUE(client.WaitClosed());
  }
  // A trickle of bytes does not buy more time.
  RawClient slow;
  ASSERT_TRUE(slow.Connect(server.port()));
  // The expected reply is the timeout, so this frame must stay within the 100-byte sign-in
  // ceiling; time is then the only reason to refuse it.
  const std::string frame = CommandFrame("auth", {"user", std::string(80, 'p')});
  size_t sent = 0;
  // One byte is sent at a time, and only after 20 ms pass with nothing to read. Finishing the
  // frame would take well over 0.3 seconds, so the server's reply ends the loop first.
  while (sent < frame.size() && !slow.WaitReadable(20) && slow.SendRaw(frame.substr(sent, 1))) {
    ++sent;
  }
  comm::Response r;
  ASSERT_TRUE(slow.Receive(&r).ok());
  EXPECT_EQ(r.result, "sign-in timed out");
  // Not every byte was sent, which shows that the deadline counts from the connection and is not
  // renewed by each byte that arrives.
  EXPECT_LT(sent, frame.size());
  // Once signed in, the ceilings of signed-in connections apply and idling is fine.
  RawClient user;
  ASSERT_TRUE(user.Connect(server.port()));
  ASSERT_EQ(user.Call("auth", {"user", "pw"}).status, "Ok");
  // 600 ms is twice the sign-in timeout. The 1000-byte ECHO after it is far over the 100-byte
  // sign-in ceiling.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(user.Call("ECHO", {std::string(1000, 'x')}).result, std::string(1000, 'x'));
  EXPECT_EQ(server.Stop(SIGTERM), 0);
}

TEST(ServerProtocol, IdleConnectionsCannotLockOutRealUsers) {
  // Of 8 places, at most 4 go to connections that have not signed in.
  ServerProcess server;
  // With 8 places, the 20 unsigned connections below cannot all be held.
  ASSERT_TRUE(server.Start({"--max-clients", "8"})) << server.error();
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 20; ++i) {
    idle.push_back(std::make_unique<RawClient>());
    ASSERT_TRUE(idle.back()->Connect(server.port()));
  }
  // The first ones were pushed out by the later ones.
  comm::Response r;
  // The oldest connection is the one expected to have been pushed out, and it is told why before
  // being closed.
  ASSERT_TRUE(idle.front()->Receive(&r).ok());
  EXPECT_EQ(r.result, "too many connections waiting to sign in");
  EXPECT_TRUE(idle.front()->WaitClosed());
  // Even with unsigned connections filling their share, real users can still get in.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    RawClient user;
    ASSERT_TRUE(user.Connect(server.port()));
    ASSERT_EQ(user.Call("auth", {"user", "pw"}).status, "Ok");
    EXPECT_EQ(user.Call("PING").result, "PONG");
  }
  EXPECT_EQ(server.Stop(SIGTERM), 0);
}

TEST(ServerProtocol, FewDescriptorsLowerTheClientLimitAndNewcomersAreRefusedAtOnce) {
  ServerProcess server;
  // The descriptor limit must be set before Start to affect the server process.
  server.SetDescriptorLimit(40);
  ASSERT_TRUE(server.Start({"--max-clients", "100"})) << server.error();
  // The server reports that it lowered --max-clients from 100 to 24 at start-up.
  EXPECT_NE(server.Stderr().find("--max-clients lowered from 100 to 24: only 40 file descriptors "
                                 "allowed (ulimit -n)"),
            std::string::npos)
      << server.Stderr();
  RawClient first;
  ASSERT_TRUE(first.Connect(server.port()));
  ASSERT_EQ(first.Call("auth", {"user", "pw"}).status, "Ok");
  // Far more connections than descriptors. Each one is served or turned away (told so, or
  // closed when its sign-in was already on the way); none is left waiting.
  std::vector<std::unique_ptr<RawClient>> clients;
  int served = 0, refused = 0;
  for (int i = 0; i < 80; ++i) {
    // Clients are kept in the vector, so each one that is served keeps holding its place for the
    // rest of the loop.
    clients.push_back(std::make_unique<RawClient>());
    RawClient* c = clients.back().get();
    // A connect that fails outright counts as a refusal too.
    if (!c->Connect(server.port())) {
      ++refused;
      continue;
    }
    c->SendCommand("auth", {"user", "pw"});
    comm::Response r;
    base::Status st = c->Receive(&r);
    // A timeout would mean the connection was left waiting, which is the one outcome this test
    // rules out.
    ASSERT_NE(st.message(), "timeout") << i;
    if (st.ok() && r.status == "Ok") {
      ++served;
    } else {
      // Only a reply that arrived has its text checked. A connection closed without a reply counts
      // as refused.
      if (st.ok()) {
        EXPECT_EQ(r.result, "too many connections");
      }
      ++refused;
    }
  }
  EXPECT_GT(served, 0);
  // There are 24 places and first already holds one, so at most 23 are served.
  EXPECT_LE(served, 23);  // the first client holds one place
  EXPECT_GT(refused, 40);
  EXPECT_EQ(first.Call("PING").result, "PONG");
  EXPECT_EQ(server.Stop(SIGTERM), 0);
}

TEST(ServerProtocol, TooFewDescriptorsStopItAtStart) {
  ServerProcess server;
  server.SetDescriptorLimit(12);
  // Twelve descriptors are too few to run at all, so Start fails and the exit status is 1.
  EXPECT_FALSE(server.Start());
  EXPECT_EQ(server.Wait(), 1);
  EXPECT_NE(server.Stderr().find("only 12 file descriptors allowed"), std::string::npos)
      << server.Stderr();
}

TEST(ServerProtocol, ClientsThatDoNotReadAreDisconnected) {
  ServerProcess server;
  // No single client may have more than 65536 bytes of replies waiting.
  ASSERT_TRUE(server.Start({"--reply-limit", "65536"})) << server.error();
  RawClient observer, reader, deaf;
  ASSERT_TRUE(observer.Connect(server.port()));
  ASSERT_EQ(observer.Call("auth", {"", ""}).status, "Ok");
  ASSERT_EQ(observer.Call("SET", {"v", std::string(16 * 1024, 'v')}).status, "Ok");
  ASSERT_EQ(observer.Call("SET", {"huge", std::string(100 * 1024, 'h')}).status, "Ok");
  // A reply that alone passes the limit is refused; the connection goes on.
  ASSERT_TRUE(reader.Connect(server.port()));
  ASSERT_EQ(reader.Call("auth", {"", ""}).status, "Ok");
  comm::Response r = reader.Call("GET", {"huge"});
  EXPECT_EQ(r.status, "Error");
  // The 100 KiB value is 102400 bytes. That reply alone exceeds 65536, so it is refused with an
  // error and the connection continues.
  EXPECT_EQ(r.result, "reply of 102400 bytes exceeds the limit of 65536 bytes");
  EXPECT_EQ(reader.Call("GET", {"v"}).result.size(), 16u * 1024);
  // Thousands of replies asked for and none read: once the socket buffers are full, the
  // replies left over pass the limit and the connection is dropped.
  ASSERT_TRUE(deaf.Connect(server.port()));
  ASSERT_EQ(deaf.Call("auth", {"", ""}).status, "Ok");
  // Waiting for three connected clients (observer, reader, deaf) first makes the later drop to two
  // mean that deaf left, not that its sign-in was slow.
  ASSERT_TRUE(waitForConnected(&observer, 3));
  std::string gets;
  // 4000 GETs of 16 KiB each ask for about 62.5 MiB, far past the 65536-byte limit once the socket
  // buffers fill.
  for (int i = 0; i < 4000; ++i) gets += CommandFrame("GET", {"v"});
  ASSERT_TRUE(deaf.SendRaw(gets));
  EXPECT_TRUE(waitForConnected(&observer, 2));
  int replies = 0;
  while (deaf.Receive(&r).ok()) ++replies;
  // deaf reads only what was buffered before the drop, which is fewer than all 4000 replies.
  EXPECT_LT(replies, 4000);
  EXPECT_EQ(reader.Call("PING").result, "PONG");
  EXPECT_EQ(server.Stop(SIGTERM), 0);
}

TEST(ServerProtocol, UnsentRepliesOfAllClientsTogetherAreBounded) {
  // Replies of 24 MiB, far more than the socket buffers take, to clients that do not read:
  // one fits under the overall bound of 26 MiB, two do not, so one of them is dropped.
  ServerProcess server;
  // 26 << 20 is 27262976 bytes of unsent replies allowed across all clients together.
  ASSERT_TRUE(server.Start({"--reply-total", std::to_string(26 << 20)})) << server.error();
  RawClient observer, deaf1, deaf2;
  ASSERT_TRUE(observer.Connect(server.port()));
  ASSERT_EQ(observer.Call("auth", {"", ""}).status, "Ok");
  // 24 << 20 is 25165824 bytes. One such reply fits under the total, but two together, 48 MiB, do
  // not.
  ASSERT_EQ(observer.Call("SET", {"v", std::string(24 << 20, 'v')}).status, "Ok");
  for (RawClient* deaf : {&deaf1, &deaf2}) {
    ASSERT_TRUE(deaf->Connect(server.port()));
    ASSERT_EQ(deaf->Call("auth", {"", ""}).status, "Ok");
    ASSERT_TRUE(deaf->SendCommand("GET", {"v"}));
  }
  // The count goes from three to two when one deaf client is dropped. The observer must still be
  // served afterward.
  EXPECT_TRUE(waitForConnected(&observer, 2));
  EXPECT_EQ(observer.Call("PING").result, "PONG");
  EXPECT_EQ(server.Stop(SIGTERM), 0);
}

TEST_F(ServerProtocolTest, KeysPatternsAreBoundedInLengthAndCost) {
  RawClient c;
  signIn(&c);
  // The key is 1 MiB of 'a' and contains no 'b'. The patterns below are run against it.
  ASSERT_EQ(c.Call("SET", {std::string(1 << 20, 'a'), "v"}).status, "Ok");
  // 1025 bytes is one byte over the 1024-byte pattern limit, so it is refused before any matching.
  comm::Response r = c.Call("KEYS", {std::string(1025, '*')});
  EXPECT_EQ(r.status, "Error");
  EXPECT_EQ(r.result, "pattern of 1025 bytes exceeds the limit of 1024 bytes");
  // Patterns that make a backtracking matcher crawl over the 1 MiB key (timed in bench/).
  EXPECT_EQ(c.Call("KEYS", {"*" + std::string(1021, 'a') + "b*"}).result, R"({"count":0,"keys":[]})");
  std::string with_any = "*";
  while (with_any.size() < 1021) with_any += "a?";
  EXPECT_EQ(c.Call("KEYS", {with_any + "b*"}).result, R"({"count":0,"keys":[]})");
  // One star and 1023 a's make 1024 bytes, which matches the all-'a' key.
  r = c.Call("KEYS", {"*" + std::string(1023, 'a')});
  EXPECT_EQ(r.status, "Ok");
  // Only the count is checked, because the rest of the result lists the 1 MiB key.
  EXPECT_EQ(r.result.substr(0, 11), R"({"count":1,)");
}

}  // namespace
