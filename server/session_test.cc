/*
 * Tests Session against a real Engine and Store. Frames are built with frame and commandFrame, fed
 * whole or in pieces, and the output is split back into Responses by replies. The tests cover
 * reply order under any split, the sign-in rule, malformed payloads, frame and reply ceilings,
 * holding back frames past the output high-water mark, and buffering only what arrived.
 */
#include "session.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comm/frame.h"

namespace server {
namespace {

// Frames a raw payload. An empty one gives a bare header, which the engine answers as an empty
// command name.
std::string frame(std::string_view payload) {
  std::string out;
  comm::AppendFrameHeader(static_cast<uint32_t>(payload.size()), &out);
  out.append(payload);
  return out;
}

std::string commandFrame(std::string name, std::vector<std::string> args = {}) {
  comm::Command c;
  c.command = std::move(name);
  c.args = std::move(args);
  std::string payload;
  // A failed encode is recorded, but the frame is still returned, so the test goes on.
  EXPECT_TRUE(comm::Encode(c, &payload).ok());
  return frame(payload);
}

// Splits reply bytes into decoded responses; fails the test on a partial or bad frame.
std::vector<comm::Response> replies(std::string_view bytes) {
  std::vector<comm::Response> out;
  while (!bytes.empty()) {
    // Every expectation is paired with a break, so a truncated frame is reported once and nothing
    // is read past the end.
    EXPECT_GE(bytes.size(), 4u);
    if (bytes.size() < 4) break;
    uint32_t n = comm::DecodeFrameHeader(bytes.data());
    EXPECT_GE(bytes.size() - 4, n);
    if (bytes.size() - 4 < n) break;
    comm::Response r;
    EXPECT_TRUE(comm::Decode(bytes.substr(4, n), &r).ok());
    out.push_back(r);
    bytes.remove_prefix(4 + n);
  }
  return out;
}

// Sessions within one test share this store, which is why the split loop below flushes it before
// each pass.
class SessionTest : public ::testing::Test {
 protected:
  Store store_;
  ServerStats stats_;
  Engine engine_{&store_, nullptr, &stats_};
};

TEST_F(SessionTest, RepliesInOrderHoweverTheBytesAreSplit) {
  const std::string input = commandFrame("auth", {"u", "p"}) + commandFrame("SET", {"k", "v"}) +
                            frame("") + commandFrame("GET", {"k"});
  std::string whole_out;
  {
    Session session(&engine_, kDefaultMaxFrame);
    EXPECT_TRUE(session.Feed(input, &whole_out));
  }
  auto got = replies(whole_out);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].status, "Ok");
  EXPECT_EQ(got[0].client_id.size(), 32u);
  EXPECT_EQ(got[1].result, "OK");
  EXPECT_EQ(got[2].status, "Error");  // an empty frame is an empty command name
  EXPECT_EQ(got[2].result, "unknown command ''; try HELP");
  EXPECT_EQ(got[3].result, "v");
  // req_id counts every frame the session answered, the sign-in and the empty frame included, so
  // this is the fourth.
  EXPECT_EQ(got[3].req_id, "4");

  // Odd chunk sizes cut headers and payloads at many different places. substr clamps, so the last
  // piece may be shorter.
  for (size_t chunk : {1u, 3u, 5u, 7u}) {
    SCOPED_TRACE(chunk);
    store_.Flush();
    Session session(&engine_, kDefaultMaxFrame);
    std::string out;
    for (size_t i = 0; i < input.size(); i += chunk) {
      ASSERT_TRUE(session.Feed(std::string_view(input).substr(i, chunk), &out));
    }
    // Nothing left buffered shows every byte was consumed by exactly the four frames.
    EXPECT_EQ(session.buffered(), 0u);
    auto split = replies(out);
    ASSERT_EQ(split.size(), 4u);
    // The sign-in reply is left out; only the command results are compared.
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(split[i].result, got[i].result);
  }
}

