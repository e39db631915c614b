// The editor's key bindings: two tables from keys to actions, one for editing the line and
// one for the incremental search. A key that the editing table does not bind is inserted
// (an unbound Alt key rings the bell); a key that the search table does not bind leaves the
// search with the match in the line and then acts as it does when editing.
#include "lineedit/editor.h"

namespace lineedit {

namespace {

constexpr Key ctrl(char c) { return {Key::kControl, static_cast<char32_t>(c & 0x1F)}; }
constexpr Key alt(char c) { return {Key::kAlt, static_cast<char32_t>(c)}; }
constexpr Key named(Key::Kind kind) { return {kind, 0}; }
constexpr Key kBackspace{Key::kControl, 0x7F};
constexpr Key kLineFeed{Key::kControl, '\n'};
constexpr Key kCarriageReturn{Key::kControl, '\r'};

}  // namespace

const Editor::Binding Editor::kEditBindings[] = {
    {kCarriageReturn, &Editor::acceptLine},
    {kLineFeed, &Editor::acceptLine},
    {ctrl('C'), &Editor::interruptLine},
    {ctrl('D'), &Editor::deleteOrEndInput},
    {ctrl('A'), &Editor::edit<&Editor::toStart>},
    {ctrl('E'), &Editor::edit<&Editor::toEnd>},
    {named(Key::kHome), &Editor::edit<&Editor::toStart>},
    {named(Key::kEnd), &Editor::edit<&Editor::toEnd>},
    {ctrl('B'), &Editor::edit<&Editor::moveLeft>},
    {ctrl('F'), &Editor::edit<&Editor::moveRight>},
    {named(Key::kLeft), &Editor::edit<&Editor::moveLeft>},
    {named(Key::kRight), &Editor::edit<&Editor::moveRight>},
    {alt('b'), &Editor::edit<&Editor::wordLeft>},
    {alt('f'), &Editor::edit<&Editor::wordRight>},
    {named(Key::kWordLeft), &Editor::edit<&Editor::wordLeft>},
    {named(Key::kWordRight), &Editor::edit<&Editor::wordRight>},
    {ctrl('P'), &Editor::edit<&Editor::historyBack>},
    {ctrl('N'), &Editor::edit<&Editor::historyForward>},
    {named(Key::kUp), &Editor::edit<&Editor::historyBack>},
    {named(Key::kDown), &Editor::edit<&Editor::historyForward>},
    {kBackspace, &Editor::edit<&Editor::backspace>},
    {ctrl('H'), &Editor::edit<&Editor::backspace>},
    {named(Key::kDelete), &Editor::edit<&Editor::deleteUnderCursor>},
    {ctrl('K'), &Editor::edit<&Editor::killToEnd>},
    {ctrl('U'), &Editor::edit<&Editor::killToStart>},
    {ctrl('W'), &Editor::edit<&Editor::killWordBefore>},
    {named(Key::kAltBackspace), &Editor::edit<&Editor::killWordBefore>},
    {alt('d'), &Editor::edit<&Editor::killWordAfter>},
    {ctrl('T'), &Editor::edit<&Editor::transpose>},
    {ctrl('Y'), &Editor::edit<&Editor::yank>},
    {ctrl('R'), &Editor::edit<&Editor::startSearchBackward>},
    {ctrl('S'), &Editor::edit<&Editor::startSearchForward>},
    {ctrl('G'), &Editor::edit<&Editor::bell>},  // no search to leave
    {ctrl('L'), &Editor::edit<&Editor::clearScreen>},
};

const Editor::Binding Editor::kSearchBindings[] = {
    {ctrl('R'), &Editor::edit<&Editor::searchOlder>},
    {ctrl('S'), &Editor::edit<&Editor::searchNewer>},
    {ctrl('G'), &Editor::edit<&Editor::abandonSearch>},
    {kBackspace, &Editor::edit<&Editor::searchBackspace>},
    {ctrl('H'), &Editor::edit<&Editor::searchBackspace>},
    {kCarriageReturn, &Editor::acceptSearch},
    {kLineFeed, &Editor::acceptSearch},
    {ctrl('C'), &Editor::interruptSearch},
};

Editor::Outcome Editor::handleKey(const Key& key) {
  for (const Binding& b : kEditBindings) {
    if (b.key == key) return (this->*b.action)();
  }
  if (key.kind == Key::kAlt) {
    bell();
  } else {
    insert(key.ch);  // a character, or a control character that nothing is bound to
  }
  return Outcome::kContinue;
}

Editor::Outcome Editor::handleSearchKey(const Key& key) {
  if (key.kind == Key::kChar) {
    search_text_.push_back(key.ch);
    searchFrom(search_index_, true);
    return Outcome::kContinue;
  }
  for (const Binding& b : kSearchBindings) {
    if (b.key == key) return (this->*b.action)();
  }
  endSearch(true);
  return handleKey(key);
}

// --- Actions that end the line -----------------------------------------------------------

Editor::Outcome Editor::acceptLine() { return Outcome::kAccept; }

Editor::Outcome Editor::interruptLine() { return Outcome::kInterrupt; }

// Ctrl-D: the end of the input on an empty line, else the character under the cursor.
Editor::Outcome Editor::deleteOrEndInput() {
  if (buf_.empty()) return Outcome::kEof;
  deleteUnderCursor();
  return Outcome::kContinue;
}

Editor::Outcome Editor::acceptSearch() {
  endSearch(true);
  return Outcome::kAccept;
}

Editor::Outcome Editor::interruptSearch() {
  endSearch(true);
  return Outcome::kInterrupt;
}

// --- Actions of the search -------------------------------------------------------------

void Editor::searchOlder() { searchAgain(true); }

void Editor::searchNewer() { searchAgain(false); }

// The next match in the given direction, from the entry shown.
void Editor::searchAgain(bool backward) {
  search_backward_ = backward;
  if (search_text_.empty()) return bell();
  searchFrom(search_index_, false);
}

// Back to the line as it was before the search.
void Editor::abandonSearch() { endSearch(false); }

void Editor::searchBackspace() {
  if (search_text_.empty()) return bell();
  search_text_.pop_back();
  search_failing_ = false;
  if (!search_text_.empty()) searchFrom(search_index_, true);
}

}  // namespace lineedit
