// File: lineedit/keys.h
//
// Turns the bytes a terminal sends into keys: characters (UTF-8 decoded), control keys,
// Alt (escape-prefixed) keys and the common cursor-key escape sequences.
//
//   lineedit::KeyDecoder d;
//   std::vector<lineedit::Key> keys;
//   d.Feed('\x1b', &keys); d.Feed('[', &keys); d.Feed('A', &keys);  // keys = {kUp}
#pragma once

#include <cstddef>
#include <vector>

namespace lineedit {

struct Key {
  enum Kind {
    kChar,           // a character to insert: ch (Tab included)
    kControl,        // a control byte other than Tab: ch is 0x00..0x1F or 0x7F
    kAlt,            // escape then a character: ch (letters lower-cased)
    kAltBackspace,
    kUp,
    kDown,
    kLeft,
    kRight,
    kWordLeft,       // Ctrl- or Alt-Left
    kWordRight,
    kHome,
    kEnd,
    kDelete,
  };
  Kind kind = kChar;
  char32_t ch = 0;

  bool operator==(const Key& o) const { return kind == o.kind && ch == o.ch; }
};

class KeyDecoder {
 public:
  // Takes one byte; appends the keys it completes (none, one or, after a broken UTF-8
  // sequence, several) to `*out`.
  void Feed(unsigned char b, std::vector<Key>* out);
  // True while an escape sequence has begun but not ended: the caller waits a short while
  // for the rest and calls Timeout when nothing comes (a lone Escape key).
  bool InEscape() const { return state_ == kEsc || state_ == kCsi || state_ == kSs3; }
  // Drops an unfinished escape sequence.
  void Timeout() { Reset(); }
  void Reset();

 private:
  enum State { kGround, kEsc, kCsi, kSs3, kUtf8 };
  void finishCsi(unsigned char final_byte, std::vector<Key>* out);
  void emitChar(char32_t c, std::vector<Key>* out);
  void flushUtf8(std::vector<Key>* out);

  State state_ = kGround;
  bool alt_ = false;  // the character being decoded follows an escape
  // CSI parameters, kept short: anything longer is not a key we know.
  char params_[16] = {};
  size_t nparams_ = 0;
  bool params_overflow_ = false;
  // UTF-8 sequence being gathered.
  unsigned char utf8_[4] = {};
  size_t utf8_len_ = 0;
  size_t utf8_need_ = 0;
};

}  // namespace lineedit
