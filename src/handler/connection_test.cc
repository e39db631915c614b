/*
 * Tests Connection against a scripted FakeServer over loopback. Each test queues what the server
 * sends, pauses, closes or expects, then dials it with connectTo and checks what Write put on the
 * wire or what successive Read calls return. The cases cover headers split across segments,
 * several replies in one segment, the two kinds of EOF, decode errors that leave the stream in
 * step, large payloads that arrive in pieces, and the memory cost of a huge announced length.
 */
#include "handler/connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testutil/bytes.h"
#include "testutil/fake_server.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace handler {
namespace {

using std::chrono::milliseconds;
using testutil::Bytes;
using testutil::FakeServer;
using testutil::Frame;

// Error texts from comm encoding and decoding; the tests compare them exactly against Status
// messages.
constexpr char kWireError[] = "proto: cannot parse invalid wire-format data";
constexpr char kUtf8Error[] = "string field contains invalid UTF-8";

// A failed encode is recorded as a test failure, but the partial output is still returned so the
// caller can go on.
std::string encoded(const comm::Response& r) {
  std::string out;
  EXPECT_TRUE(comm::Encode(r, &out).ok());
  return out;
}

// Starts `server` and returns a Connection dialled to it.
std::unique_ptr<Connection> connectTo(FakeServer& server) {
  // The server must be started before dialling so that Address() is valid. A failed dial returns
  // nullptr, which each caller stops on with ASSERT_NE.
  EXPECT_TRUE(server.Start().ok());
  auto tcp = net::TcpConn::Dial(server.Address());
  EXPECT_TRUE(tcp.ok()) << tcp.status().message();
  if (!tcp.ok()) return nullptr;
  return NewConnection(std::move(tcp.value()), "");
}

TEST(ConnectionTest, NewConnectionHoldsStreamAndId) {
  FakeServer server;
  auto conn = connectTo(server);
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(conn->ClientID(), "");
  ASSERT_NE(conn->Conn(), nullptr);
  EXPECT_EQ(conn->Conn()->RemoteAddr(), server.Address());
  EXPECT_TRUE(conn->Close().ok());
}

TEST(ConnectionTest, WriteSendsOneFramePerCommand) {
  FakeServer server;
  // Four expected frames for five writes, because the write with invalid UTF-8 is refused before
  // anything is sent.
  server.ExpectFrame().ExpectFrame().ExpectFrame().ExpectFrame();
  auto conn = connectTo(server);
  ASSERT_NE(conn, nullptr);
  ASSERT_TRUE(conn->Write(comm::Command{.command = "x", .args = {"", "y"}}).ok());
  ASSERT_TRUE(conn->Write(comm::Command{}).ok());
  // Invalid UTF-8 is refused before anything is written: the server's next frame is
  // the one after it.
  EXPECT_EQ(conn->Write(comm::Command{.command = "bad", .args = {"\xFF"}}).message(), kUtf8Error);
  // An argument far larger than the 16 KiB read-ahead, so the server receives a frame big enough
  // to need several reads.
  ASSERT_TRUE(conn->Write(comm::Command{.command = "get", .args = {std::string(200000, 'k')}}).ok());
  // A Response goes out through the same framing as a Command.
  ASSERT_TRUE(conn->Write(comm::Response{.status = "Ok"}).ok());
  ASSERT_TRUE(server.WaitDone());
  EXPECT_TRUE(server.Errors().empty());
  std::vector<std::string> frames = server.Frames();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0], Bytes({0x0A, 0x01, 0x78, 0x12, 0x00, 0x12, 0x01, 0x79}));
  // A default Command encodes to no payload bytes, so its recorded frame is empty.
  EXPECT_EQ(frames[1], "");
  EXPECT_EQ(frames[2].size(), 5u + 4u + 200000u);
  EXPECT_EQ(frames[3], Bytes({0x1A, 0x02, 0x4F, 0x6B}));
}

// What one Read should give: the reply's status/result, or an error text.
struct Expect {
  // When this is set, only the message is compared; status and result are ignored.
  const char* error;  // nullptr for success
  std::string status;
  std::string result;
};

