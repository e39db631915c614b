/*
 * Tests the hand-written comm codec: the exact encoded bytes of Command and Response, and decoding
 * of valid and malformed payloads through both the copying and the in-place Response decoders. It
 * also covers the keeping and re-emitting of unknown entries, and group skipping at a depth of a
 * million. Where protoc is on PATH, the codec is compared byte for byte with the reference
 * compiler. Hex helpers turn spaced hex text into bytes and back so that failures print readably.
 * `entry` builds length-delimited entries for payloads too large to write out in hex.
 */
#include "comm/comm.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace comm {
namespace {

// These must equal the codec's error texts exactly, because the tests compare status messages as
// strings.
constexpr char kWireError[] = "proto: cannot parse invalid wire-format data";
constexpr char kUtf8Error[] = "string field contains invalid UTF-8";

// "0A 01 78" -> bytes. Spaces are ignored.
std::string fromHex(std::string_view hex) {
  std::string out;
  // nibbles counts the hex digits of the current byte and value accumulates them; both reset after
  // each pair, so an odd trailing digit is dropped.
  int nibbles = 0;
  unsigned value = 0;
  for (char c : hex) {
    if (c == ' ') continue;
    // OR-ing with 0x20 lowers an uppercase letter, so A-F and a-f both map to 10-15; other
    // characters are not rejected.
    value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                                        : (c | 0x20) - 'a' + 10);
    if (++nibbles == 2) {
      out.push_back(static_cast<char>(value));
      nibbles = 0;
      value = 0;
    }
  }
  return out;
}

