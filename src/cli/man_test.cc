/*
 * Checks the troff man page output: ManEscape on single strings, and RenderManPages over command
 * trees, covering both the set and order of pages and their exact text. A small hand-built tree is
 * compared byte for byte, while the shared test tree is searched for its synopsis lines and
 * literal blocks. The last test renders pages, then runs the same words on that tree and on a
 * fresh one and expects identical help and error output, so rendering must leave the tree's usage
 * text unchanged.
 */
#include "cli/man.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/test_tree.h"

namespace cli {
namespace {

// Hyphens become \-, backslashes \e, and the quote, back quote, tilde and caret become named
// characters. A dot gets the \& guard only at the start of the text or of a line, so "a.b" passes
// unchanged.
TEST(ManEscapeTest, EscapesWhatTroffWouldInterpret) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain text", "plain text"},
      {"--no-descriptions", "\\-\\-no\\-descriptions"},
      {"C:\\dir", "C:\\edir"},
      {".velmor_history", "\\&.velmor_history"},
      {"one\n.two", "one\n\\&.two"},
      {"a.b", "a.b"},
      {"'quoted' `cmd`", "\\(aqquoted\\(aq \\(gacmd\\(ga"},
      {"~/.zshrc ^x", "\\(ti/.zshrc \\(hax"},
  };
  // Streams the input with each failure so that the failing case can be told apart.
  for (const auto& c : cases) EXPECT_EQ(ManEscape(c.in), c.out) << c.in;
}

std::vector<std::string> pageNames(const std::vector<ManPage>& pages) {
  std::vector<std::string> names;
  for (const ManPage& p : pages) names.push_back(p.name);
  return names;
}

// The expected names show the root first, then every other page sorted by name, each named by its
// command path joined with hyphens; completion and help appear although the test tree itself adds
// only version.
TEST(ManPagesTest, OnePagePerListedCommandRootFirstThenByName) {
  testing::TestTree tree;
  // A completion request leaves the hidden request command in the tree; it gets no page.
  tree.Run({"__complete", ""});
  // An empty ManPageInfo is enough here, since only the page names and the absence of the hidden
  // command are checked.
  std::vector<ManPage> pages = RenderManPages(tree.root, ManPageInfo{});
  EXPECT_EQ(pageNames(pages), (std::vector<std::string>{
                                  "Velmor-cli",
                                  "Velmor-cli-completion",
                                  "Velmor-cli-completion-bash",
                                  "Velmor-cli-completion-fish",
                                  "Velmor-cli-completion-powershell",
                                  "Velmor-cli-completion-zsh",
                                  "Velmor-cli-help",
                                  "Velmor-cli-version",
                              }));
  // No page may mention the hidden request command, neither as a page of its own nor inside
  // another page's text.
  for (const ManPage& p : pages) EXPECT_EQ(p.text.find("__complete"), std::string::npos) << p.name;
}

