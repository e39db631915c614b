/*
 * Builds and runs the command tree. Each Command owns its options, holds its subcommands (borrowed
 * or owned) and keeps a link to its parent. Execute on the root records the streams and adds the
 * help, completion-request and completion commands. It then resolves the words to one command with
 * findWords and hands the remaining words to run. run parses options, prints help or checks the
 * argument rule, and calls the action. Every usage failure is written to the error stream and also
 * returned.
 */
#include "cli/command.h"

#include <algorithm>
#include <utility>

#include "cli/builtin.h"
#include "cli/text.h"

namespace cli {

// An empty list passes; otherwise the first word is blamed, e.g. args {"x"} on path "tool list"
// names "x" and "tool list", both passed through Quote.
ArgRule NoArgs() {
  return [](const Command& cmd, const std::vector<std::string>& args) {
    if (args.empty()) return base::OkStatus();
    return base::Status::Error("unknown command " + Quote(args[0]) + " for " + Quote(cmd.CommandPath()),
                               base::ErrorCode::kInvalidArgument);
  };
}

// With n = 2 and one word, 1 >= 2 fails with "requires at least 2 arg(s), only received 1"; n = 0
// passes every list.
ArgRule MinimumArgs(int n) {
  return [n](const Command&, const std::vector<std::string>& args) {
    if (args.size() >= static_cast<size_t>(n)) return base::OkStatus();
    return base::Status::Error("requires at least " + std::to_string(n) + " arg(s), only received " +
                                   std::to_string(args.size()),
                               base::ErrorCode::kInvalidArgument);
  };
}

Command::Command(std::string synopsis_text, std::string summary_text, std::string description_text,
                 Action action_fn)
    : synopsis(std::move(synopsis_text)),
      summary(std::move(summary_text)),
      description(std::move(description_text)),
      action(std::move(action_fn)) {}

// Everything before the first blank, or the whole synopsis when it has none: "__complete
// [command-line]" gives "__complete", "bash" gives "bash".
std::string Command::Name() const { return synopsis.substr(0, synopsis.find(' ')); }

// Joins the names from the root down with single blanks, e.g. "tool completion bash"; a command
// without a parent is its own whole path.
std::string Command::CommandPath() const {
  if (parent_ == nullptr) return Name();
  return parent_->CommandPath() + " " + Name();
}

Command* Command::Root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return c;
}

const Command* Command::Root() const {
  const Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return c;
}

// Only the root's io_ counts, so a subcommand reaches the streams of the run through its root.
Io& Command::io() const {
  static Io no_io;  // actions run only inside Execute; this keeps a stray call harmless
  const Command* root = Root();
  return root->io_ != nullptr ? *root->io_ : no_io;
}

// --- Options ---------------------------------------------------------------------------

Option& Command::addOption(std::unique_ptr<Option> option) {
  // The options are held through unique_ptr, so the returned reference stays valid when later
  // registrations grow the vector.
  options_.push_back(std::move(option));
  return *options_.back();
}

Option& Command::AddString(std::string name, char shorthand, std::string default_value, std::string usage) {
  Option& o = addOption(std::make_unique<Option>(std::move(name), shorthand, ValueType::kString, std::move(usage)));
  o.SetDefaultString(std::move(default_value));
  return o;
}

Option& Command::AddInt(std::string name, char shorthand, int64_t default_value, std::string usage) {
  Option& o = addOption(std::make_unique<Option>(std::move(name), shorthand, ValueType::kInt, std::move(usage)));
  o.SetDefaultInt(default_value);
  return o;
}

Option& Command::AddBool(std::string name, char shorthand, bool default_value, std::string usage) {
  Option& o = addOption(std::make_unique<Option>(std::move(name), shorthand, ValueType::kBool, std::move(usage)));
  o.SetDefaultBool(default_value);
  return o;
}

// Linear search in registration order; with two options of one name, the first registered wins.
Option* Command::FindOption(std::string_view name) const {
  for (const auto& o : options_) {
    if (o->name() == name) return o.get();
  }
  return nullptr;
}

