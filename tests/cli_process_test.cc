// The built client as a process: exact standard output, standard error and exit status.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/testdata/help_texts.h"
#include "testutil/process_posix.h"

namespace {

using testutil::ProcessOptions;
using testutil::ProcessResult;

// Builds argv as VELMOR_CLI_PATH followed by args, adds NO_COLOR=1 after the caller's environment
// entries so that every expected text is uncoloured, and sets a 20-second timeout. The result
// keeps standard output, standard error and the exit status apart, so each can be compared
// exactly.
ProcessResult runCli(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
  ProcessOptions opts;
  opts.argv = {VELMOR_CLI_PATH};
  opts.argv.insert(opts.argv.end(), args.begin(), args.end());
  opts.env_set = std::move(env);
  opts.env_set.emplace_back("NO_COLOR", "1");
  opts.timeout_seconds = 20;
  return testutil::RunProcess(opts);
}

// A loopback listener on an ephemeral port; it never accepts on its own, so a client that
// connects waits for the sign-in reply for ever.
class Listener {
 public:
  // Binding to port 0 lets the kernel pick a free port, and getsockname reads the chosen one back.
  // Because the socket is listening, the kernel completes a client's connect with no accept call,
  // so the client connects and then blocks waiting for a reply.
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  // Closes the accepted connection first and then the listening socket through Close. Both are
  // guarded by -1, so an earlier Close is not repeated.
  ~Listener() {
    if (conn_ >= 0) ::close(conn_);
    Close();
  }
  int port() const { return port_; }
  // Setting fd_ to -1 makes a second Close and the destructor do nothing. After this call nothing
  // listens on port_, which closedPort relies on.
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Accepts one connection and waits until at least one byte of it arrives.
  bool AcceptAndRead(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    // The same timeout applies separately to waiting for a connection and to waiting for data, so
    // one call can take up to twice timeout_ms. A poll that times out or fails gives false.
    if (::poll(&p, 1, timeout_ms) != 1) return false;
    // conn_ stays open until the destructor, so the client keeps waiting for a reply instead of
    // seeing its connection drop.
    conn_ = ::accept(fd_, nullptr, nullptr);
    if (conn_ < 0) return false;
    pollfd q{conn_, POLLIN, 0};
    if (::poll(&q, 1, timeout_ms) != 1) return false;
    char buf[256];
    // One read of up to 256 bytes. The content is not checked, only that at least one byte came; 0
    // means the peer closed.
    return ::read(conn_, buf, sizeof buf) > 0;
  }

