// File: term/color.h
//
// Terminal colour: SGR sequences and the one process-wide switch.
//
//   term::InitColor();                        // once, at start, before anything is written
//   std::string s = term::colorize(term::TextColor{32}, "Ok");
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace term {

// An ordered list of SGR attribute codes.
struct TextColor {
  TextColor(std::initializer_list<int> c) : codes(c) {}
  std::vector<int> codes;
};

// Decided once by InitColor(); read-only afterwards.
extern bool colorEnabled;

// Decides colorEnabled from NO_COLOR, TERM and whether standard output is a terminal, and on
// Windows prepares the console behind standard output for escape sequences.
void InitColor();

// The decision itself, free of the process: off when NO_COLOR is set and non-empty, when
// TERM is exactly "dumb", or when standard output is not a terminal. nullopt means unset.
bool DecideColor(const std::optional<std::string>& no_color,
                 const std::optional<std::string>& term, bool stdout_is_terminal);

// ESC "[" codes joined by ";" "m".
std::string StartSequence(const TextColor& c);
// ESC "[" one reset code per code (1,2->22 3->23 4->24 5,6->25 7->27 8->28 9->29 else 0) "m".
std::string ResetSequence(const TextColor& c);
// Start + text + reset when colorEnabled (also for an empty text); the text alone otherwise.
std::string colorize(const TextColor& c, std::string_view text);

}  // namespace term
