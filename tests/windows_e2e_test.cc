// The Windows build, run under wine, against the Linux build: every command line that needs
// no terminal must give the same standard output, standard error and exit status, byte for
// byte. Then the Windows build in a pseudo-terminal (where wine gives it a console) signs in
// to a scripted server, shows the prompt, sends a command, renders the reply and exits.
//
// Needs the path of the Windows executable in VELMOR_WINDOWS_CLI and wine on the PATH;
// skipped otherwise. Wine runs with WINEDEBUG=-all in the prefix WINEPREFIX (default:
// $HOME/.cache/velmor-wine), never in a fresh one.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm.h"
#include "testutil/fake_server.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRunLimit = std::chrono::seconds(60);

std::optional<std::string> envValue(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// "wine", or "wine64" where only that is installed; empty when neither is on the PATH.
std::string wineProgram() {
  const std::string path = envValue("PATH").value_or("/usr/bin:/bin");
  for (const char* name : {"wine", "wine64"}) {
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = path.find(':', start);
      if (end == std::string::npos) end = path.size();
      const std::string candidate = path.substr(start, end - start) + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
      start = end + 1;
    }
  }
  return std::string();
}

std::string winePrefix() {
  if (auto p = envValue("WINEPREFIX")) return *p;
  return envValue("HOME").value_or("/root") + "/.cache/velmor-wine";
}

// The environment of every child: ours, with wine's settings and without colour hints, and
// HOME pointing at a scratch directory for the Linux build's history file.
std::vector<std::string> childEnv(const std::string& home) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv(*e);
    if (kv.rfind("WINEPREFIX=", 0) == 0 || kv.rfind("WINEDEBUG=", 0) == 0 ||
        kv.rfind("NO_COLOR=", 0) == 0 || kv.rfind("VELMOR_CLI_COMPLETION_DESCRIPTIONS=", 0) == 0 ||
        kv.rfind("BASH_COMP_DEBUG_FILE=", 0) == 0 || kv.rfind("HOME=", 0) == 0) {
      continue;
    }
    env.push_back(kv);
  }
  env.push_back("WINEPREFIX=" + winePrefix());
  env.push_back("WINEDEBUG=-all");
  env.push_back("HOME=" + home);
  return env;
}

std::vector<char*> cstrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

struct Outcome {
  int status = -1;  // exit status; -1 when killed or not started
  std::string out;
  std::string err;
};

void appendAvailable(int fd, std::string* to, bool* open) {
  char buf[65536];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) {
    to->append(buf, static_cast<size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    *open = false;
  }
}

