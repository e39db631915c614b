#include "net/tcp.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#ifndef _WIN32
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace net {
namespace {

TEST(SplitHostPortTest, Cases) {
  struct Case {
    const char* address;
    const char* host;  // nullptr when splitting fails
    const char* port;
  };
  const Case cases[] = {
      {"127.0.0.1:9219", "127.0.0.1", "9219"},
      {"localhost:80", "localhost", "80"},
      {"[::1]:9219", "::1", "9219"},
      {"[fe80::1%eth0]:1", "fe80::1%eth0", "1"},
      {":80", "", "80"},
      {"host:", "host", ""},
      {"no-port", nullptr, nullptr},
      {"::1:9219", nullptr, nullptr},
      {"[::1]9219", nullptr, nullptr},
      {"[[::1]]:9219", nullptr, nullptr},
      {"a]:1", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // Host and port start as "x", so a case that expects an empty string proves SplitHostPort
    // really wrote it.
    std::string host = "x", port = "x";
    base::Status st = SplitHostPort(c.address, &host, &port);
    if (c.host == nullptr) {
      EXPECT_FALSE(st.ok());
      continue;
    }
    ASSERT_TRUE(st.ok()) << st.message();
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
  }
}

class LoopbackTest : public testing::Test {
 protected:
  void SetUp() override {
    // Port "0" lets the system choose a free port, which is read back through Port().
    auto l = TcpListener::Listen("127.0.0.1", "0");
    ASSERT_TRUE(l.ok()) << l.status().message();
    listener_ = std::move(l.value());
    ASSERT_GT(listener_->Port(), 0);
  }

  // Dials the listener and accepts the other end.
  void Connect(std::unique_ptr<TcpConn>* client, std::unique_ptr<TcpConn>* server) {
    auto c = TcpConn::Dial("127.0.0.1:" + std::to_string(listener_->Port()));
    ASSERT_TRUE(c.ok()) << c.status().message();
    // Dial returns once connect has completed and the connection sits in the listener's backlog,
    // so this Accept does not block.
    auto s = listener_->Accept();
    ASSERT_TRUE(s.ok()) << s.status().message();
    *client = std::move(c.value());
    *server = std::move(s.value());
  }

  std::unique_ptr<TcpListener> listener_;
};

TEST_F(LoopbackTest, BytesFlowBothWaysAndEofIsZero) {
  std::unique_ptr<TcpConn> client, server;
  Connect(&client, &server);
  EXPECT_EQ(client->RemoteAddr(), "127.0.0.1:" + std::to_string(listener_->Port()));
  // The server's view of its peer must equal the client's own local address, including the
  // ephemeral port.
  EXPECT_EQ(server->RemoteAddr(), client->LocalAddr());

  // Larger than any socket buffer, so the writer must loop over partial sends while
  // the reader drains.
  std::string big(4 << 20, '\0');
  // i * 7 wraps modulo 256 (i = 37 gives 259, stored as 3), so the bytes vary and a dropped or
  // reordered chunk changes the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  std::thread writer([&] { EXPECT_TRUE(client->WriteAll(big).ok()); });
  std::string got;
  char buf[65536];
  while (got.size() < big.size()) {
    auto n = server->Read(buf, sizeof buf);
    ASSERT_TRUE(n.ok()) << n.status().message();
    // A zero read here would be end of stream before all the data had arrived.
    ASSERT_GT(*n, 0u);
    got.append(buf, *n);
  }
  writer.join();
  EXPECT_TRUE(got == big);

  ASSERT_TRUE(server->WriteAll("pong").ok());
  ASSERT_TRUE(server->Close().ok());
  std::string reply;
  // Reads until the zero read that follows the server's Close; a second read must then return zero
  // as well.
  for (;;) {
    auto n = client->Read(buf, sizeof buf);
    ASSERT_TRUE(n.ok()) << n.status().message();
    if (*n == 0) break;
    reply.append(buf, *n);
  }
  EXPECT_EQ(reply, "pong");
  auto again = client->Read(buf, sizeof buf);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, 0u);
}

TEST_F(LoopbackTest, WritingToAVanishedPeerIsAnErrorNotASignal) {
  std::unique_ptr<TcpConn> client, server;
  Connect(&client, &server);
  ASSERT_TRUE(server->Close().ok());
  // The first write may still succeed; a later one must fail (reset / broken pipe)
  // instead of killing the process.
  base::Status st;
  // Makes up to 100 writes, 5 ms apart. Early writes may be buffered before the reset arrives, but
  // a later one must come back as a failed status.
  for (int i = 0; i < 100 && st.ok(); ++i) {
    st = client->WriteAll(std::string(65536, 'x'));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(st.ok());
}

TEST_F(LoopbackTest, CloseTwiceAndUseAfterCloseFail) {
  std::unique_ptr<TcpConn> client, server;
  Connect(&client, &server);
  std::string remote = client->RemoteAddr();
  ASSERT_TRUE(client->Close().ok());
  EXPECT_FALSE(client->Close().ok());
  EXPECT_FALSE(client->WriteAll("x").ok());
  char c;
  EXPECT_FALSE(client->Read(&c, 1).ok());
  // RemoteAddr keeps the text captured at construction even after Close.
  EXPECT_EQ(client->RemoteAddr(), remote);
}

TEST_F(LoopbackTest, CloseWriteGivesPeerEofButKeepsReading) {
  std::unique_ptr<TcpConn> client, server;
  Connect(&client, &server);
  ASSERT_TRUE(client->CloseWrite().ok());
  char buf[8];
  auto n = server->Read(buf, sizeof buf);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 0u);
  ASSERT_TRUE(server->WriteAll("late").ok());
  n = client->Read(buf, sizeof buf);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(buf, *n), "late");
}

#ifndef _WIN32
TEST_F(LoopbackTest, DialledStreamHasKeepAliveAndNoDelay) {
  std::unique_ptr<TcpConn> client, server;
  Connect(&client, &server);
  // Handle exposes the raw descriptor so getsockopt can read back what tuneStream set on the
  // dialling side.
  int fd = static_cast<int>(client->Handle());
  auto opt = [fd](int level, int name) {
    int v = -1;
    socklen_t len = sizeof v;
    EXPECT_EQ(getsockopt(fd, level, name, &v, &len), 0);
    return v;
  };
  EXPECT_NE(opt(IPPROTO_TCP, TCP_NODELAY), 0);
  EXPECT_NE(opt(SOL_SOCKET, SO_KEEPALIVE), 0);
#ifdef TCP_KEEPIDLE
  // 15 is kKeepAliveSeconds from the POSIX build.
  EXPECT_EQ(opt(IPPROTO_TCP, TCP_KEEPIDLE), 15);
#endif
#ifdef TCP_KEEPINTVL
  EXPECT_EQ(opt(IPPROTO_TCP, TCP_KEEPINTVL), 15);
#endif
}
#endif

TEST_F(LoopbackTest, AcceptWakesWhenListenerCloses) {
  base::Status accept_status;
  std::thread t([&] { accept_status = listener_->Accept().status(); });
  // The 50 ms pause gives the thread time to block inside Accept before Close runs; if Close comes
  // first, Accept still fails.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(listener_->Close().ok());
  t.join();
  EXPECT_FALSE(accept_status.ok());
}

TEST(DialTest, RefusedAndUnresolvable) {
  // Grab a free port, then stop listening on it: connecting must be refused.
  std::string port;
  {
    // The listener is destroyed at the end of this block, which frees the port so the dial that
    // follows is refused.
    auto l = TcpListener::Listen("127.0.0.1", "0");
    ASSERT_TRUE(l.ok());
    port = std::to_string((*l)->Port());
  }
  auto refused = TcpConn::Dial("127.0.0.1", port);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.status().message().find("127.0.0.1:" + port), std::string::npos)
      << refused.status().message();

  auto bad = TcpConn::Dial("host.invalid", "80");
  EXPECT_FALSE(bad.ok());
  // Doubled brackets fail in address splitting, before any lookup takes place.
  auto bracketed = TcpConn::Dial("[[::1]]:9219");
  EXPECT_FALSE(bracketed.ok());
}

TEST(DialTest, Ipv6LoopbackInBrackets) {
  auto l = TcpListener::Listen("::1", "0");
  // The test is skipped rather than failed on hosts that have no IPv6 loopback.
  if (!l.ok()) GTEST_SKIP() << "no IPv6 loopback here: " << l.status().message();
  std::string port = std::to_string((*l)->Port());
  auto c = TcpConn::Dial("[::1]:" + port);
  ASSERT_TRUE(c.ok()) << c.status().message();
  // FormatSockAddr writes IPv6 addresses in brackets, so the remote text matches the dial string.
  EXPECT_EQ((*c)->RemoteAddr(), "[::1]:" + port);
}

}  // namespace
}  // namespace net