TEST(ManPagesTest, SmallTreeRendersExactly) {
  // The long description exercises paragraph handling: blank lines start .PP paragraphs and the
  // tab-indented line turns into an .RS 4/.nf literal block, as the expected text shows.
  Command root("tool", "Does things", "Tool does things.\n\nRun it like this:\n\n\ttool --level 3 now\n",
               [](Command&, const std::vector<std::string>&) { return base::OkStatus(); });
  // Options come out sorted by long name, with the automatic help option among them; only the
  // non-empty string default earns a default suffix, and the zero int default gets none.
  root.AddString("name", 'n', "x-y", "Name to use");
  root.AddInt("level", 0, 0, "How much\nof it");
  root.AddBool("dry-run", 0, false, "Only say what would be done");
  // The long description is empty, so the sub page's DESCRIPTION falls back to the short one.
  Command sub("sub", "A 'sub' command", "", [](Command&, const std::vector<std::string>&) { return base::OkStatus(); });
  root.AddCommand(&sub);

  ManPageInfo info;
  // Date and source fill the .TH line, with the date's hyphens escaped.
  info.date = "2025-01-02";
  info.source = "tool 2.0";
  // A section with entries renders each entry as a .TP with a bold name, and a section with only
  // text renders a .PP; both appear on the root page alone.
  info.root_sections.push_back({"ENVIRONMENT", "", {{"TOOL_HOME", "Where tool keeps its files."}}});
  info.root_sections.push_back({"EXIT STATUS", "0 on success.", {}});
  // Extra see-also entries follow the subcommand pages in the root's SEE ALSO list, separated by
  // commas.
  info.root_see_also = {"other(8)"};
  std::vector<ManPage> pages = RenderManPages(root, info);
  // ASSERT stops the test here when the names differ, so pages[0] and pages[1] below always exist.
  ASSERT_EQ(pageNames(pages), (std::vector<std::string>{"tool", "tool-sub"}));

  EXPECT_EQ(pages[0].text,
            ".\\\" Generated from the command tree of tool.\n"
            ".TH \"tool\" \"1\" \"2025\\-01\\-02\" \"tool 2.0\" \"User Commands\"\n"
            ".nh\n"
            ".ad l\n"
            ".SH NAME\n"
            "tool \\- Does things\n"
            ".SH SYNOPSIS\n"
            ".nf\n"
            "\\fBtool\\fR [\\fIflags\\fR]\n"
            "\\fBtool\\fR [\\fIcommand\\fR]\n"
            ".fi\n"
            ".SH DESCRIPTION\n"
            ".PP\n"
            "Tool does things.\n"
            ".PP\n"
            "Run it like this:\n"
            ".PP\n"
            ".RS 4\n"
            ".nf\n"
            "tool \\-\\-level 3 now\n"
            ".fi\n"
            ".RE\n"
            ".SH OPTIONS\n"
            ".TP\n"
            "\\fB\\-\\-dry\\-run\\fR\n"
            "Only say what would be done\n"
            ".TP\n"
            "\\fB\\-h\\fR, \\fB\\-\\-help\\fR\n"
            "help for tool\n"
            ".TP\n"
            "\\fB\\-\\-level\\fR \\fIint\\fR\n"
            "How much\n"
            "of it\n"
            ".TP\n"
            "\\fB\\-n\\fR, \\fB\\-\\-name\\fR \\fIstring\\fR\n"
            "Name to use (default \"x\\-y\")\n"
            ".SH COMMANDS\n"
            ".TP\n"
            "\\fBtool\\-sub\\fR(1)\n"
            "A \\(aqsub\\(aq command\n"
            ".SH \"ENVIRONMENT\"\n"
            ".TP\n"
            "\\fBTOOL_HOME\\fR\n"
            "Where tool keeps its files.\n"
            ".SH \"EXIT STATUS\"\n"
            ".PP\n"
            "0 on success.\n"
            ".SH \"SEE ALSO\"\n"
            "\\fBtool\\-sub\\fR(1),\n"
            "\\fBother\\fR(8)\n");

  // A subcommand's page: its own use line and options, its parent under SEE ALSO, none of
  // the root's extra sections.
  EXPECT_EQ(pages[1].text,
            ".\\\" Generated from the command tree of tool.\n"
            ".TH \"tool\\-sub\" \"1\" \"2025\\-01\\-02\" \"tool 2.0\" \"User Commands\"\n"
            ".nh\n"
            ".ad l\n"
            ".SH NAME\n"
            "tool\\-sub \\- A \\(aqsub\\(aq command\n"
            ".SH SYNOPSIS\n"
            ".nf\n"
            "\\fBtool\\fR \\fBsub\\fR [\\fIflags\\fR]\n"
            ".fi\n"
            ".SH DESCRIPTION\n"
            ".PP\n"
            "A \\(aqsub\\(aq command\n"
            ".SH OPTIONS\n"
            ".TP\n"
            "\\fB\\-h\\fR, \\fB\\-\\-help\\fR\n"
            "help for sub\n"
            ".SH \"SEE ALSO\"\n"
            "\\fBtool\\fR(1)\n");
}

TEST(ManPagesTest, SynopsisFollowsTheUsageText) {
  testing::TestTree tree;
  // The tree is run once before rendering, so the pages come from a tree that has already parsed
  // words.
  tree.Run({"--help"});
  std::vector<ManPage> pages = RenderManPages(tree.root, ManPageInfo{});
  auto page = [&](const std::string& name) {
    for (const ManPage& p : pages) {
      if (p.name == name) return p.text;
    }
    // An unknown page is reported and yields an empty text, which makes the caller's find fail as
    // well.
    ADD_FAILURE() << "no page " << name;
    return std::string();
  };
  // No action: only the subcommand line. The bash subcommand's use line has no [flags].
  EXPECT_NE(page("Velmor-cli-completion").find(".SH SYNOPSIS\n.nf\n\\fBVelmor\\-cli\\fR \\fBcompletion\\fR "
                                               "[\\fIcommand\\fR]\n.fi\n"),
            std::string::npos);
  EXPECT_NE(page("Velmor-cli-completion-bash")
                .find(".SH SYNOPSIS\n.nf\n\\fBVelmor\\-cli\\fR \\fBcompletion\\fR \\fBbash\\fR\n.fi\n"),
            std::string::npos);
  EXPECT_NE(page("Velmor-cli-help").find("\\fBVelmor\\-cli\\fR \\fBhelp\\fR [\\fIcommand\\fR] [\\fIflags\\fR]\n"),
            std::string::npos);
  // The long descriptions keep their examples as literal blocks.
  EXPECT_NE(page("Velmor-cli-completion-bash")
                .find(".RS 4\n.nf\nsource <(Velmor\\-cli completion bash)\n.fi\n.RE\n"),
            std::string::npos);
  // Rendering changes no help or usage text.
  testing::TestTree fresh;
  // Each word list, including an unknown flag, is run on the rendered tree and on a never-rendered
  // one, and their outputs must match.
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"--help"}, {"version", "--help"}, {"help", "help"}, {"completion"}, {"completion", "bash", "--help"},
           {"--nope"}}) {
    const testing::RunResult want = fresh.Run(words);
    const testing::RunResult got = tree.Run(words);
    EXPECT_EQ(got.out, want.out) << words[0];
    EXPECT_EQ(got.err, want.err) << words[0];
  }
}

}  // namespace
}  // namespace cli
