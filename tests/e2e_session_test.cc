// Velmor-cli and velmor-server together: the built client on a pseudo-terminal, signed in
// to the built server, as a user meets them.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testutil/server_process_posix.h"
#include "testutil/pty_posix.h"

namespace {

using namespace std::chrono_literals;
using testutil::RawClient;
using testutil::ServerProcess;
using testutil::PtyProcess;

constexpr char kEsc = '\x1b';

// On output a pseudo-terminal normally turns each "\n" into "\r\n". Dropping every '\r' lets the
// expected texts use plain line feeds.
std::string withoutCarriageReturns(std::string s) {
  std::erase(s, '\r');
  return s;
}

// Runs the built server and the client on a pseudo-terminal. Each test gets its own HOME
// directory, so history files cannot interfere between tests.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // A random suffix keeps runs that happen at the same time in separate directories.
    home_ = (std::filesystem::temp_directory_path() / ("e2e_session_" + std::to_string(rd())))
                .string();
    std::filesystem::create_directory(home_);
  }
  void TearDown() override {
    // The client is destroyed before the server is stopped. Stop(SIGTERM) is expected to return 0.
    client_.reset();
    if (server_.pid() > 0) {
      EXPECT_EQ(server_.Stop(SIGTERM), 0);
    }
    std::error_code ec;
    // The error_code overload keeps a cleanup failure from throwing out of TearDown.
    std::filesystem::remove_all(home_, ec);
  }

  void StartServer(std::vector<std::pair<std::string, std::string>> env = {}) {
    ASSERT_TRUE(server_.Start({}, env)) << server_.error();
  }

  // Starts the client signed in as user/password; returns after the greeting line.
  void StartClient(const std::string& user, const std::string& password, bool color = false) {
    std::vector<std::string> env = {"HOME=" + home_, "TERM=xterm", "PATH=/usr/bin:/bin"};
    if (!color) env.push_back("NO_COLOR=1");
    // The client gets the server's port and explicit credentials, so the sign-in happens at once.
    auto p = PtyProcess::Spawn({VELMOR_CLI_PATH, "--port", std::to_string(server_.port()), "-u",
                                user, "-p", password},
                               env);
    ASSERT_TRUE(p.ok()) << p.status().message();
    client_ = std::move(p.value());
    const std::string addr = "127.0.0.1:" + std::to_string(server_.port()) + ">";
    prompt_ = color ? std::string(1, kEsc) + "[36;4m" + addr + kEsc + "[0;24m " : addr + " ";
  }

  // Types a line and Enter; returns what was printed between the line's end and the next
  // prompt, without carriage returns.
  std::string Enter(const std::string& line) {
    // "\r" is what the Enter key sends on a terminal.
    EXPECT_TRUE(client_->Write(line + "\r"));
    EXPECT_TRUE(client_->WaitFor("\r\n")) << client_->Output();
    // Output().size() - Rest().size() is the offset just past the "\r\n" that ends the echoed
    // line, so the slice starts with the reply.
    const size_t from = client_->Output().size() - client_->Rest().size();
    EXPECT_TRUE(client_->WaitFor(prompt_)) << client_->Output();
    // Subtracting the prompt length as well puts `to` at the start of the prompt, which leaves the
    // prompt out of the slice.
    const size_t to = client_->Output().size() - client_->Rest().size() - prompt_.size();
    return withoutCarriageReturns(client_->Output().substr(from, to - from));
  }

  std::string home_;
  ServerProcess server_;
  std::unique_ptr<PtyProcess> client_;
  std::string prompt_;
};

// No accounts are configured, so any user name and password are accepted.
TEST_F(SessionTest, ScriptedSessionWithoutAccounts) {
  StartServer();
  StartClient("anyone", "anything");
  ASSERT_TRUE(client_->WaitFor("Ok Welcome to Velmor, anyone\r\n")) << client_->Output();
  ASSERT_TRUE(client_->WaitFor(prompt_)) << client_->Output();

  struct Step {
    std::string line;
    std::string shown;
  };
  const Step steps[] = {
      {"PING", "\nOk PONG\n\n"},
      {"SET greeting 'hello world'", "\nOk OK\n\n"},
      {"GET greeting", "\nOk hello world\n\n"},
      {"GET missing", "\nNil (nil)\n\n"},
      {"HSET user:1 name alpha tags \"<b>\" size 1.50", "\nOk 3\n\n"},
      {"HGETALL user:1",
       "\nOk {\n  \"name\": \"alpha\",\n  \"size\": \"1.50\",\n  \"tags\": \"\\u003cb\\u003e\"\n}\n\n"},
      {"HGETALL nothing", "\nOk {}\n\n"},
      {"KEYS user:*", "\nOk {\n  \"count\": 1,\n  \"keys\": [\n    \"user:1\"\n  ]\n}\n\n"},
      {"INCR greeting", "\nError value is not an integer or out of range\n\n"},
      {"GET user:1", "\nError wrong type: the key holds another kind of value\n\n"},
      {"frobnicate now", "\nError unknown command 'frobnicate'; try HELP\n\n"},
      {"SET", "\nError wrong number of arguments for 'set' command\n\n"},
      {"auth someone else", "\nOk OK\n\n"},
      {"DBSIZE", "\nOk 2\n\n"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.line);
    EXPECT_EQ(Enter(s.line), s.shown);
  }

  // A key with a TTL of one second: present at once, gone once the second has passed.
  EXPECT_EQ(Enter("SET brief v EX 1"), "\nOk OK\n\n");
  // Asked at once, the TTL still reads 1.
  EXPECT_EQ(Enter("TTL brief"), "\nOk 1\n\n");
  std::string shown;
  // Repeats GET every 100 ms for up to 10 s and stops as soon as the reply is no longer the value.
  // Any reply other than nil then fails.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    shown = Enter("GET brief");
    if (shown != "\nOk v\n\n") break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(shown, "\nNil (nil)\n\n");

  ASSERT_TRUE(client_->Write("exit\r"));
  EXPECT_TRUE(client_->WaitFor("Exiting client...")) << client_->Output();
  EXPECT_EQ(client_->Wait(), 0);

  // The server saw the client go and keeps serving others.
  RawClient probe;
  // A separate raw connection shows that the server still serves after the client left and that
  // the key set earlier is still there. Empty credentials are accepted because no accounts exist.
  ASSERT_TRUE(probe.Connect(server_.port()));
  ASSERT_EQ(probe.Call("auth", {"", ""}).status, "Ok");
  EXPECT_EQ(probe.Call("GET", {"greeting"}).result, "hello world");
}

