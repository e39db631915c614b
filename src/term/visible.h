// File: term/visible.h
//
// Text from elsewhere made safe to put on a terminal. Control characters would otherwise let
// whoever wrote the text drive the terminal: move the cursor, clear the screen, retitle the
// window, write the clipboard. They are shown as escapes instead:
//
//   - a byte 0x00-0x1F other than tab and line feed (and other than a carriage return directly
//     followed by a line feed), and the byte 0x7F: "\x" and two lowercase hex digits ("\x1b");
//   - a C1 control encoded in UTF-8 (U+0080-U+009F, bytes C2 80-C2 9F): "\u" and four
//     lowercase hex digits ("\u009b");
//   - a byte 0x80-0x9F that is not part of a valid UTF-8 sequence: "\x" and two hex digits;
//   - every other byte unchanged (so text without controls comes out exactly as it went in).
//
//   std::string shown;
//   term::AppendVisible(untrusted, &shown);
//   // or piece by piece into any sink, without a copy of the clean runs:
//   term::ForEachVisiblePiece(untrusted, [&](std::string_view piece) { return out.Append(piece); });
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace term {

// The length of the longest prefix of `text` that is shown unchanged.
size_t VisiblePrefix(std::string_view text);

// The escape for the control that starts `text` (which VisiblePrefix did not take): writes
// it to `buf` and returns its length; `*consumed` is the number of bytes of `text` it stands
// for (1, or 2 for a UTF-8 C1 control).
size_t EscapeControl(std::string_view text, char buf[8], size_t* consumed);

// Calls `emit(piece)` for the consecutive pieces of the shown text; stops early, returning
// false, when `emit` returns false. Clean runs are passed as views into `text`.
template <class Emit>
bool ForEachVisiblePiece(std::string_view text, Emit&& emit) {
  for (;;) {
    const size_t clean = VisiblePrefix(text);
    if (clean > 0 && !emit(text.substr(0, clean))) return false;
    if (clean == text.size()) return true;
    text.remove_prefix(clean);
    char buf[8];
    size_t consumed = 0;
    const size_t len = EscapeControl(text, buf, &consumed);
    if (!emit(std::string_view(buf, len))) return false;
    text.remove_prefix(consumed);
  }
}

// Appends the shown form of `text` to `out`.
void AppendVisible(std::string_view text, std::string* out);
std::string Visible(std::string_view text);

}  // namespace term