// Runs `argv` with `input` on standard input (then closed) and collects both output streams.
// Collection stops when the child has ended and its pipes are drained, even if a helper it
// left behind (wine's server) still holds them.
Outcome run(std::vector<std::string> argv, const std::string& input, const std::string& home) {
  Outcome o;
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe";
    return o;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  std::vector<std::string> env = childEnv(home);
  std::vector<char*> cargv = cstrings(argv);
  std::vector<char*> cenv = cstrings(env);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    close(in[1]);
    close(out[0]);
    close(err[0]);
    return o;
  }
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty()) {
    ssize_t ignored = write(in[1], input.data(), input.size());
    (void)ignored;
  }
  close(in[1]);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  fcntl(err[0], F_SETFL, O_NONBLOCK);

  const auto deadline = Clock::now() + kRunLimit;
  bool out_open = true, err_open = true, exited = false;
  int wstatus = 0;
  while (out_open || err_open) {
    // A closed pipe is left out (poll skips negative descriptors); otherwise its hang-up
    // would wake poll at once, again and again.
    pollfd fds[2] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}};
    int ready = poll(fds, 2, 50);
    if (ready > 0) {
      if (out_open && fds[0].revents) appendAvailable(out[0], &o.out, &out_open);
      if (err_open && fds[1].revents) appendAvailable(err[0], &o.err, &err_open);
      continue;
    }
    if (exited) break;  // ended and nothing more to read
    if (waitpid(pid, &wstatus, WNOHANG) == pid) {
      exited = true;
      continue;  // one more round to drain the pipes
    }
    if (Clock::now() > deadline) {
      ADD_FAILURE() << argv[0] << " did not end in time";
      kill(pid, SIGKILL);
      break;
    }
  }
  if (!exited) waitpid(pid, &wstatus, 0);
  close(out[0]);
  close(err[0]);
  if (WIFEXITED(wstatus)) o.status = WEXITSTATUS(wstatus);
  return o;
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

  Outcome runLinux(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> argv{VELMOR_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, input, home_);
  }
  Outcome runWindows(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> argv{wine_, exe_};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, input, home_);
  }

  void expectSame(const std::vector<std::string>& args, const std::string& input = "") {
    std::string name;
    for (const auto& a : args) name += "[" + a + "] ";
    SCOPED_TRACE(name);
    Outcome lin = runLinux(args, input);
    Outcome win = runWindows(args, input);
    EXPECT_EQ(win.status, lin.status);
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
    Outcome results[2];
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
    EXPECT_EQ(results[1].status, results[0].status);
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
  Outcome win = runWindows({"--port", std::to_string(port)});
  EXPECT_EQ(win.status, 1);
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

class PtySession {
 public:
  bool Start(std::vector<std::string> argv, const std::string& home) {
    struct winsize ws {};
    ws.ws_row = 30;
    ws.ws_col = 100;
    std::vector<std::string> env = childEnv(home);
    env.push_back("TERM=xterm");
    std::vector<char*> cargv = cstrings(argv);
    std::vector<char*> cenv = cstrings(env);
    // Raw, as a terminal emulator would pass keys on: wine's console reads the bytes
    // itself, so the line discipline must neither echo, buffer lines nor raise signals.
    struct termios tio {};
    cfmakeraw(&tio);
    cfsetispeed(&tio, B38400);
    cfsetospeed(&tio, B38400);
    pid_ = forkpty(&master_, nullptr, &tio, &ws);
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      execvpe(cargv[0], cargv.data(), cenv.data());
      _exit(127);
    }
    fcntl(master_, F_SETFL, O_NONBLOCK);
    return true;
  }
  ~PtySession() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  // Reads until the visible text holds `text`; false when the time runs out.
  bool WaitFor(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (visibleText(raw_).find(text) != std::string::npos) return true;
      pump(50);
    }
    return visibleText(raw_).find(text) != std::string::npos;
  }

  void Type(const std::string& keys) {
    ssize_t ignored = write(master_, keys.data(), keys.size());
    (void)ignored;
  }

  // Waits for the child to end, reading on meanwhile; its exit status, or -1.
  int Wait(std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = Clock::now() + limit;
    int wstatus = 0;
    while (Clock::now() < deadline) {
      pump(50);
      if (waitpid(pid_, &wstatus, WNOHANG) == pid_) {
        reaped_ = true;
        pump(50);
        return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
      }
    }
    return -1;
  }

  std::string Visible() const { return visibleText(raw_); }
  const std::string& Raw() const { return raw_; }

 private:
  void pump(int ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return;
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) raw_.append(buf, static_cast<size_t>(n));
  }

  pid_t pid_ = -1;
  int master_ = -1;
  bool reaped_ = false;
  std::string raw_;
};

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

  PtySession s;
  ASSERT_TRUE(s.Start({wine_, exe_, "--port", std::to_string(server.Port()), "-u", "u", "-p",
                       "p"},
                      home_));
  const std::string prompt = "127.0.0.1:" + std::to_string(server.Port()) + ">";
  ASSERT_TRUE(s.WaitFor("Ok Welcome")) << s.Visible();
  ASSERT_TRUE(s.WaitFor(prompt)) << s.Visible();
  // A console: colour is on, and the prompt's colour reached the console as an attribute,
  // which wine shows with a colour sequence of its own right before the prompt.
  EXPECT_NE(s.Raw().find("m" + prompt), std::string::npos) << s.Raw();

  // Typed with a correction: the arrow keys and Backspace go through the console's key
  // events to the editor.
  s.Type("get  \"my key\"");
  s.Type("\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D");  // Left x9: after "get "
  s.Type("x\x7f");                                                    // type and rub out
  s.Type("\r");
  ASSERT_TRUE(s.WaitFor("\"name\": \"alpha\"")) << s.Visible();
  ASSERT_TRUE(s.WaitFor("\"n\": 1.5")) << s.Visible();

  s.Type("del k\r");
  ASSERT_TRUE(s.WaitFor("ERR no such key")) << s.Visible();

  // Characters beyond ASCII arrive from the console's key events as UTF-8 and are shown
  // intact.
  s.Type("set k caf\xc3\xa9 \xe2\x82\xac\r");
  ASSERT_TRUE(s.WaitFor("\"v\": \"caf\xc3\xa9\"")) << s.Visible();

  s.Type("exit\r");
  ASSERT_TRUE(s.WaitFor("Exiting client...")) << s.Visible();
  EXPECT_EQ(s.Wait(), 0) << s.Visible();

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
  std::FILE* f = std::fopen(history.c_str(), "rb");
  ASSERT_NE(f, nullptr) << history;
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  EXPECT_NE(text.find("del k\nset k caf\xc3\xa9 \xe2\x82\xac\nexit\n"), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos);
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
    PtySession s;
    ASSERT_TRUE(s.Start({wine_, test_exe.string(), std::string("--gtest_filter=") + c.filter,
                         "--gtest_output=xml:" + wine_report},
                        home_));
    EXPECT_EQ(s.Wait(std::chrono::seconds(60)), 0) << s.Visible();
    std::FILE* f = std::fopen(report.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string xml;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) xml.append(buf, n);
    std::fclose(f);
    EXPECT_NE(xml.find("tests=\"" + std::to_string(c.tests) + "\" failures=\"0\""),
              std::string::npos)
        << xml;
    EXPECT_EQ(xml.find("<skipped"), std::string::npos) << xml;
  }
}

// Ctrl-D on an empty line ends the client with status 0. (Ctrl-C is not tried here: wine's
// console turns the byte 0x03 from its terminal into a control event whatever the console's
// input mode, so the key never reaches the editor as it does on Windows.)
TEST_F(WindowsBuildTest, CtrlDAtAnEmptyPromptEndsWithStatusZero) {
  testutil::FakeServer server;
  server.ExpectFrame().SendResponse({.status = "Ok", .result = "hi"}).ExpectClose();
  ASSERT_TRUE(server.Start().ok());

  PtySession s;
  ASSERT_TRUE(s.Start({wine_, exe_, "--port", std::to_string(server.Port())}, home_));
  ASSERT_TRUE(s.WaitFor("127.0.0.1:" + std::to_string(server.Port()) + ">")) << s.Visible();
  s.Type("ab");
  ASSERT_TRUE(s.WaitFor("> ab")) << s.Visible();
  s.Type("\x04");  // on a line that is not empty: deletes nothing, rings the bell
  s.Type("\x01\x0b");  // Ctrl-A, Ctrl-K: the line is empty again
  s.Type("\x04");
  ASSERT_TRUE(s.WaitFor("Error reading line: EOF")) << s.Visible();
  EXPECT_EQ(s.Wait(), 0) << s.Visible();
  EXPECT_NE(s.Visible().find("^D"), std::string::npos) << s.Visible();
  ASSERT_TRUE(server.WaitDone());
  EXPECT_EQ(server.Frames().size(), 1u);  // the sign-in only
}

}  // namespace
