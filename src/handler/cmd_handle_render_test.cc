#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "comm/comm.h"
#include "handler/cmd_handle.h"
#include "term/color.h"

namespace handler {
namespace {

comm::Response reply(std::string status, std::string result) {
  comm::Response r;
  r.status = std::move(status);
  r.result = std::move(result);
  return r;
}

// Renders through the path the loop takes: printSuccess for "Ok", printError otherwise.
std::string format(const comm::Response& r) {
  return r.status == "Ok" ? FormatSuccess(r) : FormatError(r);
}

class RenderTest : public ::testing::Test {
 protected:
  void TearDown() override { term::colorEnabled = saved_; }
  bool saved_ = term::colorEnabled;
};

TEST_F(RenderTest, ExamplesColourOff) {
  term::colorEnabled = false;
  EXPECT_EQ(FormatSuccess(reply("Ok", R"({"name":"alpha","ttl":30,"tags":["x",true,null],)"
                                      R"("meta":{},"list":[],"info":{"size":1.5}})")),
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
            "\n");
  EXPECT_EQ(FormatSuccess(reply("Ok", R"({"a":[1,"<b>"]})")),
            "\nOk {\n  \"a\": [\n    1,\n    \"\\u003cb\\u003e\"\n  ]\n}\n\n");
}

TEST_F(RenderTest, ExamplesColourOn) {
  term::colorEnabled = true;
  EXPECT_EQ(FormatSuccess(reply("Ok", R"({"a":[1,"<b>"]})")),
            "\n"
            "\x1b[32mOk\x1b[0m {\n"
            "  \x1b[37m\"a\": \x1b[0m[\n"
            "    \x1b[36m1\x1b[0m,\n"
            "    \x1b[32m\"\\u003cb\\u003e\"\x1b[0m\n"
            "  ]\n"
            "}\n"
            "\n");
  EXPECT_EQ(FormatSuccess(reply("Ok", R"({"name":"alpha","ttl":30,"tags":["x",true,null],)"
                                      R"("meta":{},"list":[],"info":{"size":1.5}})")),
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
            "\n");
}

TEST_F(RenderTest, EdgeCases) {
  struct Case {
    const char* name;
    bool colour;
    std::string status;
    std::string result;
    std::string want;
  };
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

std::string nestedObjects(size_t levels) {
  std::string s;
  for (size_t i = 0; i < levels; ++i) s += "{\"k\":";
  s += "1";
  s.append(levels, '}');
  return s;
}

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

// printSuccess and printError put the same block on standard output.
TEST_F(RenderTest, PrintWritesTheBlockToStandardOutput) {
  term::colorEnabled = true;
  std::string path = ::testing::TempDir() + "render_stdout.txt";
  std::fflush(stdout);
  int saved = dup(1);
  ASSERT_GE(saved, 0);
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_GE(dup2(fileno(f), 1), 0);
  comm::Response ok = reply("Ok", R"({"b":[true],"a":"<x>"})");
  comm::Response err = reply("NOPE", "bad");
  printSuccess(ok);
  printError(err);
  dup2(saved, 1);
  close(saved);
  std::fclose(f);

  std::ifstream in(path, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), FormatSuccess(ok) + FormatError(err));
  std::remove(path.c_str());
}

}  // namespace
}  // namespace handler
