/*
 * Drives the client-shaped test tree end to end and pins its observable behaviour: exact help
 * texts, how words resolve to a command and its positional arguments, the two shapes of error
 * output, typo suggestions, option values and their spans, the integer and boolean converters,
 * usage layout and the built-in commands Execute adds. Most cases build a fresh TestTree and
 * compare RunResult fields: exit status, the out and err streams, the path of the command whose
 * action ran, and its positional arguments.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/option.h"
#include "cli/test_tree.h"
#include "cli/testdata/help_texts.h"

namespace cli {
namespace {

using testing::RunResult;
using testing::TestTree;

// The expected texts come from the testdata header; kVersionUsage is derived from the version help
// text with UsageOf, so error cases compare against the same usage block that help prints.
const std::string kRootHelp(testdata::kRootHelpTxt);
const std::string kVersionHelp(testdata::kVersionHelpTxt);
const std::string kVersionUsage = testdata::UsageOf(testdata::kVersionHelpTxt);
const std::string kBashUsage(testdata::kCompletionBashUsageTxt);
const std::string kCompletionHelp(testdata::kCompletionHelpTxt);
const std::string kRootUsageWithoutHelp(testdata::kRootUsageWithoutHelpTxt);

// Every way of asking must print exactly the help text on the output stream, exit 0, leave the
// error stream empty and run no action, even when --help or -h comes before a subcommand name.
TEST(HelpText, ShownExactlyForEveryWayOfAsking) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--help"}, kRootHelp},
      {{"-h"}, kRootHelp},
      {{"help"}, kRootHelp},
      {{"--help", "version"}, kRootHelp},  // the option hides the name from resolution
      {{"-h", "version"}, kRootHelp},
      {{"--help=true"}, kRootHelp},
      {{"version", "--help"}, kVersionHelp},
      {{"version", "-h"}, kVersionHelp},
      {{"help", "version"}, kVersionHelp},
      {{"completion"}, kCompletionHelp},
      {{"completion", "anything", "else"}, kCompletionHelp},  // the words are ignored
      {{"help", "help"}, std::string(testdata::kHelpHelpTxt)},
  };
  // Each case gets a new tree, because a run stores option values and adds built-in commands that
  // would otherwise carry into the next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TestTree tree;
    RunResult r = tree.Run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.ran, "");
    EXPECT_EQ(r.out, c.out);
  }
}

// A stray word after a leaf fails with status 1, but unlike an unknown command at the root it is
// followed by that command's usage, an empty line and the message once more, not by the hint line.
TEST(HelpText, BashUsageAndShellHelpTexts) {
  TestTree tree;
  RunResult r = tree.Run({"completion", "bash", "stray"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string("Error: unknown command \"stray\" for \"Velmor-cli completion bash\"\n") + kBashUsage +
                       "\nunknown command \"stray\" for \"Velmor-cli completion bash\"\n");

  struct Case {
    const char* shell;
    std::vector<std::string> pieces;
  } cases[] = {
      {"bash",
       {"Generate the autocompletion script for the bash shell.\n", "'bash-completion'",
        "source <(Velmor-cli completion bash)", "Velmor-cli completion bash > /etc/bash_completion.d/Velmor-cli",
        "Velmor-cli completion bash > $(brew --prefix)/etc/bash_completion.d/Velmor-cli",
        "You will need to start a new shell for this setup to take effect.\n\nUsage:\n  Velmor-cli completion bash\n"}},
      {"zsh",
       {"Generate the autocompletion script for the zsh shell.\n", "echo \"autoload -U compinit; compinit\" >> ~/.zshrc",
        "source <(Velmor-cli completion zsh)", "Velmor-cli completion zsh > \"${fpath[1]}/_Velmor-cli\"",
        "Velmor-cli completion zsh > $(brew --prefix)/share/zsh/site-functions/_Velmor-cli",
        "You will need to start a new shell for this setup to take effect.\n\nUsage:\n"
        "  Velmor-cli completion zsh [flags]\n"}},
      {"fish",
       {"Generate the autocompletion script for the fish shell.\n", "Velmor-cli completion fish | source",
        "Velmor-cli completion fish > ~/.config/fish/completions/Velmor-cli.fish",
        "You will need to start a new shell for this setup to take effect.\n"}},
      {"powershell",
       {"Generate the autocompletion script for powershell.\n",
        "Velmor-cli completion powershell | Out-String | Invoke-Expression", "PowerShell profile",
        "      --no-descriptions   disable completion descriptions\n"}},
  };
  // Only fragments of each shell's help are checked: the text must start with the first piece and
  // contain every piece.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    TestTree t;
    RunResult help = t.Run({"completion", c.shell, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(c.pieces[0], 0), 0u) << help.out;
    for (const auto& piece : c.pieces) EXPECT_NE(help.out.find(piece), std::string::npos) << piece;
  }
}

// The cases expect leading words naming subcommands to select the command and the rest to stay
// positional. A word after "--" or one consumed as an option's value never names a command, "-"
// alone is positional, and an empty word before version is kept as an argument while version still
// resolves.
TEST(Resolution, WordsSelectTheCommandAndItsArguments) {
  struct Case {
    std::vector<std::string> args;
    std::string ran;
    std::vector<std::string> positional;
  } cases[] = {
      {{}, "Velmor-cli", {}},
      {{"--", "version"}, "Velmor-cli", {"version"}},
      {{"version"}, "Velmor-cli version", {}},
      {{"version", "a", "b"}, "Velmor-cli version", {"a", "b"}},
      {{"version", "-", "x"}, "Velmor-cli version", {"-", "x"}},
      {{"-u", "alice", "--host", "h", "-p", "-secret"}, "Velmor-cli", {}},
      {{"--user=version"}, "Velmor-cli", {}},
      {{"-u", "version"}, "Velmor-cli", {}},  // the value hides the name
      {{"", "version"}, "Velmor-cli version", {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TestTree tree;
    RunResult r = tree.Run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.ran, c.ran);
    EXPECT_EQ(r.args, c.positional);
  }
}

// Every failure exits 1, writes nothing to the output stream and runs no action. An unknown
// command has the first shape: error line, hint line, message again. Other errors have the second:
// error line, the usage of the command resolved so far, an empty line, message again.
TEST(Errors, ShapesStreamsAndStatus) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string usage;  // empty: first shape (hint line instead of usage)
  } cases[] = {
      {{"--host", "h", "version"}, "unknown flag: --host", kVersionUsage},
      {{"version", "--port=1"}, "unknown flag: --port", kVersionUsage},
      {{"-u", "alice", "bob"}, "unknown command \"bob\" for \"Velmor-cli\"", ""},
      {{"-hu", "bob"}, "unknown command \"bob\" for \"Velmor-cli\"", ""},
      {{"bob", "--help"}, "unknown command \"bob\" for \"Velmor-cli\"", ""},
      {{"--HOST", "x"}, "unknown flag: --HOST", ""},
      {{"--port"}, "flag needs an argument: --port", ""},
      {{"-u"}, "flag needs an argument: 'u' in -u", ""},
      {{"-hu"}, "flag needs an argument: 'u' in -u", ""},
      {{"-xu"}, "unknown shorthand flag: 'x' in -xu", ""},
      {{"-hxu"}, "unknown shorthand flag: 'x' in -xu", ""},
      {{"---host"}, "bad flag syntax: ---host", ""},
      {{"--=x"}, "bad flag syntax: --=x", ""},
      {{"--port="}, "invalid argument \"\" for \"--port\" flag: ParseInt: parsing \"\": invalid syntax", ""},
      {{"--port", "12ab"}, "invalid argument \"12ab\" for \"--port\" flag: ParseInt: parsing \"12ab\": invalid syntax",
       ""},
      {{"--port=9223372036854775808"},
       "invalid argument \"9223372036854775808\" for \"--port\" flag: ParseInt: parsing \"9223372036854775808\": "
       "value out of range",
       ""},
      {{"--help=yes"}, "invalid argument \"yes\" for \"-h, --help\" flag: ParseBool: parsing \"yes\": invalid syntax",
       ""},
      {{"--bogus", "--help"}, "unknown flag: --bogus", ""},
      {{"completion", "--no-descriptions", "bash"}, "unknown flag: --no-descriptions", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TestTree tree;
    RunResult r = tree.Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.ran, "");
    const bool resolution = c.message.rfind("unknown command", 0) == 0;
    if (resolution) {
      EXPECT_EQ(r.err, "Error: " + c.message + "\nRun 'Velmor-cli --help' for usage.\n" + c.message + "\n");
    } else {
      // The usage of the resolved command, then an empty line, then the message again.
      EXPECT_EQ(r.err.rfind("Error: " + c.message + "\nUsage:\n", 0), 0u) << r.err;
      if (!c.usage.empty()) {
        EXPECT_EQ(r.err, "Error: " + c.message + "\n" + c.usage + "\n" + c.message + "\n");
      }
      // The text must end in an empty line, the message and a newline; for "unknown flag: --port"
      // (20 characters) that tail is 23 characters long.
      EXPECT_EQ(r.err.size() - r.err.rfind("\n\n" + c.message + "\n"), c.message.size() + 3) << r.err;
    }
  }
}

// An error at the root shows the same usage block that the root help contains.
TEST(Errors, RootErrorUsageIsTheRootHelpUsage) {
  TestTree tree;
  RunResult r = tree.Run({"--port", "x"});
  const std::string usage = testdata::UsageOf(kRootHelp);
  EXPECT_EQ(r.err, "Error: invalid argument \"x\" for \"--port\" flag: ParseInt: parsing \"x\": invalid syntax\n" +
                       usage + "\ninvalid argument \"x\" for \"--port\" flag: ParseInt: parsing \"x\": invalid syntax\n");
}

// A mistyped name gets a suggestion block after the error line, and the same block follows the
// repeated message at the end.
TEST(Errors, MistypedSubcommandGetsSuggestions) {
  constexpr char kVersoin[] =
      "Error: unknown command \"versoin\" for \"Velmor-cli\"\n"
      "\n"
      "Did you mean this?\n"
      "\tversion\n"
      "\n"
      "Run 'Velmor-cli --help' for usage.\n"
      "unknown command \"versoin\" for \"Velmor-cli\"\n"
      "\n"
      "Did you mean this?\n"
      "\tversion\n"
      "\n";
  TestTree tree;
  RunResult r = tree.Run({"versoin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kVersoin);

  // Matching ignores case and accepts prefixes and one replaced or swapped letter, while hepl and
  // helpp get no suggestion.
  struct Case {
    std::string word;
    std::string suggested;  // names separated by blanks, empty for none
  } cases[] = {
      {"VERSION", "version"}, {"vers", "version"},   {"comp", "completion"}, {"c", "completion"},
      {"hepl", ""},           {"helpp", ""},         {"verzion", "version"}, {"xyz", ""},
      {"complet1on", "completion"}, {"ve", "version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    TestTree t;
    RunResult rr = t.Run({c.word});
    std::string expected_suggestions;
    // With a suggestion the block starts with two newlines, one ending the error line and one
    // empty line; without one, only the error line's newline comes before the hint.
    if (!c.suggested.empty()) expected_suggestions = "\n\nDid you mean this?\n\t" + c.suggested + "\n";
    EXPECT_EQ(rr.err.substr(0, rr.err.find("Run '")),
              "Error: unknown command \"" + c.word + "\" for \"Velmor-cli\"" + expected_suggestions + "\n");
  }
}

// An unknown help topic is no error: status stays 0 and the output stream stays empty. The topic
// words go to the error stream, each in backquotes, or in double quotes when it holds a backquote,
// joined by blanks inside brackets.
TEST(HelpCommand, UnknownTopicGoesToStandardErrorWithStatusZero) {
  struct Case {
    std::vector<std::string> args;
    std::string topic;
  } cases[] = {
      {{"help", "nothing"}, "[`nothing`]"},
      {{"help", "nothing", "more"}, "[`nothing` `more`]"},
      {{"help", "a`b"}, "[\"a`b\"]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.topic);
    TestTree tree;
    RunResult r = tree.Run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Unknown help topic " + c.topic + "\n" + kRootUsageWithoutHelp);
  }
  // help followed by a two-level path reaches the nested command.
  TestTree tree;
  RunResult r = tree.Run({"help", "completion", "zsh"});
  EXPECT_EQ(r.out.rfind("Generate the autocompletion script for the zsh shell.", 0), 0u);
}

TEST(Options, ValuesReachTheAction) {
  struct Case {
    std::vector<std::string> args;
    std::string host, user, password;
    int64_t port;
  } cases[] = {
      {{}, "127.0.0.1", "", "", 9219},
      {{"--port", "0x2403"}, "127.0.0.1", "", "", 9219},
      {{"--port=0o22003"}, "127.0.0.1", "", "", 9219},
      {{"--port=022003"}, "127.0.0.1", "", "", 9219},
      {{"--port=0b10010000000011"}, "127.0.0.1", "", "", 9219},
      {{"--port=+70000"}, "127.0.0.1", "", "", 70000},
      {{"--port=-9223372036854775808"}, "127.0.0.1", "", "", INT64_MIN},
      {{"--host="}, "", "", "", 9219},
      {{"--host", "a", "--host", "b"}, "b", "", "", 9219},
      {{"-ualice"}, "127.0.0.1", "alice", "", 9219},
      {{"-u=alice"}, "127.0.0.1", "alice", "", 9219},
      {{"-u", "alice"}, "127.0.0.1", "alice", "", 9219},
      {{"-u", "-p"}, "127.0.0.1", "-p", "", 9219},
      {{"--password", "--host"}, "127.0.0.1", "", "--host", 9219},
      {{"-p="}, "127.0.0.1", "", "=", 9219},
      {{"-up"}, "127.0.0.1", "p", "", 9219},
      {{"pos", "--", "-p", "x"}, "127.0.0.1", "", "", 9219},
  };
  // In a shorthand group a value-taking letter takes the rest of the word, so -up sets the user to
  // p. An = after the letter is dropped when text follows it, but is itself the value when nothing
  // follows (-p=).
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TestTree tree;
    // A positional word at the root is an unknown command, except after "--".
    RunResult r = tree.Run(c.args);
    if (!c.args.empty() && c.args[0] == "pos") {
      EXPECT_EQ(r.status, 1);
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tree.root.GetString("host").value(), c.host);
    EXPECT_EQ(tree.root.GetString("user").value(), c.user);
    EXPECT_EQ(tree.root.GetString("password").value(), c.password);
    EXPECT_EQ(tree.root.GetInt("port").value(), c.port);
  }
}

// Each assignment to password records its word index, byte offset and length, in order of
// appearance. For -hps6, h is a bool and p takes the rest, so the span is word 0, offset 3, length
// 2; a value in the next word starts at offset 0.
TEST(Options, SpansLocateEveryValueInTheWords) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<int, std::string>> located;  // word index and the text at the span
  } cases[] = {
      {{"-p", "s1"}, {{1, "s1"}}},
      {{"-ps2"}, {{0, "s2"}}},
      {{"-p=s3"}, {{0, "s3"}}},
      {{"--password", "s4"}, {{1, "s4"}}},
      {{"--password=s5"}, {{0, "s5"}}},
      {{"-hps6"}, {{0, "s6"}}},
      {{"-u", "x", "--password", "s7", "--password=s8"}, {{3, "s7"}, {4, "s8"}}},
      {{"--password="}, {{0, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TestTree tree;
    tree.Run(c.args);
    const Option* o = tree.root.FindOption("password");
    ASSERT_EQ(o->spans().size(), c.located.size());
    for (size_t i = 0; i < c.located.size(); ++i) {
      const ValueSpan& s = o->spans()[i];
      EXPECT_EQ(s.word, c.located[i].first);
      // Slicing the original word with the span must give back the value exactly, including the
      // empty value of --password=.
      EXPECT_EQ(c.args[static_cast<size_t>(s.word)].substr(s.offset, s.length), c.located[i].second);
    }
  }
}

// ParseInt takes an optional sign, then 0x, 0o or 0b in either case, or a leading 0 for octal,
// over the full int64 range. 08 fails since 8 is no octal digit; a bare prefix or an underscore is
// invalid. A bad character makes invalid syntax even where the digits alone would overflow.
TEST(Converters, IntAndBoolRules) {
  struct IntCase {
    std::string text;
    int64_t value;
    std::string error;
  } ints[] = {
      {"0", 0, ""},
      {"-0x10", -16, ""},
      {"0X1f", 31, ""},
      {"0B11", 3, ""},
      {"0O17", 15, ""},
      {"017", 15, ""},
      {"9223372036854775807", INT64_MAX, ""},
      {"-9223372036854775809", 0, "ParseInt: parsing \"-9223372036854775809\": value out of range"},
      {"0xffffffffffffffffff", 0, "ParseInt: parsing \"0xffffffffffffffffff\": value out of range"},
      {"08", 0, "ParseInt: parsing \"08\": invalid syntax"},
      {"0x", 0, "ParseInt: parsing \"0x\": invalid syntax"},
      {"1_000", 0, "ParseInt: parsing \"1_000\": invalid syntax"},
      {" 1", 0, "ParseInt: parsing \" 1\": invalid syntax"},
      {"--1", 0, "ParseInt: parsing \"--1\": invalid syntax"},
      {"", 0, "ParseInt: parsing \"\": invalid syntax"},
      {"99999999999999999999999x", 0, "ParseInt: parsing \"99999999999999999999999x\": invalid syntax"},
  };
  for (const auto& c : ints) {
    SCOPED_TRACE(c.text);
    auto r = ParseInt(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.status().message();
      EXPECT_EQ(*r, c.value);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.status().message(), c.error);
    }
  }
  // Only these six spellings count for each value; mixed case such as tRUE, spaces and empty text
  // are invalid syntax.
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_TRUE(ParseBool(t).value()) << t;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_FALSE(ParseBool(f).value()) << f;
  for (const char* bad : {"", "yes", "tRUE", "2", " true"}) {
    auto r = ParseBool(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.status().message(), std::string("ParseBool: parsing \"") + bad + "\": invalid syntax");
  }
}

// Bool shorthands group with each other and with a value-taking letter at the end, which takes the
// rest of the word or else the next word, even one that looks like an option. A bad bool value is
// reported with both the shorthand and the long name.
TEST(Options, BoolShorthandsAndGroups) {
  Command cmd("tool", "Tool", "", [](Command&, const std::vector<std::string>&) { return base::OkStatus(); });
  cmd.AddBool("all", 'a', false, "all");
  cmd.AddBool("verbose", 'v', false, "verbose");
  cmd.AddString("name", 'n', "", "name");
  struct Case {
    std::vector<std::string> words;
    bool all, verbose;
    std::string name, error;
  } cases[] = {
      {{"-av"}, true, true, "", ""},
      {{"-a=false", "-v"}, false, true, "", ""},
      {{"-avnfoo"}, true, true, "foo", ""},
      {{"-an", "-v"}, true, false, "-v", ""},
      {{"-a="}, true, false, "", "unknown shorthand flag: '=' in -="},
      {{"--all=F", "--verbose"}, false, true, "", ""},
      {{"-a=maybe"}, false, false, "",
       "invalid argument \"maybe\" for \"-a, --all\" flag: ParseBool: parsing \"maybe\": invalid syntax"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    Command fresh("tool", "Tool");
    fresh.AddBool("all", 'a', false, "all");
    fresh.AddBool("verbose", 'v', false, "verbose");
    fresh.AddString("name", 'n', "", "name");
    std::vector<std::string> positional;
    // ParseOptions alone runs here, and its message is empty on success.
    base::Status st = fresh.ParseOptions(c.words, &positional);
    EXPECT_EQ(st.message(), c.error);
    if (!c.error.empty()) continue;
    EXPECT_EQ(fresh.FindOption("all")->bool_value(), c.all);
    EXPECT_EQ(fresh.FindOption("verbose")->bool_value(), c.verbose);
    EXPECT_EQ(fresh.GetString("name").value(), c.name);
  }
}

// [flags] is appended to the use line unless it already ends with it, and count is listed before x
// although x was added first. "  -c, --count int" is 17 characters and "      --x" 9, both padded
// to 20, and the second description line is indented 20 spaces. Only the non-zero default true is
// shown.
TEST(Usage, OptionLinesAlignAndIndentContinuations) {
  Command cmd("tool [file]", "Tool", "", [](Command&, const std::vector<std::string>&) { return base::OkStatus(); });
  cmd.AddBool("x", 0, true, "an x\nover two lines");
  cmd.AddInt("count", 'c', 0, "how many");
  EXPECT_EQ(cmd.UsageText(),
            "Usage:\n  tool [file] [flags]\n\nFlags:\n"
            "  -c, --count int   how many\n"
            "      --x           an x\n"
            "                    over two lines (default true)\n");
  Command bare("bare [flags]", "Bare", "", [](Command&, const std::vector<std::string>&) { return base::OkStatus(); });
  bare.AddBool("q", 'q', false, "quiet");
  EXPECT_EQ(bare.UsageText(), "Usage:\n  bare [flags]\n\nFlags:\n  -q, --q   quiet\n");
}

// Hidden subcommands and one with neither action nor subcommands are left out of the list, yet the
// 23-character hidden name still sets the padding after ab. With no options the use line gets
// [command] and no Flags section.
TEST(Usage, PaddingWidthCountsHiddenSubcommands) {
  Command root("r", "Root");
  Command listed("ab", "Listed", "", [](Command&, const std::vector<std::string>&) { return base::OkStatus(); });
  Command hidden("a-very-long-hidden-name", "Hidden", "",
                 [](Command&, const std::vector<std::string>&) { return base::OkStatus(); });
  hidden.hidden = true;
  Command empty("noaction", "No action, no subcommands");
  root.AddCommand(&listed);
  root.AddCommand(&hidden);
  root.AddCommand(&empty);
  EXPECT_EQ(root.UsageText(),
            "Usage:\n  r [command]\n\nAvailable Commands:\n"
            "  ab                      Listed\n\n"
            "Use \"r [command] --help\" for more information about a command.\n");
}

// Execute appends help and completion after the tree's own commands and adds the completion
// request command only when the words ask for it.
TEST(Execute, CompletionRequestIsInTheTreeOnlyWhenCalled) {
  TestTree tree;
  tree.Run({"version"});
  std::vector<std::string> names;
  for (const Command* c : tree.root.CommandsInOrder()) names.push_back(c->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"version", "help", "completion"}));

  TestTree called;
  RunResult r = called.Run({"__complete", "v"});
  names.clear();
  for (const Command* c : called.root.CommandsInOrder()) names.push_back(c->Name());
  // Listing the candidates sorted the subcommands in place.
  EXPECT_EQ(names, (std::vector<std::string>{"__complete", "completion", "help", "version"}));
  // Each candidate is printed with its description after a tab, followed by a final line of a
  // colon and a number.
  EXPECT_EQ(r.out, "version\tCurrent version for Velmor-cli\n:4\n");
}

// When the completion script cannot be written, Execute returns the Write status and reports it on
// the error stream in the second shape, with the usage of completion zsh.
TEST(Execute, ScriptWriteFailureIsASecondShapeError) {
  class Broken : public Output {
   public:
    base::Status Write(std::string_view) override { return base::Status::Error("write /dev/stdout: Broken pipe"); }
  };
  TestTree tree;
  Broken out;
  StringOutput err;
  Io io{&out, &err, nullptr};
  base::Status st = tree.root.Execute({"completion", "zsh"}, io);
  EXPECT_EQ(st.message(), "write /dev/stdout: Broken pipe");
  EXPECT_EQ(err.text().rfind("Error: write /dev/stdout: Broken pipe\nUsage:\n  Velmor-cli completion zsh [flags]\n", 0),
            0u);
}

}  // namespace
}  // namespace cli
