// File: cli/test_tree.h
//
// A tree shaped like a real client's (a root with four options and a `version`
// subcommand) for the tests, with a Run helper that captures both streams and turns errors
// into an exit status the way a program's main does.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cli/command.h"

namespace cli::testing {

struct RunResult {
  int status = 0;
  std::string out;
  std::string err;
  std::string ran;  // the path of the command whose action ran, or empty
  std::vector<std::string> args;
};

class TestTree {
 public:
  TestTree()
      : root("Velmor-cli", "Command-line interface for Velmor",
             "Velmor-cli is a command-line interface for Velmor, an in-memory database.", record()),
        version("version", "Current version for Velmor-cli", "", record()) {
    root.AddString("host", 0, "127.0.0.1", "Hostname for the server");
    root.AddInt("port", 0, 9219, "Port for the server");
    root.AddString("user", 'u', "", "Username for the account");
    root.AddString("password", 'p', "", "Password for the account");
    root.AddCommand(&version);
  }

  RunResult Run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    StringOutput out, err;
    Io io{&out, &err, [env](const std::string& name) -> std::optional<std::string> {
            auto it = env.find(name);
            if (it == env.end()) return std::nullopt;
            return it->second;
          }};
    base::Status st = root.Execute(args, io);
    if (!st.ok()) err.Write(st.message() + "\n").IgnoreError();
    result_.status = st.ok() ? io.exit_status : 1;
    result_.out = out.text();
    result_.err = err.text();
    return result_;
  }

  Command root;
  Command version;

 private:
  Action record() {
    return [this](Command& cmd, const std::vector<std::string>& args) {
      result_.ran = cmd.CommandPath();
      result_.args = args;
      return base::OkStatus();
    };
  }
  RunResult result_;
};

}  // namespace cli::testing
