#include "lineedit/editor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lineedit/test_terminal.h"

namespace lineedit {
namespace {

using testing::FakeTerminal;
using testing::Keys;
using testing::Screen;

constexpr char kPrompt[] = "> ";

// An editor on a fake terminal of the given width, with a screen that shows what it drew.
struct Rig {
  explicit Rig(int width = 40, Options opts = {}) : screen(width, 8) {
    auto t = std::make_unique<FakeTerminal>(&screen, width);
    term = t.get();
    auto ed = Editor::Open(std::move(t), std::move(opts));
    EXPECT_TRUE(ed.ok());
    editor = std::move(ed.value());
  }
  base::Result<std::string> Line(const std::string& keys) {
    term->Type(keys);
    return editor->ReadLine(kPrompt);
  }
  // Enters lines into the history.
  void Enter(const std::vector<std::string>& lines) {
    for (const auto& l : lines) {
      auto r = Line(l + "\r");
      ASSERT_TRUE(r.ok());
    }
  }
  Screen screen;
  FakeTerminal* term;
  std::unique_ptr<Editor> editor;
};

TEST(EditorTest, EditingKeys) {
  struct Case {
    const char* keys;
    const char* want;
  };
  const Case cases[] = {
      {"hello", "hello"},
      {"ac<c-b>b", "abc"},
      {"ac<left>b", "abc"},
      {"bc<c-a>a", "abc"},
      {"bc<home>a", "abc"},
      {"ab<c-a><c-e>c", "abc"},
      {"ab<c-a><end>c", "abc"},
      {"ac<left><left><c-f>b", "abc"},
      {"ac<left><left><right>b", "abc"},
      {"abcd<bs>", "abc"},
      {"abcd<c-h>", "abc"},
      {"abxc<left><bs>", "abc"},
      {"abxc<left><left><c-d>", "abc"},
      {"abxc<left><left><del>", "abc"},
      {"abcxyz<left><left><left><c-k>", "abc"},
      {"xyzabc<left><left><left><c-u>", "abc"},
      {"get key<c-w>val", "get val"},
      {"get key  <c-w>val", "get val"},
      {"get key<m-bs>val", "get val"},
      {"get key val<m-b><m-b><m-d>k2", "get k2 val"},
      {"get key val<c-a><m-f><m-f> x", "get key x val"},
      {"get key val<c-left><c-left><c-right>!", "get key! val"},
      {"acb<left><c-t>", "abc"},
      {"abdc<c-t>", "abcd"},
      {"hello world<c-w><c-a><c-y> ", "world hello "},
      {"abc<c-a><c-k>xyz<c-y>", "xyzabc"},
      {"a<tab>b", "a\tb"},
      {"a<c-v>b", "a\x16" "b"},
      {"<c-a><c-e>", ""},
      // Unknown sequences are dropped whole; Alt with another letter inserts nothing.
      {"a\x1b[99~b\x1b[1;2Pc<m-x>", "abc"},
      {"\xe6\x97\xa5\xe6\x9c\xac<bs>\xe8\xaa\x9e", "\xe6\x97\xa5\xe8\xaa\x9e"},
      {"\xf0\x9f\x98\x80x<left><left><del>", "x"},
      // Bytes that are not UTF-8 come back unchanged.
      {"a\xff\xfe" "b", "a\xff\xfe" "b"},
      {"a\xe6\x97" "b", "a\xe6\x97" "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Rig rig;
    auto line = rig.Line(Keys(c.keys) + "\r");
    ASSERT_TRUE(line.ok()) << line.status().message();
    EXPECT_EQ(line.value(), c.want);
    EXPECT_FALSE(rig.term->raw());
  }
}

TEST(EditorTest, BellWhenAKeyCannotAct) {
  struct Case {
    const char* keys;
    int bells;
  };
  const Case cases[] = {
      {"<bs>", 1},          {"<left>", 1},        {"ab<right>", 1},   {"<up>", 1},
      {"<down>", 1},        {"ab<c-d>", 1},       {"a<c-t>", 1},      {"<c-y>", 1},
      {"<m-b>", 1},         {"ab<m-f>", 1},       {"ab<c-k>", 1},     {"<c-u>", 1},
      {"<c-w>", 1},         {"<c-g>", 1},         {"ab<left><bs>", 0}, {"abc<c-t>", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Rig rig;
    ASSERT_TRUE(rig.Line(Keys(c.keys) + "\r").ok());
    EXPECT_EQ(rig.screen.bells(), c.bells);
  }
}

TEST(EditorTest, CtrlCMarksTheLineAndInterrupts) {
  Rig rig;
  auto r = rig.Line(Keys("get k<left><left><c-c>"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().message(), "Interrupt");
  EXPECT_TRUE(r.status().Is(base::ErrorCode::kInterrupt));
  // The cursor went to the end first; the mark ends the line.
  EXPECT_EQ(rig.screen.Row(0), "> get k^C");
  EXPECT_EQ(rig.screen.cursor_row(), 1);
  EXPECT_EQ(rig.screen.cursor_col(), 0);
  EXPECT_TRUE(rig.term->output().ends_with("^C\r\n"));
  EXPECT_FALSE(rig.term->raw());
  EXPECT_EQ(rig.editor->history().size(), 0u);  // not recorded
}

TEST(EditorTest, CtrlDOnEmptyLineEndsInput) {
  Rig rig;
  auto r = rig.Line(Keys("<c-d>"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().message(), "EOF");
  EXPECT_TRUE(r.status().Is(base::ErrorCode::kEof));
  EXPECT_EQ(rig.screen.Row(0), "> ^D");
  EXPECT_EQ(rig.screen.cursor_row(), 1);
  EXPECT_FALSE(rig.term->raw());
}

TEST(EditorTest, CtrlDAfterKeysInTheSameReadShowsTheEmptiedLine) {
  // "abc" is on screen; the keys that empty the line and end the input arrive together.
  Rig rig;
  rig.term->Type("abc");
  rig.term->Type(Keys("<c-u><c-d>"));
  auto r = rig.editor->ReadLine(kPrompt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().message(), "EOF");
  EXPECT_EQ(rig.screen.Row(0), "> ^D");
  EXPECT_EQ(rig.screen.cursor_row(), 1);
}

TEST(EditorTest, OutputThatIsNotATerminalGetsEachLineOnceAsPlainText) {
  struct Case {
    const char* keys;
    const char* error;  // nullptr: the line is accepted
    const char* line;
    const char* output;
  };
  const Case cases[] = {
      // Editing, a bell (Ctrl-B at the start), Ctrl-L and a tab: only the result is written.
      {"ab<bs><c-b><c-b>x<c-l><tab><enter>", nullptr, "x\ta", "> x^Ia\n"},
      {"<c-r>zz<c-g>ok<enter>", nullptr, "ok", "> ok\n"},
      {"get k<left><left><c-c>", "Interrupt", nullptr, "> get k^C\n"},
      {"ab<c-u><c-d>", "EOF", nullptr, "> ^D\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Rig rig;
    rig.term->output_is_terminal = false;
    auto r = rig.Line(Keys(c.keys));
    if (c.error == nullptr) {
      ASSERT_TRUE(r.ok()) << r.status().message();
      EXPECT_EQ(r.value(), c.line);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.status().message(), c.error);
    }
    EXPECT_EQ(rig.term->output(), c.output);
    EXPECT_EQ(rig.term->writes(), 1);
  }
  // Input that ends part way through a line leaves nothing to clear.
  Rig rig;
  rig.term->output_is_terminal = false;
  rig.term->Type("partial");
  auto r = rig.editor->ReadLine(kPrompt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().message(), "EOF");
  EXPECT_EQ(rig.term->output(), "");
}

TEST(EditorTest, ClosedInputClearsThePromptLine) {
  Rig rig;
  rig.term->Type("partial");
  auto r = rig.editor->ReadLine(kPrompt);  // the input ends after "partial"
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().message(), "EOF");
  EXPECT_EQ(rig.screen.Row(0), "");
  EXPECT_EQ(rig.screen.cursor_col(), 0);
  EXPECT_EQ(rig.term->output().find('^'), std::string::npos);
  EXPECT_FALSE(rig.term->raw());
}

TEST(EditorTest, NoTerminalMeansEof) {
  Rig rig;
  rig.term->fail_raw = true;
  auto r = rig.Line("abc\r");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().message(), "EOF");
}

TEST(EditorTest, ClosedEditorReadsNothing) {
  Rig rig;
  rig.editor->Close();
  auto r = rig.Line("abc\r");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().message(), "EOF");
}

TEST(EditorTest, RawModeOnlyWhileReading) {
  Rig rig;
  ASSERT_TRUE(rig.Line("a\r").ok());
  EXPECT_FALSE(rig.term->raw());
  ASSERT_TRUE(rig.Line("b\r").ok());
  EXPECT_EQ(rig.term->raw_entries(), 2);
}

TEST(EditorTest, TypeAheadIsKeptForTheNextLine) {
  Rig rig;
  rig.term->Type("first\rsecond\r\xe6\x97");  // a character split across reads
  rig.term->Type("\xa5\r");
  auto a = rig.editor->ReadLine(kPrompt);
  auto b = rig.editor->ReadLine(kPrompt);
  auto c = rig.editor->ReadLine(kPrompt);
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_EQ(a.value(), "first");
  EXPECT_EQ(b.value(), "second");
  EXPECT_EQ(c.value(), "\xe6\x97\xa5");
}

TEST(EditorTest, LoneEscapeTimesOut) {
  Rig rig;
  rig.term->Type("a\x1b");
  rig.term->Pause();  // nothing follows the escape
  rig.term->Type("[b\r");
  auto r = rig.editor->ReadLine(kPrompt);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), "a[b");
  // Only the wait after the escape was bounded.
  ASSERT_GE(rig.term->timeouts.size(), 2u);
  EXPECT_LT(rig.term->timeouts[0], 0);
  EXPECT_GT(rig.term->timeouts[1], 0);
}

TEST(EditorTest, EachRefreshIsOneWrite) {
  Rig rig;
  rig.term->Type("a");
  rig.term->Type("b");
  rig.term->Type("\r");
  ASSERT_TRUE(rig.editor->ReadLine(kPrompt).ok());
  // The first prompt, one redraw per read, and the accepted line.
  EXPECT_EQ(rig.term->writes(), 4);
}

TEST(EditorTest, PromptWithColourSequences) {
  Rig rig;
  rig.term->Type(Keys("ab<left>x"));
  auto r = rig.editor->ReadLine("\x1b[36;4m127.0.0.1:9219>\x1b[0;24m ");
  ASSERT_FALSE(r.ok());
  std::string out = rig.term->output();
  out.erase(out.rfind("\r\x1b[J"));
  Screen replay(40, 8);
  replay.Feed(out);
  // The colour sequences take no columns.
  EXPECT_EQ(replay.Row(0), "127.0.0.1:9219> axb");
  EXPECT_EQ(replay.cursor_col(), 18);
}

// The cursor sits where the characters are seen: wide characters take two columns,
// combining marks none, control characters show as ^X.
TEST(EditorTest, CursorFollowsDisplayWidth) {
  struct Case {
    const char* keys;
    const char* row;
    int col;
  };
  const Case cases[] = {
      {"abc<left>", "> abc", 4},
      {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e<left>", "> \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 6},
      {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "> \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 8},
      {"\xf0\x9f\x98\x80!<left>", "> \xf0\x9f\x98\x80!", 4},
      {"e\xcc\x81x<left>", "> e\xcc\x81x", 3},
      {"a<tab>b<left>", "> a^Ib", 5},
      {"\xef\xbc\xa1\xef\xbc\xa2<home><right>", "> \xef\xbc\xa1\xef\xbc\xa2", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Rig rig;
    rig.term->Type(Keys(c.keys));
    (void)rig.editor->ReadLine(kPrompt);  // ends with EOF; look at the last full redraw
    // The EOF clears the line: draw again by re-reading the last state from the output.
    Screen replay(40, 8);
    std::string out = rig.term->output();
    out.erase(out.rfind("\r\x1b[J"));  // drop the final clear
    replay.Feed(out);
    EXPECT_EQ(replay.Row(0), c.row);
    EXPECT_EQ(replay.cursor_col(), c.col);
  }
}

// A line wider than the terminal scrolls sideways; the row never wraps and the cursor
// stays on the character it is on.
TEST(EditorTest, LongLineScrollsAndStaysEditable) {
  const int width = 20;
  Rig rig(width);
  std::string text;
  for (int i = 0; i < 60; ++i) text += static_cast<char>('a' + i % 26);
  rig.term->Type(text);
  rig.term->Pause();
  // Back to the start, change the first character, to the end again.
  rig.term->Type(Keys("<c-a><del>X"));
  rig.term->Pause();
  rig.term->Type(Keys("<c-e>!"));
  rig.term->Pause();
  rig.term->Type(Keys("<c-a>") + std::string(30, '\x06'));  // 30 x Ctrl-F
  rig.term->Pause();
  rig.term->Type("\r");

  auto r = rig.editor->ReadLine(kPrompt);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), "X" + text.substr(1) + "!");
  EXPECT_LT(rig.screen.max_col_written(), width - 1);
  EXPECT_EQ(rig.screen.cursor_row(), 1);  // only the accepting line end moved down
}

TEST(EditorTest, LongLineRedrawShowsCursorCharacter) {
  const int width = 20;
  struct Case {
    const char* keys;
    const char* row;  // what the row shows
    int col;          // cursor column
  };
  // "> " takes two columns and one column stays free: 17 columns of text.
  const Case cases[] = {
      {"abcdefghijklmnopqrstuvwxyz", "> jklmnopqrstuvwxyz", 19},
      {"abcdefghijklmnopqrstuvwxyz<c-a>", "> abcdefghijklmnopq", 2},
      {"abcdefghijklmnopqrstuvwxyz<c-a><c-f><c-f>", "> abcdefghijklmnopq", 4},
      // Wide characters are never cut in half at the edge.
      {"\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5"
       "\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5",
       "> \xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5"
       "\xe6\x97\xa5",
       18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Rig rig(width);
    rig.term->Type(Keys(c.keys));
    (void)rig.editor->ReadLine(kPrompt);
    Screen replay(width, 8);
    std::string out = rig.term->output();
    out.erase(out.rfind("\r\x1b[J"));
    replay.Feed(out);
    EXPECT_EQ(replay.Row(0), c.row);
    EXPECT_EQ(replay.cursor_col(), c.col);
    EXPECT_EQ(replay.Row(1), "");
    EXPECT_LT(replay.max_col_written(), width - 1);
  }
}

TEST(EditorTest, FollowsWidthChange) {
  Rig rig(40);
  rig.term->Type("abcdefghijklmnopqrstuvwxyz");
  rig.term->ResizeTo(12);
  auto r = rig.editor->ReadLine(kPrompt);
  ASSERT_FALSE(r.ok());  // EOF after the resize; look at the redraw before it
  std::string out = rig.term->output();
  out.erase(out.rfind("\r\x1b[J"));
  Screen replay(12, 8);
  size_t last = out.rfind('\r', out.rfind("> "));
  replay.Feed(out.substr(last));
  EXPECT_EQ(replay.Row(0), "> rstuvwxyz");
  EXPECT_EQ(replay.cursor_col(), 11);
}

TEST(EditorTest, CtrlLClearsTheScreen) {
  Rig rig;
  auto r = rig.Line(Keys("abc<c-l>\r"));
  ASSERT_TRUE(r.ok());
  EXPECT_NE(rig.term->output().find("\x1b[H\x1b[2J"), std::string::npos);
  EXPECT_EQ(rig.screen.Row(0), "> abc");
}

TEST(EditorTest, HistoryKeys) {
  struct Case {
    const char* keys;
    const char* want;
  };
  const Case cases[] = {
      {"<up>", "three"},
      {"<c-p><c-p>", "two"},
      {"<up><up><up>", "one"},
      {"<up><up><down>", "three"},
      {"<up><c-n>", ""},
      {"new<up><down>", "new"},
      // An edited entry keeps its edit while browsing, until the line ends.
      {"<up>X<up><down>", "threeX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Rig rig;
    rig.Enter({"one", "two", "three"});
    auto r = rig.Line(Keys(c.keys) + "\r");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), c.want);
  }
}

TEST(EditorTest, HistoryRecordsAcceptedLinesOnly) {
  Rig rig;
  rig.Enter({"a", "a", "b", "a", "   ", ""});
  EXPECT_EQ(rig.editor->history().Entries(), (std::vector<std::string>{"a", "b", "a", "   "}));
  (void)rig.Line("dropped\x03");
  (void)rig.Line("x\x04\x04");
  EXPECT_EQ(rig.editor->history().size(), 4u);
}

TEST(EditorTest, IncrementalSearch) {
  struct Case {
    const char* keys;
    const char* want;
  };
  const Case cases[] = {
      {"<c-r>pear\r", "get pear"},
      {"<c-r>pear<c-r>\r", "set pear 1"},
      {"<c-r>pear<c-r><c-r>\r", "set pear 1"},   // no older match: stays, fails
      {"<c-r>app<c-r><c-s>\r", "del apple"},
      {"<c-r>ge\r", "get pear"},
      {"<c-r>getx<bs>\r", "get pear"},
      {"typed<c-r>pear<c-g>\r", "typed"},        // Ctrl-G gives back the line
      {"<c-r>zzz\r", ""},                         // nothing found: the line as it was
      {"<c-r>pear<c-a>X\r", "Xget pear"},        // another key leaves and acts
      {"<c-r>apple<up>\r", "get pear"},          // browsing goes on from the match
      {"<c-r>Pear\r", ""},                        // case-sensitive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Rig rig;
    rig.Enter({"get apple", "set pear 1", "get pear", "del apple"});
    auto r = rig.Line(Keys(c.keys));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), c.want);
    EXPECT_EQ(rig.screen.Row(rig.screen.cursor_row()), "");  // no status row left behind
  }
}

