// gen_manpages: writes the client's manual pages, rendered from its own command tree, into a
// directory (one "<page>.1" file per page, the client's page and one per subcommand).
//
//   gen_manpages OUTPUT_DIR
//
// Runs at build time; the pages carry the client's version and build date.
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "cli/man.h"
#include "cli/output.h"
#include "cmd/root.h"
#include "cmd/version_cmd.h"

namespace {

cli::ManPageInfo pageInfo() {
  cli::ManPageInfo info;
  std::string version = cmd::Version;
  if (!version.empty() && version.front() == 'v') version.erase(0, 1);
  info.date = cmd::BuildDate;
  info.source = std::string(cmd::ProjectName) + " " + version;
  info.manual = "Velmor Manual";

  info.root_sections.push_back(
      {"ENVIRONMENT",
       "",
       {
           {"VELMOR_CLI_PASSWORD",
            "The password for the account when -p/--password is not given; the option wins when both are "
            "present. Unlike the option, it is not visible to other users in the list of processes."},
           {"NO_COLOR", "When set to a non-empty value, replies and the prompt are shown without colour."},
           {"TERM", "When it is \"dumb\", replies and the prompt are shown without colour. Colour is also off "
                    "whenever standard output is not a terminal."},
           {"VELMOR_CLI_COMPLETION_DESCRIPTIONS",
            "A false value (0, f, F, false, FALSE, False) leaves the descriptions out of shell completion "
            "candidates. When it is unset or empty, CLI_COMPLETION_DESCRIPTIONS is read instead."},
           {"BASH_COMP_DEBUG_FILE",
            "The name of a file to which a failed completion request also appends its error line."},
           {"USERPROFILE", "On Windows, the home directory that holds the history file."},
       }});
  info.root_sections.push_back(
      {"FILES",
       "",
       {
           {"~/.velmor_history",
            "The history of the lines typed at the prompt, one entry per line, at most 500 entries. Lines "
            "that start with auth carry a password and are never recorded."},
       }});
  info.root_sections.push_back(
      {"EXIT STATUS",
       "",
       {
           {"0",
            "The session ended with exit, the end of input (Ctrl-D) or an interrupt (Ctrl-C); or a help, "
            "version or completion command printed its text."},
           {"1",
            "The command line was wrong, the connection or the sign-in failed, or the line editor could not be "
            "set up."},
       }});
  info.root_see_also = {"velmor-server(1)"};
  return info;
}

int run(const std::string& dir) {
  cmd::Init();
  // A run completes the tree with `help` and `completion` exactly as the client's own runs
  // do; the help text it prints is not needed.
  cli::StringOutput out, err;
  cli::Io io{&out, &err, nullptr};
  if (!cmd::RootCmd.Execute({"--help"}, io).ok()) {
    std::fprintf(stderr, "gen_manpages: %s", err.text().c_str());
    return 1;
  }
  for (const cli::ManPage& page : cli::RenderManPages(cmd::RootCmd, pageInfo())) {
    const std::string path = dir + "/" + page.name + ".1";
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << page.text;
    file.close();
    if (!file) {
      std::fprintf(stderr, "gen_manpages: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_manpages OUTPUT_DIR\n");
    return 2;
  }
  try {
    return run(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gen_manpages: %s\n", e.what());
    return 1;
  }
}