struct ReadCase {
  const char* name;
  std::vector<std::string> chunks;  // sent with a pause between them
  std::vector<Expect> reads;        // successive Read calls
};

TEST(ConnectionTest, ReadFramingOverLoopback) {
  // Built once and shared by every case below.
  const std::string ok_frame = Frame(encoded({.status = "Ok", .result = "v"}));
  const std::string err_frame = Frame(encoded({.status = "Err", .result = "why"}));
  const ReadCase cases[] = {
      {"header and payload split everywhere",
       {ok_frame.substr(0, 1), ok_frame.substr(1, 2), ok_frame.substr(3, 2), ok_frame.substr(5)},
       {{nullptr, "Ok", "v"}}},
      {"two replies in one segment", {ok_frame + err_frame}, {{nullptr, "Ok", "v"}, {nullptr, "Err", "why"}}},
      {"zero-length frame", {Bytes({0, 0, 0, 0}) + ok_frame}, {{nullptr, "", ""}, {nullptr, "Ok", "v"}}},
      {"EOF before header", {}, {{"EOF", "", ""}}},
      {"EOF after a whole frame", {ok_frame}, {{nullptr, "Ok", "v"}, {"EOF", "", ""}}},
      {"EOF inside header", {Bytes({0, 0})}, {{"unexpected EOF", "", ""}}},
      {"EOF before payload", {Bytes({0, 0, 0, 4})}, {{"EOF", "", ""}}},
      {"EOF inside payload", {Bytes({0, 0, 0, 4, 0x1A, 0x02})}, {{"unexpected EOF", "", ""}}},
      {"malformed payload then a good frame",
       {Frame(Bytes({0x00})) + ok_frame},
       {{kWireError, "", ""}, {nullptr, "Ok", "v"}}},
      {"invalid UTF-8 status then a good frame",
       {Frame(Bytes({0x1A, 0x01, 0xFF})) + ok_frame},
       {{kUtf8Error, "", ""}, {nullptr, "Ok", "v"}}},
      {"unknown field number is ignored", {Frame(Bytes({0x1A, 0x02, 'O', 'k', 0x2A, 0x01, 'z'}))}, {{nullptr, "Ok", ""}}},
      {"status with varint wire type stays empty", {Frame(Bytes({0x18, 0x05, 0x22, 0x01, 'r'}))}, {{nullptr, "", "r"}}},
      {"status sent twice keeps the second", {Frame(Bytes({0x1A, 0x01, 'A', 0x1A, 0x01, 'B'}))}, {{nullptr, "B", ""}}},
      {"result may hold any byte", {Frame(Bytes({0x22, 0x02, 0xFF, 0x00}))}, {{nullptr, "", Bytes({0xFF, 0x00})}}},
  };
  // Each case gets its own server. Pauses between chunks make them arrive as separate receives,
  // and Close makes the stream end after the last one.
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server;
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      if (i > 0) server.Pause(milliseconds(15));
      server.SendRaw(c.chunks[i]);
    }
    server.Close();
    auto conn = connectTo(server);
    ASSERT_NE(conn, nullptr);
    for (const Expect& e : c.reads) {
      // Preloaded with "stale" so that a successful Read must overwrite the status. The
      // zero-length frame expects "" here.
      comm::Response resp{.status = "stale"};
      base::Status st = conn->Read(&resp);
      // After an expected error the loop goes on to the next Read, which shows the error left the
      // stream aligned for the following frame.
      if (e.error != nullptr) {
        EXPECT_EQ(st.message(), e.error);
        continue;
      }
      ASSERT_TRUE(st.ok()) << st.message();
      EXPECT_EQ(resp.status, e.status);
      EXPECT_EQ(resp.result, e.result);
    }
    EXPECT_TRUE(server.Errors().empty());
  }
}

