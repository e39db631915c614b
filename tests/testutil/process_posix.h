// File: testutil/process_posix.h
//
// Runs a program as a child process with captured standard output and error, a controlled
// environment and optional standard input, and reports how it ended. A child that outlives
// its time limit is killed by its process id (and only it).
//
//   testutil::ProcessOptions opts;
//   opts.argv = {VELMOR_CLI_PATH, "version"};
//   opts.env_set = {{"NO_COLOR", "1"}};
//   testutil::ProcessResult r = testutil::RunProcess(opts);
//   EXPECT_EQ(r.exit_status, 0);
//
// For a child that must be inspected while it runs, Start it, use pid(), then Wait or Kill.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testutil {

struct ProcessOptions {
  std::vector<std::string> argv;  // argv[0] is the program: a path, or a name looked up in PATH
  // The environment starts as the parent's (or empty when `clear_env`), then env_unset
  // removes and env_set sets variables.
  bool clear_env = false;
  std::vector<std::pair<std::string, std::string>> env_set;
  std::vector<std::string> env_unset;
  std::string stdin_data;  // written to the child's standard input, which is then closed
  std::string cwd;         // empty: the parent's
  double timeout_seconds = 20;
  // Stop reading once the child has ended and nothing more is waiting in its pipes, even if
  // a process it left behind (wine's server, for one) still holds them open.
  bool stop_at_exit = false;
};

struct ProcessResult {
  bool started = false;
  std::string start_error;
  int exit_status = -1;  // -1 when killed by a signal
  int term_signal = 0;
  bool timed_out = false;
  std::string out;
  std::string err;
};

class Process {
 public:
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();  // kills a child that is still running

  // Starts the child. False (with start_error in the result of Wait) when it cannot be.
  bool Start(const ProcessOptions& options);
  pid_t pid() const { return pid_; }
  // Reads the child's output until it ends or the time limit passes (then kills it).
  ProcessResult Wait();
  // Kills the child (SIGKILL) and collects it.
  ProcessResult Kill();

 private:
  ProcessResult finish(bool kill_now);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  int in_fd_ = -1;
  std::string stdin_data_;
  size_t stdin_written_ = 0;
  double timeout_seconds_ = 20;
  bool stop_at_exit_ = false;
  ProcessResult result_;
};

ProcessResult RunProcess(const ProcessOptions& options);

// The environment ("NAME=value" entries) that a child started with `options` gets.
std::vector<std::string> Environment(const ProcessOptions& options);

// The path of the program `name` in the directories of PATH; empty when it is in none.
std::string FindProgram(const std::string& name);

}  // namespace testutil
