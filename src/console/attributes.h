// File: console/attributes.h
//
// Console text attributes (the bits of a character cell's colour) and the folding of the
// numbers of an SGR colour sequence ("ESC[31;1m") into one attribute.
//
//   uint16_t attr = console::FoldSgr({36, 4});   // bright cyan, underscored
#pragma once

#include <cstdint>
#include <span>

namespace console {

// The cell attribute bits, with the values the Windows console gives them.
inline constexpr uint16_t kForegroundBlue = 0x0001;
inline constexpr uint16_t kForegroundGreen = 0x0002;
inline constexpr uint16_t kForegroundRed = 0x0004;
inline constexpr uint16_t kForegroundIntensity = 0x0008;
inline constexpr uint16_t kBackgroundBlue = 0x0010;
inline constexpr uint16_t kBackgroundGreen = 0x0020;
inline constexpr uint16_t kBackgroundRed = 0x0040;
inline constexpr uint16_t kBackgroundIntensity = 0x0080;
inline constexpr uint16_t kUnderscore = 0x8000;

inline constexpr uint16_t kForegroundWhite = kForegroundRed | kForegroundGreen | kForegroundBlue;

// The foreground bits of ANSI colour `index` (0 black, 1 red, 2 green, 3 yellow, 4 blue,
// 5 magenta, 6 cyan, 7 white). Shift left by 4 for the background bits.
uint16_t AnsiColorBits(int index);

// Folds the numbers of one colour sequence, left to right, into an attribute that starts
// at zero:
//   30..37  toggle the foreground intensity bit and add that foreground colour
//   40..47  toggle the background intensity bit and add that background colour
//   1       adds bright white (white foreground and its intensity bit)
//   4       adds the underscore bit and white foreground
//   <30 or >49 (other than 1 and 4) set plain white on black
// 38, 39, 48 and 49 leave the attribute as it is.
uint16_t FoldSgr(std::span<const int> params);

}  // namespace console
