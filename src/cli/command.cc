#include "cli/command.h"

#include <algorithm>
#include <utility>

#include "base/ascii.h"
#include "cli/builtin.h"
#include "cli/text.h"

namespace cli {

ArgRule NoArgs() {
  return [](const Command& cmd, const std::vector<std::string>& args) {
    if (args.empty()) return base::OkStatus();
    return base::Status::Error("unknown command " + Quote(args[0]) + " for " + Quote(cmd.CommandPath()),
                               base::ErrorCode::kInvalidArgument);
  };
}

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

std::string Command::Name() const { return synopsis.substr(0, synopsis.find(' ')); }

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

Io& Command::io() const {
  static Io no_io;  // actions run only inside Execute; this keeps a stray call harmless
  const Command* root = Root();
  return root->io_ != nullptr ? *root->io_ : no_io;
}

// --- Options ---------------------------------------------------------------------------

Option& Command::addOption(std::unique_ptr<Option> option) {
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

Option* Command::FindOption(std::string_view name) const {
  for (const auto& o : options_) {
    if (o->name() == name) return o.get();
  }
  return nullptr;
}

Option* Command::FindShorthand(char c) const {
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
  std::stable_sort(out.begin(), out.end(), [](const Option* a, const Option* b) { return a->name() < b->name(); });
  return out;
}

void Command::AddHelpOption() {
  if (FindOption("help") != nullptr) return;
  const char shorthand = FindShorthand('h') == nullptr ? 'h' : 0;
  AddBool("help", shorthand, false, "help for " + Name()).automatic = true;
}

base::Result<std::string> Command::GetString(std::string_view name) const {
  const Option* o = FindOption(name);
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
  sub->parent_ = this;
  commands_.push_back(sub);
  commands_sorted_ = false;
}

Command* Command::AddOwnedCommand(std::unique_ptr<Command> sub) {
  Command* raw = sub.get();
  owned_.push_back(std::move(sub));
  AddCommand(raw);
  return raw;
}

void Command::RemoveCommand(Command* sub) {
  commands_.erase(std::remove(commands_.begin(), commands_.end(), sub), commands_.end());
  if (help_command_ == sub) help_command_ = nullptr;
  sub->parent_ = nullptr;
  owned_.erase(std::remove_if(owned_.begin(), owned_.end(), [sub](const auto& p) { return p.get() == sub; }),
               owned_.end());
}

const std::vector<Command*>& Command::Commands() {
  if (!commands_sorted_) {
    std::stable_sort(commands_.begin(), commands_.end(),
                     [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
    commands_sorted_ = true;
  }
  return commands_;
}

Command* Command::FindSubcommand(std::string_view name_or_alias) const {
  for (Command* c : commands_) {
    if (c->Name() == name_or_alias) return c;
    for (const auto& alias : c->aliases) {
      if (alias == name_or_alias) return c;
    }
  }
  return nullptr;
}

bool Command::IsHelpCommand() const { return parent_ != nullptr && parent_->help_command_ == this; }

bool Command::HasListedSubcommands() const {
  return std::any_of(commands_.begin(), commands_.end(), [](const Command* c) { return c->IsListed(); });
}

bool Command::IsListed() const {
  if (IsHelpCommand()) return true;
  if (hidden) return false;
  return Runnable() || HasListedSubcommands();
}

// --- Texts -----------------------------------------------------------------------------

std::string Command::UsageText() {
  std::string out = "Usage:";
  if (Runnable()) {
    std::string use_line = parent_ == nullptr ? synopsis : parent_->CommandPath() + " " + synopsis;
    if (!options_.empty() && !plain_use_line && use_line.find("[flags]") == std::string::npos) {
      use_line += " [flags]";
    }
    out += "\n  " + use_line;
  }
  const bool listed_subs = HasListedSubcommands();
  if (listed_subs) out += "\n  " + CommandPath() + " [command]";
  if (listed_subs) {
    size_t width = 11;
    for (const Command* c : commands_) width = std::max(width, c->Name().size());
    out += "\n\nAvailable Commands:";
    for (const Command* c : Commands()) {
      if (!c->IsListed()) continue;
      std::string name = c->Name();
      name.resize(std::max(width, name.size()), ' ');
      out += "\n  " + name + " " + c->summary;
    }
  }
  if (!options_.empty()) {
    const std::vector<Option*> sorted = SortedOptions();
    size_t left_width = 0;
    for (const Option* o : sorted) left_width = std::max(left_width, o->LeftPart().size());
    const std::string continuation = "\n" + std::string(left_width + 3, ' ');
    std::string lines;
    for (const Option* o : sorted) {
      std::string left = o->LeftPart();
      std::string help = o->usage() + o->DefaultSuffix();
      std::string indented;
      for (char ch : help) {
        if (ch == '\n') {
          indented += continuation;
        } else {
          indented.push_back(ch);
        }
      }
      lines += left + std::string(left_width + 3 - left.size(), ' ') + indented + "\n";
    }
    out += "\n\nFlags:\n";
    out += TrimRight(lines);
  }
  if (listed_subs) {
    out += "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
  }
  out += "\n";
  return out;
}

std::string Command::HelpText() {
  std::string out(TrimRight(description.empty() ? summary : description));
  if (!out.empty()) out += "\n\n";
  if (Runnable() || !commands_.empty()) out += UsageText();
  return out;
}

std::string Command::SuggestionsFor(std::string_view typed) const {
  const std::string lower_typed = base::ascii::ToLower(typed);
  std::string names;
  for (const Command* c : commands_) {
    if (c->IsHelpCommand() || !c->IsListed()) continue;
    const std::string lower_name = base::ascii::ToLower(c->Name());
    const bool close = EditDistance(lower_typed, lower_name) <= 2;
    const bool prefix = lower_name.compare(0, lower_typed.size(), lower_typed) == 0;
    if (close || prefix) names += "\t" + c->Name() + "\n";
  }
  if (names.empty()) return "";
  return "\n\nDid you mean this?\n" + names;
}

// --- Resolution ------------------------------------------------------------------------

std::vector<size_t> Command::candidateIndices(const Words& words) const {
  // During resolution the automatic help option is not known yet.
  auto known = [](const Option* o) { return o != nullptr && !o->automatic ? o : nullptr; };
  std::vector<size_t> out;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i].text;
    if (w == "--") break;
    if (w.empty()) continue;
    if (w.size() > 2 && w[0] == '-' && w[1] == '-') {
      if (w.find('=') == std::string::npos) {
        const Option* o = known(FindOption(std::string_view(w).substr(2)));
        if (o == nullptr || o->TakesValue()) ++i;  // its value goes with it
      }
      continue;
    }
    if (w.size() == 2 && w[0] == '-' && w[1] != '=') {
      const Option* o = known(FindShorthand(w[1]));
      if (o == nullptr || o->TakesValue()) ++i;
      continue;
    }
    if (w[0] == '-') continue;
    out.push_back(i);
  }
  return out;
}

Command::FoundWords Command::findWords(Words words) {
  Command* cmd = this;
  for (;;) {
    const std::vector<size_t> candidates = cmd->candidateIndices(words);
    if (candidates.empty()) break;
    const std::string& first = words[candidates[0]].text;
    Command* next = cmd->FindSubcommand(first);
    if (next == nullptr) break;
    next->called_as_ = first;
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(candidates[0]));
    cmd = next;
  }
  FoundWords found{cmd, std::move(words), base::OkStatus()};
  if (cmd->parent_ == nullptr && !cmd->commands_.empty() && !cmd->arg_rule) {
    const std::vector<size_t> left = cmd->candidateIndices(found.words);
    if (!left.empty()) {
      const std::string& word = found.words[left[0]].text;
      found.error = base::Status::Error(
          "unknown command " + Quote(word) + " for " + Quote(cmd->CommandPath()) + cmd->SuggestionsFor(word),
          base::ErrorCode::kInvalidArgument);
    }
  }
  return found;
}

Command::Found Command::Find(const std::vector<std::string>& words) {
  Words w;
  w.reserve(words.size());
  for (size_t i = 0; i < words.size(); ++i) w.push_back({words[i], static_cast<int>(i)});
  FoundWords f = findWords(std::move(w));
  Found out{f.command, {}, f.error};
  out.words.reserve(f.words.size());
  for (auto& word : f.words) out.words.push_back(std::move(word.text));
  return out;
}

// --- Option parsing --------------------------------------------------------------------

base::Status Command::parseOptions(const Words& words, std::vector<std::string>* positional) {
  auto fail = [](std::string message) {
    return base::Status::Error(std::move(message), base::ErrorCode::kInvalidArgument);
  };
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i].text;
    if (w == "--") {
      for (size_t k = i + 1; k < words.size(); ++k) positional->push_back(words[k].text);
      break;
    }
    if (w.size() < 2 || w[0] != '-') {
      positional->push_back(w);
      continue;
    }
    if (w[1] == '-') {
      if (w[2] == '-' || w[2] == '=') return fail("bad flag syntax: " + w);
      const size_t eq = w.find('=');
      const std::string name = w.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      Option* o = FindOption(name);
      if (o == nullptr) return fail("unknown flag: --" + name);
      base::Status st;
      if (eq != std::string::npos) {
        st = o->Set(std::string_view(w).substr(eq + 1));
        o->AddSpan({words[i].index, eq + 1, w.size() - eq - 1});
      } else if (!o->TakesValue()) {
        st = o->Set("true");
      } else if (i + 1 < words.size()) {
        ++i;
        st = o->Set(words[i].text);
        o->AddSpan({words[i].index, 0, words[i].text.size()});
      } else {
        return fail("flag needs an argument: " + w);
      }
      if (!st.ok()) return st;
      continue;
    }
    // A group of shorthands.
    for (size_t pos = 1; pos < w.size(); ++pos) {
      const auto c = static_cast<unsigned char>(w[pos]);
      Option* o = FindShorthand(static_cast<char>(c));
      if (o == nullptr) return fail("unknown shorthand flag: " + QuoteChar(c) + " in -" + w.substr(pos));
      base::Status st;
      if (w.size() > pos + 2 && w[pos + 1] == '=') {
        st = o->Set(std::string_view(w).substr(pos + 2));
        o->AddSpan({words[i].index, pos + 2, w.size() - pos - 2});
        if (!st.ok()) return st;
        break;
      }
      if (!o->TakesValue()) {
        st = o->Set("true");
        if (!st.ok()) return st;
        continue;
      }
      if (pos + 1 < w.size()) {
        st = o->Set(std::string_view(w).substr(pos + 1));
        o->AddSpan({words[i].index, pos + 1, w.size() - pos - 1});
      } else if (i + 1 < words.size()) {
        ++i;
        st = o->Set(words[i].text);
        o->AddSpan({words[i].index, 0, words[i].text.size()});
      } else {
        return fail("flag needs an argument: " + QuoteChar(c) + " in -" + w.substr(pos));
      }
      if (!st.ok()) return st;
      break;
    }
  }
  return base::OkStatus();
}

