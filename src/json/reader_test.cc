#include "json/reader.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "json/printer.h"

namespace json {
namespace {

TEST(ReaderTest, AcceptsAndRejects) {
  struct Case {
    std::string in;
    bool ok;
  };
  const Case cases[] = {
      // Top-level values and white space around them.
      {"{}", true},
      {" \t\r\n{} \t\r\n", true},
      {"null", true},
      {"[]", true},
      {"\"s\"", true},
      {"-0", true},
      {"true", true},
      {"", false},
      {"   ", false},
      {"{} x", false},
      {"{}{}", false},
      {"{}\f", false},   // form feed is not white space
      {"\xc2\xa0{}", false},  // nor is U+00A0
      // Objects and arrays.
      {R"({"a":1,"b":[1,2,{"c":null}],"d":{}})", true},
      {R"({"a":1,})", false},
      {R"([1,2,])", false},
      {R"({,"a":1})", false},
      {R"([,1])", false},
      {R"({"a" 1})", false},
      {R"({"a":})", false},
      {R"({a:1})", false},
      {R"({'a':1})", false},
      {R"({"a":1 "b":2})", false},
      {R"({"a":1)", false},
      {R"([1,2)", false},
      {R"({"a":[1})", false},
      {R"({"a":1])", false},
      {"[1]]", false},
      {"{\"a\":1}}", false},
      // Literals.
      {"[true,false,null]", true},
      {"[tru]", false},
      {"[True]", false},
      {"[nul]", false},
      {"[nulll]", false},
      {"[NaN]", false},
      {"[Infinity]", false},
      // Numbers.
      {"[0,-0,1.5,-1.5e-3,2E+10,1e400000000000000000000000000]", false},
      {"[0,-0,1.5,-1.5e-3,2E+10,0.0e0]", true},
      {"[01]", false},
      {"[-01]", false},
      {"[00]", false},
      {"[+1]", false},
      {"[.5]", false},
      {"[1.]", false},
      {"[1.e5]", false},
      {"[1e]", false},
      {"[1e+]", false},
      {"[-]", false},
      {"[0x10]", false},
      {"[1e400]", false},
      {"[-1e400]", false},
      {"[1e-400]", true},
      {"[1.7976931348623157e308]", true},
      {"[1.7976931348623159e308]", false},
      {"[17976931348623157e292]", true},
      {"[0e99999999999999999999]", true},
      {"[0.000000000000000000001e329]", true},
      {"[123456789012345678901234567890123456789]", true},
      // Strings.
      {R"(["\"\\\/\b\f\n\r\t\u0041\uD83D\uDE00"])", true},
      {R"(["\uD800"])", true},  // lone surrogate: decodes as U+FFFD
      {R"(["\x"])", false},
      {R"(["\u12"])", false},
      {R"(["\u12G4"])", false},
      {R"(["\U0041"])", false},
      {"[\"a\tb\"]", false},   // raw control character
      {std::string("[\"a\0b\"]", 7), false},
      {"[\"\x7f\"]", true},
      {"[\"\xff\xfe\"]", true},  // invalid UTF-8 is not an error
      {"[\"abc]", false},
      {"[\"abc\\", false},
      {"[\"abc\\\"]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Document doc;
    base::Status st = Read(c.in, {}, &doc);
    EXPECT_EQ(st.ok(), c.ok) << st.message();
  }
}

TEST(ReaderTest, ErrorsTellWhere) {
  Document doc;
  base::Status st = Read(R"({"a": tru})", {}, &doc);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.message(), "invalid character at offset 6");
  st = Read("{} x", {}, &doc);
  EXPECT_EQ(st.message(), "text after the value at offset 3");
  st = Read(R"({"a":1e999})", {}, &doc);
  EXPECT_EQ(st.message(), "number out of range at offset 5");
}

TEST(ReaderTest, RootKind) {
  struct Case {
    const char* in;
    Kind kind;
  };
  const Case cases[] = {{" {}", Kind::kObject}, {"null ", Kind::kNull}, {"[1]", Kind::kArray},
                        {"\"x\"", Kind::kString}, {"-1", Kind::kNumber}, {"true", Kind::kTrue},
                        {"false", Kind::kFalse}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Document doc;
    ASSERT_TRUE(Read(c.in, {}, &doc).ok());
    EXPECT_EQ(doc.root_kind(), c.kind);
  }
}

// Keys of the object at the top of `doc`, as the raw text between their quotes.
std::vector<std::string> topKeys(const Document& doc) {
  std::vector<std::string> out;
  const ObjectInfo* o = doc.ObjectAt(doc.root());
  if (o == nullptr) return out;
  for (uint32_t i = 0; i < o->count; ++i) {
    size_t at = doc.keys()[o->first + i] + 1;
    size_t end = at;
    while (doc.text()[end] != '"') end += doc.text()[end] == '\\' ? 2 : 1;
    out.push_back(std::string(doc.text().substr(at, end - at)));
  }
  return out;
}

TEST(ReaderTest, KeysSortedByDecodedBytesLastRepeatWins) {
  struct Case {
    std::string in;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {R"({"b":1,"B":2,"a":3,"_":4})", {"B", "_", "a", "b"}},
      {R"({"ab":1,"a":2,"":3,"abc":4})", {"", "a", "ab", "abc"}},
      // \u0041 is "A" and sorts (and repeats) as "A".
      {R"({"B":1,"\u0041":2,"A":3})", {"A", "B"}},
      {R"({"\u0041":1,"B":2})", {"\\u0041", "B"}},
      // Non-ASCII sorts after ASCII by its UTF-8 bytes; an escaped form equals the raw one.
      {"{\"\xc3\xa9\":1,\"z\":2,\"\\u00e9\":3}", {"z", "\\u00e9"}},
      // A bad byte decodes as U+FFFD (EF BF BD), which sorts after U+00E9 (C3 A9).
      {"{\"\xff\":1,\"\xc3\xa9\":2}", {"\xc3\xa9", "\xff"}},
      {"{\"\xff\":1,\"\xef\xbf\xbd\":2}", {"\xef\xbf\xbd"}},
      {R"({"a":1,"a":2,"b":3,"a":4})", {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Document doc;
    ASSERT_TRUE(Read(c.in, {}, &doc).ok());
    EXPECT_EQ(topKeys(doc), c.keys);
  }
}

// Random keys from pieces whose decoded forms collide and straddle the eight-byte prefix used
// for sorting: printed in the order of their decoded bytes, each distinct key once, with the
// value of its last occurrence.
TEST(ReaderTest, KeyOrderMatchesDecodedBytesOnRandomKeys) {
  struct Piece {
    const char* sent;
    const char* decoded;  // nullptr: one NUL byte
  };
  const Piece pieces[] = {
      {"a", "a"},           {"\\u0061", "a"},        {"b", "b"},
      {"\\u0000", nullptr}, {"\\/", "/"},            {"/", "/"},
      {"\xc3\xa9", "\xc3\xa9"}, {"\\u00e9", "\xc3\xa9"},   {"\xff", "\xef\xbf\xbd"},
      {"\\uDBFF", "\xef\xbf\xbd"}, {"zz", "zz"}};
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int round = 0; round < 300; ++round) {
    std::string in = "{";
    std::map<std::string, int> last;  // std::string orders bytes as unsigned, like memcmp
    int count = 1 + static_cast<int>(next() % 12);
    for (int k = 0; k < count; ++k) {
      std::string sent, plain;
      int len = static_cast<int>(next() % 11);
      for (int i = 0; i < len; ++i) {
        const Piece& piece = pieces[next() % (sizeof(pieces) / sizeof(pieces[0]))];
        sent += piece.sent;
        plain += piece.decoded != nullptr ? std::string(piece.decoded) : std::string(1, '\0');
      }
      if (k > 0) in += ",";
      in += "\"" + sent + "\":" + std::to_string(k);
      last[plain] = k;
    }
    in += "}";
    SCOPED_TRACE(in);
    std::string want = "{\n";
    for (const auto& [key, value] : last) {
      if (want.size() > 2) want += ",\n";
      // Keys are printed as string text: the NUL byte, the only piece needing it, escaped.
      std::string shown;
      for (char c : key) shown += c == '\0' ? std::string("\\u0000") : std::string(1, c);
      want += "  \"" + shown + "\": " + std::to_string(value);
    }
    want += "\n}";
    Document doc;
    ASSERT_TRUE(Read(in, {}, &doc).ok());
    EXPECT_EQ(renderJSON(doc, 0), want);
  }
}

TEST(ReaderTest, RepeatedKeyKeepsItsLastOccurrence) {
  const std::string in = R"({"a":1,"a":2,"b":{"a":5,"a":6},"a":4})";
  Document doc;
  ASSERT_TRUE(Read(in, {}, &doc).ok());
  const ObjectInfo* top = doc.ObjectAt(0);
  ASSERT_NE(top, nullptr);
  ASSERT_EQ(top->count, 2u);
  EXPECT_EQ(doc.keys()[top->first], in.rfind(R"("a")"));
  const ObjectInfo* inner = doc.ObjectAt(in.find("{", 1));
  ASSERT_NE(inner, nullptr);
  ASSERT_EQ(inner->count, 1u);
  EXPECT_EQ(doc.keys()[inner->first], in.find(R"("a":6)"));
}

std::string nested(size_t levels, char open, char close, const char* inner = "") {
  std::string s;
  s.reserve(levels * 6 + 8);
  for (size_t i = 0; i < levels; ++i) {
    s += open;
    if (open == '{') s += "\"k\":";
  }
  if (open == '{') {
    s.resize(s.size() - 4);  // the innermost object is empty
  }
  s += inner;
  s.append(levels, close);
  return s;
}

TEST(ReaderTest, DepthLimit) {
  Document doc;
  EXPECT_TRUE(Read(nested(10000, '{', '}'), {}, &doc).ok());
  EXPECT_TRUE(Read(nested(10000, '[', ']'), {}, &doc).ok());
  EXPECT_FALSE(Read(nested(10001, '{', '}'), {}, &doc).ok());
  EXPECT_FALSE(Read(nested(10001, '[', ']'), {}, &doc).ok());
  // Mixed: an object holding 9999 arrays is 10000 levels.
  std::string mixed = "{\"a\":" + nested(9999, '[', ']') + "}";
  EXPECT_TRUE(Read(mixed, {}, &doc).ok());
  mixed = "{\"a\":" + nested(10000, '[', ']') + "}";
  EXPECT_FALSE(Read(mixed, {}, &doc).ok());
  // A million levels fail cleanly, unterminated or not.
  EXPECT_FALSE(Read(nested(1000000, '{', '}'), {}, &doc).ok());
  EXPECT_FALSE(Read(std::string(1000000, '['), {}, &doc).ok());
  // With the limit lifted, a million levels are read without recursion.
  ReadOptions unlimited;
  unlimited.max_depth = 2000000;
  EXPECT_TRUE(Read(nested(1000000, '{', '}'), unlimited, &doc).ok());
  EXPECT_TRUE(Read(nested(1000000, '[', ']'), unlimited, &doc).ok());
}

TEST(ReaderTest, ObjectLookupFromAnyHint) {
  std::string in = "[";
  for (int i = 0; i < 300; ++i) in += i % 3 == 0 ? "{\"a\":{}}," : "1,{},";
  in += "{}]";
  Document doc;
  ASSERT_TRUE(Read(in, {}, &doc).ok());
  const size_t n = doc.objects().size();
  for (size_t hint_start : {size_t{0}, n / 2, n - 1, n + 5}) {
    for (size_t off = 0; off < in.size(); off += 7) {
      size_t hint = hint_start;
      EXPECT_EQ(doc.ObjectAt(off, &hint), doc.ObjectAt(off)) << off << " from " << hint_start;
    }
    for (size_t i = 0; i < n; ++i) {
      size_t hint = hint_start;
      EXPECT_EQ(doc.ObjectAt(doc.objects()[i].open, &hint), &doc.objects()[i]);
      EXPECT_EQ(hint, i);
    }
  }
}

TEST(ReaderTest, FailureLeavesDocumentEmpty) {
  Document doc;
  ASSERT_TRUE(Read(R"({"a":{"b":1}})", {}, &doc).ok());
  EXPECT_EQ(doc.objects().size(), 2u);
  EXPECT_FALSE(Read(R"({"a":{"b":1})", {}, &doc).ok());
  EXPECT_TRUE(doc.objects().empty());
  EXPECT_TRUE(doc.keys().empty());
  EXPECT_TRUE(doc.text().empty());
}

}  // namespace
}  // namespace json
