#include "console/ansi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/attributes.h"

namespace console {
namespace {

constexpr uint16_t kWhite = kForegroundWhite;

TEST(FoldSgrTest, Table) {
  const uint16_t R = kForegroundRed, G = kForegroundGreen, B = kForegroundBlue;
  const uint16_t I = kForegroundIntensity, BI = kBackgroundIntensity;
  struct Case {
    std::vector<int> params;
    uint16_t attr;
  } cases[] = {
      {{0}, kWhite},
      {{30}, I},                        // black: only the toggled intensity
      {{31}, I | R},
      {{32}, I | G},
      {{33}, I | R | G},
      {{34}, I | B},
      {{35}, I | R | B},
      {{36}, I | G | B},
      {{37}, I | kWhite},
      {{31, 32}, R | G},                // second toggle clears intensity, colours add up
      {{41}, BI | kBackgroundRed},
      {{44}, BI | kBackgroundBlue},
      {{47}, BI | kBackgroundRed | kBackgroundGreen | kBackgroundBlue},
      {{32, 42}, I | G | BI | kBackgroundGreen},
      {{1}, kWhite | I},
      {{4}, kUnderscore | kWhite},
      {{36, 4}, kUnderscore | kWhite | I},  // the prompt colour
      {{0, 24}, kWhite},                    // the prompt's reset
      {{31, 0}, kWhite},                    // reset wipes what came before
      {{31, 22}, kWhite},
      {{31, 50}, kWhite},
      {{31, 38}, I | R},  // 38, 39, 48, 49 change nothing
      {{31, 39, 48, 49}, I | R},
      {{1, 4}, kWhite | I | kUnderscore},
      {{}, 0},
  };
  for (const auto& c : cases) {
    std::string name;
    for (int p : c.params) name += std::to_string(p) + ";";
    SCOPED_TRACE(name);
    EXPECT_EQ(FoldSgr(c.params), c.attr);
  }
}

// Records every call, one line each, and keeps a cursor like a real screen.
class FakeScreen : public ScreenBackend {
 public:
  void WriteText(std::string_view utf8) override {
    calls.push_back("text:" + std::string(utf8));
    info.cursor_x += static_cast<int>(utf8.size());
  }
  void SetAttribute(uint16_t attr) override { calls.push_back("attr:" + std::to_string(attr)); }
  bool GetInfo(ScreenInfo* out) override {
    if (!has_info) return false;
    *out = info;
    return true;
  }
  void SetCursor(int x, int y) override {
    calls.push_back("cursor:" + std::to_string(x) + "," + std::to_string(y));
    info.cursor_x = x;
    info.cursor_y = y;
  }
  void FillBlanks(int x, int y, int count) override {
    calls.push_back("fill:" + std::to_string(x) + "," + std::to_string(y) + "+" +
                    std::to_string(count));
  }

