// The command loop end to end: Velmor-cli on a pseudo-terminal against a scripted server.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm.h"
#include "testutil/fake_server.h"
#include "testutil/process_posix.h"
#include "testutil/pty_posix.h"

namespace {

using namespace std::chrono_literals;
using testutil::FakeServer;
using testutil::PtyProcess;

constexpr char kEsc = '\x1b';

// A missing file reads as an empty string; history() checks rely on this.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One command as the fake server received it. operator== lets vectors of Sent be compared with
// EXPECT_EQ.
struct Sent {
  std::string command;
  std::vector<std::string> args;
  bool operator==(const Sent& o) const { return command == o.command && args == o.args; }
};

// Found by gtest through argument lookup; each argument is printed in brackets so empty ones show
// as "[]".
void PrintTo(const Sent& s, std::ostream* os) {
  *os << s.command;
  for (const auto& a : s.args) *os << " [" << a << "]";
}

// The FakeServer plays a script queued in advance, in which each ExpectFrame reads one frame and
// then sends the reply that follows it. The script must be complete before StartClient, which
// starts the server.
class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    home_ = (std::filesystem::temp_directory_path() / ("loop_test_" + std::to_string(rd())))
                .string();
    std::filesystem::create_directory(home_);
    // Sign-in comes first in every script.
    server_.ExpectFrame().SendResponse({.client_id = "c1", .status = "Ok", .result = "Welcome"});
  }
  void TearDown() override {
    client_.reset();
    server_.Stop();
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

  // Queues one command exchange: the server reads a frame and answers "Ok <result>".
  void Reply(const std::string& result) {
    // Command replies carry no client_id, only the status and result.
    server_.ExpectFrame().SendResponse({.status = "Ok", .result = result});
  }

  void StartClient(bool color = false, PtyProcess::Options options = {}) {
    ASSERT_TRUE(server_.Start().ok());
    std::vector<std::string> env = {"HOME=" + home_, "TERM=xterm", "PATH=/usr/bin:/bin"};
    if (!color) env.push_back("NO_COLOR=1");
    // Signs in with user "user" and password "pw" on the fake server's port.
    auto p = PtyProcess::Spawn({VELMOR_CLI_PATH, "--host", "127.0.0.1", "--port",
                                std::to_string(server_.Port()), "-u", "user", "-p", "pw"},
                               env, options);
    ASSERT_TRUE(p.ok()) << p.status().message();
    client_ = std::move(p.value());
    const std::string addr = server_.Address() + ">";
    prompt_ = color ? std::string(1, kEsc) + "[36;4m" + addr + kEsc + "[0;24m " : addr + " ";
    // With piped input the client prints no prompt, so waiting for one would only run into the
    // timeout.
    if (!options.stdin_text) {
      ASSERT_TRUE(client_->WaitFor(prompt_)) << client_->Output();
    }
  }

  // Types `keys` and Enter; returns what was printed between the accepted line and the next
  // prompt.
  std::string Enter(const std::string& keys) {
    EXPECT_TRUE(client_->Write(keys + "\r"));
    EXPECT_TRUE(client_->WaitFor("\r\n")) << client_->Output();
    const size_t from = client_->Output().size() - client_->Rest().size();
    EXPECT_TRUE(client_->WaitFor(prompt_)) << client_->Output();
    const size_t to = client_->Output().size() - client_->Rest().size() - prompt_.size();
    std::string between = client_->Output().substr(from, to - from);
    // When a line prints nothing, the only thing before the prompt is a lone '\r'. Dropping a
    // final '\r' makes such lines compare as "".
    if (!between.empty() && between.back() == '\r') between.pop_back();
    return between;
  }

  std::vector<Sent> SentCommands() {
    std::vector<Sent> out;
    auto frames = server_.Frames();
    for (size_t i = 1; i < frames.size(); ++i) {  // the first is the sign-in
      comm::Command cmd;
      // A frame that fails to decode is reported but still added, as an empty command.
      EXPECT_TRUE(comm::Decode(frames[i], &cmd).ok());
      out.push_back({cmd.command, cmd.args});
    }
    return out;
  }

  std::string history() { return readFile(home_ + "/.velmor_history"); }

  std::string home_;
  FakeServer server_;
  std::unique_ptr<PtyProcess> client_;
  std::string prompt_;
};

