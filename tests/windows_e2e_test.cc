// The Windows build, run under wine, against the Linux build: every command line that needs
// no terminal must give the same standard output, standard error and exit status, byte for
// byte. Then the Windows build in a pseudo-terminal (where wine gives it a console) signs in
// to a scripted server, shows the prompt, sends a command, renders the reply and exits.
//
// Needs the path of the Windows executable in VELMOR_WINDOWS_CLI and wine on the PATH;
// skipped otherwise. Wine runs with WINEDEBUG=-all in the prefix WINEPREFIX (default:
// $HOME/.cache/velmor-wine), never in a fresh one.
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "comm/comm.h"
#include "testutil/fake_server.h"
#include "testutil/process_posix.h"
#include "testutil/pty_posix.h"

namespace {

std::optional<std::string> envValue(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// "wine", or "wine64" where only that is installed; empty when neither is on the PATH.
std::string wineProgram() {
  for (const char* name : {"wine", "wine64"}) {
    std::string path = testutil::FindProgram(name);
    if (!path.empty()) return path;
  }
  return std::string();
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string winePrefix() {
  if (auto p = envValue("WINEPREFIX")) return *p;
  return envValue("HOME").value_or("/root") + "/.cache/velmor-wine";
}

// How every child runs: in our environment, with wine's settings and without colour hints,
// HOME pointing at a scratch directory for the Linux build's history file. Collection stops
// when the child has ended and its pipes are drained, even if wine's server, which it may
// have started, still holds them.
testutil::ProcessOptions childOptions(std::vector<std::string> argv, const std::string& home) {
  testutil::ProcessOptions o;
  o.argv = std::move(argv);
  o.env_unset = {"NO_COLOR", "VELMOR_CLI_COMPLETION_DESCRIPTIONS", "BASH_COMP_DEBUG_FILE"};
  o.env_set = {{"WINEPREFIX", winePrefix()}, {"WINEDEBUG", "-all"}, {"HOME", home}};
  o.timeout_seconds = 60;
  o.stop_at_exit = true;
  return o;
}

// Runs `argv` with an empty standard input and collects both output streams.
testutil::ProcessResult run(const std::vector<std::string>& argv, const std::string& home) {
  testutil::ProcessResult r = testutil::RunProcess(childOptions(argv, home));
  if (!r.started) ADD_FAILURE() << "cannot start " << argv[0] << ": " << r.start_error;
  if (r.timed_out) ADD_FAILURE() << argv[0] << " did not end in time";
  return r;
}

class WindowsBuildTest : public testing::Test {
 protected:
  void SetUp() override {
    auto exe = envValue("VELMOR_WINDOWS_CLI");
    if (!exe || !std::filesystem::exists(*exe)) {
      GTEST_SKIP() << "VELMOR_WINDOWS_CLI does not name the Windows build";
    }
    exe_ = *exe;
    wine_ = wineProgram();
    if (wine_.empty()) GTEST_SKIP() << "wine is not installed";
    char tmpl[] = "/tmp/velmor-windows-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home_ = tmpl;
  }
  void TearDown() override {
    if (!home_.empty()) std::filesystem::remove_all(home_);
  }

  testutil::ProcessResult runLinux(const std::vector<std::string>& args) {
    std::vector<std::string> argv{VELMOR_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, home_);
  }
  // Wine can fail before the program starts: a wine process that connects to wine's server
  // just as the server, idle since the previous program ended, shuts down says "wine client
  // error" and runs nothing. Such a run is tried again; nothing of the program ran in it.
  testutil::ProcessResult runWindows(const std::vector<std::string>& args) {
    std::vector<std::string> argv{wine_, exe_};
    argv.insert(argv.end(), args.begin(), args.end());
    testutil::ProcessResult r;
    for (int attempt = 0; attempt < 3; ++attempt) {
      r = run(argv, home_);
      if (r.err.find("wine client error") == std::string::npos) break;
    }
    return r;
  }

  // The program in a pseudo-terminal of 100 by 30 (where wine gives it a console), raw as
  // a terminal emulator would pass keys on: wine's console reads the bytes itself, so the
  // line discipline must neither echo, buffer lines nor raise signals.
  std::unique_ptr<testutil::PtyProcess> startInTerminal(const std::vector<std::string>& argv) {
    std::vector<std::string> env = testutil::Environment(childOptions(argv, home_));
    env.push_back("TERM=xterm");
    testutil::PtyProcess::Options options;
    options.cols = 100;
    options.rows = 30;
    options.raw = true;
    auto p = testutil::PtyProcess::Spawn(argv, env, options);
    if (!p.ok()) return nullptr;
    return std::move(*p);
  }

  void expectSame(const std::vector<std::string>& args) {
    std::string name;
    for (const auto& a : args) name += "[" + a + "] ";
    SCOPED_TRACE(name);
    testutil::ProcessResult lin = runLinux(args);
    testutil::ProcessResult win = runWindows(args);
    EXPECT_EQ(win.exit_status, lin.exit_status);
    EXPECT_EQ(win.out, lin.out);
    EXPECT_EQ(win.err, lin.err);
    EXPECT_EQ(win.out.find('\r'), std::string::npos);
    EXPECT_EQ(win.err.find('\r'), std::string::npos);
  }

  std::string exe_;
  std::string wine_;
  std::string home_;
};

TEST_F(WindowsBuildTest, CommandLinesWithoutTerminalMatchLinux) {
  const std::vector<std::vector<std::string>> cases = {
      {"--help"},
      {"-h"},
      {"help"},
      {"help", "version"},
      {"help", "completion", "bash"},
      {"help", "nosuch"},
      {"version"},
      {"version", "extra", "words"},
      {"version", "--help"},
      {"--help", "version"},
      {"versoin"},
      {"-u", "alice", "bob"},
      {"--bogus"},
      {"--HOST", "h"},
      {"-x"},
      {"-xu"},
      {"---host"},
      {"--port="},
      {"--port", "abc"},
      {"--port", "99999999999999999999"},
      {"--user"},
      {"--host", "h", "version"},
      {"version", "--port", "1"},
      {"completion"},
      {"completion", "bash"},
      {"completion", "zsh"},
      {"completion", "fish"},
      {"completion", "powershell"},
      {"completion", "bash", "extra"},
      {"completion", "--no-descriptions", "bash"},
      {"completion", "zsh", "--no-descriptions"},
      {"__complete", ""},
      {"__complete", "v"},
      {"__complete", "completion", ""},
      {"__complete", "--"},
      {"__completeNoDesc", ""},
      {"__complete"},
      {"--host="},
      {"--host=", "--port=0"},
      {"--port", "0"},
      {"--port", "70000"},
      {"--port=-1"},
      {"--host", "\xc3\xa9t\xc3\xa9", "--port", "0"},
      // Words that are not ASCII come back in the messages unchanged.
      {"caf\xc3\xa9"},
      {"--caf\xc3\xa9"},
      {"help", "\xe2\x82\xac"},
  };
  for (const auto& args : cases) expectSame(args);
}

TEST_F(WindowsBuildTest, SignInOutcomesMatchLinux) {
  struct Case {
    const char* name;
    std::function<void(testutil::FakeServer&)> script;
  } cases[] = {
      {"refused with a reason",
       [](testutil::FakeServer& s) {
         s.ExpectFrame().SendResponse({.status = "Unauthorized", .result = "invalid credentials"});
       }},
      {"refused without a reason",
       [](testutil::FakeServer& s) { s.ExpectFrame().SendResponse({.status = "ok"}); }},
      {"closed without a reply", [](testutil::FakeServer& s) { s.ExpectFrame().Close(); }},
      {"half a frame", [](testutil::FakeServer& s) {
         s.ExpectFrame().SendRaw(std::string("\x00\x00", 2)).Close();
       }},
      {"undecodable reply", [](testutil::FakeServer& s) {
         s.ExpectFrame().SendFrame("\xff\xff\xff").Close();
       }},
      // Signed in, but standard input is no console (Windows) or empty (Linux): the loop
      // ends at once with the end of input.
      {"signed in, no input", [](testutil::FakeServer& s) {
         s.ExpectFrame().SendResponse(
             {.client_id = "c1", .status = "Ok", .result = "Welcome, caf\xc3\xa9!"});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::ProcessResult results[2];
    for (int i = 0; i < 2; ++i) {
      testutil::FakeServer server;
      c.script(server);
      ASSERT_TRUE(server.Start().ok());
      std::vector<std::string> args{"--port", std::to_string(server.Port()), "-u", "al ice",
                                    "-p", "s3cret"};
      results[i] = i == 0 ? runLinux(args) : runWindows(args);
      ASSERT_TRUE(server.WaitDone());
      ASSERT_FALSE(server.Frames().empty());
      comm::Command auth;
      ASSERT_TRUE(comm::Decode(server.Frames()[0], &auth).ok());
      EXPECT_EQ(auth.command, "auth");
      EXPECT_EQ(auth.args, (std::vector<std::string>{"al ice", "s3cret"}));
    }
    EXPECT_EQ(results[1].exit_status, results[0].exit_status);
    EXPECT_EQ(results[1].out, results[0].out);
    EXPECT_EQ(results[1].err, results[0].err);
  }
}

TEST_F(WindowsBuildTest, ConnectFailureHasLoggerLineAndStatusOne) {
  // A port that was just free: nobody listens there.
  int port;
  {
    testutil::FakeServer probe;
    ASSERT_TRUE(probe.Start().ok());
    port = probe.Port();
    probe.Stop();
  }
  testutil::ProcessResult win = runWindows({"--port", std::to_string(port)});
  EXPECT_EQ(win.exit_status, 1);
  EXPECT_EQ(win.out, "");
  // The connect error's own words are the platform's; the frame around them is ours.
  const std::regex shape("\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} Failed to connect to "
                         "127\\.0\\.0\\.1:" + std::to_string(port) + ": [^\r\n]+\n"
                         "connection failed: [^\r\n]+\n");
  EXPECT_TRUE(std::regex_match(win.err, shape)) << win.err;
}

// ---- in a pseudo-terminal ----

// What a terminal would show, roughly: wine redraws its console with escape sequences of its
// own, so sequences are dropped, a cursor-forward becomes blanks and carriage returns go.
std::string visibleText(const std::string& raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
      size_t j = i + 2;
      while (j < raw.size() && !(raw[j] >= 0x40 && raw[j] <= 0x7e)) ++j;
      if (j >= raw.size()) break;
      if (raw[j] == 'C') {
        const std::string num = raw.substr(i + 2, j - i - 2);
        const int n = num.empty() ? 1 : std::atoi(num.c_str());
        out.append(static_cast<size_t>(std::clamp(n, 0, 200)), ' ');
      } else if (raw[j] == 'H' && !out.empty() && out.back() != '\n') {
        out.push_back('\n');  // a jump to another row
      }
      i = j;
    } else if (c == '\x1b' && i + 1 < raw.size() && raw[i + 1] == ']') {
      size_t j = raw.find('\x07', i);
      if (j == std::string::npos) break;
      i = j;
    } else if (c == '\x1b') {
      ++i;
    } else if (c != '\r') {
      out.push_back(c);
    }
  }
  return out;
}

// Reads until the visible text holds `text`.
bool waitForText(testutil::PtyProcess& p, const std::string& text,
                 std::chrono::seconds limit = std::chrono::seconds(30)) {
  return p.WaitUntil(
      [&](const std::string& out) { return visibleText(out).find(text) != std::string::npos; },
      limit);
}

TEST_F(WindowsBuildTest, ConsoleSessionSignsInSendsACommandAndExits) {
  testutil::FakeServer server;
  server.ExpectFrame()
      .SendResponse({.client_id = "c7", .status = "Ok", .result = "Welcome"})
      .ExpectFrame()
      .SendResponse({.status = "Ok", .result = R"({"name":"alpha","n":1.50})"})
      .ExpectFrame()
      .SendResponse({.status = "ERR", .result = "no such key"})
      .ExpectFrame()
      .SendResponse({.status = "Ok", .result = "{\"v\":\"caf\xc3\xa9\"}"})
      .ExpectClose();
  ASSERT_TRUE(server.Start().ok());

  auto s = startInTerminal({wine_, exe_, "--port", std::to_string(server.Port()), "-u", "u", "-p",
                       "p"});
  ASSERT_NE(s, nullptr);
  const std::string prompt = "127.0.0.1:" + std::to_string(server.Port()) + ">";
  ASSERT_TRUE(waitForText(*s, "Ok Welcome")) << visibleText(s->Output());
  ASSERT_TRUE(waitForText(*s, prompt)) << visibleText(s->Output());
  // A console: colour is on, and the prompt's colour reached the console as an attribute,
  // which wine shows with a colour sequence of its own right before the prompt.
  EXPECT_NE(s->Output().find("m" + prompt), std::string::npos) << s->Output();

  // Typed with a correction: the arrow keys and Backspace go through the console's key
  // events to the editor.
  s->Write("get  \"my key\"");
  s->Write("\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D");  // Left x9: after "get "
  s->Write("x\x7f");                                                    // type and rub out
  s->Write("\r");
  ASSERT_TRUE(waitForText(*s, "\"name\": \"alpha\"")) << visibleText(s->Output());
  ASSERT_TRUE(waitForText(*s, "\"n\": 1.5")) << visibleText(s->Output());

  s->Write("del k\r");
  ASSERT_TRUE(waitForText(*s, "ERR no such key")) << visibleText(s->Output());

  // Characters beyond ASCII arrive from the console's key events as UTF-8 and are shown
  // intact.
  s->Write("set k caf\xc3\xa9 \xe2\x82\xac\r");
  ASSERT_TRUE(waitForText(*s, "\"v\": \"caf\xc3\xa9\"")) << visibleText(s->Output());

  s->Write("exit\r");
  ASSERT_TRUE(waitForText(*s, "Exiting client...")) << visibleText(s->Output());
  EXPECT_EQ(s->Wait(), 0) << visibleText(s->Output());

  ASSERT_TRUE(server.WaitDone());
  EXPECT_TRUE(server.Errors().empty());
  const auto frames = server.Frames();
  ASSERT_EQ(frames.size(), 4u);
  comm::Command cmd;
  ASSERT_TRUE(comm::Decode(frames[1], &cmd).ok());
  EXPECT_EQ(cmd.command, "get");
  EXPECT_EQ(cmd.args, (std::vector<std::string>{"my key"}));
  ASSERT_TRUE(comm::Decode(frames[2], &cmd).ok());
  EXPECT_EQ(cmd.command, "del");
  EXPECT_EQ(cmd.args, (std::vector<std::string>{"k"}));
  ASSERT_TRUE(comm::Decode(frames[3], &cmd).ok());
  EXPECT_EQ(cmd.command, "set");
  EXPECT_EQ(cmd.args, (std::vector<std::string>{"k", "caf\xc3\xa9", "\xe2\x82\xac"}));

  // The history file in the Windows home directory (wine sets USERPROFILE to its own user
  // folder): UTF-8 lines ended by a line feed alone.
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  const std::string history =
      winePrefix() + "/drive_c/users/" + pw->pw_name + "/.velmor_history";
  const std::optional<std::string> text = readFile(history);
  ASSERT_TRUE(text.has_value()) << history;
  EXPECT_NE(text->find("del k\nset k caf\xc3\xa9 \xe2\x82\xac\nexit\n"), std::string::npos) << *text;
  EXPECT_EQ(text->find('\r'), std::string::npos);
}

// The console library's checks against a real console (screen buffer and input events) are
// skipped where there is none; here, in a pseudo-terminal, wine gives them one.
TEST_F(WindowsBuildTest, ConsoleChecksRunOnARealConsole) {
  struct Case {
    const char* exe;
    const char* filter;
    int tests;
  } cases[] = {
      {"console_test.exe", "ConsoleScreen*:ConsoleInput*", 4},
      {"windows_stdout_test.exe", "PrepareConsole*", 1},
      {"windows_terminal_test.exe", "*", 3},
      {"sys_test.exe", "SubscribeStopSignals*", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exe);
    const std::filesystem::path test_exe =
        std::filesystem::path(exe_).parent_path() / "tests" / c.exe;
    if (!std::filesystem::exists(test_exe)) {
      ADD_FAILURE() << "no " << test_exe;
      continue;
    }
    const std::string report = home_ + "/" + c.exe + ".xml";
    std::string wine_report = "Z:" + report;
    std::replace(wine_report.begin(), wine_report.end(), '/', '\\');
    auto s = startInTerminal({wine_, test_exe.string(), std::string("--gtest_filter=") + c.filter,
                         "--gtest_output=xml:" + wine_report});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Wait(std::chrono::seconds(60)), 0) << visibleText(s->Output());
    const std::optional<std::string> xml = readFile(report);
    ASSERT_TRUE(xml.has_value()) << report;
    EXPECT_NE(xml->find("tests=\"" + std::to_string(c.tests) + "\" failures=\"0\""),
              std::string::npos)
        << *xml;
    EXPECT_EQ(xml->find("<skipped"), std::string::npos) << *xml;
  }
}

// Ctrl-D on an empty line ends the client with status 0. (Ctrl-C is not tried here: wine's
// console turns the byte 0x03 from its terminal into a control event whatever the console's
// input mode, so the key never reaches the editor as it does on Windows.)
TEST_F(WindowsBuildTest, CtrlDAtAnEmptyPromptEndsWithStatusZero) {
  testutil::FakeServer server;
  server.ExpectFrame().SendResponse({.status = "Ok", .result = "hi"}).ExpectClose();
  ASSERT_TRUE(server.Start().ok());

  auto s = startInTerminal({wine_, exe_, "--port", std::to_string(server.Port())});
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(waitForText(*s, "127.0.0.1:" + std::to_string(server.Port()) + ">")) << visibleText(s->Output());
  s->Write("ab");
  ASSERT_TRUE(waitForText(*s, "> ab")) << visibleText(s->Output());
  s->Write("\x04");  // on a line that is not empty: deletes nothing, rings the bell
  s->Write("\x01\x0b");  // Ctrl-A, Ctrl-K: the line is empty again
  s->Write("\x04");
  ASSERT_TRUE(waitForText(*s, "Error reading line: EOF")) << visibleText(s->Output());
  EXPECT_EQ(s->Wait(), 0) << visibleText(s->Output());
  EXPECT_NE(visibleText(s->Output()).find("^D"), std::string::npos) << visibleText(s->Output());
  ASSERT_TRUE(server.WaitDone());
  EXPECT_EQ(server.Frames().size(), 1u);  // the sign-in only
}

}  // namespace