TEST(ConnectionTest, EofErrorsCarryTheirCodes) {
  FakeServer server;
  // Three of the four header bytes, then the end of the stream.
  server.SendRaw(Bytes({0, 0, 0})).Close();
  auto conn = connectTo(server);
  ASSERT_NE(conn, nullptr);
  comm::Response resp;
  base::Status st = conn->Read(&resp);
  EXPECT_TRUE(st.Is(base::ErrorCode::kUnexpectedEof));
  // The failed Read emptied the read-ahead, so this Read finds nothing pending at the end of the
  // stream and reports kEof rather than kUnexpectedEof.
  st = conn->Read(&resp);
  EXPECT_TRUE(st.Is(base::ErrorCode::kEof)) << st.message();
}

TEST(ConnectionTest, LargePayloadArrivingInPiecesIsReadWhole) {
  // A 3 MiB result with a repeating pattern, so a chunk that is dropped, repeated or shifted
  // changes the bytes.
  std::string result(3 << 20, '\0');
  for (size_t i = 0; i < result.size(); ++i) result[i] = static_cast<char>(i % 251);
  std::string frame = Frame(encoded({.status = "Ok", .result = result}));
  FakeServer server;
  // 700000-byte pieces with pauses, so the large-payload loop sees many partial reads and grows
  // its buffer several times.
  for (size_t off = 0; off < frame.size(); off += 700000) {
    server.SendRaw(frame.substr(off, 700000)).Pause(milliseconds(5));
  }
  auto conn = connectTo(server);
  ASSERT_NE(conn, nullptr);
  comm::Response resp;
  ASSERT_TRUE(conn->Read(&resp).ok());
  EXPECT_EQ(resp.status, "Ok");
  // EXPECT_TRUE on == keeps a failure from printing megabytes of both strings.
  EXPECT_TRUE(resp.result == result);
}

TEST(ConnectionTest, LargeRepliesOfEverySizeAndLayout) {
  // Payloads around the sizes where the receiving buffer changes (the read-ahead, the first
  // room, each eightfold growth, the write-ahead window), with the result first, last or
  // repeated and unknown entries about; each is followed by a short reply, which must come
  // out of the next Read untouched.
  const size_t sizes[] = {(16 << 10) + 1, (64 << 10) - 3, (64 << 10) + 1, (512 << 10) + 9, (1 << 20) + 1,
                          (4 << 20) + 5};
  for (size_t size : sizes) {
    std::string result(size, '\0');
    for (size_t i = 0; i < size; ++i) result[i] = static_cast<char>(i * 131 % 251);
    const std::string small = encoded({.status = "Ok", .result = "next"});
    // The expected values come from comm::Decode on the same bytes, so each layout only has to
    // read through the connection exactly as decoding it in one piece would.
    const std::string layouts[] = {
        encoded({.client_id = "c", .status = "Ok", .result = result}),
        encoded({.result = result}) + encoded({.status = "Ok", .unknown_fields = Bytes({0x2A, 0x01, 'u'})}),
        encoded({.result = "first"}) + Bytes({0x30, 0x07}) + encoded({.status = "Ok", .result = result}),
        encoded({.status = "Ok", .result = result}) + encoded({.result = "last wins"}),
        encoded({.status = "Ok", .unknown_fields = Bytes({0x2A, 0x01}) + std::string(1, '\x7F')}) +
            std::string("\x2A\x80\x80\x04") + result.substr(0, 65536) + encoded({.result = "tiny"}),
    };
    for (size_t l = 0; l < std::size(layouts); ++l) {
      SCOPED_TRACE("payload of " + std::to_string(layouts[l].size()) + " bytes, layout " + std::to_string(l));
      comm::Response want;
      base::Status want_st = comm::Decode(layouts[l], &want);
      std::string stream = Frame(layouts[l]) + Frame(small);
      FakeServer server;
      // Three pieces, so the cuts fall inside the large frame and the short frame can share a
      // piece with the large frame's tail. Read must stop at the announced length.
      const size_t piece = stream.size() / 3 + 1;
      for (size_t off = 0; off < stream.size(); off += piece) {
        server.SendRaw(stream.substr(off, piece)).Pause(milliseconds(2));
      }
      auto conn = connectTo(server);
      ASSERT_NE(conn, nullptr);
      comm::Response resp;
      base::Status st = conn->Read(&resp);
      EXPECT_EQ(st.message(), want_st.message());
      EXPECT_EQ(resp.status, want.status);
      EXPECT_EQ(resp.client_id, want.client_id);
      EXPECT_TRUE(resp.result == want.result) << resp.result.size() << " bytes, want " << want.result.size();
      EXPECT_EQ(resp.unknown_fields, want.unknown_fields);
      // The short reply must still come out whole, which shows the large read took no bytes of the
      // next frame.
      ASSERT_TRUE(conn->Read(&resp).ok());
      EXPECT_EQ(resp.result, "next");
    }
  }
}