base::Status Command::ParseOptions(const std::vector<std::string>& words, std::vector<std::string>* positional) {
  Words w;
  w.reserve(words.size());
  for (size_t i = 0; i < words.size(); ++i) w.push_back({words[i], static_cast<int>(i)});
  return parseOptions(w, positional);
}

// --- Running ---------------------------------------------------------------------------

base::Status Command::reportUsageError(const base::Status& error) {
  io().err->Write("Error: " + error.message() + "\n" + UsageText() + "\n").IgnoreError();
  return error;
}

base::Status Command::run(const Words& words) {
  AddHelpOption();
  std::vector<std::string> positional;
  if (raw_args) {
    for (const auto& w : words) positional.push_back(w.text);
  } else {
    base::Status st = parseOptions(words, &positional);
    if (!st.ok()) return reportUsageError(st);
  }
  const Option* help = FindOption("help");
  const bool help_asked = help != nullptr && help->type() == ValueType::kBool && help->bool_value();
  if (help_asked || !Runnable()) {
    // A help text that cannot be written has nowhere else to go.
    io().out->Write(HelpText()).IgnoreError();
    return base::OkStatus();
  }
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
  if (help_command_ == nullptr) help_command_ = AddOwnedCommand(NewHelpCommand(*this));
  Words words;
  words.reserve(args.size());
  for (size_t i = 0; i < args.size(); ++i) words.push_back({args[i], static_cast<int>(i)});

  // The completion request command is in the tree only when the words call it.
  Command* request = AddOwnedCommand(NewCompletionRequestCommand());
  {
    FoundWords probe = findWords(words);
    if (!probe.error.ok() || probe.command != request) RemoveCommand(request);
  }
  if (!completion_added_) {
    AddOwnedCommand(NewCompletionCommand(*this));
    completion_added_ = true;
  }

  FoundWords found = findWords(std::move(words));
  if (!found.error.ok()) {
    io.err->Write("Error: " + found.error.message() + "\nRun '" + found.command->CommandPath() +
                  " --help' for usage.\n")
        .IgnoreError();
    return found.error;
  }
  return found.command->run(found.words);
}

}  // namespace cli