class PromptTest : public LoopTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PromptTest, PromptAndExitWithBlanks) {
  // The server expects the client to close the connection after the sign-in.
  server_.ExpectClose();
  StartClient(/*color=*/GetParam());  // waits for the exact prompt
  EXPECT_NE(client_->Output().find("Ok Welcome\r\n"), std::string::npos);
  // Surrounding blanks are trimmed and the line still ends the client. SentCommands stays empty
  // because exit is handled locally.
  ASSERT_TRUE(client_->Write("  exit  \r"));
  EXPECT_EQ(client_->Wait(), 0) << client_->Output();
  EXPECT_TRUE(client_->Output().ends_with("\r\nExiting client...\r\n")) << client_->Output();
  EXPECT_TRUE(server_.WaitDone());
  EXPECT_TRUE(server_.PeerClosed());
  EXPECT_TRUE(SentCommands().empty());
  if (!GetParam()) {
    // The client's colour sequences begin with ESC "[3", so none may appear without colour.
    EXPECT_EQ(client_->Output().find(kEsc + std::string("[3")), std::string::npos);
  }
}

// Runs the test once without colour and once with it.
INSTANTIATE_TEST_SUITE_P(Colour, PromptTest, ::testing::Bool());

TEST_F(LoopTest, LinesAreSplitIntoCommands) {
  struct Case {
    std::string keys;
    std::vector<Sent> sent;  // empty: nothing goes out
    std::string printed;     // between the line and the next prompt
  };
  // Only a bare, unquoted, lowercase "exit" stays local, so "EXIT", "\"exit\"" and "exit now" go
  // to the server. Adjacent quoted pieces join into one word. Inside double quotes a backslash
  // escapes the next character, so "\n" becomes "n". Inside single quotes backslashes stay as they
  // are. "#" starts a comment only at the start of a word. Blank lines, comment-only lines and
  // lines that fail to parse send nothing.
  const std::vector<Case> cases = {
      {"EXIT", {{"EXIT", {}}}, "\r\nOk r\r\n\r\n"},
      {"\"exit\"", {{"exit", {}}}, "\r\nOk r\r\n\r\n"},
      {"exit now", {{"exit", {"now"}}}, "\r\nOk r\r\n\r\n"},
      {"get \"a b\" c", {{"get", {"a b", "c"}}}, "\r\nOk r\r\n\r\n"},
      {"a'b'\"c\"", {{"abc", {}}}, "\r\nOk r\r\n\r\n"},
      {"set k \"\"", {{"set", {"k", ""}}}, "\r\nOk r\r\n\r\n"},
      {"set k \"a\\\"b\\n\" 'c\\d'", {{"set", {"k", "a\"bn", "c\\d"}}}, "\r\nOk r\r\n\r\n"},
      {"  get   k  # why", {{"get", {"k"}}}, "\r\nOk r\r\n\r\n"},
      {"get k#v", {{"get", {"k#v"}}}, "\r\nOk r\r\n\r\n"},
      {"", {}, ""},
      {" \t ", {}, ""},
      {"# a comment", {}, ""},
      {"  #get k", {}, ""},
      {"get \"a", {}, "Error parsing input: EOF found when expecting closing quote\r\n"},
      {"get a\\", {}, "Error parsing input: EOF found after escape character\r\n"},
  };
  std::vector<Sent> want;
  for (const Case& c : cases) {
    // One reply is queued for each command that goes out, in case order; want collects the same
    // commands in the same order.
    for (size_t i = 0; i < c.sent.size(); ++i) Reply("r");
    want.insert(want.end(), c.sent.begin(), c.sent.end());
  }
  StartClient();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    EXPECT_EQ(Enter(c.keys), c.printed);
  }
  EXPECT_EQ(SentCommands(), want);
  EXPECT_TRUE(server_.Errors().empty());
}

TEST_F(LoopTest, RepliesOtherThanOkAreErrors) {
  // A status other than "Ok" is printed as received, even "OK". The result is then not
  // pretty-printed: "{\"a\":1}" stays on one line.
  server_.ExpectFrame().SendResponse({.status = "OK", .result = "{\"a\":1}"});
  server_.ExpectFrame().SendResponse({.status = "Err", .result = "no such key"});
  StartClient();
  EXPECT_EQ(Enter("get a"), "\r\nOK {\"a\":1}\r\n\r\n");
  EXPECT_EQ(Enter("get b"), "\r\nErr no such key\r\n\r\n");
}

