// File: testutil/pty_posix.h
//
// Runs a program on a pseudo-terminal of its own, for tests of anything interactive: the
// test types keys, reads what the program draws, and collects its exit status.
//
//   auto p = testutil::PtyProcess::Spawn({VELMOR_CLI_PATH, "--port", "9219"},
//                                        {"HOME=/tmp/x", "TERM=xterm"});
//   ASSERT_TRUE(p.ok());
//   ASSERT_TRUE((*p)->WaitFor("> "));
//   (*p)->Write("exit\r");
//   EXPECT_EQ((*p)->Wait(), 0);
//
// The child is a session leader with the terminal as its controlling terminal, so Ctrl-C
// typed while the terminal is in its normal mode sends it SIGINT. A process still running
// when the object goes is killed by its pid. POSIX only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace testutil {

class PtyProcess {
 public:
  struct Options {
    int cols = 80;
    int rows = 24;
    // When set, standard input is a pipe fed with this text and then closed, instead of
    // the terminal (standard output and error stay on the terminal).
    std::optional<std::string> stdin_text;
    // The terminal starts raw, as a terminal emulator hands keys on: no echo, no line
    // buffering and no signals from keys, for a program that reads the bytes itself (wine's
    // console does).
    bool raw = false;
  };

  // `argv[0]` is the program's path; `env` is its whole environment ("NAME=value").
  static base::Result<std::unique_ptr<PtyProcess>> Spawn(const std::vector<std::string>& argv,
                                                         const std::vector<std::string>& env,
                                                         const Options& options);
  static base::Result<std::unique_ptr<PtyProcess>> Spawn(const std::vector<std::string>& argv,
                                                         const std::vector<std::string>& env) {
    return Spawn(argv, env, Options());
  }
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // Types `bytes` on the terminal.
  bool Write(std::string_view bytes);
  // Reads until `needle` occurs in the output after byte `from` (default: after the end of
  // the last match). False when it did not come in time or the program ended first.
  bool WaitFor(std::string_view needle,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads until `done(Output())` holds. False when it did not in time or the program ended
  // first.
  bool WaitUntil(const std::function<bool(const std::string& output)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads whatever arrives during `d`.
  void Drain(std::chrono::milliseconds d);
  // Everything the program has written so far.
  const std::string& Output() const { return output_; }
  // Output after the end of the last WaitFor match.
  std::string Rest() const { return output_.substr(mark_); }

  // Waits for the program to end, reading its output meanwhile. Returns the exit status,
  // 128 + signal number when a signal ended it, or -1 when it is still running.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool Running();

  void Resize(int cols, int rows);
  // Sends `sig` to the program (by its pid).
  void Signal(int sig);
  pid_t pid() const { return pid_; }
  // The terminal's master side, e.g. for tcgetattr: the mode the program left behind.
  int terminal_fd() const { return master_; }

 private:
  PtyProcess() = default;
  // Reads what is there, waiting up to `ms`. False once the terminal has closed.
  bool pump(int ms);

  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = -1;
  std::string output_;
  size_t mark_ = 0;
};

}  // namespace testutil