TEST_F(SessionTest, FirstFrameMustSignIn) {
  struct Case {
    std::string name;
    std::string first;
    std::string reason;
  };
  // The expected reasons are what the engine and the decoder report; the test pins their exact
  // wording.
  const Case cases[] = {
      {"other command", commandFrame("GET", {"k"}),
       "authentication required: the first command must be auth user password"},
      {"one argument", commandFrame("auth", {"u"}),
       "authentication required: auth takes exactly a user name and a password"},
      {"malformed", frame(std::string(1, '\0')),
       "malformed sign-in: proto: cannot parse invalid wire-format data"},
      {"bad utf-8", frame("\x0a\x01\xff"), "malformed sign-in: string field contains invalid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session session(&engine_, kDefaultMaxFrame);
    std::string out;
    // What follows a refused first frame is never answered.
    EXPECT_FALSE(session.Feed(c.first + commandFrame("auth", {"u", "p"}), &out));
    auto got = replies(out);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].status, "Error");
    EXPECT_EQ(got[0].result, c.reason);
    EXPECT_FALSE(session.state().signed_in);
  }
}

TEST_F(SessionTest, MalformedPayloadAfterSignInIsAnsweredAndTheStreamGoesOn) {
  Session session(&engine_, kDefaultMaxFrame);
  std::string out;
  // Feed returns state_.signed_in for a first frame, so true here means the empty credentials
  // signed in.
  ASSERT_TRUE(session.Feed(commandFrame("auth", {"", ""}), &out));
  out.clear();
  // Field number 0; then a length running past the end; then bad UTF-8; then a good frame.
  ASSERT_TRUE(session.Feed(frame(std::string(1, '\0')) + frame("\x0a\x05xy") +
                               frame("\x0a\x02\xe2\x82") + commandFrame("PING"),
                           &out));
  auto got = replies(out);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].result, "malformed command: proto: cannot parse invalid wire-format data");
  EXPECT_EQ(got[1].result, "malformed command: proto: cannot parse invalid wire-format data");
  EXPECT_EQ(got[2].result, "malformed command: string field contains invalid UTF-8");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i].status, "Error");
  EXPECT_EQ(got[3].status, "Ok");
  EXPECT_EQ(got[3].result, "PONG");
}

TEST_F(SessionTest, OversizedAnnouncementIsRefusedAtTheHeader) {
  for (bool signed_in : {false, true}) {
    SCOPED_TRACE(signed_in);
    // With max_frame 1024 and the default sign-in ceiling of 64 KiB, the lower of the two is 1024
    // before sign-in too. So both passes expect the general message without the sign-in prefix.
    Session session(&engine_, 1024);
    std::string out;
    if (signed_in) {
      ASSERT_TRUE(session.Feed(commandFrame("auth", {"", ""}), &out));
    }
    out.clear();
    // Per the expected message, the header announces 1025 bytes, one past the limit, and only
    // three payload bytes follow. Refusal does not wait for the rest.
    EXPECT_FALSE(session.Feed(std::string("\x00\x00\x04\x01", 4) + "abc", &out));
    auto got = replies(out);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].status, "Error");
    EXPECT_EQ(got[0].result, "frame of 1025 bytes exceeds the limit of 1024 bytes");
  }
  // A payload of exactly the limit (64 bytes here) is fine.
  Session session(&engine_, 64);
  std::string out;
  ASSERT_TRUE(session.Feed(commandFrame("auth", {"", ""}), &out));
  ASSERT_TRUE(session.Feed(commandFrame("ECHO", {std::string(56, 'x')}), &out));
  EXPECT_EQ(replies(out).back().result, std::string(56, 'x'));
}

TEST_F(SessionTest, SignInFrameHasALowerCeiling) {
  // 100 bytes until signed in, 1000 afterwards.
  const SessionLimits limits{1000, 100};
  struct Case {
    bool signed_in;
    uint32_t announced;
    const char* refusal;  // nullptr: accepted and waited for
  };
  // Before sign-in, 1001 passes both ceilings, so the general one is named; 101 passes only the
  // sign-in ceiling.
  const Case cases[] = {
      {false, 100, nullptr},
      {false, 101, "sign-in frame of 101 bytes exceeds the limit of 100 bytes"},
      {false, 1001, "frame of 1001 bytes exceeds the limit of 1000 bytes"},
      {true, 1000, nullptr},
      {true, 1001, "frame of 1001 bytes exceeds the limit of 1000 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.announced) + (c.signed_in ? " signed in" : ""));
    Session session(&engine_, limits);
    std::string out;
    if (c.signed_in) {
      ASSERT_TRUE(session.Feed(commandFrame("auth", {"", ""}), &out));
    }
    out.clear();
    std::string header;
    comm::AppendFrameHeader(c.announced, &header);
    // Three payload bytes follow each header, so an accepted announcement leaves the frame
    // incomplete and produces no reply yet.
    const bool keep = session.Feed(header + "abc", &out);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(keep);
      EXPECT_TRUE(out.empty());
      continue;
    }
    EXPECT_FALSE(keep);
    auto got = replies(out);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].status, "Error");
    EXPECT_EQ(got[0].result, c.refusal);
  }
}

