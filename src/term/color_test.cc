/*
 * Tests the colour helpers: start and reset sequences built from code lists, colorize under both
 * states of the process-wide switch, and the DecideColor table. ColorTest copies colorEnabled when
 * the fixture is built and puts it back in TearDown, so tests that flip it leave no trace.
 */
#include "term/color.h"

#include <gtest/gtest.h>

namespace term {
namespace {

// Restores the process-wide switch after each test.
class ColorTest : public ::testing::Test {
 protected:
  void TearDown() override { colorEnabled = saved_; }
  // Set when the fixture is constructed, before the test body runs, so it holds the value from
  // before any change.
  bool saved_ = colorEnabled;
};

TEST_F(ColorTest, SequencesUseOneResetCodePerCode) {
  struct Case {
    TextColor color;
    const char* start;
    const char* reset;
  };
  // Each code is mapped alone. {36, 4} resets as 0;24, codes above 9 (10, 22, 38, 208) reset to 0,
  // and the 5 inside 38;5;208 still becomes 25. An empty list gives ESC[m both ways.
  const Case cases[] = {
      {{32}, "\x1b[32m", "\x1b[0m"},
      {{36, 4}, "\x1b[36;4m", "\x1b[0;24m"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, "\x1b[1;2;3;4;5;6;7;8;9m", "\x1b[22;22;23;24;25;25;27;28;29m"},
      {{0, 10, 22, 38, 5, 208}, "\x1b[0;10;22;38;5;208m", "\x1b[0;0;0;0;25;0m"},
      {{}, "\x1b[m", "\x1b[m"},
  };
  for (const auto& c : cases) {
    // Skips the leading ESC byte so the trace stays printable.
    SCOPED_TRACE(c.start + 1);
    EXPECT_EQ(StartSequence(c.color), c.start);
    EXPECT_EQ(ResetSequence(c.color), c.reset);
  }
}

TEST_F(ColorTest, ColorizeFollowsTheSwitch) {
  colorEnabled = true;
  EXPECT_EQ(colorize({31}, "Err"), "\x1b[31mErr\x1b[0m");
  EXPECT_EQ(colorize({31}, ""), "\x1b[31m\x1b[0m");
  EXPECT_EQ(colorize({36, 4}, "127.0.0.1:9219> "), "\x1b[36;4m127.0.0.1:9219> \x1b[0;24m");
  colorEnabled = false;
  EXPECT_EQ(colorize({31}, "Err"), "Err");
  EXPECT_EQ(colorize({31}, ""), "");
}

TEST(DecideColorTest, Table) {
  using Opt = std::optional<std::string>;
  struct Case {
    Opt no_color;
    Opt term;
    bool tty;
    bool want;
  };
  // Only a non-empty NO_COLOR or a TERM of exactly "dumb" turns colour off ahead of the tty flag.
  const Case cases[] = {
      {std::nullopt, std::nullopt, true, true},
      {std::nullopt, Opt("xterm-256color"), true, true},
      {std::nullopt, Opt("xterm-256color"), false, false},
      {Opt(""), Opt("xterm"), true, true},  // set but empty does not count
      {Opt("1"), Opt("xterm"), true, false},
      {Opt("0"), std::nullopt, true, false},  // any non-empty value
      {std::nullopt, Opt("dumb"), true, false},
      {std::nullopt, Opt("DUMB"), true, true},  // case-sensitive
      {std::nullopt, Opt("dumb "), true, true},
      {std::nullopt, Opt(""), true, true},
      {Opt(""), Opt("dumb"), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "NO_COLOR=" << c.no_color.value_or("<unset>")
                                      << " TERM=" << c.term.value_or("<unset>") << " tty=" << c.tty);
    EXPECT_EQ(DecideColor(c.no_color, c.term, c.tty), c.want);
  }
}

}  // namespace
}  // namespace term