TEST_F(LoopTest, CtrlCAtThePrompt) {
  StartClient();
  // In raw mode the editor reads the Ctrl-C byte as a key instead of the terminal raising SIGINT.
  // The client then ends with status 0.
  ASSERT_TRUE(client_->Write("get k\x03"));
  EXPECT_EQ(client_->Wait(), 0);
  // The mark follows the text typed so far (the editor first puts the cursor at its end).
  EXPECT_TRUE(client_->Output().ends_with(
      "^C\r\n\r\nUse 'exit' to close the client.\r\nError reading line: Interrupt\r\n"))
      << client_->Output();
  const std::string out = client_->Output();
  EXPECT_NE(out.rfind("get k"), std::string::npos);
  // The first line break after the last echo of "get k" is the one that ends "^C", so nothing
  // comes between the typed text and the mark.
  EXPECT_EQ(out.find("\r\n", out.rfind("get k")), out.rfind("^C\r\n") + 2);
  EXPECT_TRUE(SentCommands().empty());
  // The interrupted line is not written to the history.
  EXPECT_EQ(history(), "");
}

TEST_F(LoopTest, CtrlDOnEmptyLine) {
  StartClient();
  // Ctrl-D on an empty line is end of input, and the client ends with status 0.
  ASSERT_TRUE(client_->Write("\x04"));
  EXPECT_EQ(client_->Wait(), 0);
  EXPECT_TRUE(client_->Output().ends_with("^D\r\nError reading line: EOF\r\n"))
      << client_->Output();
}

// True only when echo, canonical input and terminal signals are all on. A failed tcgetattr counts
// as not cooked.
bool terminalIsCooked(int fd) {
  struct termios mode {};
  if (tcgetattr(fd, &mode) != 0) return false;
  return (mode.c_lflag & ECHO) != 0 && (mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ISIG) != 0;
}

