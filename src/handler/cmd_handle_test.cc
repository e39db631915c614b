// The command loop in-process: commands from a script, replies from a scripted server, and
// everything the loop shows collected from its one output.
#include "handler/cmd_handle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handler/output.h"
#include "lineedit/piped_input.h"
#include "term/color.h"
#include "testutil/bytes.h"
#include "testutil/fake_server.h"

namespace handler {
namespace {

using testutil::Bytes;
using testutil::FakeServer;

struct Outcome {
  LoopEnd end = LoopEnd::kInputEnded;
  std::string shown;
  size_t commands = 0;  // frames the server received
};

// Plays `server`'s script against the loop fed with `script`; `out` receives what it shows.
Outcome run(FakeServer& server, const std::string& script, StringOutput& out) {
  Outcome r;
  EXPECT_TRUE(server.Start().ok());
  auto tcp = net::TcpConn::Dial(server.Address());
  EXPECT_TRUE(tcp.ok());
  if (!tcp.ok()) return r;
  LoopIo io;
  io.out = &out;
  io.script = lineedit::PipedInput::FromString(script);
  base::Result<LoopEnd> end = HandleCommand(NewConnection(std::move(tcp.value()), "c1"), std::move(io));
  EXPECT_TRUE(end.ok());
  if (end.ok()) r.end = end.value();
  server.Stop();
  r.shown = out.text();
  r.commands = server.Frames().size();
  return r;
}

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override { term::colorEnabled = false; }
  void TearDown() override { term::colorEnabled = saved_; }
  bool saved_ = term::colorEnabled;
};

// A reply that cannot be read is reported and the loop goes on; a script with such a command
// ends as failed. A reply with another status than "Ok" is a result, not a failure.
TEST_F(LoopTest, HostileReplies) {
  struct Case {
    const char* name;
    std::vector<std::string> replies;  // raw bytes answering "get a"; then "get b" is answered "Ok b"
    std::string shown;                 // for "get a"
    LoopEnd end;
  };
  const Case cases[] = {
      {"cut off inside the payload", {Bytes({0, 0, 0, 10, 0x1a, 0x02})}, "Failed to read reply: unexpected EOF\n",
       LoopEnd::kScriptFailed},
      {"cut off inside the header", {Bytes({0, 0})}, "Failed to read reply: unexpected EOF\n", LoopEnd::kScriptFailed},
      {"not wire format", {testutil::Frame("\xff\xff\xff")},
       "Failed to read reply: proto: cannot parse invalid wire-format data\n", LoopEnd::kScriptFailed},
      {"status that is not UTF-8", {testutil::Frame(Bytes({0x1a, 0x01, 0xff}))},
       "Failed to read reply: string field contains invalid UTF-8\n", LoopEnd::kScriptFailed},
      {"error status is a result", {testutil::Frame(Bytes({0x1a, 0x03, 'E', 'r', 'r', 0x22, 0x01, 'x'}))},
       "\nErr x\n\n", LoopEnd::kInputEnded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server;
    server.ExpectFrame();
    for (const std::string& r : c.replies) server.SendRaw(r);
    const bool closes = c.end == LoopEnd::kScriptFailed && c.shown.find("EOF") != std::string::npos;
    if (closes) {
      server.Close();
    } else {
      server.ExpectFrame().SendResponse({.status = "Ok", .result = "b"});
    }
    StringOutput out;
    Outcome r = run(server, "get a\nget b\n", out);
    EXPECT_EQ(r.end, c.end);
    if (closes) {
      // The server has gone: the next command cannot be sent, or its reply not read.
      ASSERT_EQ(r.shown.rfind(c.shown, 0), 0u) << r.shown;
      const std::string rest = r.shown.substr(c.shown.size());
      EXPECT_TRUE(rest.rfind("Failed to send command: ", 0) == 0 || rest.rfind("Failed to read reply: ", 0) == 0)
          << rest;
      EXPECT_TRUE(rest.ends_with("\nError reading line: EOF\n")) << rest;
    } else {
      EXPECT_EQ(r.shown, c.shown + "\nOk b\n\nError reading line: EOF\n");
      EXPECT_EQ(r.commands, 2u);
    }
  }
}

TEST_F(LoopTest, HowAScriptEnds) {
  struct Case {
    const char* name;
    std::string script;
    bool server_closes_first;  // the first command's reply never comes
    std::string tail;          // what the loop shows last
    LoopEnd end;
  };
  const Case cases[] = {
      {"end of input", "get a\n", false, "\nOk r\n\nError reading line: EOF\n", LoopEnd::kInputEnded},
      {"exit", "get a\nexit\nget never\n", false, "\nOk r\n\nExiting client...\n", LoopEnd::kExit},
      {"exit after a lost reply", "get a\nexit\n", true, "Failed to read reply: EOF\nExiting client...\n",
       LoopEnd::kScriptFailed},
      {"only lines that send nothing", "\n  # note\nget \"x\n", false,
       "Error parsing input: EOF found when expecting closing quote\nError reading line: EOF\n",
       LoopEnd::kInputEnded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server;
    if (c.server_closes_first) {
      server.ExpectFrame().Close();
    } else {
      server.ExpectFrame().SendResponse({.status = "Ok", .result = "r"}).ExpectClose();
    }
    StringOutput out;
    Outcome r = run(server, c.script, out);
    EXPECT_EQ(r.end, c.end);
    EXPECT_TRUE(r.shown.ends_with(c.tail)) << r.shown;
  }
}

// Once standard output's reader has gone, the loop sends nothing more.
TEST_F(LoopTest, OutputClosedStopsAtOnce) {
  struct Case {
    size_t break_at;  // the first write that fails
    size_t commands;  // commands the server sees
  };
  const Case cases[] = {{0, 1}, {1, 2}, {3, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.break_at);
    FakeServer server;
    for (int i = 0; i < 10; ++i) server.ExpectFrame().SendResponse({.status = "Ok", .result = "r"});
    StringOutput out;
    out.BreakAt(c.break_at);
    std::string script;
    for (int i = 0; i < 10; ++i) script += "get k\n";
    Outcome r = run(server, script, out);
    EXPECT_EQ(r.end, LoopEnd::kOutputClosed);
    EXPECT_EQ(r.commands, c.commands);
    EXPECT_EQ(out.writes(), c.break_at + 1);
  }
  // Also when the failing write is a message of the loop.
  FakeServer server;
  server.ExpectClose();
  StringOutput out;
  out.BreakAt(0);
  Outcome r = run(server, "get \"x\nget k\n", out);
  EXPECT_EQ(r.end, LoopEnd::kOutputClosed);
  EXPECT_EQ(r.commands, 0u);
}

// On a terminal, status and raw results have their controls made visible; into a pipe the
// bytes stay as they came.
TEST_F(LoopTest, ServerTextOnATerminal) {
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal);
    FakeServer server;
    server.ExpectFrame().SendResponse({.status = "Ok", .result = "\x1b]52;c;aGk=\x07"});
    server.ExpectFrame().SendResponse({.status = "E\x1b[2J", .result = "\xc2\x9b" "1m"});
    StringOutput out(terminal);
    Outcome r = run(server, "get a\nget b\n", out);
    EXPECT_EQ(r.end, LoopEnd::kInputEnded);
    EXPECT_EQ(r.shown, terminal ? "\nOk \\x1b]52;c;aGk=\\x07\n\n\nE\\x1b[2J \\u009b1m\n\nError reading line: EOF\n"
                                : "\nOk \x1b]52;c;aGk=\x07\n\n\nE\x1b[2J \xc2\x9b" "1m\n\nError reading line: EOF\n");
  }
}

}  // namespace
}  // namespace handler