 private:
  // Listening socket; -1 once closed.
  int fd_ = -1;
  // The single accepted connection; -1 until AcceptAndRead accepts one.
  int conn_ = -1;
  int port_ = 0;
};

// A port on which nothing listens: bound, then closed again.
int closedPort() {
  // The kernel chose the port as free and the socket is closed before returning, so a client
  // connecting to it is refused.
  Listener l;
  const int port = l.port();
  l.Close();
  return port;
}

const std::string kRootHelp(cli::testdata::kRootHelpTxt);
// Error cases expect this usage text after the message, not the full help.
const std::string kRootUsage = cli::testdata::UsageOf(cli::testdata::kRootHelpTxt);
const std::string kVersionHelp(cli::testdata::kVersionHelpTxt);
const std::string kVersionUsage = cli::testdata::UsageOf(cli::testdata::kVersionHelpTxt);
const std::string kBashUsage(cli::testdata::kCompletionBashUsageTxt);
const std::string kRootUsageWithoutHelp(cli::testdata::kRootUsageWithoutHelpTxt);

// For message "unknown flag: --bogus" and usage U this gives "Error: unknown flag:
// --bogus\nU\nunknown flag: --bogus\n". The message appears twice, once with the "Error: " prefix,
// and the usage sits between the two copies.
std::string secondShape(const std::string& message, const std::string& usage) {
  return "Error: " + message + "\n" + usage + "\n" + message + "\n";
}

TEST(CliProcess, TextsStreamsAndStatus) {
  // Follows the same pattern as secondShape, but a "Run ... --help" hint stands where the usage
  // would be.
  const std::string versoin =
      "unknown command \"versoin\" for \"Velmor-cli\"\n\nDid you mean this?\n\tversion\n";
  // Each row runs the client with args and compares stdout, stderr and status exactly; an empty
  // string means that stream must stay empty. The "version" text goes to stderr. "help nothing"
  // exits 0 and prints its message on stderr. For __complete rows the final ":<n>" line on stdout
  // pairs with the directive named on stderr.
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } cases[] = {
      {{"--help"}, kRootHelp, "", 0},
      {{"help"}, kRootHelp, "", 0},
      {{"version", "--help"}, kVersionHelp, "", 0},
      {{"version"}, "", "velmor-cli\nVersion: v1.0.1\nBuild Date: 2025-07-05\n", 0},
      {{"version", "extra", "words"}, "", "velmor-cli\nVersion: v1.0.1\nBuild Date: 2025-07-05\n", 0},
      {{"versoin"}, "", "Error: " + versoin + "\nRun 'Velmor-cli --help' for usage.\n" + versoin + "\n", 1},
      {{"help", "help"}, std::string(cli::testdata::kHelpHelpTxt), "", 0},
      {{"completion"}, std::string(cli::testdata::kCompletionHelpTxt), "", 0},
      {{"help", "nothing"}, "", "Unknown help topic [`nothing`]\n" + kRootUsageWithoutHelp, 0},
      {{"completion", "bash", "extra"}, "",
       secondShape("unknown command \"extra\" for \"Velmor-cli completion bash\"", kBashUsage), 1},
      {{"--bogus"}, "", secondShape("unknown flag: --bogus", kRootUsage), 1},
      {{"--port", "nine"}, "",
       secondShape("invalid argument \"nine\" for \"--port\" flag: ParseInt: parsing \"nine\": invalid syntax",
                   kRootUsage),
       1},
      {{"-u"}, "", secondShape("flag needs an argument: 'u' in -u", kRootUsage), 1},
      {{"--host", "h", "version"}, "", secondShape("unknown flag: --host", kVersionUsage), 1},
      {{"__complete", ""},
       "completion\tGenerate the autocompletion script for the specified shell\nhelp\tHelp about any command\n"
       "version\tCurrent version for Velmor-cli\n:4\n",
       "Completion ended with directive: NoFileComp\n", 0},
      {{"__complete", "--h"}, "--help\thelp for Velmor-cli\n--host\tHostname for the server\n:4\n",
       "Completion ended with directive: NoFileComp\n", 0},
      {{"__complete", "--port", ""}, ":0\n", "Completion ended with directive: Default\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // If the binary cannot be started, ASSERT ends the test, because every later comparison would
    // fail anyway.
    ProcessResult r = runCli(c.args);
    ASSERT_TRUE(r.started) << r.start_error;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_status, c.status);
  }
}

TEST(CliProcess, ProgramNameIsFixedWhateverTheFileIsCalled) {
  // The binary is run under a different file name. The help must stay byte-for-byte the same, so
  // the program name it prints cannot come from argv[0].
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "cli_renamed";
  std::filesystem::create_directories(dir);
  const std::filesystem::path copy = dir / "some-other-name";
  // overwrite_existing lets a leftover copy from an earlier run be replaced.
  std::filesystem::copy_file(VELMOR_CLI_PATH, copy, std::filesystem::copy_options::overwrite_existing);
  ProcessOptions opts;
  opts.argv = {copy.string(), "--help"};
  ProcessResult r = testutil::RunProcess(opts);
  EXPECT_EQ(r.out, kRootHelp);
  std::filesystem::remove_all(dir);
}