  ScreenInfo info{80, 300, 10, 120, 100, 124};
  bool has_info = true;
  std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

TEST(AnsiTranslatorTest, Sequences) {
  struct Case {
    const char* in;
    Calls calls;
  } cases[] = {
      {"plain text", {"text:plain text"}},
      {"\x1b[36;4mhost>\x1b[0;24m ", {"attr:32783", "text:host>", "attr:7", "text: "}},
      {"\x1b[m", {"attr:7"}},    // no number counts as 0
      {"\x1b[;31m", {"attr:15"}},  // an empty number counts as 0 too
      {"a\x1b[Ab", {"text:a", "cursor:11,119", "text:b"}},
      {"\x1b[3A", {"cursor:10,117"}},
      {"\x1b[0A", {"cursor:10,119"}},  // a count of 0 moves one
      {"\x1b[B", {"cursor:10,121"}},
      {"\x1b[5C", {"cursor:15,120"}},
      {"\x1b[4D", {"cursor:6,120"}},
      {"\x1b[999D", {"cursor:0,120"}},   // clamped to the buffer
      {"\x1b[999C", {"cursor:79,120"}},
      {"\x1b[999B", {"cursor:10,299"}},
      {"\x1b[99999999999999999999A", {"cursor:10,0"}},  // huge counts saturate
      {"\x1b[G", {"cursor:0,120"}},
      {"\x1b[7G", {"cursor:6,120"}},
      {"\x1b[H", {"cursor:0,100"}},     // row 1 is the window's top row
      {"\x1b[3;5H", {"cursor:4,102"}},
      {"\x1b[K", {"fill:10,120+70"}},
      {"\x1b[0K", {"fill:10,120+70"}},
      {"\x1b[1K", {"fill:0,120+11"}},
      {"\x1b[2K", {"fill:0,120+80"}},
      {"\x1b[J", {"fill:10,120+390"}},  // to the end of the window
      {"\x1b[2J", {"fill:0,100+2000"}},  // the visible window, 25 rows
      {"\x1b[1J", {"fill:0,100+1611"}},
      {"\x1b[3K", {}},                 // unknown erase mode
      {"\x1b[?25l\x1b[?25h", {}},      // private sequences are dropped
      {"\x1b[1 q", {}},                // intermediate bytes: dropped
      {"\x1b[38:5:1m", {}},            // sub-parameters: dropped
      {"\x1b[5S\x1b[6n", {}},          // other final bytes: dropped
      {"x\x1b]y", {"text:x\x1b]y"}},   // not a control sequence: shown as it came
      {"\x1b\x1b[31m", {"text:\x1b", "attr:12"}},
      {"a\x1b[3\nb", {"text:a", "text:\nb"}},  // a byte that cannot be in a sequence ends it
      {"\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17m", {}},  // too many numbers
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
    FakeScreen screen;
    AnsiTranslator t(&screen);
    t.Write(c.in);
    EXPECT_EQ(screen.calls, c.calls);
  }
}

TEST(AnsiTranslatorTest, JErasesRestOfWindowFromCursor) {
  FakeScreen screen;
  screen.info.cursor_y = 123;  // second to last visible row
  AnsiTranslator t(&screen);
  t.Write("\x1b[J");
  EXPECT_EQ(screen.calls, (Calls{"fill:10,123+150"}));
}

TEST(AnsiTranslatorTest, SixteenNumbersAreKept) {
  FakeScreen screen;
  AnsiTranslator t(&screen);
  t.Write("\x1b[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;31m");
  EXPECT_EQ(screen.calls, (Calls{"attr:15"}));
}

TEST(AnsiTranslatorTest, LongRunOfSeparatorsStaysBoundedAndIsDropped) {
  FakeScreen screen;
  AnsiTranslator t(&screen);
  t.Write("\x1b[" + std::string(1 << 20, ';') + "31mok");
  EXPECT_EQ(screen.calls, (Calls{"text:ok"}));
}

TEST(AnsiTranslatorTest, NoScreenInfoSkipsCursorWork) {
  FakeScreen screen;
  screen.has_info = false;
  AnsiTranslator t(&screen);
  t.Write("\x1b[A\x1b[2K\x1b[5G\x1b[31mx");
  EXPECT_EQ(screen.calls, (Calls{"attr:12", "text:x"}));
}

TEST(AnsiTranslatorTest, SequenceSplitAcrossWrites) {
  const std::string whole = "ab\x1b[36;4mcd\x1b[2Ke";
  const Calls expected = {"text:ab", "attr:32783", "text:cd", "fill:0,120+80", "text:e"};
  for (size_t cut = 0; cut <= whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    FakeScreen screen;
    AnsiTranslator t(&screen);
    t.Write(whole.substr(0, cut));
    t.Write(whole.substr(cut));
    // Text may arrive in two pieces; join neighbouring text calls before comparing.
    Calls joined;
    for (const auto& call : screen.calls) {
      if (!joined.empty() && call.rfind("text:", 0) == 0 && joined.back().rfind("text:", 0) == 0) {
        joined.back() += call.substr(5);
      } else {
        joined.push_back(call);
      }
    }
    EXPECT_EQ(joined, expected);
  }
}

TEST(AnsiTranslatorTest, Utf8CharacterIsNeverCutInTwo) {
  // "é" (2 bytes), "€" (3 bytes), "😀" (4 bytes), split after every byte.
  const std::string whole = "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80!";
  for (size_t cut = 0; cut <= whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    FakeScreen screen;
    AnsiTranslator t(&screen);
    t.Write(whole.substr(0, cut));
    t.Write(whole.substr(cut));
    std::string all;
    for (const auto& call : screen.calls) {
      std::string piece = call.substr(5);
      // Every piece handed on must start on a character boundary.
      ASSERT_FALSE(!piece.empty() && (static_cast<unsigned char>(piece[0]) & 0xc0) == 0x80);
      all += piece;
    }
    EXPECT_EQ(all, whole);
  }
}

TEST(AnsiTranslatorTest, InvalidBytesAreHandedOnNotHeld) {
  FakeScreen screen;
  AnsiTranslator t(&screen);
  t.Write("a\xff");  // not a lead byte: nothing to wait for
  t.Write("\x80");   // a stray continuation byte
  EXPECT_EQ(screen.calls, (Calls{"text:a\xff", "text:\x80"}));
}

TEST(AnsiTranslatorTest, PartialCharacterBeforeSequenceIsHandedOn) {
  FakeScreen screen;
  AnsiTranslator t(&screen);
  t.Write("\xe2\x82");
  EXPECT_TRUE(screen.calls.empty());
  t.Write("\x1b[31m");
  EXPECT_EQ(screen.calls, (Calls{"text:\xe2\x82", "attr:12"}));
}

}  // namespace
}  // namespace console
