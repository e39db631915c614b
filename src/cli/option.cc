/*
 * Implements Option's value storage and help fragments, plus the text-to-number parsers that Set
 * relies on. Defaults are kept apart from the current value, so DefaultSuffix reports the declared
 * default even after Set has replaced the value. Set also marks the option changed, which setting
 * a default never does.
 */
#include "cli/option.h"

#include <limits>
#include <utility>

#include "cli/text.h"

namespace cli {

Option::Option(std::string name, char shorthand, ValueType type, std::string usage)
    : name_(std::move(name)), shorthand_(shorthand), type_(type), usage_(std::move(usage)) {}

void Option::SetDefaultString(std::string value) {
  // The value is copied into the default before the move, since the move would leave it empty.
  default_string_ = value;
  string_value_ = std::move(value);
}

void Option::SetDefaultInt(int64_t value) { default_int_ = int_value_ = value; }

void Option::SetDefaultBool(bool value) { default_bool_ = bool_value_ = value; }

// Each failure returns before changed_ is set and before the value is touched, so a rejected text
// leaves the old value and the unchanged flag in place.
base::Status Option::Set(std::string_view text) {
  switch (type_) {
    case ValueType::kString:
      string_value_ = std::string(text);
      break;
    case ValueType::kInt: {
      auto v = ParseInt(text);
      if (!v.ok()) {
        // The parser's own message is appended; for --level given "abc" the result reads: invalid
        // argument "abc" for "--level" flag: ParseInt: parsing "abc": invalid syntax.
        return base::Status::Error("invalid argument " + Quote(text) + " for " + Quote(Designation()) +
                                       " flag: " + v.status().message(),
                                   base::ErrorCode::kInvalidArgument);
      }
      int_value_ = *v;
      break;
    }
    case ValueType::kBool: {
      auto v = ParseBool(text);
      if (!v.ok()) {
        return base::Status::Error("invalid argument " + Quote(text) + " for " + Quote(Designation()) +
                                       " flag: " + v.status().message(),
                                   base::ErrorCode::kInvalidArgument);
      }
      bool_value_ = *v;
      break;
    }
  }
  changed_ = true;
  return base::OkStatus();
}

std::string Option::Designation() const {
  if (shorthand_ == 0) return "--" + name_;
  return std::string("-") + shorthand_ + ", --" + name_;
}

std::string Option::LeftPart() const {
  // Six blanks stand in for "  -s, " so that long names line up whether or not a shorthand exists;
  // bools get no type word.
  std::string line = shorthand_ != 0 ? std::string("  -") + shorthand_ + ", --" + name_ : "      --" + name_;
  if (type_ == ValueType::kString) line += " string";
  if (type_ == ValueType::kInt) line += " int";
  return line;
}

std::string Option::DefaultSuffix() const {
  // Empty, zero and false defaults print no suffix.
  switch (type_) {
    case ValueType::kString:
      return default_string_.empty() ? "" : " (default " + Quote(default_string_) + ")";
    case ValueType::kInt:
      return default_int_ == 0 ? "" : " (default " + std::to_string(default_int_) + ")";
    case ValueType::kBool:
      return default_bool_ ? " (default true)" : "";
  }
  return "";
}

namespace {

base::Status numError(std::string_view fn, std::string_view text, const char* reason) {
  return base::Status::Error(std::string(fn) + ": parsing " + Quote(text) + ": " + reason,
                             base::ErrorCode::kInvalidArgument);
}

}  // namespace

base::Result<int64_t> ParseInt(std::string_view text) {
  constexpr std::string_view kFn = "ParseInt";
  std::string_view s = text;
  bool negative = false;
  // Only one sign is taken; a second sign reaches the digit loop and fails as invalid syntax.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  unsigned base = 10;
  if (s.size() >= 2 && s[0] == '0') {
    const char p = s[1];
    if (p == 'x' || p == 'X') {
      base = 16, s.remove_prefix(2);
    } else if (p == 'o' || p == 'O') {
      base = 8, s.remove_prefix(2);
    } else if (p == 'b' || p == 'B') {
      base = 2, s.remove_prefix(2);
    } else {
      // A leading 0 followed by more characters means octal, so "010" is 8 and "08" fails as
      // invalid syntax; a lone "0" stays decimal.
      base = 8, s.remove_prefix(1);
    }
  }
  // A bare sign or prefix, such as "-" or "0x", leaves no digits.
  if (s.empty()) return numError(kFn, text, "invalid syntax");
  // Accumulate the magnitude in unsigned 64 bits; remember overflow but keep checking the
  // syntax, so that a malformed text is "invalid syntax" whatever its length.
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t magnitude = 0;
  bool overflow = false;
  for (char c : s) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'z') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'Z') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return numError(kFn, text, "invalid syntax");
    }
    if (digit >= base) return numError(kFn, text, "invalid syntax");
    if (overflow) continue;
    // Tests whether magnitude*base+digit would exceed kMax without computing it, so the check
    // itself cannot wrap.
    if (magnitude > (kMax - digit) / base) {
      overflow = true;
      continue;
    }
    magnitude = magnitude * base + digit;
  }
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // Negative values may reach 2^63, one more than the positive limit, so "-0x8000000000000000"
  // gives the minimum int64.
  if (overflow || (!negative && magnitude > kLimit) || (negative && magnitude > kLimit + 1)) {
    return numError(kFn, text, "value out of range");
  }
  // Negation happens in unsigned arithmetic and the result is converted back to int64_t, so a
  // magnitude of 2^63 becomes the minimum value without a signed overflow.
  if (negative) return static_cast<int64_t>(0 - magnitude);
  return static_cast<int64_t>(magnitude);
}

base::Result<bool> ParseBool(std::string_view text) {
  if (text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" || text == "True") {
    return true;
  }
  if (text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" || text == "False") {
    return false;
  }
  return numError("ParseBool", text, "invalid syntax");
}

}  // namespace cli