#ifndef _WIN32
// Peak resident set size of the process. It is a peak, so growth shows only if the Read pushes it
// above every earlier level.
long maxRssKiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}
#endif

TEST(ConnectionTest, HugeAnnouncementWithFewBytesCostsLittle) {
  // A header announcing 4 GiB - 1, ten bytes of payload, then the peer leaves. The reader
  // must not reserve the announced size up front.
  FakeServer server;
  server.SendRaw(Bytes({0xFF, 0xFF, 0xFF, 0xFF}) + std::string(10, 'x')).Close();
  auto conn = connectTo(server);
  ASSERT_NE(conn, nullptr);
#ifndef _WIN32
  long before = maxRssKiB();
#endif
  comm::Response resp;
  // Ten payload bytes arrived before the stream ended, so the error is "unexpected EOF" rather
  // than "EOF".
  EXPECT_EQ(conn->Read(&resp).message(), "unexpected EOF");
#ifndef _WIN32
  // 64 MiB is far above the first room reservePayload takes (64 KiB), yet far below the announced
  // 4 GiB.
  EXPECT_LT(maxRssKiB() - before, 64 * 1024) << "peak memory grew by more than 64 MiB";
#endif
}

TEST(ConnectionTest, FakeServerServesConnectionsInTurn) {
  // The helper's Accept step: the second connection gets the rest of the script.
  FakeServer server;
  // Script: answer the first connection and close it, then accept a second one, wait for one frame
  // and answer it.
  server.SendResponse({.status = "first"}).Close().Accept().ExpectFrame().SendResponse({.status = "second"});
  auto first = connectTo(server);
  ASSERT_NE(first, nullptr);
  comm::Response resp;
  ASSERT_TRUE(first->Read(&resp).ok());
  EXPECT_EQ(resp.status, "first");
  // The first connection was closed after its reply, so the next Read finds no header and reports
  // plain EOF.
  EXPECT_EQ(first->Read(&resp).message(), "EOF");

  auto tcp = net::TcpConn::Dial(server.Address());
  ASSERT_TRUE(tcp.ok());
  auto second = NewConnection(std::move(tcp.value()), "");
  ASSERT_TRUE(second->Write(comm::Command{.command = "ping"}).ok());
  ASSERT_TRUE(second->Read(&resp).ok());
  EXPECT_EQ(resp.status, "second");
  ASSERT_TRUE(server.WaitDone());
  // Only the second connection's ping was sent, so exactly one frame is recorded.
  EXPECT_EQ(server.Frames().size(), 1u);
  EXPECT_TRUE(server.Errors().empty());
  // When the script ends the server holds the connection until the client leaves.
  ASSERT_TRUE(second->Close().ok());
  // Polls for up to about one second (200 times 5 ms) for the server to notice the close.
  for (int i = 0; i < 200 && !server.PeerClosed(); ++i) std::this_thread::sleep_for(milliseconds(5));
  EXPECT_TRUE(server.PeerClosed());
}

TEST(ConnectionTest, UseAfterCloseFailsWithoutCrashing) {
  FakeServer server;
  auto conn = connectTo(server);
  ASSERT_NE(conn, nullptr);
  // Every later call must fail with a status and must not crash. Close called a second time fails
  // too.
  ASSERT_TRUE(conn->Close().ok());
  comm::Response resp;
  EXPECT_FALSE(conn->Write(comm::Command{.command = "get"}).ok());
  EXPECT_FALSE(conn->Read(&resp).ok());
  EXPECT_FALSE(conn->Close().ok());
}

}  // namespace
}  // namespace handler
