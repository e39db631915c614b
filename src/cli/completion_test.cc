/*
 * Drives the hidden completion request end to end through a test tree. Each case runs the program
 * with "__complete" or "__completeNoDesc" plus the typed words, then checks stdout (the
 * candidates, then ":" and the directive number), stderr (any debug line, then the directive's
 * names) and that no command ran. Further tests cover how environment variables turn descriptions
 * off, how a summary is cut to one line, that failures are appended to the debug file, the
 * directive's names, and that each shell script registers the program and is exactly what the
 * completion command prints.
 */
#include "cli/completion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "cli/test_tree.h"

namespace cli {
namespace {

using testing::RunResult;
using testing::TestTree;

// The root's candidates as the reply lists them, each "name\tsummary". Cases that complete at the
// root, after "help" or after "--" expect this block followed by ":4".
constexpr char kRootCandidates[] =
    "completion\tGenerate the autocompletion script for the specified shell\n"
    "help\tHelp about any command\n"
    "version\tCurrent version for Velmor-cli\n";

TEST(CompleteRequest, RepliesAsTable) {
  // Read across the table: a value for an option, or an argument of a leaf command, gets no
  // candidates and directive 0, so the shell falls back to file names. Lists of names come with
  // NoFileComp (4). Once help is given, whether as "--help" or as "h" inside the group "-hp",
  // nothing more is offered. Parse failures still end with directive 0 and leave one debug line.
  struct Case {
    std::vector<std::string> words;  // after __complete; the last is the partial word
    std::string out;
    std::string err;  // the line before "Completion ended with directive"
    std::string directive_names;
  } cases[] = {
      {{""}, std::string(kRootCandidates) + ":4\n", "", "NoFileComp"},
      {{"v"}, "version\tCurrent version for Velmor-cli\n:4\n", "", "NoFileComp"},
      {{"--h"}, "--help\thelp for Velmor-cli\n--host\tHostname for the server\n:4\n", "", "NoFileComp"},
      {{"-"},
       "--help\thelp for Velmor-cli\n-h\thelp for Velmor-cli\n--host\tHostname for the server\n"
       "--password\tPassword for the account\n-p\tPassword for the account\n--port\tPort for the server\n"
       "--user\tUsername for the account\n-u\tUsername for the account\n:4\n",
       "", "NoFileComp"},
      {{"--host", "x", "--"}, "--help\thelp for Velmor-cli\n--password\tPassword for the account\n--port\tPort for the server\n"
                              "--user\tUsername for the account\n:4\n", "", "NoFileComp"},
      {{"--host", ""}, ":0\n", "", "Default"},
      {{"--host", "127"}, ":0\n", "", "Default"},
      {{"--port=9"}, ":0\n", "", "Default"},
      {{"-u", ""}, ":0\n", "", "Default"},
      {{"-hp", ""}, ":4\n", "", "NoFileComp"},  // help given
      {{"--help", ""}, ":4\n", "", "NoFileComp"},
      {{"--host", "h", ""}, ":0\n", "", "Default"},  // an own option given: no subcommands
      {{"help", ""}, std::string(kRootCandidates) + ":4\n", "", "NoFileComp"},
      {{"help", "v"}, "version\tCurrent version for Velmor-cli\n:4\n", "", "NoFileComp"},
      {{"help", "completion", ""},
       "bash\tGenerate the autocompletion script for bash\nfish\tGenerate the autocompletion script for fish\n"
       "powershell\tGenerate the autocompletion script for powershell\nzsh\tGenerate the autocompletion script "
       "for zsh\n:4\n",
       "", "NoFileComp"},
      {{"help", "nothing", ""}, ":4\n", "", "NoFileComp"},
      {{"completion", "z"}, "zsh\tGenerate the autocompletion script for zsh\n:4\n", "", "NoFileComp"},
      {{"completion", "bash", "--"}, "--help\thelp for bash\n--no-descriptions\tdisable completion descriptions\n:4\n",
       "", "NoFileComp"},
      {{"completion", "bash", "--no-descriptions", "--"}, "--help\thelp for bash\n:4\n", "", "NoFileComp"},
      {{"version", ""}, ":0\n", "", "Default"},
      {{"version", "x", ""}, ":0\n", "", "Default"},
      {{"--", ""}, std::string(kRootCandidates) + ":4\n", "", "NoFileComp"},
      {{"--", "-"}, ":4\n", "", "NoFileComp"},  // no option names after "--"
      {{"bogus", ""}, ":0\n", "[Debug] [Error] unable to find a command for arguments: [bogus]\n", "Default"},
      {{"--bogus", "x", ""}, ":0\n",
       "[Debug] [Error] cannot parse the arguments [--bogus x]: unknown flag: --bogus\n", "Default"},
      {{"--bogus", ""}, ":0\n", "[Debug] [Error] Subcommand 'Velmor-cli' does not support flag 'bogus'\n",
       "Default"},
      {{"version", "--bogus="}, ":0\n", "[Debug] [Error] Subcommand 'version' does not support flag 'bogus'\n",
       "Default"},
      {{"--port=x", ""}, ":0\n",
       "[Debug] [Error] cannot parse the arguments [--port=x]: invalid argument \"x\" for \"--port\" flag: "
       "ParseInt: parsing \"x\": invalid syntax\n",
       "Default"},
  };
  // A fresh tree per case, so option values parsed in one run cannot reach the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    TestTree tree;
    // The request command comes first and the typed words follow as separate arguments, just as
    // the scripts pass them.
    std::vector<std::string> args = {"__complete"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    RunResult r = tree.Run(args);
    // Even unknown commands and bad flags exit with 0; a failure shows only as a debug line and
    // directive 0.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    // Stderr always ends with the names of the directive's bits, e.g. 4 gives "NoFileComp" and 0
    // gives "Default".
    EXPECT_EQ(r.err, c.err + "Completion ended with directive: " + c.directive_names + "\n");
    // Completing never runs the command being completed.
    EXPECT_EQ(r.ran, "");
  }
}

TEST(CompleteRequest, DescriptionsCanBeTurnedOff) {
  // The same values in the same order and with the same directive, but without the "\t" and the
  // description.
  const std::string bare = "completion\nhelp\nversion\n:4\n";
  // The program's own variable is read first; the shared one only counts when the program's
  // variable is unset or empty. "false", "0" and "F" turn descriptions off, while "true", "1" and
  // unrecognized values leave them on. "__completeNoDesc" turns them off without any variable.
  struct Case {
    const char* request;
    std::map<std::string, std::string> env;
    bool descriptions;
  } cases[] = {
      {"__completeNoDesc", {}, false},
      {"__complete", {{"VELMOR_CLI_COMPLETION_DESCRIPTIONS", "false"}}, false},
      {"__complete", {{"VELMOR_CLI_COMPLETION_DESCRIPTIONS", "0"}}, false},
      {"__complete", {{"VELMOR_CLI_COMPLETION_DESCRIPTIONS", "true"}}, true},
      {"__complete", {{"VELMOR_CLI_COMPLETION_DESCRIPTIONS", "nonsense"}}, true},
      {"__complete", {{kSharedDescriptionsVariable, "false"}}, false},
      {"__complete", {{"VELMOR_CLI_COMPLETION_DESCRIPTIONS", ""}, {kSharedDescriptionsVariable, "F"}}, false},
      {"__complete", {{"VELMOR_CLI_COMPLETION_DESCRIPTIONS", "1"}, {kSharedDescriptionsVariable, "0"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    TestTree tree;
    // The single empty word asks for candidates at the root.
    RunResult r = tree.Run({c.request, ""}, c.env);
    EXPECT_EQ(r.out, c.descriptions ? std::string(kRootCandidates) + ":4\n" : bare);
  }
  EXPECT_EQ(DescriptionsVariable("Velmor-cli"), "VELMOR_CLI_COMPLETION_DESCRIPTIONS");
  // "." and " " each become "_", while digits and "_" stay, so "a.b c9_" gives "A_B_C9_" before
  // the suffix.
  EXPECT_EQ(DescriptionsVariable("a.b c9_"), "A_B_C9__COMPLETION_DESCRIPTIONS");
}

// The summary "  first line  \nsecond line" yields "  first line": everything from the newline on
// is dropped and trailing blanks are trimmed, but leading blanks stay. An empty summary yields the
// bare name with no tab.
TEST(CompleteRequest, CandidatesKeepOnlyTheirFirstTrimmedLine) {
  TestTree tree;
  Command odd("odd", "  first line  \nsecond line", "",
              [](Command&, const std::vector<std::string>&) { return base::OkStatus(); });
  tree.root.AddCommand(&odd);
  EXPECT_EQ(tree.Run({"__complete", "o"}).out, "odd\t  first line\n:4\n");
  TestTree again;
  Command odd2("odd", "", "", [](Command&, const std::vector<std::string>&) { return base::OkStatus(); });
  again.root.AddCommand(&odd2);
  EXPECT_EQ(again.Run({"__complete", "o"}).out, "odd\n:4\n");
}

TEST(CompleteRequest, NeedsAWordAndWritesFailuresToTheDebugFile) {
  TestTree tree;
  // With no word at all the request fails its own argument check, so it exits with 1 and prints
  // its usage.
  RunResult r = tree.Run({"__complete"});
  EXPECT_EQ(r.status, 1);
  // rfind with position 0 only matches at the start, so this checks that stderr begins with the
  // error and usage.
  EXPECT_EQ(r.err.rfind("Error: requires at least 1 arg(s), only received 0\nUsage:\n  Velmor-cli __complete "
                        "[command-line] [flags]\n",
                        0),
            0u)
      << r.err;

  const std::string path = ::testing::TempDir() + "/cli_completion_debug.txt";
  // The file is removed first so that its content can come only from the two runs below.
  std::remove(path.c_str());
  // Two runs must leave the line twice, which shows the debug file is appended to rather than
  // overwritten.
  for (int i = 0; i < 2; ++i) {
    TestTree t;
    t.Run({"__complete", "nope", ""}, {{"BASH_COMP_DEBUG_FILE", path}});
  }
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  const std::string line = "[Debug] [Error] unable to find a command for arguments: [nope]\n";
  EXPECT_EQ(content.str(), line + line);
  std::remove(path.c_str());
}

TEST(CompleteRequest, DirectiveNames) {
  EXPECT_EQ(DirectiveNames(0), "Default");
  EXPECT_EQ(DirectiveNames(4), "NoFileComp");
  // Names come in ascending bit order, joined by ", ".
  EXPECT_EQ(DirectiveNames(1 | 2 | 8 | 16 | 32), "Error, NoSpace, FilterFileExt, FilterDirs, KeepOrder");
}

TEST(CompletionScripts, AskTheRightRequestForTheProgram) {
  struct Case {
    const char* shell;
    std::string (*make)(std::string_view, bool);
    const char* registration;
  } cases[] = {
      {"bash", BashScript, "complete -F _Velmor_cli_complete -- Velmor-cli"},
      {"zsh", ZshScript, "compdef _Velmor_cli Velmor-cli"},
      {"fish", FishScript, "complete -c Velmor-cli "},
      {"powershell", PowerShellScript, "Register-ArgumentCompleter -Native -CommandName 'Velmor-cli'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    const std::string with = c.make("Velmor-cli", true);
    const std::string without = c.make("Velmor-cli", false);
    EXPECT_NE(with.find(c.registration), std::string::npos);
    EXPECT_NE(with.find("__complete"), std::string::npos);
    // Searching for "__complete" alone would also match "__completeNoDesc", so the script with
    // descriptions is checked for the longer name as well.
    EXPECT_EQ(with.find("__completeNoDesc"), std::string::npos);
    EXPECT_NE(without.find("__completeNoDesc"), std::string::npos);
    // The scripts pass words as arguments and never run them through the shell's eval.
    EXPECT_EQ(with.find("eval "), std::string::npos);  // typed words are never evaluated
    TestTree tree;
    RunResult r = tree.Run({"completion", c.shell});
    EXPECT_EQ(r.status, 0);
    // The completion command prints the same text as the script function, byte for byte.
    EXPECT_EQ(r.out, with);
    TestTree tree2;
    EXPECT_EQ(tree2.Run({"completion", c.shell, "--no-descriptions"}).out, without);
  }
}

}  // namespace
}  // namespace cli
