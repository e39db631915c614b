// File: cli/man.h
//
// Manual pages (man(7) macros) rendered from a command tree: one page for the root and one
// for every listed command below it, named by the command path with "-" between the words
// ("tool", "tool-completion", "tool-completion-bash"). Each page has NAME, SYNOPSIS (the
// use lines of the usage text), DESCRIPTION, OPTIONS, COMMANDS (the listed subcommands),
// the caller's extra sections and SEE ALSO.
//
//   cli::ManPageInfo info;
//   info.date = "2025-07-05";
//   info.source = "tool 1.0";
//   for (const cli::ManPage& page : cli::RenderManPages(root, info)) {
//     // write page.text to page.name + ".1"
//   }
//
// The tree should be complete (as Execute leaves it); the help option is added to every
// command that gets a page, as for a command whose help is shown.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

class Command;

// A section of plain text. `paragraphs` and item bodies are texts in the layout of command
// descriptions: paragraphs separated by empty lines, lines starting with a tab shown as
// literal examples. Each item is a tagged paragraph: a term (shown in bold) and its text.
struct ManSection {
  std::string title;
  std::string paragraphs;
  std::vector<std::pair<std::string, std::string>> items;
};

struct ManPageInfo {
  std::string section = "1";
  std::string date;             // the page's date, e.g. "2025-07-05"
  std::string source;           // the package and version, e.g. "tool 1.0"
  std::string manual = "User Commands";
  std::vector<ManSection> root_sections;  // after COMMANDS on the root's page only
  std::vector<std::string> root_see_also;  // further references, e.g. "server(8)"
};

struct ManPage {
  std::string name;  // the page's name, also its file name without the section suffix
  std::string text;  // the page source
};

// The pages of `root` and of every listed command below it, root first, then depth first
// in name order.
std::vector<ManPage> RenderManPages(Command& root, const ManPageInfo& info);

// Text made safe for a man(7) text line: backslashes, dashes and quotes become escapes, and
// a line that would start with a control character gets a zero-width guard.
std::string ManEscape(std::string_view text);

// "tool completion bash" -> "tool-completion-bash".
std::string ManPageName(const Command& cmd);

}  // namespace cli