Option* Command::FindShorthand(char c) const {
  // Options registered without a shorthand store 0, so a lookup for 0 must not match them.
  if (c == 0) return nullptr;
  for (const auto& o : options_) {
    if (o->shorthand() == c) return o.get();
  }
  return nullptr;
}

std::vector<Option*> Command::SortedOptions() const {
  std::vector<Option*> out;
  out.reserve(options_.size());
  for (const auto& o : options_) out.push_back(o.get());
  // stable_sort keeps registration order among options with equal names.
  std::stable_sort(out.begin(), out.end(), [](const Option* a, const Option* b) { return a->name() < b->name(); });
  return out;
}

void Command::AddHelpOption() {
  // Calling this twice is harmless: run and Complete both call it, and an existing "help" option
  // is left alone.
  if (FindOption("help") != nullptr) return;
  // The shorthand 'h' is used only when free; otherwise the automatic option gets no shorthand.
  const char shorthand = FindShorthand('h') == nullptr ? 'h' : 0;
  // Marking it automatic makes resolution treat "--help" as an unknown option, so the word after
  // it is skipped as a possible value.
  AddBool("help", shorthand, false, "help for " + Name()).automatic = true;
}

base::Result<std::string> Command::GetString(std::string_view name) const {
  const Option* o = FindOption(name);
  // A missing option and one of the wrong type give the same kInvalidArgument error.
  if (o == nullptr || o->type() != ValueType::kString) {
    return base::Status::Error("no string option named " + std::string(name), base::ErrorCode::kInvalidArgument);
  }
  return o->string_value();
}

base::Result<int64_t> Command::GetInt(std::string_view name) const {
  const Option* o = FindOption(name);
  if (o == nullptr || o->type() != ValueType::kInt) {
    return base::Status::Error("no int option named " + std::string(name), base::ErrorCode::kInvalidArgument);
  }
  return o->int_value();
}

// --- Subcommands -----------------------------------------------------------------------

void Command::AddCommand(Command* sub) {
  // CommandPath, Root and io() follow this parent link; adding a command marks the list unsorted
  // so that Commands() sorts it again.
  sub->parent_ = this;
  commands_.push_back(sub);
  commands_sorted_ = false;
}

Command* Command::AddOwnedCommand(std::unique_ptr<Command> sub) {
  // The raw pointer is taken before the move and stays valid because owned_ keeps the object
  // alive.
  Command* raw = sub.get();
  owned_.push_back(std::move(sub));
  AddCommand(raw);
  return raw;
}

void Command::RemoveCommand(Command* sub) {
  // std::remove keeps the relative order of the rest, so a sorted list stays sorted and
  // commands_sorted_ need not change.
  commands_.erase(std::remove(commands_.begin(), commands_.end(), sub), commands_.end());
  if (help_command_ == sub) help_command_ = nullptr;
  // The parent link is cleared before owned_ is erased, because erasing destroys an owned sub; a
  // borrowed sub survives detached.
  sub->parent_ = nullptr;
  owned_.erase(std::remove_if(owned_.begin(), owned_.end(), [sub](const auto& p) { return p.get() == sub; }),
               owned_.end());
}