TEST(EditorTest, SearchStatusLine) {
  Rig rig;
  rig.Enter({"get apple", "set pear"});
  struct Case {
    const char* keys;
    const char* row;
    const char* status;
  };
  const Case cases[] = {
      {"<c-r>", ">", "bck-i-search:"},
      {"<c-r>pe", "> set pear", "bck-i-search: pe"},
      {"<c-s>", ">", "fwd-i-search:"},
      {"<c-r>px", "> set pear", "failing bck-i-search: px"},
      {"<c-r>pple", "> get apple", "bck-i-search: pple"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Screen replay(40, 8);
    rig.term->Type(Keys(c.keys));
    size_t before = rig.term->output().size();
    auto r = rig.editor->ReadLine(kPrompt);  // EOF: the input ends mid-search
    ASSERT_FALSE(r.ok());
    std::string out = rig.term->output().substr(before);
    out.erase(out.rfind("\r\x1b[J"));
    replay.Feed(out);
    EXPECT_EQ(replay.Row(0), c.row);
    EXPECT_EQ(replay.Row(1), c.status);
    EXPECT_EQ(replay.cursor_row(), 0);
  }
}

TEST(EditorTest, CtrlCDuringSearch) {
  Rig rig;
  rig.Enter({"get apple"});
  auto r = rig.Line(Keys("<c-r>app<c-c>"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().message(), "Interrupt");
  EXPECT_EQ(rig.screen.Row(1), "> get apple^C");
  EXPECT_EQ(rig.screen.Row(2), "");
}

TEST(EditorTest, HistoryFileFilter) {
  testing::TempDir dir;
  const std::string path = dir.File("hist");
  {
    Options opts;
    opts.history_path = path;
    opts.keep_in_file = [](std::string_view l) { return l.rfind("secret", 0) != 0; };
    Rig rig(40, opts);
    rig.Enter({"get a", "secret pw", "get b"});
    // Kept in memory for this run.
    EXPECT_EQ(rig.editor->history().size(), 3u);
    auto r = rig.Line(Keys("<up><up>\r"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), "secret pw");
  }
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[256] = {};
  size_t n = fread(buf, 1, sizeof buf, f);
  fclose(f);
  EXPECT_EQ(std::string(buf, n), "get a\nget b\n");
}

}  // namespace
}  // namespace lineedit