std::string toHex(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    // A space goes before every byte but the first, the same spaced form that fromHex reads.
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// EXPECT is used instead of ASSERT because ASSERT cannot be used in a function returning a value;
// on failure the test goes on with whatever was appended.
std::string encodeOrDie(const Command& c) {
  std::string out;
  EXPECT_TRUE(Encode(c, &out).ok());
  return out;
}

std::string encodeOrDie(const Response& r) {
  std::string out;
  EXPECT_TRUE(Encode(r, &out).ok());
  return out;
}

TEST(EncodeTest, CommandBytes) {
  struct Case {
    Command msg;
    const char* hex;
  };
  const Case cases[] = {
      {{}, ""},
      {{.command = "x", .args = {"", "y"}}, "0A 01 78 12 00 12 01 79"},
      {{.command = "", .args = {"", ""}}, "12 00 12 00"},
      {{.command = "auth", .args = {"alice", "pw"}}, "0A 04 61 75 74 68 12 05 61 6C 69 63 65 12 02 70 77"},
      {{.command = "get"}, "0A 03 67 65 74"},
      // A value of 128 bytes needs a two-byte length varint.
      {{.command = std::string(128, 'a')}, "0A 80 01"},
      {{.command = "x", .unknown_fields = fromHex("28 07")}, "0A 01 78 28 07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    std::string got = encodeOrDie(c.msg);
    std::string want = fromHex(c.hex);
    // The 128-byte case lists only its tag and length in hex, so its payload is appended here. 128
    // does not fit in seven bits, so its varint takes two bytes: 0x80 with the continuation bit,
    // then 01.
    if (c.msg.command.size() == 128) want += std::string(128, 'a');
    // Comparing hex renderings makes a mismatch print as readable bytes instead of raw characters.
    EXPECT_EQ(toHex(got), toHex(want));
  }
}

TEST(EncodeTest, ResponseBytesInFieldOrder) {
  Response r{.client_id = "c", .req_id = "r", .status = "Ok", .result = std::string("\xFF\x00", 2)};
  // Fields come out in number order, 1 to 4, and result is bytes, so its FF 00 is written
  // unchecked.
  EXPECT_EQ(toHex(encodeOrDie(r)), "0A 01 63 12 01 72 1A 02 4F 6B 22 02 FF 00");
  EXPECT_EQ(toHex(encodeOrDie(Response{.status = "Ok"})), "1A 02 4F 6B");
  // A Response whose fields are all empty encodes to nothing, because empty singular fields are
  // omitted.
  EXPECT_EQ(encodeOrDie(Response{}), "");
}

TEST(EncodeTest, InvalidUtf8AppendsNothing) {
  const Command commands[] = {
      {.command = "\xFF"},
      {.command = "ok", .args = {"fine", "\xED\xA0\x80"}},
  };
  // Encode checks every string before appending anything, so even a bad args element after a good
  // command leaves out exactly as it was.
  for (const Command& c : commands) {
    std::string out = "keep";
    base::Status st = Encode(c, &out);
    EXPECT_EQ(st.message(), kUtf8Error);
    EXPECT_EQ(out, "keep");
  }
  // Each case puts an invalid sequence in a different string field, so each of the three field
  // checks is reached.
  const Response responses[] = {{.client_id = "\xC0\x80"}, {.req_id = "\xFF"}, {.status = "\xF4\x90\x80\x80"}};
  for (const Response& r : responses) {
    std::string out = "keep";
    EXPECT_EQ(Encode(r, &out).message(), kUtf8Error);
    EXPECT_EQ(out, "keep");
  }
  // result is bytes: anything goes.
  EXPECT_EQ(toHex(encodeOrDie(Response{.result = "\xFF"})), "22 01 FF");
}

TEST(DecodeTest, ResponseCases) {
  struct Case {
    const char* name;
    const char* hex;
    const char* error;  // nullptr when decoding succeeds
    Response want;
  };
  const Case cases[] = {
      {"empty payload", "", nullptr, {}},
      {"status Ok", "1A 02 4F 6B", nullptr, {.status = "Ok"}},
      {"all fields", "0A 01 63 12 01 72 1A 02 4F 6B 22 01 FF", nullptr,
       {.client_id = "c", .req_id = "r", .status = "Ok", .result = "\xFF"}},
      {"fields out of order", "22 01 7A 1A 01 45", nullptr, {.status = "E", .result = "z"}},
      {"last status wins", "1A 01 41 1A 01 42", nullptr, {.status = "B"}},
      {"field 5 kept raw", "1A 02 4F 6B 2A 01 78", nullptr, {.status = "Ok", .unknown_fields = fromHex("2A 01 78")}},
      {"status as varint skipped", "18 05", nullptr, {.unknown_fields = fromHex("18 05")}},
      {"status as varint leaves earlier value", "1A 01 41 18 05", nullptr,
       {.status = "A", .unknown_fields = fromHex("18 05")}},
      {"fixed32 and fixed64", "1D 01 02 03 04 21 01 02 03 04 05 06 07 08", nullptr,
       {.unknown_fields = fromHex("1D 01 02 03 04 21 01 02 03 04 05 06 07 08")}},
      {"group skipped whole", "2B 08 01 12 00 2C 1A 01 41", nullptr,
       {.status = "A", .unknown_fields = fromHex("2B 08 01 12 00 2C")}},
      {"nested groups", "2B 33 34 2C", nullptr, {.unknown_fields = fromHex("2B 33 34 2C")}},
      {"largest field number", "FA FF FF FF 0F 00", nullptr, {.unknown_fields = fromHex("FA FF FF FF 0F 00")}},
      {"ten-byte varint", "28 FF FF FF FF FF FF FF FF FF 01", nullptr,
       {.unknown_fields = fromHex("28 FF FF FF FF FF FF FF FF FF 01")}},
      {"result holds FF", "22 01 FF", nullptr, {.result = "\xFF"}},
      {"status holds FF", "1A 01 FF", kUtf8Error, {}},
      {"client_id surrogate", "0A 03 ED A0 80", kUtf8Error, {}},
      {"req_id overlong", "12 02 C0 80", kUtf8Error, {}},
      {"single zero byte", "00", kWireError, {}},
      {"field number 0 with length", "02 00", kWireError, {}},
      {"field number above max", "82 80 80 80 10 00", kWireError, {}},
      {"end group without group", "2C", kWireError, {}},
      {"end group of another field", "2B 34", kWireError, {}},
      {"nested group closed wrongly", "2B 33 2C 34", kWireError, {}},
      {"group never closed", "2B 08 01", kWireError, {}},
      {"length past end", "1A 05 4F 6B", kWireError, {}},
      {"length varint truncated", "1A 80", kWireError, {}},
      {"huge length", "22 FF FF FF FF 0F", kWireError, {}},
      {"tag truncated", "80", kWireError, {}},
      {"varint of eleven bytes", "28 FF FF FF FF FF FF FF FF FF FF 01", kWireError, {}},
      {"tenth varint byte too big", "28 FF FF FF FF FF FF FF FF FF 02", kWireError, {}},
      {"wire type 6", "2E", kWireError, {}},
      {"wire type 7", "2F 00", kWireError, {}},
      {"fixed32 truncated", "2D 01 02", kWireError, {}},
      {"fixed64 truncated", "29 01 02 03 04 05 06 07", kWireError, {}},
      {"good field then garbage", "1A 02 4F 6B 00", kWireError, {}},
  };
  // The table probes boundaries. The field number 2^29-1 still decodes as unknown, while one above
  // it fails. A ten-byte varint is accepted with a last byte of 01 but not 02. Groups must close
  // on the same field number they opened with.
  for (const Case& c : cases) {
    // Both decoders must give the same outcome for every case.
    for (bool in_place : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (in_place ? " (in place)" : ""));
      // got starts with stale values, so a passing case shows that decoding empties the message
      // before filling it.
      Response got{.status = "stale", .result = "stale", .unknown_fields = "stale"};
      base::Status st = in_place ? DecodeInPlace(fromHex(c.hex), &got) : Decode(fromHex(c.hex), &got);
      // On error only the message is compared, because the fields decoded before the fault stay
      // set and are checked by the in-place test below.
      if (c.error != nullptr) {
        EXPECT_EQ(st.message(), c.error);
        continue;
      }
      ASSERT_TRUE(st.ok()) << st.message();
      EXPECT_EQ(got.client_id, c.want.client_id);
      EXPECT_EQ(got.req_id, c.want.req_id);
      EXPECT_EQ(got.status, c.want.status);
      EXPECT_EQ(got.result, c.want.result);
      // unknown_fields holds raw bytes, so it is compared as hex to keep differences readable.
      EXPECT_EQ(toHex(got.unknown_fields), toHex(c.want.unknown_fields));
    }
  }
}

// Length-delimited entry `number` holding `value`.
std::string entry(int number, std::string_view value) {
  // The tag is number << 3 | 2, the length-delimited wire type, in a single byte. Only numbers up
  // to 15 fit, and entry(4, ...) starts with 0x22.
  std::string out(1, static_cast<char>(number << 3 | 2));
  // The length is a varint of seven bits per byte, with the high bit set on all but the last byte.
  // For example, 100000 is written as A0 8D 06.
  for (uint64_t v = value.size(); ; v >>= 7) {
    if (v < 0x80) {
      out.push_back(static_cast<char>(v));
      break;
    }
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
  }
  out.append(value);
  return out;
}

TEST(DecodeTest, InPlaceMatchesCopyingDecoder) {
  // Results large enough to be moved into place, among other fields; each payload must decode
  // exactly as the copying decoder does, errors and what was decoded before them included.
  std::string big(100000, '\0');
  // Multiplying by 7 and reducing mod 256 cycles through every byte value, zero included, so a
  // shifted or truncated result cannot compare equal by chance.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 256);
  // other differs from big at every offset, so keeping an earlier result instead of the last one
  // would show.
  const std::string other = big.substr(1, 70000);
  struct Case {
    const char* name;
    std::string payload;
    const char* error;
    std::string want_result;
  };
  // The cases straddle the in-place decoder's choice between copying the result and moving it
  // within the payload. Big results fill at least half the payload, and tiny ones do not. The
  // error cases must keep the last result seen before the fault, while a truncated result is never
  // recorded, so it stays empty.
  const Case cases[] = {
      {"result alone", entry(4, big), nullptr, big},
      {"result after the other fields", entry(1, "c") + entry(2, "r") + entry(3, "Ok") + entry(4, big), nullptr, big},
      {"result before the other fields", entry(4, big) + entry(3, "Ok") + entry(1, "c"), nullptr, big},
      {"unknown fields around the result", entry(7, "u") + entry(4, big) + fromHex("28 05 1D 01 02 03 04"), nullptr,
       big},
      {"last of several results wins", entry(4, other) + entry(3, "Ok") + entry(4, big), nullptr, big},
      {"earlier large result, later small one", entry(4, big) + entry(4, "tiny"), nullptr, "tiny"},
      {"earlier large result, later empty one", entry(4, big) + entry(4, ""), nullptr, ""},
      {"small result among a large unknown field", entry(9, big) + entry(4, "tiny"), nullptr, "tiny"},
      {"result then malformed bytes", entry(3, "Ok") + entry(4, big) + fromHex("00"), kWireError, big},
      {"result then invalid UTF-8 status", entry(4, big) + fromHex("1A 01 FF"), kUtf8Error, big},
      {"truncated result", entry(4, big).substr(0, 5000), kWireError, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Response want;
    // The copying decoder is the reference here. Its own result is checked against want_result
    // separately, so the two decoders agreeing on a wrong value still fails.
    base::Status want_st = Decode(c.payload, &want);
    // A stale result must be replaced even when the payload has no valid result.
    Response got{.result = "stale"};
    base::Status st = DecodeInPlace(std::string(c.payload), &got);
    // An empty message stands for success.
    EXPECT_EQ(want_st.message(), c.error == nullptr ? "" : c.error);
    EXPECT_EQ(st.message(), want_st.message());
    EXPECT_TRUE(want.result == c.want_result) << want.result.size();
    EXPECT_TRUE(got.result == want.result) << got.result.size() << " bytes";
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.client_id, want.client_id);
    EXPECT_EQ(got.req_id, want.req_id);
    EXPECT_EQ(toHex(got.unknown_fields), toHex(want.unknown_fields));
  }
}

TEST(DecodeTest, InPlaceKeepsLittleMoreThanTheResult) {
  // A small result beside a large unknown entry does not hold on to the whole payload, and
  // a payload taken from the message's own result decodes like any other.
  Response r;
  // The 4-byte result is far below half of a payload over 1 MiB, so it is copied out. The capacity
  // bound of 512 KiB shows the large buffer was not kept as the result's storage.
  ASSERT_TRUE(DecodeInPlace(entry(9, std::string(1 << 20, 'x')) + entry(4, "tiny"), &r).ok());
  EXPECT_EQ(r.result, "tiny");
  EXPECT_LT(r.result.capacity(), 1u << 19);

  // The payload is moved out of r.result itself. DecodeInPlace takes the string before it empties
  // r. The 5000-byte result is more than half of the 5007-byte payload, so it is moved to the
  // front of that same storage.
  r.result = entry(3, "Ok") + entry(4, std::string(5000, 'y'));
  ASSERT_TRUE(DecodeInPlace(std::move(r.result), &r).ok());
  EXPECT_EQ(r.status, "Ok");
  EXPECT_EQ(r.result, std::string(5000, 'y'));
}

TEST(DecodeTest, CommandCases) {
  // The stale values check that Decode empties the command first; otherwise args would still hold
  // the stale element ahead of the decoded ones.
  Command got{.command = "stale", .args = {"stale"}};
  ASSERT_TRUE(Decode(fromHex("0A 01 78 12 00 12 01 79"), &got).ok());
  EXPECT_EQ(got.command, "x");
  EXPECT_EQ(got.args, (std::vector<std::string>{"", "y"}));
  EXPECT_EQ(got.unknown_fields, "");

  // Response-only numbers are unknown to a Command.
  ASSERT_TRUE(Decode(fromHex("1A 02 4F 6B 12 01 61"), &got).ok());
  EXPECT_EQ(got.command, "");
  EXPECT_EQ(got.args, (std::vector<std::string>{"a"}));
  EXPECT_EQ(toHex(got.unknown_fields), "1A 02 4F 6B");

  // Every args element is checked as UTF-8, like the command.
  EXPECT_EQ(Decode(fromHex("12 01 FF"), &got).message(), kUtf8Error);
  // The declared length of 5 exceeds the single byte that follows it.
  EXPECT_EQ(Decode(fromHex("12 05 61"), &got).message(), kWireError);
}

TEST(DecodeTest, UnknownFieldsAreReEmittedAfterKnownOnes) {
  // Unknown entries interleaved with known ones come back, in their order, at the end.
  std::string payload = fromHex("2A 01 78 1A 02 4F 6B 30 01 0A 01 63");
  Response r;
  ASSERT_TRUE(Decode(payload, &r).ok());
  EXPECT_EQ(toHex(encodeOrDie(r)), "0A 01 63 1A 02 4F 6B 2A 01 78 30 01");
}

TEST(DecodeTest, DeeplyNestedGroupsNeedNoStack) {
  // A million open groups would overflow any recursive skipper.
  constexpr int kDepth = 1000000;
  std::string open(kDepth, '\x2B');   // start group, field 5
  std::string close(kDepth, '\x2C');  // end group, field 5
  Response r;
  // Each start and end marker is one byte, so all 2 * kDepth bytes land in unknown_fields, and the
  // status entry after them still decodes.
  ASSERT_TRUE(Decode(open + close + fromHex("1A 01 41"), &r).ok());
  EXPECT_EQ(r.status, "A");
  EXPECT_EQ(r.unknown_fields.size(), 2u * kDepth);
  // Dropping one end marker leaves a group open at the end of input.
  EXPECT_EQ(Decode(open + close.substr(1), &r).message(), kWireError);
}

// ---- cross-check against the reference protobuf compiler ----------------

#ifndef _WIN32
class ProtocTest : public testing::Test {
 protected:
  void SetUp() override {
    // A missing protoc skips these tests instead of failing them. The fixture is built only off
    // Windows because it relies on a POSIX shell and getpid.
    if (std::system("protoc --version >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "protoc not found on PATH; install protobuf-compiler to cross-check the codec";
    }
    dir_ = testing::TempDir();
    // The schema is read from the source tree named by the VELMOR_SOURCE_DIR macro, which the
    // build must define.
    schema_dir_ = std::string(VELMOR_SOURCE_DIR) + "/internal/comm";
  }

  // Runs protoc with `mode` ("--encode=comm.Command" ...) over `input`; returns its stdout.
  std::string protoc(const std::string& mode, const std::string& input) {
    // The process id keeps the files of test binaries running at the same time apart in the shared
    // temporary directory.
    std::string stem = dir_ + "comm_test_" + std::to_string(getpid());
    std::string in = stem + "_in.bin";
    std::string out = stem + "_out.bin";
    std::ofstream(in, std::ios::binary) << input;
    // --decode_raw needs no schema; the other modes are given the include path and comm.proto.
    std::string schema = mode == "--decode_raw" ? "" : " -I'" + schema_dir_ + "' comm.proto";
    std::string cmd = "protoc " + mode + schema + " <'" + in + "' >'" + out + "'";
    // The shell redirections feed the input file to protoc and capture its stdout in the output
    // file, which is read back below.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream f(out, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    // Both files are removed before returning, so each call starts from fresh files under the same
    // names.
    std::remove(in.c_str());
    std::remove(out.c_str());
    return ss.str();
  }

  std::string dir_;
  std::string schema_dir_;
};

// Text-format string literal with every byte outside printable ASCII escaped in octal.
std::string textLiteral(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    // Quote and backslash are escaped along with non-printable bytes, since either would end the
    // literal or begin an escape. buf fits a backslash, three octal digits and the terminator.
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

TEST_F(ProtocTest, CommandBytesMatch) {
  const Command cases[] = {
      {},
      {.command = "x", .args = {"", "y"}},
      {.command = "auth", .args = {"", ""}},
      {.command = "set", .args = {"k\xC3\xA9y", std::string(300, 'v'), "\xF0\x9F\x98\x80"}},
  };
  for (const Command& c : cases) {
    // An empty command is left out of the text, matching the omission of empty singular fields.
    // Every args line is written, empty ones included.
    std::string text = c.command.empty() ? "" : "command: " + textLiteral(c.command) + "\n";
    for (const std::string& a : c.args) text += "args: " + textLiteral(a) + "\n";
    SCOPED_TRACE(text);
    // protoc's encoding of the text is the reference: ours must match it byte for byte and decode
    // back to the same fields.
    std::string reference = protoc("--encode=comm.Command", text);
    EXPECT_EQ(toHex(encodeOrDie(c)), toHex(reference));
    Command back;
    ASSERT_TRUE(Decode(reference, &back).ok());
    EXPECT_EQ(back.command, c.command);
    EXPECT_EQ(back.args, c.args);
  }
}

TEST_F(ProtocTest, ResponseBytesMatch) {
  const Response cases[] = {
      {.status = "Ok"},
      {.client_id = "id-1", .req_id = "r", .status = "Err", .result = std::string("\x00\xFF{}", 4)},
      {.result = std::string(200, 'z')},
  };
  for (const Response& r : cases) {
    std::string ours = encodeOrDie(r);
    // protoc decodes our bytes to text and encodes that text back to the same bytes.
    std::string text = protoc("--decode=comm.Response", ours);
    SCOPED_TRACE(text);
    EXPECT_EQ(toHex(protoc("--encode=comm.Response", text)), toHex(ours));
  }
}

TEST_F(ProtocTest, UnknownFieldsSurviveLikeTheReference) {
  // --decode_raw shows every entry; ours must carry the same unknown entries through.
  std::string payload = fromHex("2A 01 78 1A 02 4F 6B 30 01 2B 08 01 2C");
  Response r;
  ASSERT_TRUE(Decode(payload, &r).ok());
  std::string ours = encodeOrDie(r);
  EXPECT_EQ(protoc("--decode_raw", ours), protoc("--decode_raw", fromHex("1A 02 4F 6B 2A 01 78 30 01 2B 08 01 2C")));
}
#endif

}  // namespace
}  // namespace comm
