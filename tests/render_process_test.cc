// The built client prints replies to a pipe: no colour at all, whatever TERM says, and results
// that do not decode (however deep) shown as received.
#include <gtest/gtest.h>

#include <string>

#include "testutil/fake_server.h"
#include "testutil/process_posix.h"

namespace {

using testutil::FakeServer;

// Signs in, sends "get x" from piped input, and returns what the client printed for `reply`.
testutil::ProcessResult fetch(const comm::Response& reply,
                              std::vector<std::pair<std::string, std::string>> env) {
  FakeServer server;
  server.ExpectFrame()
      .SendResponse({.client_id = "c1", .status = "Ok", .result = "Welcome"})
      .ExpectFrame()
      .SendResponse(reply)
      .ExpectClose();
  EXPECT_TRUE(server.Start().ok());
  testutil::ProcessOptions opts;
  opts.argv = {VELMOR_CLI_PATH, "--port", std::to_string(server.Port()), "-u", "u", "-p", "p"};
  opts.env_unset = {"NO_COLOR"};
  opts.env_set = std::move(env);
  opts.stdin_data = "get x\n";
  opts.timeout_seconds = 60;
  testutil::ProcessResult r = testutil::RunProcess(opts);
  EXPECT_TRUE(server.WaitDone(std::chrono::seconds(30)));
  EXPECT_TRUE(server.Errors().empty());
  return r;
}

// What the client printed after the sign-in greeting: the reply's block, then whatever the
// loop says at the end of its input.
std::string replyBlock(const std::string& out) {
  const std::string greeting = "Ok Welcome\n";
  size_t at = out.find(greeting);
  if (at == std::string::npos) return "<no greeting in: " + out.substr(0, 200) + ">";
  return out.substr(at + greeting.size());
}

TEST(RenderProcess, PipedOutputHasNoEscapeSequence) {
  comm::Response reply{.status = "Ok",
                       .result = R"({"s":"<x>","n":-1e-7,"t":true,"f":false,"z":null,"o":{"a":[]}})"};
  for (const char* term : {"xterm-256color", "dumb"}) {
    SCOPED_TRACE(term);
    testutil::ProcessResult r = fetch(reply, {{"TERM", term}});
    ASSERT_TRUE(r.started) << r.start_error;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    const std::string want =
              "\nOk {\n"
              "  \"f\": false,\n"
              "  \"n\": -0.0000001,\n"
              "  \"o\": {\n"
              "    \"a\": []\n"
              "  },\n"
              "  \"s\": \"\\u003cx\\u003e\",\n"
              "  \"t\": true,\n"
              "  \"z\": null\n"
              "}\n\n";
    EXPECT_EQ(replyBlock(r.out).substr(0, want.size()), want);
  }
  testutil::ProcessResult r = fetch({.status = "ERR", .result = "{\"a\":1}"}, {{"TERM", "xterm"}});
  const std::string want = "\nERR {\"a\":1}\n\n";
  EXPECT_EQ(replyBlock(r.out).substr(0, want.size()), want);
}

TEST(RenderProcess, TooDeepResultIsShownAsReceived) {
  for (size_t levels : {size_t{10001}, size_t{1000000}}) {
    SCOPED_TRACE(levels);
    std::string deep = std::string(levels, '[');
    deep = "{\"a\":" + deep + std::string(levels, ']') + "}";
    testutil::ProcessResult r = fetch({.status = "Ok", .result = deep}, {{"TERM", "xterm"}});
    ASSERT_TRUE(r.started) << r.start_error;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.term_signal, 0);
    std::string block = replyBlock(r.out);
    EXPECT_TRUE(block.compare(0, deep.size() + 6, "\nOk " + deep + "\n\n") == 0)
        << block.substr(0, 100);
  }
}

}  // namespace