TEST_F(LoopTest, TerminalModeRestoredOnEveryWayOut) {
  struct Case {
    const char* name;
    const char* keys;
    int signo;
    int status;
  };
  // Key exits must end with status 0. Signal exits arrive while a line is being edited and must
  // end with 128 plus the signal number. Either way, the terminal must be back in cooked mode.
  const Case cases[] = {
      {"Ctrl-C", "\x03", 0, 0},
      {"Ctrl-D", "\x04", 0, 0},
      {"exit", "exit\r", 0, 0},
      {"hang-up while editing", "get", SIGHUP, 128 + SIGHUP},
      {"quit while editing", "get", SIGQUIT, 128 + SIGQUIT},
      {"abort while editing", "get", SIGABRT, 128 + SIGABRT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case uses its own server, started with no -u or -p, and only the sign-in is scripted.
    FakeServer server;
    server.ExpectFrame().SendResponse({.status = "Ok", .result = "Welcome"});
    ASSERT_TRUE(server.Start().ok());
    auto p = PtyProcess::Spawn({VELMOR_CLI_PATH, "--port", std::to_string(server.Port())},
                               {"HOME=" + home_, "TERM=xterm", "NO_COLOR=1"});
    ASSERT_TRUE(p.ok());
    PtyProcess& client = *p.value();
    ASSERT_TRUE(client.WaitFor(server.Address() + "> "));
    EXPECT_FALSE(terminalIsCooked(client.terminal_fd()));  // raw while a line is read
    ASSERT_TRUE(client.Write(c.keys));
    // Gives the client time to take the keys before a signal arrives.
    client.Drain(100ms);
    if (c.signo != 0) client.Signal(c.signo);
    EXPECT_EQ(client.Wait(), c.status);
    // The mode lives on the pseudo-terminal, so it can still be read after the client has exited.
    EXPECT_TRUE(terminalIsCooked(client.terminal_fd()));
  }
}

TEST_F(LoopTest, InterruptAndTerminateWhileAwaitingAReply) {
  // The first reply is held back for 1.5 s, so the signals below arrive while the client is still
  // waiting for it.
  server_.ExpectFrame().Pause(1500ms).SendResponse({.status = "Ok", .result = "slow"});
  Reply("fast");
  StartClient();
  ASSERT_TRUE(client_->Write("get slow\r"));
  ASSERT_TRUE(client_->WaitFor("\r\n"));
  // Lets the command go out and the client start waiting before the signals come.
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(client_->Write("\x03"));  // the terminal is in its normal mode: SIGINT
  client_->Signal(SIGTERM);
  client_->Signal(SIGINT);
  // None of the three signals ends the client or cuts off the reply: the slow answer is still
  // shown, followed by a prompt.
  ASSERT_TRUE(client_->WaitFor("Ok slow\r\n")) << client_->Output();
  ASSERT_TRUE(client_->WaitFor(prompt_));
  EXPECT_TRUE(client_->Running());
  EXPECT_EQ(Enter("get fast"), "\r\nOk fast\r\n\r\n");
  ASSERT_TRUE(client_->Write("exit\r"));
  EXPECT_EQ(client_->Wait(), 0);
}

TEST_F(LoopTest, SendFailsAfterServerClosed) {
  // After the sign-in reply the server closes its end.
  server_.Close();
  StartClient();
  ASSERT_TRUE(server_.WaitDone());
  std::string printed;
  // A write to a socket whose peer has closed can succeed once before the error shows, so up to
  // three commands are tried.
  for (int i = 0; i < 3 && printed.find("Failed to send command: ") == std::string::npos; ++i) {
    printed += Enter("get k");
  }
  EXPECT_NE(printed.find("Failed to send command: "), std::string::npos) << printed;
  // The client carries on until the user leaves.
  EXPECT_TRUE(client_->Running());
  ASSERT_TRUE(client_->Write("exit\r"));
  EXPECT_EQ(client_->Wait(), 0);
}

TEST_F(LoopTest, EditingKeysAndHistorySearch) {
  for (int i = 0; i < 5; ++i) Reply("r");
  StartClient();
  // Left puts the cursor before "e" in "gte", and Ctrl-T swaps "t" and "e", giving "get". Typing "
  // k" then gives "get k".
  Enter("gte\x1b[D\x14 k");                         // Left, Ctrl-T
  // Ctrl-A goes to the start and Alt-F moves past "set". Alt-D deletes " key", and typing " name"
  // there gives "set name value".
  Enter("set key value\x01\x1b" "f\x1b" "d name");  // Ctrl-A, Alt-F, Alt-D
  // "gt" matches no history entry. Backspace leaves "g", and "et" makes the search "get", which
  // finds "get k". Enter then runs it.
  Enter("\x12gt\x7f" "et");                          // Ctrl-R "gt" (fails), Backspace, "et"
  // The history is get k, set name value, get k. Up once gives "get k", and a second Up gives "set
  // name value".
  Enter("\x1b[A\x1b[A");                             // Up twice
  // Ctrl-B moves back one whole character, not one byte, so "x" lands between the two wide
  // characters.
  Enter("set k \xe6\x97\xa5\xe6\x9c\xac\x02x");        // wide characters, Ctrl-B
  std::vector<Sent> want = {
      {"get", {"k"}},
      {"set", {"name", "value"}},
      {"get", {"k"}},
      {"set", {"name", "value"}},
      {"set", {"k", "\xe6\x97\xa5x\xe6\x9c\xac"}},
  };
  EXPECT_EQ(SentCommands(), want);
}

TEST_F(LoopTest, LongLineFollowsTheTerminalWidth) {
  Reply("r");
  StartClient();
  std::string text = "set k ";
  while (text.size() < 50) text += static_cast<char>('a' + text.size() % 26);
  ASSERT_TRUE(client_->Write(text));
  // 80 columns hold the prompt and all of it.
  ASSERT_TRUE(client_->WaitFor(prompt_ + text));
  client_->Resize(40, 24);
  // The redraw keeps one column free: only the tail that fits is shown.
  const size_t fits = 40 - 1 - prompt_.size();
  ASSERT_TRUE(client_->WaitFor(prompt_ + text.substr(text.size() - fits) + "\x1b[J"))
      << client_->Output();
  EXPECT_EQ(Enter(""), "\r\nOk r\r\n\r\n");
  // The full text was still sent; argument 1 is everything after the six bytes of "set k ".
  EXPECT_EQ(SentCommands().at(0).args.at(1), text.substr(6));
}

TEST_F(LoopTest, HistoryFile) {
  for (int i = 0; i < 4; ++i) Reply("r");
  StartClient();
  Enter("get k");
  // Repeating the newest entry adds no second entry, while the whitespace-only line is kept.
  Enter("get k");          // same as the newest: one entry
  Enter("AuTh u secret");  // sent, but never written to the file
  Enter("   ");
  Enter("\"auth\" u secret2");
  // Not sent (it does not split), and still kept out of the file.
  EXPECT_EQ(Enter("  auth u \"secret3"),
            "Error parsing input: EOF found when expecting closing quote\r\n");
  ASSERT_TRUE(client_->Write("exit\r"));
  EXPECT_EQ(client_->Wait(), 0);
  // Lines whose command is auth in any case, quoted or not, never reach the file, even when they
  // fail to parse. "exit" itself is recorded.
  EXPECT_EQ(history(), "get k\n   \nexit\n");
  struct stat st {};
  ASSERT_EQ(stat((home_ + "/.velmor_history").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto sent = SentCommands();
  // All four commands were sent, and the command name keeps the case it was typed in.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[2], (Sent{"AuTh", {"u", "secret"}}));
}

TEST_F(LoopTest, OutputToAFileHoldsNoEscapeSequence) {
  // Typed at a terminal, printed into a file: no colour, no redrawing, each line once.
  Reply("{\"a\":[1,\"x\"]}");
  server_.ExpectClose();
  ASSERT_TRUE(server_.Start().ok());
  const std::string out_path = home_ + "/out.txt";
  // Only standard output goes to the file, while input stays on the pseudo-terminal. No NO_COLOR
  // is set, yet the file holds no colour.
  auto p = PtyProcess::Spawn({"/bin/sh", "-c", "exec \"$0\" \"$@\" > \"$OUT\"", VELMOR_CLI_PATH,
                              "--port", std::to_string(server_.Port()), "-u", "user", "-p", "pw"},
                             {"HOME=" + home_, "TERM=xterm", "PATH=/usr/bin:/bin", "OUT=" + out_path});
  ASSERT_TRUE(p.ok()) << p.status().message();
  client_ = std::move(p.value());
  // Editing keys are the editor's only once it has the terminal in raw mode.
  for (int i = 0; i < 1000 && terminalIsCooked(client_->terminal_fd()); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(terminalIsCooked(client_->terminal_fd()));
  // With the cursor at the end of "get  a", Ctrl-B twice moves it to before the second space.
  // Backspace then deletes the first space, and Ctrl-E returns to the end.
  ASSERT_TRUE(client_->Write("get  a\x02\x02\x7f\x05\r"));  // edited: "get a"
  ASSERT_TRUE(client_->Write("exit\r"));
  EXPECT_EQ(client_->Wait(), 0) << client_->Output();
  const std::string addr = server_.Address() + ">";
  // Each line appears once, as finally accepted and after its prompt, and the JSON reply is
  // pretty-printed.
  EXPECT_EQ(readFile(out_path), "Ok Welcome\n" + addr + " get a\n"
                                "\nOk {\n  \"a\": [\n    1,\n    \"x\"\n  ]\n}\n\n" +
                                addr + " exit\nExiting client...\n");
  EXPECT_EQ(SentCommands(), (std::vector<Sent>{{"get", {"a"}}}));
}

TEST_F(LoopTest, PipedInput) {
  Reply("a");
  Reply("b");
  Reply("c");
  PtyProcess::Options opts;
  // The blank and comment lines print nothing. The unclosed quote gives a parse error and the
  // script carries on. The last line has no line feed and still runs.
  opts.stdin_text = "get a\n\n# c\nset \"x y\" z\nget \"bad\nget b";
  StartClient(false, opts);
  EXPECT_EQ(client_->Wait(), 0);
  const std::string out = client_->Output();
  EXPECT_TRUE(out.ends_with("Ok Welcome\r\n\r\nOk a\r\n\r\n\r\nOk b\r\n\r\n"
                            "Error parsing input: EOF found when expecting closing quote\r\n"
                            "\r\nOk c\r\n\r\nError reading line: EOF\r\n"))
      << out;
  // With piped input there is no prompt and no history file.
  EXPECT_EQ(out.find(server_.Address() + ">"), std::string::npos);  // no prompt
  EXPECT_EQ(SentCommands(), (std::vector<Sent>{{"get", {"a"}}, {"set", {"x y", "z"}}, {"get", {"b"}}}));
  EXPECT_FALSE(std::filesystem::exists(home_ + "/.velmor_history"));
}

TEST_F(LoopTest, PipedExit) {
  Reply("a");
  PtyProcess::Options opts;
  // " exit " in the middle of the script ends the client, so "get never" is never sent.
  opts.stdin_text = "get a\n exit \nget never\n";
  StartClient(false, opts);
  EXPECT_EQ(client_->Wait(), 0);
  EXPECT_TRUE(client_->Output().ends_with("\r\nOk a\r\n\r\nExiting client...\r\n"))
      << client_->Output();
  EXPECT_EQ(SentCommands().size(), 1u);
}

// Runs the client with piped standard input `script` (and its output into a pipe) against
// `server`, which must expect the sign-in first.
testutil::ProcessResult runScripted(FakeServer& server, const std::string& script,
                                    std::vector<std::string> prefix = {},
                                    std::vector<std::pair<std::string, std::string>> env = {}) {
  // Starts the server, so the caller must have queued the whole script. A prefix such as a shell
  // goes in front of the client's argv, where "$0" "$@" pick the client up.
  EXPECT_TRUE(server.Start().ok());
  testutil::ProcessOptions opts;
  opts.argv = std::move(prefix);
  for (const std::string& a : {std::string(VELMOR_CLI_PATH), std::string("--port"), std::to_string(server.Port()),
                               std::string("-u"), std::string("u")}) {
    opts.argv.push_back(a);
  }
  opts.env_set = std::move(env);
  opts.env_set.emplace_back("NO_COLOR", "1");
  // Keeps a VELMOR_CLI_PASSWORD from the test's own environment out of the client.
  opts.env_unset = {"VELMOR_CLI_PASSWORD"};
  opts.stdin_data = script;
  opts.timeout_seconds = 60;
  testutil::ProcessResult r = testutil::RunProcess(opts);
  EXPECT_TRUE(r.started) << r.start_error;
  return r;
}

// A script ends with status 1 when a command could not be sent or its reply not read, or when
// its input could not be read; replies with another status than "Ok" are results.
TEST(ScriptedRun, ExitStatus) {
  struct Case {
    const char* name;
    std::string reply;  // raw bytes answering the first command; empty: the server closes
    std::string shown;  // what follows the greeting
    int status;
  };
  // Encodes a Response and frames it into raw bytes for SendRaw.
  auto frame = [](const comm::Response& r) {
    std::string p;
    EXPECT_TRUE(comm::Encode(r, &p).ok());
    return testutil::Frame(p);
  };
  // The bad payload is reported, the next command still runs and gets "Ok b", and the run still
  // ends with status 1. In the last case the server sends five bytes that start a frame and then
  // closes.
  const Case cases[] = {
      {"replies, one an error", frame({.status = "Err", .result = "no such key"}),
       "\nErr no such key\n\n\nOk b\n\nError reading line: EOF\n", 0},
      {"reply not wire format", testutil::Frame("\xff\xff"),
       "Failed to read reply: proto: cannot parse invalid wire-format data\n\nOk b\n\nError reading line: EOF\n", 1},
      {"server closes mid-frame", std::string("\0\0\0\x09\x1a", 5), "Failed to read reply: unexpected EOF\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server;
    server.ExpectFrame().SendResponse({.status = "Ok", .result = "Welcome"}).ExpectFrame().SendRaw(c.reply);
    // The mid-frame case is the only one whose reply is exactly five bytes.
    const bool closes = c.reply.size() == 5;
    if (closes) {
      server.Close();
    } else {
      server.ExpectFrame().SendResponse({.status = "Ok", .result = "b"}).ExpectClose();
    }
    testutil::ProcessResult r = runScripted(server, "get a\nget b\n", {}, {{"VELMOR_CLI_PASSWORD", "pw"}});
    EXPECT_EQ(r.exit_status, c.status) << r.out << r.err;
    ASSERT_EQ(r.out.rfind("Ok Welcome\n" + c.shown, 0), 0u) << r.out;
    EXPECT_TRUE(r.out.ends_with("Error reading line: EOF\n")) << r.out;
    // All of these messages go to standard output; standard error stays empty.
    EXPECT_EQ(r.err, "");
  }
}

// An input line too large for memory is a failure of the input, not its end.
TEST(ScriptedRun, LineTooLargeForMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit this test sets";
#else
  FakeServer server;
  server.ExpectFrame().SendResponse({.status = "Ok", .result = "Welcome"}).ExpectClose();
  // An endless line: /dev/zero holds no line feed.
  testutil::ProcessResult r =
      runScripted(server, "", {"/bin/sh", "-c", "ulimit -v 100000 && exec \"$0\" \"$@\" </dev/zero"});
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_EQ(r.out, "Ok Welcome\nError reading line: out of memory\n");
  ASSERT_TRUE(server.WaitDone());
  // Nothing but the sign-in reached the server.
  EXPECT_EQ(server.Frames().size(), 1u);
#endif
}

// With its output piped into a reader that stops early, the client stops too, with status 1,
// long before its script is done. (That not one command goes out after the failed write is
// shown in-process, where the failure comes at a chosen write.)
TEST(ScriptedRun, ReaderThatStopsEarly) {
  constexpr int kCommands = 50;
  FakeServer server;
  server.ExpectFrame().SendResponse({.status = "Ok", .result = "Welcome"});
  server.ExpectFrame().SendResponse({.status = "Ok", .result = "first"});
  // The replies come slowly enough that head is gone long before the script could end.
  for (int i = 1; i < kCommands; ++i) {
    // Each of the 49 later replies waits 100 ms, so the whole script would take about 4.9 s.
    server.ExpectFrame().Pause(std::chrono::milliseconds(100)).SendResponse({.status = "Ok", .result = "more"});
  }
  std::string script;
  for (int i = 0; i < kCommands; ++i) script += "get k\n";
  testutil::ProcessResult r =
      runScripted(server, script, {"/bin/bash", "-c", "\"$0\" \"$@\" | head -n 1; exit \"${PIPESTATUS[0]}\""},
                  {{"VELMOR_CLI_PASSWORD", "pw"}});
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_EQ(r.out, "Ok Welcome\n");
  EXPECT_EQ(r.err, "");
  server.Stop();
  // The sign-in is one of the frames, so a finished script would leave 51.
  EXPECT_LT(server.Frames().size(), size_t{kCommands}) << "the client ran its whole script";
}

// The password comes from VELMOR_CLI_PASSWORD when no option gives it; the option wins. It is
// shown nowhere.
TEST(ScriptedRun, PasswordFromTheEnvironment) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::optional<std::string> env;
    std::string sent;
  };
  // "--password=" gives an empty password that still wins over the environment. With neither an
  // option nor the variable, the password sent is empty.
  const Case cases[] = {
      {"environment", {}, "env-s3cret", "env-s3cret"},
      {"option wins", {"-p", "opt-s3cret"}, "env-s3cret", "opt-s3cret"},
      {"option given empty wins", {"--password="}, "env-s3cret", ""},
      {"neither", {}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server;
    server.ExpectFrame().SendResponse({.status = "Ok", .result = "Welcome"}).ExpectClose();
    ASSERT_TRUE(server.Start().ok());
    testutil::ProcessOptions opts;
    opts.argv = {VELMOR_CLI_PATH, "--port", std::to_string(server.Port()), "-u", "alice"};
    opts.argv.insert(opts.argv.end(), c.options.begin(), c.options.end());
    // The variable is removed first and set again only when the case gives a value.
    opts.env_unset = {"VELMOR_CLI_PASSWORD"};
    if (c.env) opts.env_set = {{"VELMOR_CLI_PASSWORD", *c.env}};
    testutil::ProcessResult r = testutil::RunProcess(opts);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // No input is given, so the client meets end of input at once and ends with status 0.
    EXPECT_EQ(r.out, "Ok Welcome\nError reading line: EOF\n");
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(server.WaitDone());
    ASSERT_EQ(server.Frames().size(), 1u);
    comm::Command auth;
    ASSERT_TRUE(comm::Decode(server.Frames()[0], &auth).ok());
    EXPECT_EQ(auth.command, "auth");
    // The sign-in is the command "auth" with the user name and password as its arguments.
    EXPECT_EQ(auth.args, (std::vector<std::string>{"alice", c.sent}));
  }
}

// What a server sends cannot drive the terminal: on a pseudo-terminal the greeting, statuses
// and results shown as received carry their controls as visible escapes; into a pipe every
// byte is kept.
TEST_F(LoopTest, ServerTextIsMadeVisibleOnATerminal) {
  const std::string greeting = "Hi\x1b]0;owned\x07";
  const std::string result = "\x1b]52;c;aGk=\x07\x1b[2J\xc2\x9b" "31m";
  auto script = [&](FakeServer& s) {
    s.ExpectFrame().SendResponse({.status = "Ok", .result = greeting});
    s.ExpectFrame().SendResponse({.status = "Ok", .result = result});
    // The status is passed through the same escaping as the result.
    s.ExpectFrame().SendResponse({.status = "No\x1b[8m", .result = "x"});
    s.ExpectClose();
  };
  FakeServer on_pty;
  script(on_pty);
  ASSERT_TRUE(on_pty.Start().ok());
  PtyProcess::Options opts;
  opts.stdin_text = "get a\nget b\n";
  auto p = PtyProcess::Spawn({VELMOR_CLI_PATH, "--port", std::to_string(on_pty.Port())},
                             {"HOME=" + home_, "TERM=xterm", "NO_COLOR=1"}, opts);
  ASSERT_TRUE(p.ok()) << p.status().message();
  EXPECT_EQ((*p)->Wait(), 0);
  EXPECT_EQ((*p)->Output(),
            "Ok Hi\\x1b]0;owned\\x07\r\n"
            "\r\nOk \\x1b]52;c;aGk=\\x07\\x1b[2J\\u009b31m\r\n\r\n"
            "\r\nNo\\x1b[8m x\r\n\r\n"
            "Error reading line: EOF\r\n");

  FakeServer into_pipe;
  script(into_pipe);
  testutil::ProcessResult r = runScripted(into_pipe, "get a\nget b\n");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // Into a pipe every byte the server sent is written unchanged.
  EXPECT_EQ(r.out, "Ok " + greeting + "\n\nOk " + result + "\n\n\nNo\x1b[8m x\n\nError reading line: EOF\n");
}

TEST_F(LoopTest, RefusalReasonIsMadeVisibleOnATerminal) {
  FakeServer server;
  server.ExpectFrame().SendResponse({.status = "Denied", .result = "no\x1b[2J\x1b[H"});
  ASSERT_TRUE(server.Start().ok());
  auto p = PtyProcess::Spawn({VELMOR_CLI_PATH, "--port", std::to_string(server.Port())},
                             {"HOME=" + home_, "TERM=xterm", "NO_COLOR=1"});
  ASSERT_TRUE(p.ok()) << p.status().message();
  EXPECT_EQ((*p)->Wait(), 1);
  // The reason is printed with its controls made visible, and the refused client ends with status
  // 1.
  EXPECT_EQ((*p)->Output(), "no\\x1b[2J\\x1b[H\r\n");
}

// CPU time the process `pid` has used, in clock ticks; -1 when unknown.
long cpuTicks(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name in parentheses may contain spaces or ')', so the last ')' is searched for.
  // paren + 2 skips ") ", leaving field 3 first.
  const size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return -1;
  std::istringstream fields(stat.substr(paren + 2));
  std::string field;
  long utime = -1, stime = -1;
  for (int i = 3; fields >> field; ++i) {  // field 3 is the state
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  // -1 when either field is missing.
  return utime < 0 || stime < 0 ? -1 : utime + stime;
}

// A non-blocking standard input with nothing to read is waited on, not spun on.
TEST(ScriptedRun, NonBlockingInputIsWaitedOn) {
  FakeServer server;
  server.ExpectFrame().SendResponse({.status = "Ok", .result = "Welcome"});
  server.ExpectFrame().SendResponse({.status = "Ok", .result = "r"}).ExpectClose();
  ASSERT_TRUE(server.Start().ok());
  // A raw fork and execve let standard input be a pipe already set to O_NONBLOCK. dup2 shares the
  // open file description, so the client inherits the flag.
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(fcntl(in[0], F_SETFL, fcntl(in[0], F_GETFL) | O_NONBLOCK), 0);
  const std::string port = std::to_string(server.Port());
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // In the child, the pipe ends become fds 0 and 1 and stderr is inherited. Status 127 means
  // execve failed.
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    const char* argv[] = {VELMOR_CLI_PATH, "--port", port.c_str(), nullptr};
    const char* envp[] = {"NO_COLOR=1", "PATH=/usr/bin:/bin", nullptr};
    execve(VELMOR_CLI_PATH, const_cast<char**>(argv), const_cast<char**>(envp));
    _exit(127);
  }
  // The parent keeps in[1] open, so the client's input has no data but never reaches end of file.
  close(in[0]);
  close(out[1]);
  std::string shown;
  // Reads until needle appears in shown. It gives false on a 20 s poll timeout, a read error or
  // end of file.
  auto readUntil = [&](const std::string& needle) {
    char buf[4096];
    while (shown.find(needle) == std::string::npos) {
      struct pollfd p = {out[0], POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) return false;
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) return false;
      shown.append(buf, static_cast<size_t>(n));
    }
    return true;
  };
  EXPECT_TRUE(readUntil("Ok Welcome\n")) << shown;
  // Samples the CPU time over two seconds in which no input arrives.
  const long before = cpuTicks(pid);
  std::this_thread::sleep_for(2s);
  const long after = cpuTicks(pid);
  ASSERT_GE(before, 0);
  // Spinning on EAGAIN would take most of a core for the two seconds; waiting takes nothing.
  EXPECT_LT(after - before, 40) << "ticks used while waiting for input: " << after - before;
  const std::string script = "get k\nexit\n";
  EXPECT_EQ(write(in[1], script.data(), script.size()), static_cast<ssize_t>(script.size()));
  // The script ends with exit, so the client stops before the closed pipe matters.
  close(in[1]);
  EXPECT_TRUE(readUntil("Exiting client...\n")) << shown;
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Neither standard input nor standard output is a terminal, so there is no prompt: only the
  // greeting, the reply and the exit message.
  EXPECT_EQ(shown, "Ok Welcome\n\nOk r\n\nExiting client...\n");
}

}  // namespace
