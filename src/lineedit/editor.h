// File: lineedit/editor.h
//
// A line editor for terminals: a prompt, the usual Emacs-style editing keys, incremental
// history search and a persistent history file.
//
//   lineedit::Options opts;
//   opts.history_path = home + "/.app_history";
//   auto ed = lineedit::Editor::Open(lineedit::NewStdTerminal(), std::move(opts));
//   if (!ed.ok()) ...
//   for (;;) {
//     base::Result<std::string> line = ed.value()->ReadLine("> ");
//     if (!line.ok()) break;   // "Interrupt" (Ctrl-C) or "EOF" (Ctrl-D, input closed)
//     ...
//   }
//   ed.value()->Close();
//
// Keys: Enter (CR or LF) accepts; Ctrl-A/Ctrl-E (Home/End) start and end of line; Ctrl-B/
// Ctrl-F (Left/Right) one character; Alt-B/Alt-F (Ctrl-Left/Right) one word; Ctrl-P/Ctrl-N
// (Up/Down) history; Backspace, Ctrl-D/Delete the character before/under the cursor; Ctrl-K,
// Ctrl-U to the end/start of the line; Ctrl-W and Alt-Backspace the word before the cursor,
// Alt-D the word after it; Ctrl-T swaps two characters; Ctrl-Y inserts the text deleted
// last; Ctrl-R/Ctrl-S search the history backward/forward as the user types, Ctrl-G leaves
// the search; Ctrl-L clears the screen; Ctrl-C interrupts; Ctrl-D on an empty line ends the
// input; Tab and every other character is inserted. A key that cannot act rings the bell.
//
// A line wider than the terminal scrolls sideways so that the cursor stays in view. Control
// characters in the line show as ^X.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/status.h"
#include "lineedit/history.h"
#include "lineedit/keys.h"
#include "lineedit/terminal.h"

namespace lineedit {

inline constexpr const char kInterruptText[] = "Interrupt";
inline constexpr const char kEofText[] = "EOF";

struct Options {
  // The history file; empty keeps the history in memory only.
  std::string history_path;
  size_t history_limit = 500;
  // Asked for each line the history records: false keeps the line out of the history file
  // (it is still recalled in this run). Unset: every line goes to the file.
  std::function<bool(std::string_view line)> keep_in_file;
};

class Editor {
 public:
  // Sets up the editor on `terminal` and loads the history. A history file that cannot be
  // opened leaves the history in memory only and does not fail the set-up.
  static base::Result<std::unique_ptr<Editor>> Open(std::unique_ptr<Terminal> terminal,
                                                    Options options);
  ~Editor();
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  // Shows `prompt` (which may hold colour sequences) and edits a line until Enter; returns
  // the line without its line end. Errors: "Interrupt" (code kInterrupt) after Ctrl-C, which
  // prints "^C"; "EOF" (code kEof) after Ctrl-D on an empty line, which prints "^D", and when
  // the input fails or closes, which clears the prompt's line. The terminal is in raw mode
  // only during the call.
  base::Result<std::string> ReadLine(std::string_view prompt);

  // Restores the terminal and closes the history file. ReadLine fails with "EOF" afterwards.
  void Close();

  History& history() { return history_; }

 private:
  Editor(std::unique_ptr<Terminal> terminal, Options options);

  // How the keys handled so far leave the line: still being edited, or ended by Enter,
  // Ctrl-C or Ctrl-D; kInputClosed when the terminal could not be read.
  enum class Outcome { kContinue, kAccept, kInterrupt, kEof, kInputClosed };

  // Reading a line.
  void startLine(std::string_view prompt);
  Outcome readKeys();
  Outcome handlePending();
  base::Status inputClosed();
  base::Result<std::string> endLine(Outcome outcome);

  // Key bindings: tables from keys to actions (editor_keymap.cc).
  using Action = Outcome (Editor::*)();
  struct Binding {
    Key key;
    Action action;
  };
  static const Binding kEditBindings[];
  static const Binding kSearchBindings[];
  Outcome handleKey(const Key& key);
  Outcome handleSearchKey(const Key& key);
  // An editing action as a key action: the line goes on.
  template <void (Editor::*Edit)()>
  Outcome edit() {
    (this->*Edit)();
    return Outcome::kContinue;
  }
  Outcome acceptLine();
  Outcome interruptLine();
  Outcome deleteOrEndInput();
  Outcome acceptSearch();
  Outcome interruptSearch();

  // Editing.
  void toStart() { pos_ = 0; }
  void toEnd() { pos_ = buf_.size(); }
  void historyBack() { historyMove(-1); }
  void historyForward() { historyMove(1); }
  void startSearchBackward() { startSearch(true); }
  void startSearchForward() { startSearch(false); }
  void clearScreen();
  void insert(char32_t c);
  void insertText(const std::u32string& text);
  void moveLeft();
  void moveRight();
  void wordLeft();
  void wordRight();
  void backspace();
  void deleteUnderCursor();
  void killToEnd();
  void killToStart();
  void killWordBefore();
  void killWordAfter();
  void transpose();
  void yank();
  void historyMove(int delta);
  size_t wordStartBefore(size_t pos) const;
  size_t wordEndAfter(size_t pos) const;

  // Search.
  void startSearch(bool backward);
  void searchOlder();
  void searchNewer();
  void searchAgain(bool backward);
  void abandonSearch();
  void searchBackspace();
  // Looks for search_text_ from entry `from` in the search's direction; moves the match there.
  bool searchFrom(long long from, bool include_from);
  void endSearch(bool keep_match);

  void bell() {
    if (!plain_) out_.push_back('\x07');
  }
  void refresh();
  void appendChar(char32_t c, std::string* out) const;
  int displayWidth(char32_t c) const;

  std::unique_ptr<Terminal> terminal_;
  Options options_;
  History history_;
  bool closed_ = false;
  KeyDecoder decoder_;
  std::string pending_;  // bytes read but not yet decoded (type-ahead after Enter)
  std::string read_buf_;

  // The line being edited.
  std::string prompt_;
  int prompt_width_ = 0;
  std::u32string buf_;
  size_t pos_ = 0;
  size_t scroll_ = 0;  // first character shown when the line is wider than the terminal
  std::u32string kill_;

  // History browsing: entries_ is the history at the start of the line; index
  // entries_.size() is the line being typed. Edits to recalled entries live in edits_ until
  // the line ends.
  std::vector<std::u32string> entries_;
  size_t hist_index_ = 0;
  std::unordered_map<size_t, std::u32string> edits_;

  // Incremental search.
  bool searching_ = false;
  bool search_backward_ = true;
  bool search_failing_ = false;
  std::u32string search_text_;
  long long search_index_ = 0;  // entry shown; entries_.size() for the line itself
  std::u32string search_saved_buf_;
  size_t search_saved_pos_ = 0;

  std::string out_;  // output gathered for one write
  // The output is not a terminal (a file, a pipe): no redrawing, erasing or bells; the prompt
  // and the finished line are written once when the line ends.
  bool plain_ = false;
};

}  // namespace lineedit