TEST(CliProcess, ClientRunsAndFailureToConnectEndsWithStatusOne) {
  // "--" stops subcommand selection: this runs the client, which cannot connect.
  const int port = closedPort();
  ProcessResult r = runCli({"--port", std::to_string(port), "--", "version"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  // Connection failures are printed without the "Error: " prefix that option errors carry, and
  // they end with a line feed.
  EXPECT_NE(r.err.find("connection failed: "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Error:"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.back(), '\n');

  // 70000 is above 65535, the largest TCP port, so the value parses as an integer but is rejected
  // as a port before any connection is tried.
  ProcessResult bad_port = runCli({"--port", "70000"});
  EXPECT_EQ(bad_port.exit_status, 1);
  EXPECT_EQ(bad_port.err, "invalid port number: 70000\n");
}

TEST(CliProcess, ScriptThatCannotBeWrittenFailsWithTheWriteError) {
  ProcessOptions opts;
  // The shell sends stdout to /dev/full, where every write fails. "$0" is the argument after the
  // script, VELMOR_CLI_PATH. exec makes the client's status the shell's status.
  opts.argv = {"/bin/sh", "-c", "exec \"$0\" completion fish > /dev/full", VELMOR_CLI_PATH};
  ProcessResult r = testutil::RunProcess(opts);
  EXPECT_EQ(r.exit_status, 1);
  // rfind with position 0 is a prefix check. Only the start is fixed because the rest is the
  // system's error text.
  EXPECT_EQ(r.err.rfind("Error: write /dev/stdout: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("\nUsage:\n  Velmor-cli completion fish [flags]\n"), std::string::npos) << r.err;
}

TEST(CliProcess, CompletionFailureIsAppendedToTheDebugFile) {
  const std::string path = ::testing::TempDir() + "/cli_process_debug.log";
  // The file is removed first, so the first run creates it and the client's requested mode decides
  // its permissions.
  std::remove(path.c_str());
  const mode_t old_mask = ::umask(0);  // so that the mode the client asks for shows as it is
  ProcessResult first = runCli({"__complete", "nothing", ""}, {{"BASH_COMP_DEBUG_FILE", path}});
  ::umask(old_mask);
  ProcessResult second = runCli({"__complete", "nothing", ""}, {{"BASH_COMP_DEBUG_FILE", path}});
  const std::string line = "[Debug] [Error] unable to find a command for arguments: [nothing]\n";
  for (const auto& r : {first, second}) {
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, ":0\n");
    EXPECT_EQ(r.err, line + "Completion ended with directive: Default\n");
  }
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  // Two identical lines show the client appends to the debug file instead of truncating it.
  EXPECT_EQ(content.str(), line + line);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // With umask 0 at creation, 0644 is exactly the mode the client asked for.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  std::remove(path.c_str());
}

std::string readCmdline(pid_t pid) {
  // cmdline holds each argv string followed by a NUL byte; binary mode keeps those bytes.
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The client overwrites the password in its own argv, so the process list shows only x's in the
// same places.
TEST(CliProcess, PasswordIsScrubbedFromTheProcessList) {
  if (!std::filesystem::exists("/proc/self/cmdline")) GTEST_SKIP() << "no /proc on this system";
  struct Case {
    std::vector<std::string> args;
  } cases[] = {
      {{"-p", "hunter2"}},
      {{"-phunter2"}},
      {{"-p=hunter2"}},
      {{"--password", "hunter2"}},
      {{"--password=hunter2"}},
      // Given twice, next to a user name that contains the same letters.
      {{"-uhunter2x", "--password", "hunter2", "--password=hunter2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // A fresh Listener for each case never answers the sign-in, so the client is still alive, with
    // its options parsed, when cmdline is read.
    Listener server;
    ProcessOptions opts;
    opts.argv = {VELMOR_CLI_PATH, "--port", std::to_string(server.port())};
    opts.argv.insert(opts.argv.end(), c.args.begin(), c.args.end());
    opts.env_set = {{"NO_COLOR", "1"}};
    testutil::Process p;
    ASSERT_TRUE(p.Start(opts));
    // Once the sign-in request arrives, the options have long been parsed.
    ASSERT_TRUE(server.AcceptAndRead(10000));
    const std::string cmdline = readCmdline(p.pid());
    // Killed only after the read, because the client would otherwise wait for ever.
    p.Kill();
    // Checks that the read really returned the client's arguments.
    EXPECT_NE(cmdline.find("--port"), std::string::npos) << cmdline;
    std::string expected;
    // Builds the unmasked argv in the same NUL-terminated layout as cmdline.
    for (const auto& a : opts.argv) expected += a + '\0';
    // Same length, every password byte overwritten, nothing else touched.
    ASSERT_EQ(cmdline.size(), expected.size());
    size_t pos = 0;
    // Every occurrence of the password text is checked. An occurrence right after "-u" is the
    // user-name value and must stay as it is; for example, in "-uhunter2x" the two bytes before it
    // are "-u". In "--password=hunter2" they are "d=", so that occurrence must be masked.
    while ((pos = expected.find("hunter2", pos)) != std::string::npos) {
      if (expected.compare(pos - 2, 2, "-u") == 0) {  // part of the user name
        EXPECT_EQ(cmdline.compare(pos, 7, "hunter2"), 0);
      } else {
        EXPECT_EQ(cmdline.compare(pos, 7, "xxxxxxx"), 0) << cmdline;
      }
      // Moves past the match; 7 is the length of "hunter2".
      pos += 7;
    }
  }
}

}  // namespace
