/*
 * Tests the pretty printer from the outside: each input is read with Read, rendered with
 * renderJSON, and compared as whole text, so layout, key order, styling, escaping and number text
 * are all checked through the same path a caller uses. The pretty helper turns a read failure into
 * "<message>", so a rejected input shows up in the mismatch instead of as empty text. Number text
 * is also checked by calling FormatNumber directly. The last tests check that printed text reads
 * back to the same print, that very deep nesting prints, and that spilling bounds the buffer while
 * keeping the text whole.
 */
#include "json/printer.h"

#include <gtest/gtest.h>

#include <string>

namespace json {
namespace {

// Each token kind gets its own start sequence and all share one reset, so the expected text shows
// exactly which style wraps which token.
const PrintOptions kColour = [] {
  PrintOptions o;
  o.key = {"\x1b[37m", "\x1b[0m"};
  o.string = {"\x1b[32m", "\x1b[0m"};
  o.number = {"\x1b[36m", "\x1b[0m"};
  o.boolean = {"\x1b[33m", "\x1b[0m"};
  o.null = {"\x1b[35m", "\x1b[0m"};
  return o;
}();

// Printed JSON never begins with "<", so callers test front() != '<' to tell a read failure from
// output.
std::string pretty(std::string_view in, const PrintOptions& opts = {}, size_t depth = 0) {
  Document doc;
  base::Status st = Read(in, {}, &doc);
  if (!st.ok()) return "<" + st.message() + ">";
  return renderJSON(doc, depth, opts);
}

// Keys print in ascending byte order: info, list, meta, name, tags, ttl; empty containers stay on
// one line as {} and [].
TEST(PrinterTest, LayoutAndKeyOrder) {
  EXPECT_EQ(pretty(R"({"name":"alpha","ttl":30,"tags":["x",true,null],"meta":{},"list":[],)"
                   R"("info":{"size":1.5}})"),
            "{\n"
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
            "}");
  // Arrays of containers, white space in the input, nested empties.
  EXPECT_EQ(pretty(" [ { \"b\" : [ ] , \"a\" : { } } , [ [ 1 ] ] , { } ] "),
            "[\n"
            "  {\n"
            "    \"a\": {},\n"
            "    \"b\": []\n"
            "  },\n"
            "  [\n"
            "    [\n"
            "      1\n"
            "    ]\n"
            "  ],\n"
            "  {}\n"
            "]");
  // Byte order puts "B" (0x42) before "_" (0x5F) before "a" (0x61) and "b"; the repeated "a" is
  // printed once, with its last value 5.
  EXPECT_EQ(pretty(R"({"b":1,"B":2,"a":3,"_":4,"a":5})"),
            "{\n  \"B\": 2,\n  \"_\": 4,\n  \"a\": 5,\n  \"b\": 1\n}");
  EXPECT_EQ(pretty("{}"), "{}");
  EXPECT_EQ(pretty("null"), "null");
  EXPECT_EQ(pretty("[]"), "[]");
}

// A failed Read leaves the document with empty text, so renderJSON fails with "nothing was read"
// and appends nothing.
TEST(PrinterTest, NothingReadPrintsNothing) {
  Document doc;
  EXPECT_FALSE(Read("{", {}, &doc).ok());
  membuf::Buffer b;
  EXPECT_FALSE(renderJSON(doc, 0, {}, &b).ok());
  EXPECT_EQ(b.size(), 0u);
}

// With depth 2 the opening brace is not indented, members sit at (2+1)*2 = 6 spaces, the array
// element at 8, the array's closing bracket at 6 and the closing brace at 4.
TEST(PrinterTest, StartDepthIndentsInnerLines) {
  EXPECT_EQ(pretty(R"({"a":[1]})", {}, 2), "{\n      \"a\": [\n        1\n      ]\n    }");
}

// Only tokens are styled: brackets, commas, line feeds and indentation stay plain, and the key
// style covers the quoted key, the colon and the space; "<" and ">" are escaped because
// escape_html defaults to true.
TEST(PrinterTest, ColouredTokensOnly) {
  EXPECT_EQ(pretty(R"({"a":[1,"<b>"]})", kColour),
            "{\n"
            "  \x1b[37m\"a\": \x1b[0m[\n"
            "    \x1b[36m1\x1b[0m,\n"
            "    \x1b[32m\"\\u003cb\\u003e\"\x1b[0m\n"
            "  ]\n"
            "}");
  // Empty containers carry no style, and true and false share the boolean style.
  EXPECT_EQ(pretty(R"({"t":true,"f":false,"n":null,"e":{},"l":[]})", kColour),
            "{\n"
            "  \x1b[37m\"e\": \x1b[0m{},\n"
            "  \x1b[37m\"f\": \x1b[0m\x1b[33mfalse\x1b[0m,\n"
            "  \x1b[37m\"l\": \x1b[0m[],\n"
            "  \x1b[37m\"n\": \x1b[0m\x1b[35mnull\x1b[0m,\n"
            "  \x1b[37m\"t\": \x1b[0m\x1b[33mtrue\x1b[0m\n"
            "}");
}

// Worked cases: "123456789012345" has 15 digits and is laid out as read; "9007199254740993" has
// 16, so it goes through from_chars and rounds to 9007199254740992; "12345678901234567890" drops a
// nonzero digit past the seventeenth, reads back as 12345678901234567 x 10^3 and is padded with
// zeros; "1e-400" underflows and prints as zero with its sign.
TEST(PrinterTest, NumberText) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"1", "1"},
      {"1.0", "1"},
      {"1.50", "1.5"},
      {"-1.50e1", "-15"},
      {"1e21", "1000000000000000000000"},
      {"1E+2", "100"},
      {"1e-7", "0.0000001"},
      {"2.5E-5", "0.000025"},
      {"0.1", "0.1"},
      {"-0", "-0"},
      {"-0.0e10", "-0"},
      {"0", "0"},
      {"0.000", "0"},
      {"0e-999999999999", "0"},
      {"9007199254740993", "9007199254740992"},
      {"12345678901234567890", "12345678901234567000"},
      {"123456789012345", "123456789012345"},
      {"1234567890123456", "1234567890123456"},
      {"0.30000000000000004", "0.30000000000000004"},
      {"0.3000000000000000444", "0.30000000000000004"},
      {"100000000000000000000000000000", "100000000000000000000000000000"},
      {"1.7976931348623157e308", "17976931348623157" + std::string(292, '0')},
      {"5e-324", "0." + std::string(323, '0') + "5"},
      {"-2.2250738585072014e-308", "-0." + std::string(307, '0') + "22250738585072014"},
      {"1e-400", "0"},
      {"-1e-400", "-0"},
      {"123.456e-2", "1.23456"},
      {"0.00001234e3", "0.01234"},
      {"1e15", "1000000000000000"},
      {"-123456789.125", "-123456789.125"},
      {"1" + std::string(400, '0') + "e-400", "1"},
  };
  // The last case keeps one digit with magnitude 401 - 400 = 1, so it prints "1".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    char out[kMaxNumberText];
    // FormatNumber is checked directly, then the same text inside an array, which also proves the
    // reader accepts it.
    EXPECT_EQ(std::string(out, FormatNumber(c.in, out)), c.want);
    // And through the reader and printer.
    EXPECT_EQ(pretty("[" + c.in + "]"), "[\n  " + c.want + "\n]");
  }
}

