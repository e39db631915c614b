// The completion scripts loaded into real shells (bash with bash-completion, zsh, fish),
// with the built client on PATH; a stand-in program with scripted replies checks how each
// directive bit is honoured and that typed words reach the program as data.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testutil/process_posix.h"

namespace {

namespace fs = std::filesystem;
using testutil::ProcessOptions;
using testutil::ProcessResult;

const fs::path kHarnessDir = fs::path(VELMOR_SOURCE_DIR) / "tests" / "completion";

// If the file cannot be opened, the insertion reads nothing and the result is empty. zsh() relies
// on this when its harness wrote no buffer.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs command -v through /bin/sh, whose exit status is 0 only when the name resolves to a
// command. Tests use this to skip instead of fail when a shell or checker is absent.
bool haveProgram(const char* name) {
  ProcessOptions opts;
  opts.argv = {"/bin/sh", "-c", std::string("command -v ") + name};
  return testutil::RunProcess(opts).exit_status == 0;
}

class ShellCompletion : public ::testing::Test {
 protected:
  // The process id keeps parallel test processes apart. remove_all first clears a tree left behind
  // by a run that never reached TearDown.
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) / ("cli_shell_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "real");
    fs::create_directories(root_ / "fake");
    fs::create_directories(work());
    fs::create_symlink(VELMOR_CLI_PATH, root_ / "real" / "Velmor-cli");
    fs::copy_file(kHarnessDir / "fake_program.sh", root_ / "fake" / "Velmor-cli");
    fs::permissions(root_ / "fake" / "Velmor-cli", fs::perms::owner_all);
    for (const char* shell : {"bash", "zsh", "fish"}) {
      ProcessOptions opts;
      opts.argv = {VELMOR_CLI_PATH, "completion", shell};
      ProcessResult r = testutil::RunProcess(opts);
      ASSERT_EQ(r.exit_status, 0);
      std::ofstream(root_ / (std::string("script.") + shell), std::ios::binary) << r.out;
    }
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path work() const { return root_ / "work"; }
  fs::path script(const char* shell) const { return root_ / (std::string("script.") + shell); }
  fs::path argsLog() const { return root_ / "args.log"; }

  // Runs `argv` in the work directory with the real client (or the stand-in answering
  // `fake_reply`) first on PATH.
  ProcessResult run(std::vector<std::string> argv, const std::string* fake_reply = nullptr) {
    ProcessOptions opts;
    opts.argv = std::move(argv);
    opts.cwd = work().string();
    // PATH is extended, not replaced, so the shells and their tools stay reachable. If PATH is
    // unset, /usr/bin:/bin is used after the chosen directory.
    const char* path = std::getenv("PATH");
    const fs::path bin = root_ / (fake_reply != nullptr ? "fake" : "real");
    opts.env_set = {{"PATH", bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
                    {"HOME", root_.string()},
                    {"XDG_CONFIG_HOME", (root_ / "config").string()},
                    {"XDG_DATA_HOME", (root_ / "data").string()},
                    {"FAKE_ARGS_LOG", argsLog().string()},
                    {"FAKE_REPLY", fake_reply != nullptr ? *fake_reply : ""},
                    {"TERM", "xterm"}};
    // The appended variables apply to every later run() in the same test until the test changes
    // extra_env_.
    opts.env_set.insert(opts.env_set.end(), extra_env_.begin(), extra_env_.end());
    // Removed so the caller's environment cannot change the output. The descriptions test shows
    // that VELMOR_CLI_COMPLETION_DESCRIPTIONS=false alone drops the descriptions.
    opts.env_unset = {"BASH_COMP_DEBUG_FILE", "VELMOR_CLI_COMPLETION_DESCRIPTIONS"};
    opts.timeout_seconds = 30;
    return testutil::RunProcess(opts);
  }

  // The harness gets the script, the raw line and the same line already split into words. Its
  // standard output is what the tests compare.
  ProcessResult bash(const std::string& line, const std::vector<std::string>& words,
                     const std::string* fake_reply = nullptr) {
    std::vector<std::string> argv = {"/bin/bash", (kHarnessDir / "bash_harness.bash").string(),
                                     script("bash").string(), line};
    argv.insert(argv.end(), words.begin(), words.end());
    return run(argv, fake_reply);
  }

  // The script path and the line arrive as $argv[1] and $argv[2] instead of being pasted into the
  // -c text. The line's quotes and $(...) therefore reach complete -C exactly as written.
  ProcessResult fish(const std::string& line, const std::string* fake_reply = nullptr) {
    return run({"fish", "--no-config", "-c", "source $argv[1]; complete -C $argv[2]", script("fish").string(), line},
               fake_reply);
  }

  // Returns the edited line ("<...>") and, in *screen, what the terminal showed.
  std::string zsh(const std::string& keys, std::string* screen, const std::string* fake_reply = nullptr) {
    // The old buffer file is removed first. Otherwise a run whose harness writes nothing would
    // return the line from an earlier call.
    const fs::path out = root_ / "zsh.buffer";
    fs::remove(out);
    ProcessResult r = run({"zsh", "-f", (kHarnessDir / "zsh_harness.zsh").string(), script("zsh").string(), keys,
                           out.string()},
                          fake_reply);
    *screen = r.out;
    std::string buffer = readFile(out);
    // Only one trailing line feed is dropped. Blanks inside the angle brackets, which show an
    // accepted candidate, are kept.
    if (!buffer.empty() && buffer.back() == '\n') buffer.pop_back();
    return buffer;
  }

  fs::path root_;
  // Starts empty because gtest builds a new fixture for each test.
  std::vector<std::pair<std::string, std::string>> extra_env_;
};

// line is what was typed and words the same line as bash splits it, ending with an empty word
// after a trailing blank. out is the harness's expected stdout, one compopt call or "reply"
// candidate per line.
struct BashCase {
  std::string line;
  std::vector<std::string> words;
  std::string out;
};

TEST_F(ShellCompletion, BashOffersTheClientsCandidates) {
  // "--port=" is split into "--port", "=" and "", because bash's completion word split makes = a
  // word of its own.
  const BashCase cases[] = {
      {"Velmor-cli ", {"Velmor-cli", ""}, "reply completion\nreply help\nreply version\n"},
      {"Velmor-cli --h", {"Velmor-cli", "--h"}, "reply --help\nreply --host\n"},
      {"Velmor-cli completion ", {"Velmor-cli", "completion", ""}, "reply bash\nreply fish\nreply powershell\nreply zsh\n"},
      {"Velmor-cli help v", {"Velmor-cli", "help", "v"}, "reply version\n"},
      // A value of an option, and a command without subcommands: the shell's file names.
      {"Velmor-cli --host ", {"Velmor-cli", "--host", ""}, "compopt -o default\n"},
      {"Velmor-cli version ", {"Velmor-cli", "version", ""}, "compopt -o default\n"},
      {"Velmor-cli --port=", {"Velmor-cli", "--port", "=", ""}, "compopt -o default\n"},
      // A word that names nothing: no candidates, and no file names either.
      {"Velmor-cli bogus ", {"Velmor-cli", "bogus", ""}, "compopt -o default\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ProcessResult r = bash(c.line, c.words);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(ShellCompletion, BashListsDescriptionsOnlyWhenNothingIsInserted) {
  // 63, the character '?', is bash's COMP_TYPE for listing alternatives. COLUMNS 60 fixes the
  // width, which is why the first description is cut to "for the...".
  extra_env_ = {{"HARNESS_COMP_TYPE", "63"}, {"COLUMNS", "60"}};
  ProcessResult r = bash("Velmor-cli ", {"Velmor-cli", ""});
  EXPECT_EQ(r.out,
            "reply completion  (Generate the autocompletion script for the...)\n"
            "reply help        (Help about any command)\n"
            "reply version     (Current version for Velmor-cli)\n");
  // A single candidate is inserted as it is.
  r = bash("Velmor-cli v", {"Velmor-cli", "v"});
  // One matching name is inserted alone, without its description, even when a listing was asked
  // for.
  EXPECT_EQ(r.out, "reply version\n");
  // Without descriptions in the reply, the names alone.
  extra_env_.emplace_back("VELMOR_CLI_COMPLETION_DESCRIPTIONS", "false");
  // With descriptions switched off by this variable, the same listing request gives names only.
  r = bash("Velmor-cli ", {"Velmor-cli", ""});
  EXPECT_EQ(r.out, "reply completion\nreply help\nreply version\n");
}

// In each reply the last line is ':' and a number. The expected outputs pair 2 with nospace, 36
// with nosort and candidates kept in reply order, and 8 with file names filtered by the listed
// extension. They pair 16 with directories only and 0 with the shell's default file names. 1, and
// a reply with no such line, give no output at all.
TEST_F(ShellCompletion, BashHonoursEveryDirectiveBit) {
  // work/ holds a directory, a .txt file and a .log file, so the extension and directory-only
  // cases have entries to keep and to drop.
  fs::create_directories(work() / "subdir");
  std::ofstream(work() / "notes.txt") << "x";
  std::ofstream(work() / "data.log") << "x";
  struct Case {
    std::string reply;
    std::string partial;
    std::string out;
  } cases[] = {
      {"alpha\\tfirst\\nbeta\\tsecond\\n:4\\n", "", "reply alpha\nreply beta\n"},
      {"alpha\\tfirst\\nbeta\\tsecond\\n:4\\n", "b", "reply beta\n"},
      {"alpha\\tfirst\\n:2\\n", "a", "compopt -o nospace\nreply alpha\n"},
      {"zeta\\nalpha\\n:36\\n", "", "compopt -o nosort\nreply zeta\nreply alpha\n"},
      {"alpha\\n:1\\n", "", ""},
      {"", "", ""},  // no directive line at all: treated as a failure
      {":4\\n", "", ""},
      {":0\\n", "", "compopt -o default\n"},
      {"txt\\n:8\\n", "", "compopt -o filenames\nreply data.log\nreply notes.txt\nreply subdir\n"},
      {":16\\n", "", "compopt -o filenames\nreply subdir\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // The partial word is both the end of the line and the last word. Prefix filtering happens in
    // the script: alpha and beta with partial b leave only beta.
    ProcessResult r = bash("Velmor-cli " + c.partial, {"Velmor-cli", c.partial}, &c.reply);
    std::string out = r.out;
    if (c.reply == "txt\\n:8\\n") {
      // File names come in the directory's order; only .txt files and directories belong.
      EXPECT_NE(out.find("reply notes.txt\n"), std::string::npos) << out;
      EXPECT_NE(out.find("reply subdir\n"), std::string::npos) << out;
      EXPECT_EQ(out.find("data.log"), std::string::npos) << out;
      continue;
    }
    EXPECT_EQ(out, c.out);
  }
}

TEST_F(ShellCompletion, TypedWordsReachTheProgramAsData) {
  // The reply only has to be well formed. The assertions concern the argument log and created
  // files, not candidates.
  const std::string reply = ":4\\n";
  const std::vector<std::string> hostile = {"\"$(touch pwned1)\"", "`touch pwned2`", "'a b'", "*", "$(touch pwned3)"};
  std::string line = "Velmor-cli";
  std::vector<std::string> words = {"Velmor-cli"};
  for (const auto& w : hostile) {
    line += " " + w;
    words.push_back(w);
  }
  ProcessResult r = bash(line, words, &reply);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // bash passes each word as typed, quotes included: ['a b'] keeps its single quotes. In all three
  // shells __complete comes first.
  EXPECT_EQ(readFile(argsLog()),
            "[__complete]\n[\"$(touch pwned1)\"]\n[`touch pwned2`]\n['a b']\n[*]\n[$(touch pwned3)]\n");

  if (haveProgram("fish")) {
    r = fish("Velmor-cli \"$(touch pwned4)\" 'a b' '`touch pwned5`' *", &reply);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // fish removes the quotes and passes each word whole; nothing is run or expanded.
    EXPECT_EQ(readFile(argsLog()), "[__complete]\n[$(touch pwned4)]\n[a b]\n[`touch pwned5`]\n[*]\n");
  }
  if (haveProgram("zsh")) {
    std::string screen;
    // The trailing tab starts completion, and x is the partial word. The edited line is ignored;
    // only the log matters.
    zsh("Velmor-cli \"$(touch pwned6)\" '`touch pwned7`' x\t", &screen, &reply);
    EXPECT_EQ(readFile(argsLog()), "[__complete]\n[$(touch pwned6)]\n[`touch pwned7`]\n[x]\n");
  }
  // All seven names are checked, including those from shells that were skipped, whose files never
  // appear.
  for (int i = 1; i <= 7; ++i) EXPECT_FALSE(fs::exists(work() / ("pwned" + std::to_string(i)))) << i;
}

TEST_F(ShellCompletion, FishOffersTheClientsCandidates) {
  // A missing fish skips this test instead of failing it. Each expected line is a name, a tab and
  // the client's description.
  if (!haveProgram("fish")) GTEST_SKIP() << "fish is not installed";
  struct Case {
    std::string line;
    std::string out;
  } cases[] = {
      {"Velmor-cli ",
       "completion\tGenerate the autocompletion script for the specified shell\nhelp\tHelp about any command\n"
       "version\tCurrent version for Velmor-cli\n"},
      {"Velmor-cli --h", "--help\thelp for Velmor-cli\n--host\tHostname for the server\n"},
      {"Velmor-cli completion ",
       "bash\tGenerate the autocompletion script for bash\nfish\tGenerate the autocompletion script for fish\n"
       "powershell\tGenerate the autocompletion script for powershell\nzsh\tGenerate the autocompletion script "
       "for zsh\n"},
      {"Velmor-cli help v", "version\tCurrent version for Velmor-cli\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ProcessResult r = fish(c.line);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(ShellCompletion, FishHonoursTheDirectiveBits) {
  if (!haveProgram("fish")) GTEST_SKIP() << "fish is not installed";
  // All three entries start with so, so the prefix typed in the cases can match each of them. :0
  // gives all three, :16 gives somedir/, and txt with :8 gives somedir/ and somenotes.txt.
  std::ofstream(work() / "somefile") << "x";
  std::ofstream(work() / "somenotes.txt") << "x";
  fs::create_directories(work() / "somedir");
  struct Case {
    std::string reply;
    std::string line;
    std::string out;
  } cases[] = {
      {"alpha\\tfirst\\n:2\\n", "Velmor-cli a", "alpha\tfirst\nalpha.\n"},  // no blank after alpha
      {"alpha\\tfirst\\n:4\\n", "Velmor-cli a", "alpha\tfirst\n"},
      {":4\\n", "Velmor-cli so", ""},
      {":0\\n", "Velmor-cli so", "somedir/\nsomefile\nsomenotes.txt\n"},
      {"alpha\\n:1\\n", "Velmor-cli a", ""},
      {":16\\n", "Velmor-cli so", "somedir/\n"},
      {"txt\\n:8\\n", "Velmor-cli so", "somedir/\nsomenotes.txt\n"},
      {"txt\\n:8\\n", "Velmor-cli *", ""},  // the typed star is no wildcard
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    ProcessResult r = fish(c.line, &c.reply);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::string out = r.out;
    // fish describes directories and files in its own words; compare the names only.
    std::string names;
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);) {
      if (c.reply.find("alpha") == std::string::npos) l = l.substr(0, l.find('\t'));
      names += l + "\n";
    }
    EXPECT_EQ(names, c.out);
  }
}

// Each shell's own checker over the scripts as files: the templates the client embeds, the
// scripts it writes (with and without descriptions), the test harnesses and the project's
// scripts. A checker that is not installed leaves its scripts unchecked and the test skipped.
TEST(ShellScripts, PassTheirShellsOwnChecks) {
  const fs::path source(VELMOR_SOURCE_DIR);
  const fs::path templates = source / "src" / "cli" / "completion";
  // The process id keeps parallel runs apart. The directory also serves as HOME and the XDG
  // directories for every checker.
  const fs::path dir = fs::path(::testing::TempDir()) / ("cli_shell_lint_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The script the client writes for `shell`, in a file whose extension names the shell.
  auto written = [&dir](const std::string& shell, const std::string& ext, bool descriptions) {
    ProcessOptions opts;
    opts.argv = {VELMOR_CLI_PATH, "completion", shell};
    if (!descriptions) opts.argv.emplace_back("--no-descriptions");
    ProcessResult r = testutil::RunProcess(opts);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const fs::path file = dir / ((descriptions ? "with." : "without.") + ext);
    std::ofstream(file, std::ios::binary) << r.out;
    return file;
  };
  std::vector<fs::path> project_scripts;
  // directory_iterator does not recurse, so only .sh files directly in scripts/ are collected. It
  // throws if scripts/ does not exist.
  for (const auto& entry : fs::directory_iterator(source / "scripts")) {
    if (entry.path().extension() == ".sh") project_scripts.push_back(entry.path());
  }
  project_scripts.push_back(kHarnessDir / "fake_program.sh");

  struct Check {
    std::string tool;
    std::vector<std::string> argv;
    std::vector<fs::path> files;
  };
  // zsh -n and fish --no-execute parse without running. Building this array already runs written()
  // six times, before any checker is looked up.
  const Check checks[] = {
      {"shellcheck",
       {"shellcheck", "--shell=bash"},
       {templates / "complete.bash", written("bash", "bash", true), written("bash", "bash", false),
        kHarnessDir / "bash_harness.bash"}},
      {"shellcheck", {"shellcheck"}, project_scripts},  // each by its own #! line
      {"zsh",
       {"zsh", "-n"},
       {templates / "complete.zsh", written("zsh", "zsh", true), written("zsh", "zsh", false),
        kHarnessDir / "zsh_harness.zsh"}},
      {"fish",
       {"fish", "--no-execute"},
       {templates / "complete.fish", written("fish", "fish", true), written("fish", "fish", false)}},
  };
  std::string missing;
  for (const Check& check : checks) {
    if (!haveProgram(check.tool.c_str())) {
      // shellcheck appears in two checks but is named once in the skip message.
      if (missing.find(check.tool) == std::string::npos) missing += " " + check.tool;
      continue;
    }
    for (const fs::path& file : check.files) {
      SCOPED_TRACE(check.tool + " " + file.string());
      ProcessOptions opts;
      opts.argv = check.argv;
      opts.argv.push_back(file.string());
      // Pointing HOME and the XDG directories at the scratch directory keeps the checkers from
      // reading the user's own configuration files.
      opts.env_set = {{"HOME", dir.string()}, {"XDG_CONFIG_HOME", dir.string()}, {"XDG_DATA_HOME", dir.string()}};
      opts.timeout_seconds = 60;
      ProcessResult r = testutil::RunProcess(opts);
      EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    }
  }
  fs::remove_all(dir);
  // The skip comes after every installed checker ran. Failures recorded before it stay recorded.
  if (!missing.empty()) GTEST_SKIP() << "not installed, so their scripts were not checked:" << missing;
}

// zsh() returns the edited line in angle brackets, and a blank just inside the closing bracket
// means one candidate was accepted. Several candidates leave the line as typed and print a list
// with "--" descriptions on the screen.
TEST_F(ShellCompletion, ZshCompletesOnATerminal) {
  if (!haveProgram("zsh")) GTEST_SKIP() << "zsh is not installed";
  std::string screen;
  // A single candidate is inserted with a blank after it.
  const std::pair<std::string, std::string> single[] = {
      {"Velmor-cli help v\t", "<Velmor-cli help version >"},
      {"Velmor-cli completion z\t", "<Velmor-cli completion zsh >"},
      {"Velmor-cli --hos\t", "<Velmor-cli --host >"},
  };
  for (const auto& [keys, line] : single) EXPECT_EQ(zsh(keys, &screen), line);
  // Several candidates are listed with their descriptions.
  EXPECT_EQ(zsh("Velmor-cli \t", &screen), "<Velmor-cli >");
  EXPECT_NE(screen.find("completion"), std::string::npos) << screen;
  EXPECT_NE(screen.find("-- Help about any command"), std::string::npos) << screen;
  EXPECT_NE(screen.find("-- Current version for Velmor-cli"), std::string::npos) << screen;
  // Only the screen is checked here. The returned line is ignored.
  zsh("Velmor-cli --h\t", &screen);
  EXPECT_NE(screen.find("--host"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Hostname for the server"), std::string::npos) << screen;
}

TEST_F(ShellCompletion, ZshHonoursTheDirectiveBits) {
  if (!haveProgram("zsh")) GTEST_SKIP() << "zsh is not installed";
  std::ofstream(work() / "somefile") << "x";
  // Each case is a reply, keys ending in a tab, and the expected edited line. somefile is the only
  // work/ entry starting with som, so :0 completes it in full.
  struct Case {
    std::string reply;
    std::string keys;
    std::string line;
  } cases[] = {
      {"alpha\\tfirst\\n:2\\n", "Velmor-cli a\t", "<Velmor-cli alpha>"},  // no blank after alpha
      {"alpha\\tfirst\\n:4\\n", "Velmor-cli a\t", "<Velmor-cli alpha >"},
      {"alpha\\n:1\\n", "Velmor-cli a\t", "<Velmor-cli a>"},              // an error: nothing offered
      {":0\\n", "Velmor-cli som\t", "<Velmor-cli somefile >"},              // the shell's file names
      {":4\\n", "Velmor-cli som\t", "<Velmor-cli som>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    std::string screen;
    EXPECT_EQ(zsh(c.keys, &screen, &c.reply), c.line);
  }
}

}  // namespace
