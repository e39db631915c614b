/*
 * Decides once whether colour is on, and builds SGR escape sequences. colorize wraps text in a
 * start sequence and a reset that undoes each attribute on its own, not everything at once.
 */
#include "term/color.h"

#include "sys/sys.h"
#include "term/console.h"

namespace term {

bool colorEnabled = false;

bool DecideColor(const std::optional<std::string>& no_color,
                 const std::optional<std::string>& term, bool stdout_is_terminal) {
  // A set but empty NO_COLOR counts as unset.
  if (no_color && !no_color->empty()) return false;
  if (term && *term == "dumb") return false;
  return stdout_is_terminal;
}

void InitColor() {
  colorEnabled = DecideColor(sys::GetEnv("NO_COLOR"), sys::GetEnv("TERM"), StdoutIsTerminal());
  PrepareConsole();
}

namespace {

// Maps an attribute to the code that turns only it off, e.g. 4 to 24. Any other code, such as 32,
// maps to 0, a full reset.
int resetCode(int code) {
  switch (code) {
    case 1:
    case 2: return 22;
    case 3: return 23;
    case 4: return 24;
    case 5:
    case 6: return 25;
    case 7: return 27;
    case 8: return 28;
    case 9: return 29;
    default: return 0;
  }
}

std::string sequence(const TextColor& c, bool reset) {
  std::string s = "\x1b[";
  for (size_t i = 0; i < c.codes.size(); ++i) {
    if (i > 0) s += ';';
    s += std::to_string(reset ? resetCode(c.codes[i]) : c.codes[i]);
  }
  s += 'm';
  return s;
}

}  // namespace

std::string StartSequence(const TextColor& c) { return sequence(c, false); }
std::string ResetSequence(const TextColor& c) { return sequence(c, true); }

std::string colorize(const TextColor& c, std::string_view text) {
  if (!colorEnabled) return std::string(text);
  std::string s = StartSequence(c);
  s.append(text);
  s += ResetSequence(c);
  return s;
}

}  // namespace term
