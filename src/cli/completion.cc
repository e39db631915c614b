/*
 * Answers shell completion requests and builds the commands that write completion scripts.
 * Complete resolves the typed words from the root with Find and decides whether the word under the
 * cursor is an option value. It parses the rest with ParseOptions and then picks, in a fixed
 * order, between no candidates, option names, a value left to the shell, help topics and
 * subcommand names. The hidden request command calls Complete and prints its reply as candidate
 * lines plus a ":N" directive line. NewCompletionCommand builds "completion" with one
 * script-writing subcommand per shell.
 */
#include "cli/completion.h"

#include <memory>

#include "cli/builtin.h"
#include "cli/command.h"
#include "cli/text.h"

namespace cli {
namespace {

// An empty prefix always matches; the compare runs only once text is long enough.
bool hasPrefix(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Walks the name-sorted list, so candidates come out in name order as "name<TAB>summary"; unlisted
// commands are left out.
void listedSubcommands(Command& cmd, std::string_view partial, CompletionReply* reply) {
  for (Command* sub : cmd.Commands()) {
    if (sub->IsListed() && hasPrefix(sub->Name(), partial)) {
      reply->candidates.push_back(sub->Name() + "\t" + sub->summary);
    }
  }
}

// Which option a word written without "=" leaves waiting for the next word: the word is
// "--name" or a group of shorthands whose last member takes a value. `unknown` receives the
// name of an option the command lacks.
Option* optionAwaitingValue(const Command& cmd, std::string_view word, std::string* unknown) {
  // A value joined by "=" is already in the word, so nothing waits.
  if (word.find('=') != std::string_view::npos) return nullptr;
  // Long form: "--out" waits when out takes a value, "--verbose" for a boolean does not, and a
  // name the command lacks goes into unknown.
  if (hasPrefix(word, "--") && word.size() > 2) {
    Option* o = cmd.FindOption(word.substr(2));
    if (o == nullptr) *unknown = std::string(word.substr(2));
    return o != nullptr && o->TakesValue() ? o : nullptr;
  }
  // The check word[1] != '-' keeps "--" itself and long forms out of the shorthand scan.
  if (word.size() >= 2 && word[0] == '-' && word[1] != '-') {
    for (size_t pos = 1; pos < word.size(); ++pos) {
      Option* o = cmd.FindShorthand(word[pos]);
      if (o == nullptr) {
        *unknown = std::string(1, word[pos]);
        return nullptr;
      }
      // The first value-taking shorthand ends the group and waits only as the last character:
      // "-vo" waits on o, while in "-ofile" the rest of the group is already its value.
      if (o->TakesValue()) return pos + 1 == word.size() ? o : nullptr;
    }
  }
  return nullptr;
}

// For a partial word "--name=..." or "-abc=...": whether it is the value of an option that
// takes one.
bool completesValueWithEquals(const Command& cmd, std::string_view partial, std::string* unknown) {
  // Callers pass only partial words containing "=", so eq is a real position.
  const size_t eq = partial.find('=');
  if (hasPrefix(partial, "--")) {
    // The name lies between the dashes and "=", e.g. "--out=x" gives "out".
    const std::string_view name = partial.substr(2, eq - 2);
    Option* o = cmd.FindOption(name);
    if (o == nullptr) *unknown = std::string(name);
    return o != nullptr && o->TakesValue();
  }
  // Scans the shorthands before "=": in "-vo=x" v is a boolean and o takes a value, so the text
  // after "=" is o's value; an unknown letter stops the scan with its name in unknown.
  for (size_t pos = 1; pos < eq; ++pos) {
    Option* o = cmd.FindShorthand(partial[pos]);
    if (o == nullptr) {
      *unknown = std::string(1, partial[pos]);
      return false;
    }
    if (o->TakesValue()) return true;
  }
  return false;
}

}  // namespace

std::string DirectiveNames(int directive) {
  static constexpr struct {
    int bit;
    const char* name;
  } kNames[] = {{kDirectiveError, "Error"},           {kDirectiveNoSpace, "NoSpace"},
                {kDirectiveNoFileComp, "NoFileComp"}, {kDirectiveFilterFileExt, "FilterFileExt"},
                {kDirectiveFilterDirs, "FilterDirs"}, {kDirectiveKeepOrder, "KeepOrder"}};
  // A directive with no bit set is spelled "Default".
  if (directive == 0) return "Default";
  std::string out;
  // Set bits are named in table order and joined by ", "; bits missing from the table add nothing,
  // so a value with only such bits yields an empty string.
  for (const auto& n : kNames) {
    if ((directive & n.bit) == 0) continue;
    if (!out.empty()) out += ", ";
    out += n.name;
  }
  return out;
}

// Builds an environment variable name, e.g. "my-tool" becomes "MY_TOOL_COMPLETION_DESCRIPTIONS":
// ASCII lowercase is raised, digits and underscores are kept, and every other byte turns into '_'.
std::string DescriptionsVariable(std::string_view program) {
  std::string name;
  for (char c : program) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    name.push_back(ok ? c : '_');
  }
  return name + "_COMPLETION_DESCRIPTIONS";
}

CompletionReply Complete(Command& root, const std::vector<std::string>& words, const std::string& partial) {
  CompletionReply reply;
  // Resolution uses the typed words without the partial one; a root "unknown command" failure
  // counts as finding no command.
  Command::Found found = root.Find(words);
  if (found.command == nullptr || !found.error.ok()) {
    reply.error = "unable to find a command for arguments: " + PlainList(words);
    return reply;
  }
  Command& cmd = *found.command;
  // Adding the help option here makes "--help" parseable and offerable as a candidate, even though
  // run has not added it in this process.
  cmd.AddHelpOption();
  std::vector<std::string> rest = std::move(found.words);

  bool after_double_dash = false;
  // A "--" anywhere before the cursor ends option handling for the partial word.
  for (const auto& w : rest) after_double_dash = after_double_dash || w == "--";

  // Is the partial word the value of an option? Decided before parsing, so that an option
  // still waiting for its value does not fail the parse.
  bool value_wanted = false;
  std::string unknown_option;
  if (!after_double_dash) {
    if (hasPrefix(partial, "-") && partial.find('=') != std::string::npos) {
      value_wanted = completesValueWithEquals(cmd, partial, &unknown_option);
    } else if (!hasPrefix(partial, "-") && !rest.empty()) {
      // Otherwise the previous word may be an option waiting for the partial word as its value.
      value_wanted = optionAwaitingValue(cmd, rest.back(), &unknown_option) != nullptr;
      if (value_wanted || !unknown_option.empty()) {
        // Keep the members of a shorthand group before the one waiting for its value.
        std::string& last = rest.back();
        // A shorthand group longer than two, e.g. "-vo", loses only its last letter, so "-v" is
        // still parsed; "--out", "-o" and any word naming an unknown option are dropped whole so
        // the parse below does not fail on them.
        if (last.size() > 2 && last[1] != '-' && unknown_option.empty()) {
          last.pop_back();
        } else {
          rest.pop_back();
        }
      }
    }
  }

  std::vector<std::string> positional;
  // Parsing applies the options typed before the cursor; the remaining words are collected in
  // positional.
  base::Status parsed = cmd.ParseOptions(rest, &positional);
  if (!parsed.ok()) {
    reply.error = "cannot parse the arguments " + PlainList(rest) + ": " + parsed.message();
    return reply;
  }

  // 1. Help asked for: nothing more to complete.
  if (const Option* help = cmd.FindOption("help"); help != nullptr && help->changed()) {
    // Once help was asked for, there are no candidates and no file completion.
    reply.directive = kDirectiveNoFileComp;
    return reply;
  }
  // 2. Option names.
  if (hasPrefix(partial, "-") && partial.find('=') == std::string::npos && !after_double_dash) {
    for (const Option* o : cmd.SortedOptions()) {
      // Options for which changed() holds are not offered again.
      if (o->changed()) continue;
      const std::string long_form = "--" + o->name();
      if (hasPrefix(long_form, partial)) reply.candidates.push_back(long_form + "\t" + o->usage());
      if (o->shorthand() != 0) {
        const std::string short_form = std::string("-") + o->shorthand();
        if (hasPrefix(short_form, partial)) reply.candidates.push_back(short_form + "\t" + o->usage());
      }
    }
    reply.directive = kDirectiveNoFileComp;
    return reply;
  }
  // 3. Option values: left to the shell.
  if (!unknown_option.empty()) {
    // An option the command lacks is reported as an error instead of being completed.
    reply.error = "Subcommand '" + cmd.Name() + "' does not support flag '" + unknown_option + "'";
    return reply;
  }
  // A wanted value gets an empty reply with directive 0, leaving the value to the shell's default
  // completion.
  if (value_wanted) return reply;
  // 4. Subcommands, and help topics after the help command.
  if (cmd.IsHelpCommand()) {
    reply.directive = kDirectiveNoFileComp;
    // After the help command, the positional words name a topic: "help remote <partial>" looks up
    // "remote" from the root and offers its listed subcommands.
    Command::Found topic = root.Find(positional);
    if (topic.command != nullptr && topic.error.ok()) listedSubcommands(*topic.command, partial, &reply);
    return reply;
  }
  bool own_option_given = false;
  // Scans every option of this command for one that changed() reports.
  for (const Option* o : cmd.SortedOptions()) own_option_given = own_option_given || o->changed();
  // Subcommand names are offered only before any positional word or option; file completion is
  // suppressed only when some subcommand is listed.
  if (positional.empty() && !own_option_given) {
    listedSubcommands(cmd, partial, &reply);
    reply.directive = cmd.HasListedSubcommands() ? kDirectiveNoFileComp : 0;
    return reply;
  }
  // 5. Anything else: the shell's own completion.
  return reply;
}

// --- Commands --------------------------------------------------------------------------

std::unique_ptr<Command> NewCompletionRequestCommand() {
  auto request = std::make_unique<Command>(
      "__complete [command-line]", "Answer a completion request from a shell script",
      "The completion scripts run this hidden command with the words typed so far and the word under\n"
      "the cursor; it prints one candidate per line and a directive line \":N\".",
      [](Command& cmd, const std::vector<std::string>& args) {
        Command* root = cmd.Root();
        Io& io = cmd.io();
        // Resolution sets CalledAs, so reaching this command through the alias "__completeNoDesc"
        // turns descriptions off.
        bool descriptions = cmd.CalledAs() != "__completeNoDesc";
        // The program's own variable wins; the shared one is read only when the first is unset or
        // empty.
        std::optional<std::string> setting = io.Getenv(DescriptionsVariable(root->Name()));
        if (!setting.has_value() || setting->empty()) setting = io.Getenv(kSharedDescriptionsVariable);
        if (setting.has_value()) {
          // Only a value that ParseBool reads as false disables descriptions; unparsable text is
          // ignored.
          auto value = ParseBool(*setting);
          if (value.ok() && !*value) descriptions = false;
        }

        // MinimumArgs(1) guarantees at least one word, so the last one, the word under the cursor,
        // can be split off: {"remote","a"} completes "a" after the words {"remote"}.
        const std::vector<std::string> words(args.begin(), args.end() - 1);
        CompletionReply reply = Complete(*root, words, args.back());
        // An error becomes a debug line on the error stream, also appended to the file named by
        // BASH_COMP_DEBUG_FILE when that is set and non-empty, and the reply is reduced to no
        // candidates with directive 0.
        if (!reply.error.empty()) {
          const std::string line = "[Debug] [Error] " + reply.error + "\n";
          io.err->Write(line).IgnoreError();
          if (auto path = io.Getenv("BASH_COMP_DEBUG_FILE"); path.has_value() && !path->empty()) {
            AppendToFile(*path, line).IgnoreError();
          }
          reply.candidates.clear();
          reply.directive = 0;
        }
        std::string out;
        for (const auto& candidate : reply.candidates) {
          std::string_view c = candidate;
          // Without descriptions each candidate is cut at its tab; every candidate is also cut at
          // its first newline and trimmed, so it stays on one line.
          if (!descriptions) c = c.substr(0, c.find('\t'));
          c = c.substr(0, c.find('\n'));
          out += TrimSpace(c);
          out += "\n";
        }
        // The last line is ':' followed by the directive in decimal.
        out += ":" + std::to_string(reply.directive) + "\n";
        // The request always succeeds: a shell reading a broken pipe has gone anyway.
        io.out->Write(out).IgnoreError();
        // The directive's names go to the error stream, apart from the output the shell reads.
        io.err->Write("Completion ended with directive: " + DirectiveNames(reply.directive) + "\n").IgnoreError();
        return base::OkStatus();
      });
  // Being hidden keeps the command out of help and completion listings; raw_args hands the typed
  // words, dashes included, to the action unparsed.
  request->hidden = true;
  request->aliases = {"__completeNoDesc"};
  request->raw_args = true;
  request->arg_rule = MinimumArgs(1);
  return request;
}

namespace {

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// replaced again; "@P completion bash > .../@P" with "tool" replaces both.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// In these help texts @P is replaced by the root's name in shellCommand.
constexpr char kBashHelp[] =
    "Generate the autocompletion script for the bash shell.\n"
    "\n"
    "The script depends on the 'bash-completion' package; install it with your operating\n"
    "system's package manager if it is missing.\n"
    "\n"
    "Load the completions into the current shell:\n"
    "\n"
    "\tsource <(@P completion bash)\n"
    "\n"
    "Load them into every new shell by running once, on Linux:\n"
    "\n"
    "\t@P completion bash > /etc/bash_completion.d/@P\n"
    "\n"
    "or on macOS:\n"
    "\n"
    "\t@P completion bash > $(brew --prefix)/etc/bash_completion.d/@P\n"
    "\n"
    "You will need to start a new shell for this setup to take effect.\n";

constexpr char kZshHelp[] =
    "Generate the autocompletion script for the zsh shell.\n"
    "\n"
    "If shell completion is not enabled in your environment yet, enable it by running once:\n"
    "\n"
    "\techo \"autoload -U compinit; compinit\" >> ~/.zshrc\n"
    "\n"
    "Load the completions into the current shell:\n"
    "\n"
    "\tsource <(@P completion zsh)\n"
    "\n"
    "Load them into every new shell by running once, on Linux:\n"
    "\n"
    "\t@P completion zsh > \"${fpath[1]}/_@P\"\n"
    "\n"
    "or on macOS:\n"
    "\n"
    "\t@P completion zsh > $(brew --prefix)/share/zsh/site-functions/_@P\n"
    "\n"
    "You will need to start a new shell for this setup to take effect.\n";

constexpr char kFishHelp[] =
    "Generate the autocompletion script for the fish shell.\n"
    "\n"
    "Load the completions into the current shell:\n"
    "\n"
    "\t@P completion fish | source\n"
    "\n"
    "Load them into every new shell by running once:\n"
    "\n"
    "\t@P completion fish > ~/.config/fish/completions/@P.fish\n"
    "\n"
    "You will need to start a new shell for this setup to take effect.\n";

constexpr char kPowerShellHelp[] =
    "Generate the autocompletion script for powershell.\n"
    "\n"
    "Load the completions into the current shell:\n"
    "\n"
    "\t@P completion powershell | Out-String | Invoke-Expression\n"
    "\n"
    "Load them into every new shell by adding the output of the command above to your\n"
    "PowerShell profile.\n";

// The subcommand's synopsis is just the shell name, so its Name() is e.g. "bash"; @P in the
// description is filled in at construction, while the script takes the root name at run time
// through self.Root().
std::unique_ptr<Command> shellCommand(const Command& root, const char* shell, const char* help,
                                      std::string (*script)(std::string_view, bool)) {
  auto cmd = std::make_unique<Command>(
      shell, std::string("Generate the autocompletion script for ") + shell, replaceAll(help, "@P", root.Name()),
      [script](Command& self, const std::vector<std::string>&) {
        const Option* no_descriptions = self.FindOption("no-descriptions");
        // Descriptions stay on unless --no-descriptions is given.
        const bool descriptions = no_descriptions == nullptr || !no_descriptions->bool_value();
        // The write status is the action's result, so a failed write is reported by run with the
        // usage text.
        return self.io().out->Write(script(self.Root()->Name(), descriptions));
      });
  // The shell commands take no positional words; any such word becomes an "unknown command" error.
  cmd->arg_rule = NoArgs();
  cmd->AddBool("no-descriptions", 0, false, "disable completion descriptions");
  return cmd;
}

}  // namespace

std::unique_ptr<Command> NewCompletionCommand(const Command& root) {
  // Without an action "completion" is not runnable, so running it alone prints its help; it is
  // listed because its shell subcommands are.
  auto completion = std::make_unique<Command>(
      "completion", "Generate the autocompletion script for the specified shell",
      "Generate the autocompletion script for " + root.Name() +
          " for the specified shell.\nSee each sub-command's help for details on how to use the generated script.\n");
  Command* bash = completion->AddOwnedCommand(shellCommand(root, "bash", kBashHelp, BashScript));
  // The bash use line stays without " [flags]" even though the command has options.
  bash->plain_use_line = true;
  completion->AddOwnedCommand(shellCommand(root, "zsh", kZshHelp, ZshScript));
  completion->AddOwnedCommand(shellCommand(root, "fish", kFishHelp, FishScript));
  completion->AddOwnedCommand(shellCommand(root, "powershell", kPowerShellHelp, PowerShellScript));
  return completion;
}

}  // namespace cli
