#include "json_writer.h"

#include <string>

#include <gtest/gtest.h>

namespace server {
namespace {

TEST(AppendJsonString, Escapes) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1b\x7f", 4), R"("\u0000\u0001\u001b\u007f")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"bad\xff", R"("bad\ufffd")"},
      {"\xc3", R"("\ufffd")"},                        // truncated sequence
      {"\xc0\xaf", R"("\ufffd\ufffd")"},              // overlong form
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},    // surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
      {"</script>", R"("</script>")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string out;
    AppendJsonString(c.in, &out);
    EXPECT_EQ(out, c.out);
  }
}

TEST(JsonWriter, NestedContainersGetCommasRight) {
  JsonWriter w;
  w.BeginObject();
  w.Key("a");
  w.Int(-3);
  w.Key("b");
  w.BeginArray();
  w.String("x");
  w.BeginObject();
  w.EndObject();
  w.BeginArray();
  w.EndArray();
  w.Bool(true);
  w.EndArray();
  w.Key("c");
  w.BeginObject();
  w.Key("d");
  w.Bool(false);
  w.EndObject();
  w.EndObject();
  // The empty {} and [] inside the array still get commas before them, and "c" gets one after the
  // closed array.
  EXPECT_EQ(w.Take(), R"({"a":-3,"b":["x",{},[],true],"c":{"d":false}})");
}

}  // namespace
}  // namespace server
