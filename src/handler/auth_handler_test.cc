/*
 * Tests ConnectWithPassword against argument checks, an unused local port and a scripted
 * FakeServer. signIn captures the result, the printed greeting and the log text in one SignIn
 * value for each call. Server cases check both sides: the exact frame the client sent, and whether
 * the client closed its socket after a failure. The tests cover argument rejection, the stamped
 * log line on a failed connect, a successful greeting, terminal escaping of server text, a broken
 * output pipe and read or write failures.
 */
#include "handler/auth_handler.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>

#include "handler/output.h"
#include "testutil/bytes.h"
#include "testutil/fake_server.h"

namespace handler {
namespace {

using testutil::Bytes;
using testutil::FakeServer;

// A port on 127.0.0.1 where nothing listens.
int closedPort() {
  // Port 0 makes the system pick a free port, and the listener goes out of scope when the function
  // returns.
  auto l = net::TcpListener::Listen("127.0.0.1", "0");
  EXPECT_TRUE(l.ok());
  return (*l)->Port();
}

struct SignIn {
  // Starts as an error so that a SignIn whose call never ran cannot pass as a success.
  base::Result<std::unique_ptr<Connection>> result = base::Status::Error("not run");
  std::string out;
  std::string log;
};

// `terminal`: the greeting and a refusal's reason land on a terminal.
SignIn signIn(const std::string& host, int64_t port, const std::string& user, const std::string& password,
              bool terminal = false) {
  // StringOutput is built as a terminal or not. The same flag also becomes reason_on_terminal, so
  // both kinds of server text are escaped together.
  StringOutput out(terminal);
  std::ostringstream log;
  SignIn s;
  s.result = ConnectWithPassword(host, port, user, password, {&out, &log, terminal});
  s.out = out.text();
  s.log = log.str();
  return s;
}

TEST(ConnectWithPasswordTest, RejectsHostAndPortBeforeConnecting) {
  struct Case {
    std::string host;
    int64_t port;
    const char* error;
  };
  // Each of these fails before any dial is attempted, so output and log must stay empty. 1 << 40
  // shows the full 64-bit value appearing in the message.
  const Case cases[] = {
      {"", 0, "host cannot be empty"},
      {"", 9219, "host cannot be empty"},
      {"127.0.0.1", 0, "invalid port number: 0"},
      {"127.0.0.1", -1, "invalid port number: -1"},
      {"127.0.0.1", 65536, "invalid port number: 65536"},
      {"127.0.0.1", int64_t{1} << 40, "invalid port number: 1099511627776"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    SignIn s = signIn(c.host, c.port, "u", "p");
    ASSERT_FALSE(s.result.ok());
    EXPECT_EQ(s.result.status().message(), c.error);
    EXPECT_EQ(s.out, "");
    EXPECT_EQ(s.log, "");
  }
}

TEST(ConnectWithPasswordTest, ConnectFailureLogsOneStampedLine) {
  const int port = closedPort();
  struct Case {
    std::string host;
    std::string address;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1:" + std::to_string(port)},
      {"::1", "[::1]:" + std::to_string(port)},
      // Brackets given by the user get a second pair, and the address is unusable.
      {"[::1]", "[[::1]]:" + std::to_string(port)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    SignIn s = signIn(c.host, port, "u", "p");
    ASSERT_FALSE(s.result.ok());
    const std::string& msg = s.result.status().message();
    // The message must begin with the wrap prefix, and the rest must equal the wrapped cause's own
    // message.
    ASSERT_EQ(msg.rfind("connection failed: ", 0), 0u) << msg;
    const std::string cause = msg.substr(std::string("connection failed: ").size());
    EXPECT_FALSE(cause.empty());
    ASSERT_NE(s.result.status().cause(), nullptr);
    EXPECT_EQ(s.result.status().cause()->message(), cause);

    // "YYYY/MM/DD HH:MM:SS " then the message and one line end.
    const std::string stamp_shape = "dddd/dd/dd dd:dd:dd ";
    ASSERT_GT(s.log.size(), stamp_shape.size()) << s.log;
    for (size_t i = 0; i < stamp_shape.size(); ++i) {
      const unsigned char ch = static_cast<unsigned char>(s.log[i]);
      if (stamp_shape[i] == 'd') {
        EXPECT_TRUE(std::isdigit(ch)) << s.log;
      } else {
        EXPECT_EQ(s.log[i], stamp_shape[i]) << s.log;
      }
    }
    // The log repeats the joined address (bracketed for IPv6) and the same cause text as the
    // returned error.
    EXPECT_EQ(s.log.substr(stamp_shape.size()), "Failed to connect to " + c.address + ": " + cause + "\n");
    EXPECT_EQ(s.out, "");
  }
}

TEST(ConnectWithPasswordTest, PortsAtTheEdgesAreAccepted) {
  // 1 and 65535 are the inclusive ends of the accepted range. A failure here must come from the
  // dial, not from the range check.
  for (int64_t port : {int64_t{1}, int64_t{65535}}) {
    SCOPED_TRACE(port);
    SignIn s = signIn("127.0.0.1", port, "u", "p");
    // Nothing listens there (normally), but the port passed the range check.
    if (!s.result.ok()) {
      EXPECT_EQ(s.result.status().message().rfind("connection failed: ", 0), 0u) << s.result.status().message();
    }
  }
}

TEST(ConnectWithPasswordTest, SignsInAndPrintsGreeting) {
  struct Case {
    const char* name;
    std::string user, password;
    std::string frame;  // expected auth payload
    comm::Response reply;
    std::string greeting;
  };
  const Case cases[] = {
      {"names and a greeting",
       "alice",
       "s3cret",
       Bytes({0x0A, 0x04, 'a', 'u', 't', 'h', 0x12, 0x05, 'a', 'l', 'i', 'c', 'e', 0x12, 0x06, 's', '3', 'c', 'r',
              'e', 't'}),
       {.client_id = "client-7", .status = "Ok", .result = R"({"hello": "alice"})"},
       "Ok {\"hello\": \"alice\"}\n"},
      {"empty user and password are still sent",
       "",
       "",
       Bytes({0x0A, 0x04, 'a', 'u', 't', 'h', 0x12, 0x00, 0x12, 0x00}),
       {.status = "Ok"},
       "Ok \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server;
    server.ExpectFrame().SendResponse(c.reply);
    ASSERT_TRUE(server.Start().ok());
    SignIn s = signIn("127.0.0.1", server.Port(), c.user, c.password);
    ASSERT_TRUE(s.result.ok()) << s.result.status().message();
    EXPECT_EQ(s.out, c.greeting);
    EXPECT_EQ(s.log, "");
    std::unique_ptr<Connection>& conn = s.result.value();
    EXPECT_EQ(conn->ClientID(), c.reply.client_id);
    // The returned connection must be the one opened to this server, and its client ID must come
    // from the reply.
    EXPECT_EQ(conn->Conn()->RemoteAddr(), server.Address());
    ASSERT_TRUE(server.WaitDone());
    ASSERT_EQ(server.Frames().size(), 1u);
    EXPECT_EQ(server.Frames()[0], c.frame);
    EXPECT_TRUE(server.Errors().empty());
  }
}

// What the server says at sign-in cannot drive a terminal: the greeting and a refusal's reason
// are shown there with their controls made visible, and kept byte for byte elsewhere.
TEST(ConnectWithPasswordTest, ServerTextOnATerminal) {
  struct Case {
    const char* name;
    comm::Response reply;
    bool terminal;
    std::string greeting;  // empty: refused
    std::string error;
  };
  // Contains raw control bytes, including a two-byte UTF-8 control character. The expected
  // terminal form shows each one escaped.
  const std::string hostile = "hi\x1b]2;title\x07\xc2\x9b";
  const Case cases[] = {
      {"greeting on a terminal", {.status = "Ok", .result = hostile}, true, "Ok hi\\x1b]2;title\\x07\\u009b\n", ""},
      {"greeting into a pipe", {.status = "Ok", .result = hostile}, false, "Ok " + hostile + "\n", ""},
      {"reason on a terminal", {.status = "No", .result = hostile}, true, "", "hi\\x1b]2;title\\x07\\u009b"},
      {"reason into a pipe", {.status = "No", .result = hostile}, false, "", hostile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server;
    server.ExpectFrame().SendResponse(c.reply);
    ASSERT_TRUE(server.Start().ok());
    SignIn s = signIn("127.0.0.1", server.Port(), "u", "p", c.terminal);
    EXPECT_EQ(s.out, c.greeting);
    // An empty expected greeting marks a refusal, whose reason is then checked as the error
    // message.
    if (c.greeting.empty()) {
      ASSERT_FALSE(s.result.ok());
      EXPECT_EQ(s.result.status().message(), c.error);
    } else {
      EXPECT_TRUE(s.result.ok());
    }
  }
}

// A greeting that cannot be written because the reader has gone ends the sign-in: nothing
// more is sent, and the connection is closed.
TEST(ConnectWithPasswordTest, GreetingToAClosedPipe) {
  FakeServer server;
  // The server expects to see the client close after the greeting fails to print.
  server.ExpectFrame().SendResponse({.status = "Ok", .result = "Welcome"}).ExpectClose();
  ASSERT_TRUE(server.Start().ok());
  StringOutput out;
  // Breaks the output at once, so writing the greeting returns kBrokenPipe.
  out.BreakAt(0);
  std::ostringstream log;
  auto result = ConnectWithPassword("127.0.0.1", server.Port(), "u", "p", {&out, &log, false});
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.status().Is(base::ErrorCode::kBrokenPipe));
  ASSERT_TRUE(server.WaitDone());
  EXPECT_TRUE(server.PeerClosed());
  // Only the auth frame arrived: the client sent nothing after the greeting failed.
  EXPECT_EQ(server.Frames().size(), 1u);
}

TEST(ConnectWithPasswordTest, FailuresCloseTheConnection) {
  struct Case {
    const char* name;
    std::string user;
    bool expect_frame;       // the server reads the auth frame first
    std::string raw_reply;   // bytes sent back (empty: nothing)
    bool server_closes;      // else the server waits to see the client close
    const char* error;
    base::ErrorCode code = base::ErrorCode::kUnknown;  // looked for in the chain when set
  };
  // Encodes a response and wraps it as one frame, so refusal cases send well-formed replies.
  auto frame = [](const comm::Response& r) {
    std::string p;
    EXPECT_TRUE(comm::Encode(r, &p).ok());
    return testutil::Frame(p);
  };
  const Case cases[] = {
      {"status OK is a refusal", "u", true, frame({.status = "OK", .result = "wrong password"}), false, "wrong password"},
      {"status ok is a refusal", "u", true, frame({.status = "ok", .result = "no"}), false, "no"},
      {"refusal without reason", "u", true, frame({.status = "Denied"}), false, "authentication failed with unknown error"},
      {"empty reply", "u", true, testutil::Frame(""), false, "authentication failed with unknown error"},
      {"server closes without reply", "u", true, "", true, "failed to read authentication response: EOF",
       base::ErrorCode::kEof},
      {"reply cut short", "u", true, Bytes({0, 0, 0, 9, 0x1A}), true,
       "failed to read authentication response: unexpected EOF", base::ErrorCode::kUnexpectedEof},
      {"malformed reply", "u", true, testutil::Frame(Bytes({0x00})), false,
       "failed to read authentication response: proto: cannot parse invalid wire-format data"},
      {"user name that is not UTF-8", "\xFF", false, "", false,
       "failed to write authentication command: string field contains invalid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server;
    if (c.expect_frame) server.ExpectFrame();
    if (!c.raw_reply.empty()) server.SendRaw(c.raw_reply);
    if (c.server_closes) {
      server.Close();
    } else {
      server.ExpectClose();
    }
    ASSERT_TRUE(server.Start().ok());
    SignIn s = signIn("127.0.0.1", server.Port(), c.user, "p");
    ASSERT_FALSE(s.result.ok());
    EXPECT_EQ(s.result.status().message(), c.error);
    // kUnknown means "not checked"; any other code must appear somewhere in the error's cause
    // chain.
    if (c.code != base::ErrorCode::kUnknown) {
      EXPECT_TRUE(s.result.status().Is(c.code));
    }
    EXPECT_EQ(s.out, "");
    EXPECT_EQ(s.log, "");
    ASSERT_TRUE(server.WaitDone());
    EXPECT_TRUE(server.Errors().empty());
    // When the server did not close first, it must have seen the client close its connection.
    if (!c.server_closes) {
      EXPECT_TRUE(server.PeerClosed());
    }
  }
}

}  // namespace
}  // namespace handler
