// File: term/color.h
//
// Terminal colour: SGR sequences and the one process-wide switch.
//
//   term::InitColor();                        // once, at start, before anything is written
//   std::string s = term::colorize(term::TextColor{32}, "Ok");
#pragma once

#include <initializer_list>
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

std::string StartSequence(const TextColor& c);
std::string ResetSequence(const TextColor& c);
// Start + text + reset when colorEnabled; the text alone otherwise.
std::string colorize(const TextColor& c, std::string_view text);

}  // namespace term