TEST_F(SessionTest, ReplyOverTheCeilingBecomesAnError) {
  // Only the reply ceiling is lowered, to 1000 bytes.
  Session session(&engine_, SessionLimits{kDefaultMaxFrame, kDefaultMaxAuthFrame, 1000});
  std::string out;
  ASSERT_TRUE(session.Feed(commandFrame("auth", {"", ""}), &out));
  // A result of 2000 bytes is refused before encoding; one of 990 only once encoded.
  for (size_t size : {2000u, 990u}) {
    out.clear();
    ASSERT_TRUE(session.Feed(commandFrame("ECHO", {std::string(size, 'x')}), &out));
    auto got = replies(out);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].status, "Error");
    // For 990 the reported size is the whole encoded frame, which is over 1000, while for 2000 it
    // is the raw result size.
    EXPECT_TRUE(got[0].result.starts_with(size == 2000 ? "reply of 2000 bytes" : "reply of 1")) << got[0].result;
    EXPECT_TRUE(got[0].result.ends_with(" bytes exceeds the limit of 1000 bytes")) << got[0].result;
    // The error replaces only status and result, so req_id survives.
    EXPECT_FALSE(got[0].req_id.empty());
  }
  out.clear();
  ASSERT_TRUE(session.Feed(commandFrame("ECHO", {std::string(900, 'x')}), &out));
  EXPECT_EQ(replies(out).at(0).result, std::string(900, 'x'));
  // Sign-in plus three ECHOs make this the fourth: the two refused replies still advanced the
  // request counter.
  EXPECT_EQ(replies(out).at(0).req_id, "4");
}

TEST_F(SessionTest, RepliesWaitingHoldBackFurtherFrames) {
  Session session(&engine_, kDefaultMaxFrame);
  std::string out;
  const std::string big(300 * 1024, 'v');
  ASSERT_TRUE(session.Feed(commandFrame("auth", {"", ""}) + commandFrame("SET", {"k", big}), &out));
  out.clear();
  std::string gets;
  for (int i = 0; i < 10; ++i) gets += commandFrame(i == 9 ? "ECHO" : "GET", {"k"});
  // Each GET reply is about 300 KiB. Feed checks the 1 MiB high-water mark before each frame.
  // After three replies, about 900 KiB, it is still under, so a fourth is answered and the rest
  // waits.
  ASSERT_TRUE(session.Feed(gets, &out));
  // Four replies of 300 KiB pass the high-water mark; the rest waits in the session.
  EXPECT_EQ(replies(out).size(), 4u);
  EXPECT_TRUE(session.HasCompleteFrame());
  std::vector<comm::Response> all = replies(out);
  while (session.HasCompleteFrame()) {
    out.clear();
    ASSERT_TRUE(session.Feed({}, &out));
    // One call may exceed the mark by at most one reply, plus slack for its header and fields.
    ASSERT_LE(out.size(), kOutputHighWater + big.size() + 64);
    for (auto& r : replies(out)) all.push_back(r);
  }
  ASSERT_EQ(all.size(), 10u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(all[i].result, big);
  EXPECT_EQ(all[9].result, "k");
  // Sign-in, SET and ten further frames make this the twelfth.
  EXPECT_EQ(all[9].req_id, "12");
  EXPECT_EQ(session.buffered(), 0u);
}

TEST_F(SessionTest, LargeAnnouncementHoldsOnlyWhatArrived) {
  // A ceiling of UINT32_MAX means even this huge announcement is accepted and awaited rather than
  // refused.
  Session session(&engine_, UINT32_MAX);
  std::string out;
  ASSERT_TRUE(session.Feed(commandFrame("auth", {"", ""}), &out));
  out.clear();
  ASSERT_TRUE(session.Feed(std::string("\xff\xff\xff\xf0", 4) + "a few bytes", &out));
  EXPECT_TRUE(out.empty());
  // Four header bytes plus eleven received bytes: nothing was reserved for the announced length.
  EXPECT_EQ(session.buffered(), 15u);
}

}  // namespace
}  // namespace server
