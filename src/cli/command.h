// File: cli/command.h
//
// A tree of commands with options, resolved and run from a list of words, with generated
// help and usage texts, a `help` command, suggestions for a mistyped word and shell
// completion (`completion` with one subcommand per shell, and the hidden `__complete`).
//
//   cli::Command root("tool", "Does things", "", [](cli::Command& c, const auto& args) {
//     return base::OkStatus();
//   });
//   root.AddString("host", 0, "127.0.0.1", "Hostname");
//   cli::StringOutput out, err;
//   cli::Io io{&out, &err};
//   base::Status st = root.Execute({"--host", "h"}, io);   // errors are already reported
//
// Nothing here throws, exits the process or reads the real environment: the streams and the
// environment come in through `Io`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "cli/option.h"
#include "cli/output.h"

namespace cli {

class Command;

// The action receives the command and its positional words.
using Action = std::function<base::Status(Command& cmd, const std::vector<std::string>& args)>;
// Checks the positional words before the action runs.
using ArgRule = std::function<base::Status(const Command& cmd, const std::vector<std::string>& args)>;

// No positional words: "unknown command %q for %q" with the first word and the command path.
ArgRule NoArgs();
// At least n words: "requires at least %d arg(s), only received %d".
ArgRule MinimumArgs(int n);

class Command {
 public:
  Command() = default;
  Command(std::string synopsis, std::string summary, std::string description = {}, Action action = nullptr);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // The record. `synopsis` is the name, optionally followed by a blank and an argument
  // synopsis.
  std::string synopsis;
  std::string summary;
  std::string description;
  Action action;
  ArgRule arg_rule;
  bool hidden = false;
  std::vector<std::string> aliases;
  bool raw_args = false;        // the words are handed to the action unparsed
  bool plain_use_line = false;  // the use line never gets " [flags]"

  std::string Name() const;
  std::string CommandPath() const;
  Command* Parent() const { return parent_; }
  Command* Root();
  const Command* Root() const;
  bool Runnable() const { return static_cast<bool>(action); }
  // The name or alias by which resolution reached this command in the current run.
  const std::string& CalledAs() const { return called_as_; }

  // --- Options -----------------------------------------------------------------------
  // `shorthand` 0 means none. Registration order is kept; help lists them by name.
  Option& AddString(std::string name, char shorthand, std::string default_value, std::string usage);
  Option& AddInt(std::string name, char shorthand, int64_t default_value, std::string usage);
  Option& AddBool(std::string name, char shorthand, bool default_value, std::string usage);
  Option* FindOption(std::string_view name) const;
  Option* FindShorthand(char c) const;
  // Options sorted by name.
  std::vector<Option*> SortedOptions() const;
  // Adds "--help"/"-h" ("help for <name>") unless the command already has it.
  void AddHelpOption();

  // The value of a string or int option after parsing (its default when not given).
  base::Result<std::string> GetString(std::string_view name) const;
  base::Result<int64_t> GetInt(std::string_view name) const;

  // --- Subcommands ---------------------------------------------------------------------
  void AddCommand(Command* sub);  // not owned; must outlive this command
  Command* AddOwnedCommand(std::unique_ptr<Command> sub);
  // Removes `sub` (destroying it when owned); the order of the others is kept.
  void RemoveCommand(Command* sub);
  // The subcommands in the order added (no sorting).
  const std::vector<Command*>& CommandsInOrder() const { return commands_; }
  // The subcommands sorted by name; the sorting is done in place the first time.
  const std::vector<Command*>& Commands();
  Command* FindSubcommand(std::string_view name_or_alias) const;
  // Not hidden and runnable or with listed subcommands; the help command always is.
  bool IsListed() const;
  bool HasListedSubcommands() const;
  bool IsHelpCommand() const;

  // --- Texts ---------------------------------------------------------------------------
  std::string UsageText();
  std::string HelpText();
  // "\n\nDid you mean this?\n\t<name>\n..." for a mistyped subcommand word, or empty.
  std::string SuggestionsFor(std::string_view typed) const;

  // --- Running -------------------------------------------------------------------------
  struct Found {
    Command* command = nullptr;
    std::vector<std::string> words;  // the words left for it
    base::Status error;              // the root's "unknown command" failure
  };
  // Resolves `words` from this command down to the command they name.
  Found Find(const std::vector<std::string>& words);

  // Parses this command's options from `words` (indices in spans are positions in
  // `words`) and collects the positional words.
  base::Status ParseOptions(const std::vector<std::string>& words, std::vector<std::string>* positional);

  // The whole run from this root: adds `help`, `__complete` (when the words call it) and
  // `completion`, resolves, parses and dispatches. Errors are written to io.err in their
  // shape and returned; the caller decides the exit status.
  base::Status Execute(const std::vector<std::string>& args, Io& io);

  // The streams of the current run (valid inside actions).
  Io& io() const;

 private:
  struct Word {
    std::string text;
    int index;  // position among the run's words, for ValueSpan
  };
  using Words = std::vector<Word>;
  struct FoundWords {
    Command* command = nullptr;
    Words words;
    base::Status error;
  };

  // Resolution and option parsing (command_parse.cc).
  FoundWords findWords(Words words);
  std::vector<size_t> candidateIndices(const Words& words) const;
  base::Status parseOptions(const Words& words, std::vector<std::string>* positional);
  base::Status parseLongOption(const Words& words, size_t* i);
  base::Status parseShorthands(const Words& words, size_t* i);

  // The pieces of the usage text (command_help.cc).
  std::string useLine() const;
  std::string commandList();
  std::string optionLines() const;

  base::Status run(const Words& words);
  base::Status reportUsageError(const base::Status& error);
  Option& addOption(std::unique_ptr<Option> option);

  std::vector<std::unique_ptr<Option>> options_;
  std::vector<Command*> commands_;
  std::vector<std::unique_ptr<Command>> owned_;
  Command* parent_ = nullptr;
  bool commands_sorted_ = false;
  std::string called_as_;
  // Set on the root during Execute.
  Io* io_ = nullptr;
  Command* help_command_ = nullptr;
  bool completion_added_ = false;
};

}  // namespace cli