const std::vector<Command*>& Command::Commands() {
  // The sort is done in place, so after the first call CommandsInOrder() also returns name order;
  // stable_sort keeps insertion order among equal names.
  if (!commands_sorted_) {
    std::stable_sort(commands_.begin(), commands_.end(),
                     [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
    commands_sorted_ = true;
  }
  return commands_;
}

Command* Command::FindSubcommand(std::string_view name_or_alias) const {
  // Scans commands_ in its current order; the first command whose name or any of whose aliases
  // matches wins.
  for (Command* c : commands_) {
    if (c->Name() == name_or_alias) return c;
    for (const auto& alias : c->aliases) {
      if (alias == name_or_alias) return c;
    }
  }
  return nullptr;
}

// Being the help command depends on the parent: its help_command_ must point here.
bool Command::IsHelpCommand() const { return parent_ != nullptr && parent_->help_command_ == this; }

bool Command::HasListedSubcommands() const {
  return std::any_of(commands_.begin(), commands_.end(), [](const Command* c) { return c->IsListed(); });
}

bool Command::IsListed() const {
  // The help command is listed even when hidden; a command without an action whose subcommands are
  // all unlisted is not listed.
  if (IsHelpCommand()) return true;
  if (hidden) return false;
  return Runnable() || HasListedSubcommands();
}

// --- Running ---------------------------------------------------------------------------

base::Status Command::reportUsageError(const base::Status& error) {
  // The message and the full usage text go to the error stream; a failed write is dropped and the
  // original error is returned.
  io().err->Write("Error: " + error.message() + "\n" + UsageText() + "\n").IgnoreError();
  return error;
}

base::Status Command::run(const Words& words) {
  AddHelpOption();
  std::vector<std::string> positional;
  // With raw_args every word, dashes included, goes to the action unparsed, so "--help" never sets
  // the help option here.
  if (raw_args) {
    for (const auto& w : words) positional.push_back(w.text);
  } else {
    base::Status st = parseOptions(words, &positional);
    if (!st.ok()) return reportUsageError(st);
  }
  const Option* help = FindOption("help");
  // The help option counts only as a boolean; a "help" option of another type never triggers help.
  const bool help_asked = help != nullptr && help->type() == ValueType::kBool && help->bool_value();
  // A command without an action only prints its help and succeeds, even when stray words are
  // given.
  if (help_asked || !Runnable()) {
    // A help text that cannot be written has nowhere else to go.
    io().out->Write(HelpText()).IgnoreError();
    return base::OkStatus();
  }
  // The argument rule runs only when help was not printed, and its failure is reported with the
  // usage text, like a parse error.
  if (arg_rule) {
    base::Status st = arg_rule(*this, positional);
    if (!st.ok()) return reportUsageError(st);
  }
  base::Status st = action(*this, positional);
  if (!st.ok()) return reportUsageError(st);
  return base::OkStatus();
}

base::Status Command::Execute(const std::vector<std::string>& args, Io& io) {
  io_ = &io;
  // The help command is created on the first run and then kept; since RemoveCommand clears
  // help_command_, a removed help command is recreated on the next run.
  if (help_command_ == nullptr) help_command_ = AddOwnedCommand(NewHelpCommand(*this));
  Words words;
  words.reserve(args.size());
  // Each word keeps its position in args, e.g. {"--host","h"} becomes ("--host",0) and ("h",1);
  // these indices survive the erasing done by resolution and go into option spans.
  for (size_t i = 0; i < args.size(); ++i) words.push_back({args[i], static_cast<int>(i)});

  // The completion request command is in the tree only when the words call it.
  Command* request = AddOwnedCommand(NewCompletionRequestCommand());
  {
    // A trial resolution: the request command stays only if the words resolve to it without error;
    // otherwise it is removed and destroyed.
    FoundWords probe = findWords(words);
    if (!probe.error.ok() || probe.command != request) RemoveCommand(request);
  }
  // The completion command is added once per root, on the first run.
  if (!completion_added_) {
    AddOwnedCommand(NewCompletionCommand(*this));
    completion_added_ = true;
  }

  // The real resolution, on the final tree; it erases the words that named subcommands.
  FoundWords found = findWords(std::move(words));
  if (!found.error.ok()) {
    // findWords sets an error only when it stopped at the root, so the hint names the root, e.g.
    // "Run 'tool --help' for usage.".
    io.err->Write("Error: " + found.error.message() + "\nRun '" + found.command->CommandPath() +
                  " --help' for usage.\n")
        .IgnoreError();
    return found.error;
  }
  // The resolved command gets the remaining words, still carrying their original indices.
  return found.command->run(found.words);
}

}  // namespace cli
