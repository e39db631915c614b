#include "console/keys.h"

#include "base/utf8.h"

namespace console {
namespace {

constexpr char32_t kReplacement = base::utf8::kReplacement;

bool isHighSurrogate(char16_t u) { return u >= 0xd800 && u <= 0xdbff; }
bool isLowSurrogate(char16_t u) { return u >= 0xdc00 && u <= 0xdfff; }

}  // namespace

void AppendUtf8(char32_t cp, std::string* out) {
  if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) cp = kReplacement;
  base::utf8::Append(cp, out);
}

void KeyMapper::Map(const KeyEvent& ev, std::string* out) {
  if (!ev.key_down) return;
  const int repeat = ev.repeat_count == 0 ? 1 : ev.repeat_count;

  char arrow = 0;
  switch (ev.virtual_key_code) {
    case kVkLeft: arrow = 0x02; break;   // Ctrl-B
    case kVkUp: arrow = 0x10; break;     // Ctrl-P
    case kVkRight: arrow = 0x06; break;  // Ctrl-F
    case kVkDown: arrow = 0x0e; break;   // Ctrl-N
    default: break;
  }
  if (arrow != 0) {
    high_surrogate_ = 0;
    out->append(static_cast<size_t>(repeat), arrow);
    return;
  }

  const char16_t unit = ev.unicode_char;
  if (unit == 0) return;  // a key that makes no character

  char32_t cp;
  if (isHighSurrogate(unit)) {
    if (high_surrogate_ != 0) AppendUtf8(kReplacement, out);  // the earlier one had no pair
    high_surrogate_ = unit;
    return;
  }
  if (isLowSurrogate(unit)) {
    if (high_surrogate_ == 0) {
      cp = kReplacement;
    } else {
      cp = 0x10000 + ((static_cast<char32_t>(high_surrogate_) - 0xd800) << 10) +
           (static_cast<char32_t>(unit) - 0xdc00);
    }
  } else {
    if (high_surrogate_ != 0) AppendUtf8(kReplacement, out);
    cp = unit;
  }
  high_surrogate_ = 0;

  std::string one;
  // AltGr arrives as Right Alt together with Left Ctrl; the character it makes ("@" or "{"
  // on many keyboards) is typed as it is, not as an Alt combination.
  const bool alt_gr = (ev.control_key_state & kRightAltPressed) &&
                      (ev.control_key_state & kLeftCtrlPressed) && cp >= 0x20;
  if ((ev.control_key_state & (kLeftAltPressed | kRightAltPressed)) && !alt_gr) {
    one.push_back('\x1b');
  }
  AppendUtf8(cp, &one);
  for (int i = 0; i < repeat; ++i) out->append(one);
}

}  // namespace console
