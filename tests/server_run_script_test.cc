// scripts/run.sh, the one-command start: it starts a velmor-server for the client (or uses
// the one already listening), and stops the server it started when the client ends. The
// programs come from this build (VELMOR_RUN_BUILD_DIR), so nothing is installed or built.
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "testutil/server_process_posix.h"

namespace {

using testutil::RawClient;
using testutil::ServerProcess;

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct ScriptRun {
  int status = -1;
  std::string out, err;
};

class RunScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("run_script_" + std::to_string(rd()));
    std::filesystem::create_directory(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Runs scripts/run.sh with `args` (plain words), the client reading `input`; `env` is
  // put in front of the command ("NAME='value' ...").
  ScriptRun RunScript(const std::string& args, const std::string& input, const std::string& env = "") {
    std::ofstream(dir_ / "in") << input;
    const std::string build_dir = std::filesystem::path(VELMOR_CLI_PATH).parent_path().string();
    const std::string cmd = "cd '" VELMOR_SOURCE_DIR "' && HOME='" + dir_.string() +
                            "' NO_COLOR=1 " + env + " VELMOR_RUN_BUILD_DIR='" + build_dir +
                            "' scripts/run.sh " + args + " <'" + (dir_ / "in").string() +
                            "' >'" + (dir_ / "out").string() + "' 2>'" +
                            (dir_ / "err").string() + "'";
    ScriptRun r;
    int ws = std::system(cmd.c_str());
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    r.out = readFile(dir_ / "out");
    r.err = readFile(dir_ / "err");
    return r;
  }

  std::filesystem::path dir_;
};

// The pid that run.sh reports for the server it started, or 0.
pid_t startedPid(const std::string& err) {
  size_t at = err.find("(pid ");
  return at == std::string::npos ? 0 : static_cast<pid_t>(std::atol(err.c_str() + at + 5));
}

// What the client prints when its piped input ends.
const std::string kEnd = "Error reading line: EOF\n";

bool processGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST_F(RunScriptTest, StartsAServerOnAFreePortAndStopsItAfterwards) {
  ScriptRun r = RunScript("-u alice -p pw", "SET a 1\nINCR a\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Ok Welcome to Velmor, alice\n\nOk OK\n\n\nOk 2\n\n" + kEnd);
  EXPECT_NE(r.err.find("run.sh: started velmor-server on 127.0.0.1 port "), std::string::npos)
      << r.err;
  pid_t pid = startedPid(r.err);
  ASSERT_GT(pid, 0) << r.err;
  EXPECT_TRUE(processGone(pid)) << "server " << pid << " still runs";
}

TEST_F(RunScriptTest, StartsTheServerOnThePortAskedFor) {
  // A port that was free a moment ago.
  ServerProcess probe;
  ASSERT_TRUE(probe.Start()) << probe.error();
  const int port = probe.port();
  ASSERT_EQ(probe.Stop(SIGTERM), 0);

  ScriptRun r = RunScript("--port " + std::to_string(port), "PING\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Ok Welcome to Velmor\n\nOk PONG\n\n" + kEnd);
  EXPECT_NE(r.err.find("port " + std::to_string(port) + " (pid "), std::string::npos) << r.err;
  pid_t pid = startedPid(r.err);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(processGone(pid));
}

TEST_F(RunScriptTest, UsesTheServerAlreadyListeningAndLeavesItRunning) {
  ServerProcess server;
  ASSERT_TRUE(server.Start()) << server.error();
  ScriptRun r = RunScript("--port=" + std::to_string(server.port()), "SET shared yes\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Ok Welcome to Velmor\n\nOk OK\n\n" + kEnd);
  EXPECT_NE(r.err.find("using the server already listening"), std::string::npos) << r.err;
  EXPECT_EQ(startedPid(r.err), 0);

  RawClient c;
  ASSERT_TRUE(c.Connect(server.port()));
  ASSERT_EQ(c.Call("auth", {"", ""}).status, "Ok");
  EXPECT_EQ(c.Call("GET", {"shared"}).result, "yes");
  EXPECT_EQ(server.Stop(SIGTERM), 0);
}

TEST_F(RunScriptTest, CommandsThatOnlyPrintStartNoServer) {
  ScriptRun r = RunScript("version", "");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("Version: "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("started velmor-server"), std::string::npos) << r.err;
}

TEST_F(RunScriptTest, ServerOptionsPassThroughAndARefusalStillStopsTheServer) {
  std::ofstream(dir_ / "accounts") << "alice s3cret\n";
  const std::string env = "VELMOR_SERVER_ARGS='--accounts " + (dir_ / "accounts").string() + "'";
  struct Case {
    std::string password;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {"s3cret", 0, "Ok Welcome to Velmor, alice\n\nOk PONG\n\n" + kEnd},
      {"wrong", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    ScriptRun r = RunScript("-u alice -p " + c.password, "PING\n", env);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    if (c.status != 0) {
      EXPECT_NE(r.err.find("\ninvalid user name or password\n"), std::string::npos) << r.err;
    }
    pid_t pid = startedPid(r.err);
    ASSERT_GT(pid, 0) << r.err;
    EXPECT_TRUE(processGone(pid));
  }
}

}  // namespace
