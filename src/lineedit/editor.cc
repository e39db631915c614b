#include "lineedit/editor.h"

#include <algorithm>
#include <new>
#include <utility>

#include "lineedit/utf8.h"

namespace lineedit {

namespace {

// How long to wait for the rest of an escape sequence before taking it as a lone Escape.
constexpr int kEscapeTimeoutMs = 100;
constexpr size_t kReadChunk = 64 * 1024;

bool isWordSpace(char32_t c) { return c == ' ' || c == '\t'; }

base::Status eofError() { return base::Status::Error(kEofText, base::ErrorCode::kEof); }

}  // namespace

Editor::Editor(std::unique_ptr<Terminal> terminal, Options options)
    : terminal_(std::move(terminal)),
      options_(std::move(options)),
      history_(options_.history_limit) {}

Editor::~Editor() { Close(); }

base::Result<std::unique_ptr<Editor>> Editor::Open(std::unique_ptr<Terminal> terminal,
                                                   Options options) {
  if (terminal == nullptr) return base::Status::Error("no terminal");
  std::unique_ptr<Editor> ed(new Editor(std::move(terminal), std::move(options)));
  if (!ed->options_.history_path.empty()) {
    // A history file that cannot be used leaves the history in memory only.
    (void)ed->history_.Open(ed->options_.history_path);
  }
  return ed;
}

void Editor::Close() {
  if (closed_) return;
  closed_ = true;
  terminal_->LeaveRaw();
  history_.Close();
}

base::Result<std::string> Editor::ReadLine(std::string_view prompt) {
  if (closed_) return eofError();
  startLine(prompt);
  if (!terminal_->EnterRaw().ok()) return eofError();
  plain_ = !terminal_->OutputIsTerminal();
  const Outcome outcome = readKeys();
  if (outcome == Outcome::kInputClosed) return inputClosed();
  return endLine(outcome);
}

// A fresh, empty line at `prompt`, with the history as it stands now to browse.
void Editor::startLine(std::string_view prompt) {
  prompt_.assign(prompt);
  prompt_width_ = DisplayWidth(prompt_);
  buf_.clear();
  pos_ = 0;
  scroll_ = 0;
  edits_.clear();
  searching_ = false;
  search_text_.clear();
  entries_.clear();
  for (const std::string& e : history_.Entries()) entries_.push_back(DecodeUtf8(e));
  hist_index_ = entries_.size();
  out_.clear();
}

// Handles keys until one ends the line: first those in the bytes already read, then, after
// each redraw, those in what the terminal sends next.
Editor::Outcome Editor::readKeys() {
  for (;;) {
    const Outcome outcome = handlePending();
    if (outcome != Outcome::kContinue) return outcome;

    refresh();
    if (!out_.empty()) {
      (void)terminal_->Write(out_);
      out_.clear();
    }

    try {
      if (read_buf_.empty()) read_buf_.resize(kReadChunk);
    } catch (const std::bad_alloc&) {
      return Outcome::kEof;
    }
    base::Result<size_t> n = terminal_->Read(read_buf_.data(), read_buf_.size(),
                                             decoder_.InEscape() ? kEscapeTimeoutMs : -1);
    if (!n.ok()) return Outcome::kInputClosed;
    if (n.value() == 0) {
      if (!terminal_->WidthChanged() && decoder_.InEscape()) decoder_.Timeout();
      continue;  // redrawn at the top of the loop
    }
    pending_.append(read_buf_.data(), n.value());
  }
}

// Decodes the bytes read but not yet handled (type-ahead after Enter, or the rest of the last
// read) and handles the keys they complete, until one ends the line. The bytes after that
// key stay for the next line.
Editor::Outcome Editor::handlePending() {
  Outcome outcome = Outcome::kContinue;
  std::vector<Key> keys;
  size_t used = 0;
  while (used < pending_.size() && outcome == Outcome::kContinue) {
    keys.clear();
    decoder_.Feed(static_cast<unsigned char>(pending_[used]), &keys);
    ++used;
    for (const Key& k : keys) {
      outcome = searching_ ? handleSearchKey(k) : handleKey(k);
      if (outcome != Outcome::kContinue) break;
    }
  }
  pending_.erase(0, used);
  return outcome;
}

// The input has closed or failed: the prompt's line is cleared, no mark.
base::Status Editor::inputClosed() {
  out_ = plain_ ? "" : "\r\x1b[J";
  (void)terminal_->Write(out_);
  out_.clear();
  terminal_->LeaveRaw();
  decoder_.Reset();
  pending_.clear();
  return eofError();
}

// The line ends (Enter, Ctrl-C, or Ctrl-D on an empty line): the cursor goes to its end and
// the mark follows. Keys read in the same piece of input may have changed the line since it
// was last drawn, so it is drawn once more. An accepted line goes to the history.
base::Result<std::string> Editor::endLine(Outcome outcome) {
  searching_ = false;
  const char* mark = outcome == Outcome::kInterrupt ? "^C" : outcome == Outcome::kEof ? "^D" : "";
  pos_ = buf_.size();
  if (plain_) {
    // Not a terminal: the prompt and the finished line, once, as plain text.
    out_ = prompt_;
    for (char32_t c : buf_) appendChar(c, &out_);
    out_ += mark;
    out_ += '\n';
  } else {
    refresh();
    out_ += mark;
    out_ += "\r\n";
  }
  (void)terminal_->Write(out_);
  out_.clear();
  terminal_->LeaveRaw();
  decoder_.Reset();

  if (outcome == Outcome::kInterrupt) {
    return base::Status::Error(kInterruptText, base::ErrorCode::kInterrupt);
  }
  if (outcome == Outcome::kEof) return eofError();
  std::string line = EncodeUtf8(buf_);
  const bool to_file = !options_.keep_in_file || options_.keep_in_file(line);
  history_.Add(line, to_file);
  return line;
}

// ---------------------------------------------------------------------------------------
// Editing

void Editor::insert(char32_t c) {
  buf_.insert(buf_.begin() + static_cast<std::ptrdiff_t>(pos_), c);
  ++pos_;
}

void Editor::insertText(const std::u32string& text) {
  buf_.insert(pos_, text);
  pos_ += text.size();
}

void Editor::clearScreen() {
  if (!plain_) out_ += "\x1b[H\x1b[2J";
}

void Editor::moveLeft() {
  if (pos_ == 0) return bell();
  --pos_;
}

void Editor::moveRight() {
  if (pos_ >= buf_.size()) return bell();
  ++pos_;
}

size_t Editor::wordStartBefore(size_t pos) const {
  while (pos > 0 && isWordSpace(buf_[pos - 1])) --pos;
  while (pos > 0 && !isWordSpace(buf_[pos - 1])) --pos;
  return pos;
}

size_t Editor::wordEndAfter(size_t pos) const {
  while (pos < buf_.size() && isWordSpace(buf_[pos])) ++pos;
  while (pos < buf_.size() && !isWordSpace(buf_[pos])) ++pos;
  return pos;
}

void Editor::wordLeft() {
  if (pos_ == 0) return bell();
  pos_ = wordStartBefore(pos_);
}

void Editor::wordRight() {
  if (pos_ >= buf_.size()) return bell();
  pos_ = wordEndAfter(pos_);
}

void Editor::backspace() {
  if (pos_ == 0) return bell();
  buf_.erase(pos_ - 1, 1);
  --pos_;
}

void Editor::deleteUnderCursor() {
  if (pos_ >= buf_.size()) return bell();
  buf_.erase(pos_, 1);
}

void Editor::killToEnd() {
  if (pos_ >= buf_.size()) return bell();
  kill_ = buf_.substr(pos_);
  buf_.erase(pos_);
}

void Editor::killToStart() {
  if (pos_ == 0) return bell();
  kill_ = buf_.substr(0, pos_);
  buf_.erase(0, pos_);
  pos_ = 0;
}

void Editor::killWordBefore() {
  if (pos_ == 0) return bell();
  size_t start = wordStartBefore(pos_);
  kill_ = buf_.substr(start, pos_ - start);
  buf_.erase(start, pos_ - start);
  pos_ = start;
}

void Editor::killWordAfter() {
  if (pos_ >= buf_.size()) return bell();
  size_t end = wordEndAfter(pos_);
  kill_ = buf_.substr(pos_, end - pos_);
  buf_.erase(pos_, end - pos_);
}

void Editor::transpose() {
  if (pos_ == 0 || buf_.size() < 2) return bell();
  if (pos_ >= buf_.size()) {
    std::swap(buf_[pos_ - 2], buf_[pos_ - 1]);
  } else {
    std::swap(buf_[pos_ - 1], buf_[pos_]);
    ++pos_;
  }
}

void Editor::yank() {
  if (kill_.empty()) return bell();
  insertText(kill_);
}

void Editor::historyMove(int delta) {
  const long long next = static_cast<long long>(hist_index_) + delta;
  if (next < 0 || next > static_cast<long long>(entries_.size())) return bell();
  edits_[hist_index_] = buf_;
  hist_index_ = static_cast<size_t>(next);
  auto it = edits_.find(hist_index_);
  if (it != edits_.end()) {
    buf_ = it->second;
  } else if (hist_index_ < entries_.size()) {
    buf_ = entries_[hist_index_];
  } else {
    buf_.clear();
  }
  pos_ = buf_.size();
}

// ---------------------------------------------------------------------------------------
// Incremental search

void Editor::startSearch(bool backward) {
  searching_ = true;
  search_backward_ = backward;
  search_failing_ = false;
  search_text_.clear();
  search_index_ = static_cast<long long>(hist_index_);
  search_saved_buf_ = buf_;
  search_saved_pos_ = pos_;
}

bool Editor::searchFrom(long long from, bool include_from) {
  const long long size = static_cast<long long>(entries_.size());
  const long long step = search_backward_ ? -1 : 1;
  long long i = include_from ? from : from + step;
  if (i >= size && search_backward_) i = size - 1;  // the line itself is not searched
  for (; i >= 0 && i < size; i += step) {
    const std::u32string& e = entries_[static_cast<size_t>(i)];
    size_t at = search_backward_ ? e.rfind(search_text_) : e.find(search_text_);
    if (at != std::u32string::npos) {
      search_index_ = i;
      buf_ = e;
      pos_ = at;
      search_failing_ = false;
      return true;
    }
  }
  if (!search_failing_) bell();
  search_failing_ = true;
  return false;
}

void Editor::endSearch(bool keep_match) {
  searching_ = false;
  if (!keep_match || search_index_ >= static_cast<long long>(entries_.size()) ||
      search_text_.empty()) {
    buf_ = search_saved_buf_;
    pos_ = std::min(search_saved_pos_, buf_.size());
    return;
  }
  // The match becomes the line, as if reached with the history keys.
  std::u32string match = buf_;
  size_t match_pos = pos_;
  edits_[hist_index_] = search_saved_buf_;
  hist_index_ = static_cast<size_t>(search_index_);
  buf_ = std::move(match);
  pos_ = match_pos;
}

// ---------------------------------------------------------------------------------------
// Drawing

int Editor::displayWidth(char32_t c) const {
  if (c < 0x20 || c == 0x7F) return 2;  // ^X
  if (IsRawByte(c) || (c >= 0x80 && c < 0xA0)) return 1;
  return CharWidth(c);
}

void Editor::appendChar(char32_t c, std::string* out) const {
  if (c < 0x20 || c == 0x7F) {
    out->push_back('^');
    out->push_back(static_cast<char>(c ^ 0x40));
  } else if (IsRawByte(c) || (c >= 0x80 && c < 0xA0)) {
    out->append("\xEF\xBF\xBD");  // U+FFFD: never send stray bytes or C1 controls raw
  } else {
    AppendUtf8(c, out);
  }
}

// Redraws the prompt's row (and the search status below it) in one piece of output. A
// line wider than the terminal scrolls sideways: `scroll_` is the first character shown,
// chosen so that the cursor is in view. The last column is never written, so the terminal
// never wraps.
void Editor::refresh() {
  if (plain_) return;
  const int cols = std::max(terminal_->Width(), 1);
  const bool show_prompt = prompt_width_ + 2 <= cols;
  int avail = cols - 1 - (show_prompt ? prompt_width_ : 0);
  if (avail < 1) avail = 1;

  if (pos_ > buf_.size()) pos_ = buf_.size();
  if (scroll_ > pos_) scroll_ = pos_;
  int w = 0;
  for (size_t i = scroll_; i < pos_ && w <= avail; ++i) w += displayWidth(buf_[i]);
  if (w > avail) {
    // Scroll right just enough for the cursor to sit in the last usable column.
    size_t s = pos_;
    int acc = 0;
    while (s > 0 && acc + displayWidth(buf_[s - 1]) <= avail) acc += displayWidth(buf_[--s]);
    scroll_ = s;
  }

  std::string& o = out_;
  o += '\r';
  if (show_prompt) o += prompt_;
  int col = 0;
  int cursor_col = 0;
  for (size_t i = scroll_; i < buf_.size(); ++i) {
    const int cw = displayWidth(buf_[i]);
    if (col + cw > avail) break;
    appendChar(buf_[i], &o);
    col += cw;
    if (i + 1 == pos_) cursor_col = col;
  }
  o += "\x1b[J";  // the rest of the row and the status row below
  if (searching_) {
    std::string status;
    if (search_failing_) status += "failing ";
    status += search_backward_ ? "bck" : "fwd";
    status += "-i-search: ";
    int sw = static_cast<int>(status.size());
    for (char32_t c : search_text_) {
      const int cw = displayWidth(c);
      if (sw + cw > cols - 1) break;
      appendChar(c, &status);
      sw += cw;
    }
    o += "\r\n";
    o += status;
    o += "\x1b[A";
  }
  o += '\r';
  const int x = (show_prompt ? prompt_width_ : 0) + cursor_col;
  if (x > 0) {
    o += "\x1b[";
    o += std::to_string(x);
    o += 'C';
  }
}

}  // namespace lineedit