// Inputs are JSON string contents wrapped in a one-element array and printed with default options
// (escape_html on, escape_c1 off).
TEST(PrinterTest, StringText) {
  struct Case {
    std::string in;  // JSON string contents as sent
    std::string want;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {R"(q\"b\\s\/)", R"(q\"b\\s/)"},
      {R"(\b\f\n\r\t)", R"(\b\f\n\r\t)"},
      {R"(\u0001\u001B\u001f\u0000)", R"(\u0001\u001b\u001f\u0000)"},
      {"<>&", R"(\u003c\u003e\u0026)"},
      {R"(\u003C\u003e\u0026)", R"(\u003c\u003e\u0026)"},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"(\u2028\u2029)"},
      {R"(\u2028)", R"(\u2028)"},
      {"/\x7f\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "/\x7f\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {R"(\u00e9\u20AC\uD83D\uDE00)", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      // Lone surrogates and bad bytes become U+FFFD, one per bad byte.
      {R"(\uD800)", "\xef\xbf\xbd"},
      {R"(\uDC00x)", "\xef\xbf\xbdx"},
      {R"(\uD800\uD800\uDC00)", "\xef\xbf\xbd\xf0\x90\x80\x80"},
      {R"(\uD800\u0041)", "\xef\xbf\xbd" "A"},
      {R"(\uD800\n)", "\xef\xbf\xbd\\n"},
      {"\xff", "\xef\xbf\xbd"},
      {"\xc0\x80", "\xef\xbf\xbd\xef\xbf\xbd"},                   // overlong
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},   // UTF-8 surrogate
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // > U+10FFFF
      {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"},                   // cut short
      {"a\xe2\x82" "b", "a\xef\xbf\xbd\xef\xbf\xbd" "b"},
      {"long run of plain text past sixteen bytes <then> more text & done",
       R"(long run of plain text past sixteen bytes \u003cthen\u003e more text \u0026 done)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(pretty("[\"" + c.in + "\"]"), "[\n  \"" + c.want + "\"\n]");
  }
}

// Keys are escaped exactly like string values; each case is checked as both.
TEST(PrinterTest, KeysAndStringsEscapedAlike) {
  struct Case {
    std::string in;  // contents as sent
    bool html;       // PrintOptions::escape_html
    bool c1;         // PrintOptions::escape_c1
    std::string want;
  };
  const std::string c1_raw = "\xc2\x80\xc2\x9b\xc2\x9f";
  const Case cases[] = {
      {R"(a\"b)", true, false, R"(a\"b)"},
      {R"(back\\slash\/)", true, false, R"(back\\slash/)"},
      {R"(\b\f\n\r\t)", true, false, R"(\b\f\n\r\t)"},
      {R"(nul\u0000esc\u001B\u001f)", true, false, R"(nul\u0000esc\u001b\u001f)"},
      {"<tag>&", true, false, R"(\u003ctag\u003e\u0026)"},
      {"<tag>&", false, false, "<tag>&"},
      {R"(\u003C\u003e\u0026)", false, true, "<>&"},
      {"plain text past sixteen bytes <b> & more", false, false,
       "plain text past sixteen bytes <b> & more"},
      {"\xe2\x80\xa8\\u2029", false, false, R"(\u2028\u2029)"},
      {c1_raw, true, false, c1_raw},
      {c1_raw, true, true, R"(\u0080\u009b\u009f)"},
      {c1_raw, false, true, R"(\u0080\u009b\u009f)"},
      {R"(\u0085)", true, false, "\xc2\x85"},
      {R"(\u0085)", true, true, R"(\u0085)"},
      {"\x7f\\u007F", true, false, "\x7f\x7f"},
      {"\x7f\\u007F", true, true, R"(\u007f\u007f)"},
      {"sixteen plain bytes, then \x7f", false, true, R"(sixteen plain bytes, then \u007f)"},
      // Just past the C1 range, and other non-ASCII text, stay as they are.
      {"\xc2\xa0\xc3\xa9\xf0\x9f\x98\x80", true, true, "\xc2\xa0\xc3\xa9\xf0\x9f\x98\x80"},
      // A lead byte without its continuation is a bad byte: U+FFFD, not a control.
      {"\xc2" "a", true, true, "\xef\xbf\xbd" "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in + (c.html ? " html" : "") + (c.c1 ? " c1" : ""));
    PrintOptions opts;
    opts.escape_html = c.html;
    opts.escape_c1 = c.c1;
    // The same contents serve as the key and the value of a one-member object, so one expected
    // text checks that both are escaped alike.
    EXPECT_EQ(pretty("{\"" + c.in + "\":\"" + c.in + "\"}", opts),
              "{\n  \"" + c.want + "\": \"" + c.want + "\"\n}");
  }
}

// What decodes must print the same way when the printed text is read again, whatever the
// escaping options.
TEST(PrinterTest, PrintedTextReadsBackToTheSamePrint) {
  // The inputs hold lone surrogates, bad UTF-8 bytes, controls, negative zero and long numbers;
  // once printed, each is valid JSON that decodes to the same text, so printing it again must
  // change nothing.
  const char* inputs[] = {
      R"({"b":[1,2.50,{"z":null,"y":[]}],"a":"x<y\u2028\uD800","c":{"d":{"e":-0}}})",
      R"([1e21,1e-7,12345678901234567890,"\u0000\u001f"])",
      "{\"\xff\":\"\xc3\x28\"}",
      R"({"q\"uote\\\u001b<k>\u0085":{"\n":[]}})",
  };
  for (const char* in : inputs) {
    // Bit 0 sets escape_html and bit 1 escape_c1, so the four passes cover every combination.
    for (int escapes = 0; escapes < 4; ++escapes) {
      PrintOptions opts;
      opts.escape_html = (escapes & 1) != 0;
      opts.escape_c1 = (escapes & 2) != 0;
      SCOPED_TRACE(std::string(in) + " with escapes " + std::to_string(escapes));
      std::string once = pretty(in, opts);
      // A failed read would make both prints "<...>" and the comparison pass, so the first print
      // must succeed.
      ASSERT_NE(once.front(), '<');
      EXPECT_EQ(pretty(once, opts), once);
    }
  }
}

