/*
 * Decodes terminal input one byte at a time with a state machine. Feed dispatches on state_: in
 * ground a byte starts an escape, starts a UTF-8 sequence or becomes a key at once, while the
 * escape, CSI and SS3 states gather a sequence until its end. finishCsi turns gathered CSI
 * parameters into cursor keys, and every character key, Alt ones included, goes out through
 * emitChar, which consumes the pending Alt flag.
 */
#include "lineedit/keys.h"

#include <cstring>
#include <string_view>

#include "base/utf8.h"

namespace lineedit {

void KeyDecoder::Reset() {
  state_ = kGround;
  alt_ = false;
  nparams_ = 0;
  params_overflow_ = false;
  utf8_len_ = 0;
  utf8_need_ = 0;
}

void KeyDecoder::emitChar(char32_t c, std::vector<Key>* out) {
  // Alt applies to exactly one character: Escape then 'X' gives kAlt 'x', and Escape then 0x7F or
  // 0x08 gives kAltBackspace.
  if (alt_) {
    alt_ = false;
    if (c == 0x7F || c == 0x08) {
      out->push_back({Key::kAltBackspace, 0});
      return;
    }
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    out->push_back({Key::kAlt, c});
    return;
  }
  if (c == '\t') {
    out->push_back({Key::kChar, c});
  } else if (c < 0x20 || c == 0x7F) {
    out->push_back({Key::kControl, c});
  } else {
    out->push_back({Key::kChar, c});
  }
}

// A broken sequence: each byte gathered so far stands for itself.
void KeyDecoder::flushUtf8(std::vector<Key>* out) {
  // Bytes come out as 0xDC00 plus the byte. For example, 0xC3 followed by 'a' gives keys 0xDCC3
  // and then 'a'.
  for (size_t i = 0; i < utf8_len_; ++i) emitChar(0xDC00 + utf8_[i], out);
  utf8_len_ = 0;
  utf8_need_ = 0;
  state_ = kGround;
}

void KeyDecoder::Feed(unsigned char b, std::vector<Key>* out) {
  switch (state_) {
    case kUtf8: {
      // The second byte has narrower bounds for some leads (overlongs, surrogates, >U+10FFFF).
      const bool cont = utf8_len_ == 1 ? base::utf8::IsValidSecond(utf8_[0], b)
                                       : base::utf8::IsContinuation(b);
      if (!cont) {
        flushUtf8(out);
        Feed(b, out);  // one level only: state is now kGround
        return;
      }
      utf8_[utf8_len_++] = b;
      if (utf8_len_ == utf8_need_) {
        const char32_t c = base::utf8::DecodeValid(utf8_, static_cast<int>(utf8_need_));
        utf8_len_ = 0;
        utf8_need_ = 0;
        state_ = kGround;
        emitChar(c, out);
      }
      return;
    }
    case kEsc:
      if (b == '[') {
        state_ = kCsi;
        nparams_ = 0;
        params_overflow_ = false;
        return;
      }
      if (b == 'O') {
        state_ = kSs3;
        return;
      }
      if (b == 0x1b) return;  // Escape pressed twice: still one pending escape
      state_ = kGround;
      // alt_ stays set while a UTF-8 sequence is gathered, so Escape followed by a multi-byte
      // character yields a single kAlt key holding the decoded character.
      alt_ = true;
      Feed(b, out);  // the character after the escape, as an Alt key
      return;
    case kCsi:
      if (b >= 0x40 && b <= 0x7E) {
        finishCsi(b, out);
        state_ = kGround;
        return;
      }
      if (b < 0x20 || b > 0x7E) {  // not part of a sequence: drop what we had
        state_ = kGround;
        Feed(b, out);
        return;
      }
      // Bytes past the 16-byte buffer are not kept, but the sequence is still read to its final
      // byte so its tail does not come out as characters.
      if (nparams_ < sizeof params_) {
        params_[nparams_++] = static_cast<char>(b);
      } else {
        params_overflow_ = true;
      }
      return;
    case kSs3:
      // SS3 takes exactly one byte after "ESC O"; an unknown byte ends the sequence with no key.
      state_ = kGround;
      switch (b) {
        case 'A': out->push_back({Key::kUp, 0}); break;
        case 'B': out->push_back({Key::kDown, 0}); break;
        case 'C': out->push_back({Key::kRight, 0}); break;
        case 'D': out->push_back({Key::kLeft, 0}); break;
        case 'H': out->push_back({Key::kHome, 0}); break;
        case 'F': out->push_back({Key::kEnd, 0}); break;
        default: break;
      }
      return;
    case kGround:
      break;
  }

  if (b == 0x1b) {
    state_ = kEsc;
    alt_ = false;
    return;
  }
  if (b < 0x80) {
    emitChar(b, out);
    return;
  }
  const size_t need = static_cast<size_t>(base::utf8::SequenceLength(b));
  // A byte that cannot begin a sequence, such as a lone continuation byte 0x80, becomes the single
  // key 0xDC80.
  if (need == 0) {
    emitChar(0xDC00 + b, out);
    return;
  }
  utf8_[0] = b;
  utf8_len_ = 1;
  utf8_need_ = need;
  state_ = kUtf8;
}

void KeyDecoder::finishCsi(unsigned char final_byte, std::vector<Key>* out) {
  alt_ = false;
  // An overlong parameter string matches no known key, so the whole sequence is dropped.
  if (params_overflow_) return;
  std::string_view p(params_, nparams_);
  // A modifier parameter ("1;5" Ctrl, "1;3" Alt) turns Left/Right into word moves.
  const bool modified = p.find(';') != std::string_view::npos;
  switch (final_byte) {
    case 'A': out->push_back({Key::kUp, 0}); return;
    case 'B': out->push_back({Key::kDown, 0}); return;
    case 'C': out->push_back({modified ? Key::kWordRight : Key::kRight, 0}); return;
    case 'D': out->push_back({modified ? Key::kWordLeft : Key::kLeft, 0}); return;
    case 'H': out->push_back({Key::kHome, 0}); return;
    case 'F': out->push_back({Key::kEnd, 0}); return;
    case '~':
      // For example, "ESC [ 3 ~" gives kDelete, while any other parameter before '~' gives no key.
      if (p == "1" || p == "7") out->push_back({Key::kHome, 0});
      else if (p == "4" || p == "8") out->push_back({Key::kEnd, 0});
      else if (p == "3") out->push_back({Key::kDelete, 0});
      return;
    default:
      return;  // a sequence we do not know: ignored whole
  }
}

}  // namespace lineedit
