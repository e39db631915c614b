/*
 * Renders man(7) page sources from a command tree. RenderManPages walks the root and its listed
 * subcommands depth first. For each command, renderPage assembles the sections from the use lines
 * of the usage text, the summary, the description, the sorted options and the listed subcommands.
 * The caller's extra sections and references appear on the root's page only. Text goes through
 * ManEscape. appendText turns the description layout into ".PP" paragraphs and ".RS"/".nf" example
 * blocks, and appendItem reuses it inside ".TP" tagged paragraphs.
 */
#include "cli/man.h"

#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/option.h"
#include "cli/text.h"

namespace cli {
namespace {

// The views point into `text`, so it must outlive them. A trailing newline yields a final empty
// line: "a\nb\n" gives {"a", "b", ""}, and "" gives {""}.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// An argument of .TH: in double quotes, with the quote itself escaped.
std::string macroArgument(std::string_view text) {
  std::string out = "\"";
  // ManEscape leaves '"' as it is, so the quote is replaced here, e.g. a title A"B becomes
  // "A\(dqB".
  for (char c : ManEscape(text)) {
    if (c == '"') {
      out += "\\(dq";
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

// "\fB" switches to bold and "\fR" back to roman; the text between them is escaped.
std::string bold(std::string_view text) { return "\\fB" + ManEscape(text) + "\\fR"; }
std::string italic(std::string_view text) { return "\\fI" + ManEscape(text) + "\\fR"; }

// Paragraphs separated by empty lines; a paragraph's lines that start with a tab are
// literal examples, set unfilled and indented; other lines are filled text.
void appendText(std::string_view text, std::string* out) {
  bool in_paragraph = false;
  bool in_example = false;
  auto endExample = [&] {
    if (in_example) *out += ".fi\n.RE\n";
    in_example = false;
  };
  // Trimming the whole text first keeps trailing blank lines from opening an empty paragraph.
  for (std::string_view line : splitLines(TrimRight(text))) {
    line = TrimRight(line);
    if (line.empty()) {
      endExample();
      in_paragraph = false;
      continue;
    }
    const bool example = line.front() == '\t';
    // A new ".PP" starts a paragraph, and also marks each switch between filled and example lines.
    // For example, "Run:\n\ttool x" gives ".PP", "Run:", ".PP", ".RS 4", ".nf" and "tool x", then
    // ".fi" and ".RE" at the end.
    if (example != in_example || !in_paragraph) {
      endExample();
      *out += ".PP\n";
      in_paragraph = true;
      if (example) {
        *out += ".RS 4\n.nf\n";
        in_example = true;
      }
    }
    if (example) {
      while (!line.empty() && line.front() == '\t') line.remove_prefix(1);
    } else {
      line = TrimSpace(line);
    }
    *out += ManEscape(line) + "\n";
  }
  // Closes an example that runs to the end of the text.
  endExample();
}

// The term of a tagged paragraph, then its text (its first paragraph directly under the
// term, further ones indented as well).
void appendItem(const std::string& term_line, std::string_view text, std::string* out) {
  *out += ".TP\n" + term_line + "\n";
  std::string body;
  appendText(text, &body);
  // The first ".PP" would end the tagged paragraph; later ones become indented paragraphs.
  bool first = true;
  for (std::string_view line : splitLines(body)) {
    // Drops the empty last line that splitLines yields for the newline ending `body`.
    if (line.empty()) continue;
    if (line == ".PP") {
      // ".IP" with no tag keeps the later paragraphs indented under the term.
      if (!first) *out += ".IP\n";
      first = false;
      continue;
    }
    *out += std::string(line) + "\n";
  }
}

std::string optionTerm(const Option& o) {
  std::string term;
  // A shorthand of 0 means the option has none.
  if (o.shorthand() != 0) term += bold(std::string("-") + o.shorthand()) + ", ";
  term += bold("--" + o.name());
  switch (o.type()) {
    case ValueType::kString:
      term += " " + italic("string");
      break;
    case ValueType::kInt:
      term += " " + italic("int");
      break;
    case ValueType::kBool:
      // A boolean option takes no value, so it gets no placeholder.
      break;
  }
  return term;
}

// "tool version [flags]" -> bold words and italic bracketed placeholders.
std::string synopsisLine(std::string_view line) {
  std::string out;
  size_t pos = 0;
  while (pos < line.size()) {
    size_t end = line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    const std::string_view word = line.substr(pos, end - pos);
    if (!out.empty()) out += " ";
    // "[flags]" becomes "[" plus an italic "flags" plus "]", with the brackets kept roman.
    if (word.size() >= 2 && word.front() == '[' && word.back() == ']') {
      out += "[" + italic(word.substr(1, word.size() - 2)) + "]";
    } else if (!word.empty()) {
      out += bold(word);
    }
    pos = end + 1;
  }
  return out;
}

// The use lines of the usage text: the indented lines right after "Usage:".
std::vector<std::string> useLines(Command& cmd) {
  std::vector<std::string> lines;
  const std::string usage = cmd.UsageText();
  const std::vector<std::string_view> all = splitLines(usage);
  // Starts after the first line of the usage text, then stops at the first line that is shorter
  // than 3 or does not start with two blanks.
  for (size_t i = 1; i < all.size(); ++i) {
    if (all[i].size() < 3 || all[i].substr(0, 2) != "  ") break;
    lines.emplace_back(TrimSpace(all[i]));
  }
  return lines;
}

std::string pageReference(const Command& cmd, const std::string& section) {
  return bold(ManPageName(cmd)) + "(" + section + ")";
}

std::string renderPage(Command& cmd, const ManPageInfo& info) {
  // The help option is added here so that OPTIONS lists it; this is why the command is not const.
  cmd.AddHelpOption();
  const std::string name = ManPageName(cmd);
  std::string out;
  // A line starting with ".\"" is a roff comment and is not shown.
  out += ".\\\" Generated from the command tree of " + ManEscape(cmd.Root()->Name()) + ".\n";
  out += ".TH " + macroArgument(name) + " " + macroArgument(info.section) + " " + macroArgument(info.date) + " " +
         macroArgument(info.source) + " " + macroArgument(info.manual) + "\n";
  // Left-aligned and without hyphenation: names and options read exactly as they are typed,
  // and lists of long page names are not stretched across the line.
  out += ".nh\n.ad l\n";

  out += ".SH NAME\n" + ManEscape(name) + " \\- " + ManEscape(TrimSpace(cmd.summary)) + "\n";

  out += ".SH SYNOPSIS\n.nf\n";
  for (const std::string& line : useLines(cmd)) out += synopsisLine(line) + "\n";
  out += ".fi\n";

  out += ".SH DESCRIPTION\n";
  // Falls back to the summary when the command has no description.
  appendText(cmd.description.empty() ? cmd.summary : cmd.description, &out);

  const std::vector<Option*> options = cmd.SortedOptions();
  if (!options.empty()) {
    out += ".SH OPTIONS\n";
    for (const Option* o : options) appendItem(optionTerm(*o), o->usage() + o->DefaultSuffix(), &out);
  }

  std::vector<Command*> listed;
  // Unlisted subcommands get no COMMANDS entry, no SEE ALSO reference and no page of their own.
  for (Command* sub : cmd.Commands()) {
    if (sub->IsListed()) listed.push_back(sub);
  }
  if (!listed.empty()) {
    out += ".SH COMMANDS\n";
    for (Command* sub : listed) appendItem(pageReference(*sub, info.section), sub->summary, &out);
  }

  const bool root = cmd.Parent() == nullptr;
  if (root) {
    for (const ManSection& section : info.root_sections) {
      out += ".SH " + macroArgument(section.title) + "\n";
      appendText(section.paragraphs, &out);
      for (const auto& [term, text] : section.items) appendItem(bold(term), text, &out);
    }
  }

  std::vector<std::string> see_also;
  // References come in this order: the parent, then the listed children, then on the root page the
  // caller's extra references.
  if (cmd.Parent() != nullptr) see_also.push_back(pageReference(*cmd.Parent(), info.section));
  for (Command* sub : listed) see_also.push_back(pageReference(*sub, info.section));
  if (root) {
    for (const std::string& ref : info.root_see_also) {
      const size_t paren = ref.find('(');
      // "server(8)" becomes a bold "server" followed by a roman "(8)"; a reference without "(" is
      // set in bold as a whole.
      see_also.push_back(paren == std::string::npos ? bold(ref)
                                                    : bold(ref.substr(0, paren)) + ManEscape(ref.substr(paren)));
    }
  }
  if (!see_also.empty()) {
    out += ".SH \"SEE ALSO\"\n";
    for (size_t i = 0; i < see_also.size(); ++i) {
      // Every reference except the last is followed by a comma.
      out += see_also[i] + (i + 1 < see_also.size() ? ",\n" : "\n");
    }
  }
  return out;
}

}  // namespace

std::string ManEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  bool line_start = true;
  for (char c : text) {
    // Only a "." at the start of the text or after a newline gets the guard, e.g. ".x" becomes
    // "\&.x". A leading "'" needs no guard because it becomes "\(aq" below.
    if (line_start && c == '.') out += "\\&";
    // Set before the switch, so the character after a newline is treated as the start of a line.
    line_start = c == '\n';
    switch (c) {
      case '\\':
        out += "\\e";
        break;
      case '-':
        out += "\\-";
        break;
      case '\'':
        out += "\\(aq";
        break;
      case '`':
        out += "\\(ga";
        break;
      case '~':
        out += "\\(ti";
        break;
      case '^':
        out += "\\(ha";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string ManPageName(const Command& cmd) {
  std::string name = cmd.CommandPath();
  for (char& c : name) {
    if (c == ' ') c = '-';
  }
  return name;
}

std::vector<ManPage> RenderManPages(Command& root, const ManPageInfo& info) {
  std::vector<ManPage> pages;
  // Depth first without recursion: a stack of commands still to render, pushed in reverse
  // name order so that they come out in name order.
  std::vector<Command*> pending{&root};
  while (!pending.empty()) {
    Command* cmd = pending.back();
    pending.pop_back();
    // The page is rendered before its children are pushed, so every parent comes before its
    // subcommands.
    pages.push_back({ManPageName(*cmd), renderPage(*cmd, info)});
    const std::vector<Command*>& subs = cmd->Commands();
    // Children are pushed in reverse, so the first one is popped next.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
      if ((*it)->IsListed()) pending.push_back(*it);
    }
  }
  return pages;
}

}  // namespace cli
