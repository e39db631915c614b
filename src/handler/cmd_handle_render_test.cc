/*
 * Tests for reply rendering: FormatSuccess and FormatError build the block as text, and
 * printSuccess and printError write it to a StringOutput, which records the text, counts writes
 * and can be made to fail. Most cases compare the whole expected block, covering pretty-printing,
 * the fallback to the raw result, control characters made visible on a terminal, and one write per
 * block. Cases switch the global term::colorEnabled, which the fixture puts back after each test.
 */
#include <gtest/gtest.h>

#include <string>

#include "comm/comm.h"
#include "handler/cmd_handle.h"
#include "handler/output.h"
#include "term/color.h"

namespace handler {
namespace {

// Only status and result are set; every other field of the Response keeps its default.
comm::Response reply(std::string status, std::string result) {
  comm::Response r;
  r.status = std::move(status);
  r.result = std::move(result);
  return r;
}

// Renders through the path the loop takes: printSuccess for "Ok", printError otherwise.
std::string format(const comm::Response& r) {
  // The choice is an exact byte comparison, so "ok" and "OK" take the error rendering, as the edge
  // cases show.
  return r.status == "Ok" ? FormatSuccess(r) : FormatError(r);
}

class RenderTest : public ::testing::Test {
 protected:
  void TearDown() override { term::colorEnabled = saved_; }
  // Captured when the fixture is built, before the test body changes the flag, so TearDown can
  // stop one test's colour setting from leaking into the next.
  bool saved_ = term::colorEnabled;
};

TEST_F(RenderTest, Examples) {
  const std::string listing = R"({"name":"alpha","ttl":30,"tags":["x",true,null],)"
                              R"("meta":{},"list":[],"info":{"size":1.5}})";
  struct Case {
    bool colour;
    std::string result;
    std::string want;
  };
  // With colour on, the key colour (37) covers the quoted key and ": ". Strings are 32, numbers
  // 36, booleans 33 and null 35; braces, brackets and commas stay uncoloured.
  const Case cases[] = {
      {false, listing,
       "\n"
       "Ok {\n"
       "  \"info\": {\n"
       "    \"size\": 1.5\n"
       "  },\n"
       "  \"list\": [],\n"
       "  \"meta\": {},\n"
       "  \"name\": \"alpha\",\n"
       "  \"tags\": [\n"
       "    \"x\",\n"
       "    true,\n"
       "    null\n"
       "  ],\n"
       "  \"ttl\": 30\n"
       "}\n"
       "\n"},
      {true, listing,
       "\n"
       "\x1b[32mOk\x1b[0m {\n"
       "  \x1b[37m\"info\": \x1b[0m{\n"
       "    \x1b[37m\"size\": \x1b[0m\x1b[36m1.5\x1b[0m\n"
       "  },\n"
       "  \x1b[37m\"list\": \x1b[0m[],\n"
       "  \x1b[37m\"meta\": \x1b[0m{},\n"
       "  \x1b[37m\"name\": \x1b[0m\x1b[32m\"alpha\"\x1b[0m,\n"
       "  \x1b[37m\"tags\": \x1b[0m[\n"
       "    \x1b[32m\"x\"\x1b[0m,\n"
       "    \x1b[33mtrue\x1b[0m,\n"
       "    \x1b[35mnull\x1b[0m\n"
       "  ],\n"
       "  \x1b[37m\"ttl\": \x1b[0m\x1b[36m30\x1b[0m\n"
       "}\n"
       "\n"},
      {false, R"({"a":[1,"<b>"]})", "\nOk {\n  \"a\": [\n    1,\n    \"\\u003cb\\u003e\"\n  ]\n}\n\n"},
      {true, R"({"a":[1,"<b>"]})",
       "\n"
       "\x1b[32mOk\x1b[0m {\n"
       "  \x1b[37m\"a\": \x1b[0m[\n"
       "    \x1b[36m1\x1b[0m,\n"
       "    \x1b[32m\"\\u003cb\\u003e\"\x1b[0m\n"
       "  ]\n"
       "}\n"
       "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result + (c.colour ? " colour" : ""));
    // TokenColours reads the flag afresh for each reply, so setting it per case takes effect.
    term::colorEnabled = c.colour;
    EXPECT_EQ(FormatSuccess(reply("Ok", c.result)), c.want);
  }
}

TEST_F(RenderTest, EdgeCases) {
  struct Case {
    const char* name;
    bool colour;
    std::string status;
    std::string result;
    std::string want;
  };
  // Only a top-level object or null is pretty-printed. Anything json::Read refuses (trailing text,
  // a trailing comma, 1e400) or any other top-level kind is shown as received. A repeated key
  // keeps its last value, and keys sort by byte ("B" 0x42, "_" 0x5F, "a", "b"). "line\n" plus the
  // closing "\n\n" ends in three line feeds.
  const Case cases[] = {
      {"null is an empty object, uncoloured", true, "Ok", "null", "\n\x1b[32mOk\x1b[0m {}\n\n"},
      {"null with white space", false, "Ok", " \n null\t", "\nOk {}\n\n"},
      {"empty result", false, "Ok", "", "\nOk \n\n"},
      {"empty object", true, "Ok", "{}", "\n\x1b[32mOk\x1b[0m {}\n\n"},
      {"plain text", true, "Ok", "hello world", "\n\x1b[32mOk\x1b[0m hello world\n\n"},
      {"top-level array", true, "Ok", "[1,2]", "\n\x1b[32mOk\x1b[0m [1,2]\n\n"},
      {"top-level number", false, "Ok", "42", "\nOk 42\n\n"},
      {"top-level string", false, "Ok", "\"text\"", "\nOk \"text\"\n\n"},
      {"top-level true", false, "Ok", "true", "\nOk true\n\n"},
      {"white space around", false, "Ok", " \r\n\t{\"a\":1}\n ", "\nOk {\n  \"a\": 1\n}\n\n"},
      {"trailing garbage", false, "Ok", "{\"a\":1}x", "\nOk {\"a\":1}x\n\n"},
      {"second object", false, "Ok", "{}{}", "\nOk {}{}\n\n"},
      {"trailing comma", false, "Ok", "{\"a\":1,}", "\nOk {\"a\":1,}\n\n"},
      {"repeated key", false, "Ok", "{\"a\":1,\"a\":2}", "\nOk {\n  \"a\": 2\n}\n\n"},
      {"key order", false, "Ok", "{\"b\":1,\"B\":2,\"a\":3,\"_\":4}",
       "\nOk {\n  \"B\": 2,\n  \"_\": 4,\n  \"a\": 3,\n  \"b\": 1\n}\n\n"},
      {"key with a quote", false, "Ok", "{\"a\\\"b\":1}", "\nOk {\n  \"a\\\"b\": 1\n}\n\n"},
      {"number too large", false, "Ok", "{\"a\":[1,{\"b\":1e400}]}",
       "\nOk {\"a\":[1,{\"b\":1e400}]}\n\n"},
      {"result kept byte for byte", false, "Ok", "not json\n\x01\xff",
       "\nOk not json\n\x01\xff\n\n"},
      {"error status", true, "Err", "{\"a\":1}", "\n\x1b[31mErr\x1b[0m {\"a\":1}\n\n"},
      {"ok in lower case", true, "ok", "{\"a\":1}", "\n\x1b[31mok\x1b[0m {\"a\":1}\n\n"},
      {"OK in capitals", false, "OK", "{\"a\":1}", "\nOK {\"a\":1}\n\n"},
      {"empty status", true, "", "x", "\n\x1b[31m\x1b[0m x\n\n"},
      {"error keeps line feeds", false, "ERR", "line\n", "\nERR line\n\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    term::colorEnabled = c.colour;
    EXPECT_EQ(format(reply(c.status, c.result)), c.want);
  }
}

// Wraps 1 in `levels` objects, each under key "k"; for example, 2 gives {"k":{"k":1}}.
std::string nestedObjects(size_t levels) {
  std::string s;
  for (size_t i = 0; i < levels; ++i) s += "{\"k\":";
  s += "1";
  s.append(levels, '}');
  return s;
}

// At 10000 levels the result is still pretty-printed, and only its two ends are checked. At 10001
// or more levels, whether of objects or of arrays inside one object, it falls back to the raw
// bytes.
TEST_F(RenderTest, NestingLimit) {
  term::colorEnabled = false;
  std::string at_limit = nestedObjects(10000);
  std::string shown = FormatSuccess(reply("Ok", at_limit));
  EXPECT_EQ(shown.substr(0, 14), "\nOk {\n  \"k\": {");
  EXPECT_EQ(shown.substr(shown.size() - 9), "}\n  }\n}\n\n");

  for (size_t levels : {size_t{10001}, size_t{1000000}}) {
    SCOPED_TRACE(levels);
    std::string deep = nestedObjects(levels);
    EXPECT_TRUE(FormatSuccess(reply("Ok", deep)) == "\nOk " + deep + "\n\n");
    std::string arrays = "{\"a\":" + std::string(levels, '[') + std::string(levels, ']') + "}";
    EXPECT_TRUE(FormatSuccess(reply("Ok", arrays)) == "\nOk " + arrays + "\n\n");
  }
}

// With colour off (standard output not a terminal), nothing carries an escape sequence.
TEST_F(RenderTest, NoEscapeSequenceWhenColourIsOff) {
  // The assertion makes sure the checks below really run with colour off. Without it, a change in
  // DecideColor could make the test pass while checking nothing.
  term::colorEnabled = term::DecideColor(std::nullopt, std::string("xterm-256color"), false);
  ASSERT_FALSE(term::colorEnabled);
  const comm::Response replies[] = {
      reply("Ok", R"({"s":"x","n":1.5,"t":true,"f":false,"z":null,"o":{"a":[]},"l":[1]})"),
      reply("Ok", "null"), reply("Ok", "text"), reply("ERR", "{}"), reply("", ""),
  };
  for (const auto& r : replies) {
    SCOPED_TRACE(r.status + " " + r.result);
    EXPECT_EQ(format(r).find('\x1b'), std::string::npos);
  }
}

// On a terminal, what the server sent is shown with its controls made visible: the status,
// and a result shown as received. A pretty-printed result is escaped by the printer itself.
// Anywhere else the bytes are kept.
TEST_F(RenderTest, ControlsMadeVisibleOnATerminal) {
  struct Case {
    const char* name;
    bool colour;
    std::string status;
    std::string result;
    std::string on_terminal;
  };
  const Case cases[] = {
      {"OSC 52 clipboard write", false, "Ok", "\x1b]52;c;aGk=\x07", "\nOk \\x1b]52;c;aGk=\\x07\n\n"},
      {"title and clear screen", false, "Err", "\x1b]2;pwned\x07\x1b[2J", "\nErr \\x1b]2;pwned\\x07\\x1b[2J\n\n"},
      {"C1 and stray bytes", false, "Err", "\xc2\x9b" "31m\x9b\xe6\x97\xa5", "\nErr \\u009b31m\\x9b\xe6\x97\xa5\n\n"},
      {"line ends kept", false, "Ok", "a\r\nb\tc\rd\n", "\nOk a\r\nb\tc\\x0dd\n\n\n"},
      {"status with controls, coloured", true, "E\x1b[0mrr\x07", "x",
       "\n\x1b[31mE\\x1b[0mrr\\x07\x1b[0m x\n\n"},
      {"ok status not as written", true, "Ok\x1b", "{}", "\n\x1b[31mOk\\x1b\x1b[0m {}\n\n"},
      {"string values escaped by the printer", false, "Ok", "{\"a\":\"\\u001b[2J\"}",
       "\nOk {\n  \"a\": \"\\u001b[2J\"\n}\n\n"},
      {"keys escaped like strings, C1 inside keys and strings", false, "Ok",
       "{\"k\\u009b\\u001b\":\"v\xc2\x85\\u007f\",\"q\\\"uote\":1}",
       "\nOk {\n  \"k\\u009b\\u001b\": \"v\\u0085\\u007f\",\n  \"q\\\"uote\": 1\n}\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    term::colorEnabled = c.colour;
    const comm::Response r = reply(c.status, c.result);
    // This applies only with colour off, since colour adds sequences to piped text. It is checked
    // only on the error path, where the result is never pretty-printed.
    const std::string as_received = c.colour ? std::string() : "\n" + c.status + " " + c.result + "\n\n";
    // The constructor flag is what IsTerminal returns, so it alone decides whether controls are
    // made visible.
    StringOutput terminal(/*terminal=*/true), pipe(/*terminal=*/false);
    if (r.status == "Ok") {
      EXPECT_EQ(FormatSuccess(r, true), c.on_terminal);
      EXPECT_TRUE(printSuccess(r, terminal).ok());
      EXPECT_TRUE(printSuccess(r, pipe).ok());
      EXPECT_EQ(pipe.text(), FormatSuccess(r, false));
    } else {
      EXPECT_EQ(FormatError(r, true), c.on_terminal);
      EXPECT_TRUE(printError(r, terminal).ok());
      EXPECT_TRUE(printError(r, pipe).ok());
      EXPECT_EQ(pipe.text(), FormatError(r, false));
      if (!c.colour) {
        EXPECT_EQ(pipe.text(), as_received);
      }
    }
    EXPECT_EQ(terminal.text(), c.on_terminal);
    // Results this small never reach the spill threshold, so the terminal gets exactly one write.
    EXPECT_EQ(terminal.writes(), 1u);
  }
}

// printSuccess and printError write their block with one write and report its outcome.
TEST_F(RenderTest, PrintWritesTheBlockOnce) {
  term::colorEnabled = true;
  comm::Response ok = reply("Ok", R"({"b":[true],"a":"<x>"})");
  comm::Response err = reply("NOPE", "bad");
  StringOutput out;
  EXPECT_TRUE(printSuccess(ok, out).ok());
  EXPECT_TRUE(printError(err, out).ok());
  EXPECT_EQ(out.text(), FormatSuccess(ok) + FormatError(err));
  EXPECT_EQ(out.writes(), 2u);

  StringOutput closed;
  // With BreakAt(0) the very first write fails with kBrokenPipe. Both print functions return the
  // write's status instead of absorbing it.
  closed.BreakAt(0);
  EXPECT_TRUE(printSuccess(ok, closed).Is(base::ErrorCode::kBrokenPipe));
  EXPECT_TRUE(printError(err, closed).Is(base::ErrorCode::kBrokenPipe));
}

}  // namespace
}  // namespace handler
