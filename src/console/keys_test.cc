/*
 * Table tests for KeyMapper and AppendUtf8 that compare the exact bytes appended to a string.
 * SingleEvents gives each case a fresh mapper, so a pending surrogate half never leaks between
 * cases. SurrogatePairs feeds a whole event list to one mapper, because pairing depends on state
 * kept across calls.
 */
#include "console/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace console {
namespace {

// Builds a key-down event. Key-up cases are made by clearing key_down on its result.
KeyEvent down(uint16_t vk, char16_t ch, uint32_t state = 0, uint16_t repeat = 1) {
  KeyEvent e;
  e.key_down = true;
  e.virtual_key_code = vk;
  e.unicode_char = ch;
  e.control_key_state = state;
  e.repeat_count = repeat;
  return e;
}

TEST(KeyMapperTest, SingleEvents) {
  KeyEvent up = down('A', u'a');
  up.key_down = false;
  struct Case {
    const char* name;
    KeyEvent event;
    std::string bytes;
  } cases[] = {
      {"letter", down('A', u'a'), "a"},
      {"enter", down(0x0d, u'\r'), "\r"},
      {"backspace", down(0x08, u'\b'), "\b"},
      {"tab", down(0x09, u'\t'), "\t"},
      {"ctrl-c", down('C', 0x03, kLeftCtrlPressed), "\x03"},
      {"ctrl-d", down('D', 0x04, kRightCtrlPressed), "\x04"},
      {"key up", up, ""},
      {"left", down(kVkLeft, 0), "\x02"},
      {"up", down(kVkUp, 0), "\x10"},
      {"right", down(kVkRight, 0), "\x06"},
      {"down", down(kVkDown, 0), "\x0e"},
      {"home", down(0x24, 0), ""},
      {"end", down(0x23, 0), ""},
      {"delete", down(0x2e, 0), ""},
      {"f1", down(0x70, 0), ""},
      {"shift alone", down(0x10, 0, 0x10), ""},
      {"alt-b", down('B', u'b', kLeftAltPressed), "\x1b" "b"},
      {"right alt-f", down('F', u'f', kRightAltPressed), "\x1b" "f"},
      {"alt-backspace", down(0x08, u'\b', kLeftAltPressed), "\x1b\b"},
      {"alt alone", down(0x12, 0, kLeftAltPressed), ""},
      {"altgr-q makes @", down('Q', u'@', kRightAltPressed | kLeftCtrlPressed), "@"},
      {"two-byte utf-8", down(0, u'\u00e9'), "\xc3\xa9"},
      {"three-byte utf-8", down(0, u'\u20ac'), "\xe2\x82\xac"},
      {"alt with non-ascii", down(0, u'\u00e9', kLeftAltPressed), "\x1b\xc3\xa9"},
      {"repeat", down('X', u'x', 0, 3), "xxx"},
      {"repeat 0 counts once", down('X', u'x', 0, 0), "x"},
      {"arrow repeat", down(kVkLeft, 0, 0, 2), "\x02\x02"},
      {"lone low surrogate", down(0, 0xdc00), "\xef\xbf\xbd"},
  };
  // A fresh mapper for each case keeps a stray high surrogate from one case out of the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyMapper m;
    std::string out;
    m.Map(c.event, &out);
    EXPECT_EQ(out, c.bytes);
  }
}

// Worked pair: 0xd83d, 0xde00 gives 0x10000 + (0x3d << 10) + 0x200 = 0x1f600, four UTF-8 bytes.
// The pair 0xdbff, 0xdfff reaches 0x10ffff, the largest value AppendUtf8 still encodes. The arrow
// case shows that an arrow clears a waiting high half, so the later low half becomes U+FFFD.
TEST(KeyMapperTest, SurrogatePairs) {
  struct Case {
    const char* name;
    std::vector<KeyEvent> events;
    std::string bytes;
  } cases[] = {
      {"pair", {down(0, 0xd83d), down(0, 0xde00)}, "\xf0\x9f\x98\x80"},
      {"pair with key-up between",
       {down(0, 0xd83d), [] { KeyEvent e = down(0, 0xd83d); e.key_down = false; return e; }(),
        down(0, 0xde00)},
       "\xf0\x9f\x98\x80"},
      {"highest code point", {down(0, 0xdbff), down(0, 0xdfff)}, "\xf4\x8f\xbf\xbf"},
      {"high then plain", {down(0, 0xd83d), down('A', u'a')}, "\xef\xbf\xbd" "a"},
      {"high then high then low", {down(0, 0xd83d), down(0, 0xd83d), down(0, 0xde00)},
       "\xef\xbf\xbd\xf0\x9f\x98\x80"},
      {"high then arrow drops the half", {down(0, 0xd83d), down(kVkUp, 0), down(0, 0xde00)},
       "\x10\xef\xbf\xbd"},
      {"alt on the pair", {down(0, 0xd83d, kLeftAltPressed), down(0, 0xde00, kLeftAltPressed)},
       "\x1b\xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyMapper m;
    std::string out;
    for (const auto& e : c.events) m.Map(e, &out);
    EXPECT_EQ(out, c.bytes);
  }
}

// Each side of every UTF-8 length step (0x7f/0x80, 0x7ff/0x800, 0xffff/0x10000), plus a surrogate
// and a value above 0x10ffff, which both become the three bytes of U+FFFD.
TEST(AppendUtf8Test, BoundariesAndInvalid) {
  struct Case {
    char32_t cp;
    std::string bytes;
  } cases[] = {
      {0x0, std::string(1, '\0')}, {0x7f, "\x7f"},          {0x80, "\xc2\x80"},
      {0x7ff, "\xdf\xbf"},         {0x800, "\xe0\xa0\x80"}, {0xffff, "\xef\xbf\xbf"},
      {0x10000, "\xf0\x90\x80\x80"}, {0xd800, "\xef\xbf\xbd"}, {0x110000, "\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.cp));
    std::string out;
    AppendUtf8(c.cp, &out);
    EXPECT_EQ(out, c.bytes);
  }
}

}  // namespace
}  // namespace console
