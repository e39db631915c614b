// File: console/keys.h
//
// Turns console key events into the bytes a terminal line editor expects: characters as
// UTF-8 (a character sent as two UTF-16 surrogates is put together), the arrow keys as
// Ctrl-B/P/F/N, a character typed with Alt held as ESC followed by the character. Key-up
// events and keys that produce no character (Home, End, Delete, F1...) give nothing.
//
//   console::KeyMapper keys;
//   std::string bytes;
//   keys.Map(event, &bytes);
#pragma once

#include <cstdint>
#include <string>

namespace console {

// The fields of a console key event (KEY_EVENT_RECORD), without the platform's types.
struct KeyEvent {
  bool key_down = true;
  uint16_t repeat_count = 1;
  uint16_t virtual_key_code = 0;
  uint16_t virtual_scan_code = 0;
  char16_t unicode_char = 0;  // one UTF-16 unit; 0 when the key makes no character
  uint32_t control_key_state = 0;
};

// Virtual key codes and modifier bits, with the values the Windows console gives them.
inline constexpr uint16_t kVkLeft = 0x25;
inline constexpr uint16_t kVkUp = 0x26;
inline constexpr uint16_t kVkRight = 0x27;
inline constexpr uint16_t kVkDown = 0x28;
inline constexpr uint32_t kRightAltPressed = 0x0001;
inline constexpr uint32_t kLeftAltPressed = 0x0002;
inline constexpr uint32_t kRightCtrlPressed = 0x0004;
inline constexpr uint32_t kLeftCtrlPressed = 0x0008;

class KeyMapper {
 public:
  // Appends the bytes that `event` stands for to `out`.
  void Map(const KeyEvent& event, std::string* out);

 private:
  char16_t high_surrogate_ = 0;  // first half of a pair, waiting for the second
};

// Appends the UTF-8 form of `code_point` (U+FFFD for one that cannot be encoded).
void AppendUtf8(char32_t code_point, std::string* out);

}  // namespace console
