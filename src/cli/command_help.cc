// The texts a command explains itself with: its usage text (use line, subcommand list,
// option lines, the pointer to per-command help), its help text and the suggestions for a
// mistyped subcommand word.
#include <algorithm>

#include "base/ascii.h"
#include "cli/command.h"
#include "cli/text.h"

namespace cli {

namespace {

// Subcommand names are padded to the longest name, but never to fewer columns than this.
constexpr size_t kMinNameColumns = 11;
// Blanks between the widest left part of an option line and its help text.
constexpr size_t kHelpGap = 3;

}  // namespace

// "\n  " and the use line, for a command with an action.
std::string Command::useLine() const {
  if (!Runnable()) return "";
  std::string line = parent_ == nullptr ? synopsis : parent_->CommandPath() + " " + synopsis;
  if (!options_.empty() && !plain_use_line && line.find("[flags]") == std::string::npos) line += " [flags]";
  return "\n  " + line;
}

// "Available Commands:" and one line per listed subcommand, in name order. The names are
// padded to the longest name among all subcommands, hidden ones included.
std::string Command::commandList() {
  size_t width = kMinNameColumns;
  for (const Command* c : commands_) width = std::max(width, c->Name().size());
  std::string out = "\n\nAvailable Commands:";
  for (const Command* c : Commands()) {
    if (!c->IsListed()) continue;
    std::string name = c->Name();
    name.resize(std::max(width, name.size()), ' ');
    out += "\n  " + name + " " + c->summary;
  }
  return out;
}

// "Flags:" and one line per option, in name order, the help texts aligned in one column
// (further lines of a help text too); trailing white space is dropped.
std::string Command::optionLines() const {
  const std::vector<Option*> sorted = SortedOptions();
  size_t left_width = 0;
  for (const Option* o : sorted) left_width = std::max(left_width, o->LeftPart().size());
  const std::string continuation = "\n" + std::string(left_width + kHelpGap, ' ');
  std::string lines;
  for (const Option* o : sorted) {
    const std::string left = o->LeftPart();
    lines += left + std::string(left_width + kHelpGap - left.size(), ' ');
    for (char ch : o->usage() + o->DefaultSuffix()) {
      if (ch == '\n') {
        lines += continuation;
      } else {
        lines.push_back(ch);
      }
    }
    lines += "\n";
  }
  std::string out = "\n\nFlags:\n";
  out += TrimRight(lines);
  return out;
}

std::string Command::UsageText() {
  std::string out = "Usage:" + useLine();
  const bool listed_subs = HasListedSubcommands();
  if (listed_subs) {
    out += "\n  " + CommandPath() + " [command]";
    out += commandList();
  }
  if (!options_.empty()) out += optionLines();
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
  std::string out = "\n\nDid you mean this?\n";
  out += names;
  return out;
}

}  // namespace cli