// nestedObjects(2) is {"k":{"k":1}}.
std::string nestedObjects(size_t levels) {
  std::string s;
  for (size_t i = 0; i < levels; ++i) s += "{\"k\":";
  s += "1";
  s.append(levels, '}');
  return s;
}

TEST(PrinterTest, DeepNestingPrintsWithoutRecursion) {
  std::string in = nestedObjects(10000);
  std::string out = pretty(in);
  ASSERT_NE(out.front(), '<');
  // Line i (from 0) opens level i + 1; the innermost line holds the number.
  size_t at = 0;
  for (int line = 0; line < 10000; ++line) at = out.find('\n', at) + 1;
  // (Compared as booleans: a failure would otherwise print megabytes of spaces.)
  EXPECT_TRUE(out.substr(at - 2 * 9999 - 7, 2 * 9999 + 7) ==
              std::string(2 * 9999, ' ') + "\"k\": {\n");
  EXPECT_TRUE(out.substr(at, 2 * 10000 + 6) == std::string(2 * 10000, ' ') + "\"k\": 1");
  // The text ends with the last two closing lines: "  }" at indentation 2 and the top-level "}".
  EXPECT_EQ(out.substr(out.size() - 7), "}\n  }\n}");
}

TEST(PrinterTest, SpillKeepsTheBufferBoundedAndTheTextWhole) {
  std::string in = nestedObjects(300);
  Document doc;
  ASSERT_TRUE(Read(in, {}, &doc).ok());
  // The print without spilling, to compare the spilled pieces against.
  const std::string whole = renderJSON(doc, 0);

  std::string spilled;
  PrintOptions opts;
  opts.spill_at = 4096;
  // Three hundred indented levels print far more than 4096 bytes, so the spill must run at least
  // once.
  opts.spill = [&](std::string_view part) {
    spilled += part;
    return true;
  };
  membuf::Buffer b;
  ASSERT_TRUE(renderJSON(doc, 0, opts, &b).ok());
  // Capacity is checked rather than size, so growing the buffer before spilling would also fail
  // here.
  EXPECT_LE(b.capacity(), 2 * opts.spill_at);
  EXPECT_GT(spilled.size(), 0u);
  // The spilled pieces, in order, followed by what stays in the buffer must rebuild the unspilled
  // print exactly.
  EXPECT_TRUE(spilled + std::string(b.view()) == whole);

  // A sink that fails stops the printing.
  opts.spill = [](std::string_view) { return false; };
  membuf::Buffer c;
  EXPECT_FALSE(renderJSON(doc, 0, opts, &c).ok());
}

}  // namespace
}  // namespace json