TEST_F(SessionTest, ColouredReplies) {
  StartServer();
  StartClient("", "", /*color=*/true);
  ASSERT_TRUE(client_->WaitFor(prompt_)) << client_->Output();
  // The status word and the JSON keys and values are wrapped in colour sequences, and the bytes
  // are compared exactly.
  EXPECT_EQ(Enter("HSET h n 7"), "\n\x1b[32mOk\x1b[0m 1\n\n");
  EXPECT_EQ(Enter("HGETALL h"),
            "\n\x1b[32mOk\x1b[0m {\n  \x1b[37m\"n\": \x1b[0m\x1b[32m\"7\"\x1b[0m\n}\n\n");
  EXPECT_EQ(Enter("GET h"),
            "\n\x1b[31mError\x1b[0m wrong type: the key holds another kind of value\n\n");
  ASSERT_TRUE(client_->Write("exit\r"));
  EXPECT_EQ(client_->Wait(), 0);
}

TEST_F(SessionTest, SignInWithAccounts) {
  // One account is given to the server as a "name password" line in the environment.
  StartServer({{"VELMOR_SERVER_ACCOUNTS", "alice s3cret\n"}});
  struct Case {
    std::string user, password;
    bool accepted;
  };
  const Case cases[] = {
      {"alice", "s3cret", true},
      {"alice", "wrong", false},
      {"mallory", "s3cret", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user + "/" + c.password);
    // Each case starts a new client in place of client_; the previous one has already exited.
    StartClient(c.user, c.password);
    if (c.accepted) {
      ASSERT_TRUE(client_->WaitFor("Ok Welcome to Velmor, alice\r\n")) << client_->Output();
      ASSERT_TRUE(client_->WaitFor(prompt_)) << client_->Output();
      EXPECT_EQ(Enter("ECHO 'signed in'"), "\nOk signed in\n\n");
      ASSERT_TRUE(client_->Write("exit\r"));
      EXPECT_EQ(client_->Wait(), 0);
    } else {
      // The refusal's reason is the client's error message; it ends with status 1.
      EXPECT_EQ(client_->Wait(), 1);
      // A refusal prints only the reason: no greeting and no prompt.
      EXPECT_EQ(withoutCarriageReturns(client_->Output()), "invalid user name or password\n");
    }
  }
}

// Scripts give the password through VELMOR_CLI_PASSWORD; an option given as well wins.
TEST_F(SessionTest, PasswordFromTheEnvironment) {
  StartServer({{"VELMOR_SERVER_ACCOUNTS", "alice s3cret\n"}});
  struct Case {
    std::vector<std::string> options;
    bool accepted;
  };
  // In the first case no option is given, so the password comes from the environment. In the
  // second, a wrong -p wins over the right environment value. In the third, the option repeats the
  // right value.
  const Case cases[] = {{{}, true}, {{"-p", "wrong"}, false}, {{"--password", "s3cret"}, true}};
  for (const auto& c : cases) {
    std::vector<std::string> argv = {VELMOR_CLI_PATH, "--port", std::to_string(server_.port()), "-u", "alice"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(argv.size());
    auto p = PtyProcess::Spawn(argv, {"HOME=" + home_, "TERM=xterm", "NO_COLOR=1", "VELMOR_CLI_PASSWORD=s3cret"});
    ASSERT_TRUE(p.ok()) << p.status().message();
    client_ = std::move(p.value());
    if (c.accepted) {
      ASSERT_TRUE(client_->WaitFor("Ok Welcome to Velmor, alice\r\n")) << client_->Output();
      ASSERT_TRUE(client_->Write("exit\r"));
      EXPECT_EQ(client_->Wait(), 0);
    } else {
      EXPECT_EQ(client_->Wait(), 1);
      EXPECT_EQ(withoutCarriageReturns(client_->Output()), "invalid user name or password\n");
    }
    // The password appears nowhere on the terminal, including the echo of the command line.
    EXPECT_EQ(client_->Output().find("s3cret"), std::string::npos);
  }
}

}  // namespace
