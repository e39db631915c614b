// File: cli/option.h
//
// Command options: a long name, an optional one-letter shorthand, a value type (string,
// int, bool), a default and a help text, plus the value of the current run.
//
//   cli::Option& port = cmd.AddInt("port", 0, 9219, "Port for the server");
//   base::Status st = port.Set("0x2403");   // port.int_value() == 9219
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace cli {

enum class ValueType { kString, kInt, kBool };

// Where a value came from among the run's words: word `word`, bytes [offset, offset+length).
struct ValueSpan {
  int word = -1;
  size_t offset = 0;
  size_t length = 0;
};

class Option {
 public:
  Option(std::string name, char shorthand, ValueType type, std::string usage);

  const std::string& name() const { return name_; }
  char shorthand() const { return shorthand_; }  // 0 when there is none
  ValueType type() const { return type_; }
  const std::string& usage() const { return usage_; }
  bool TakesValue() const { return type_ != ValueType::kBool; }

  void SetDefaultString(std::string value);
  void SetDefaultInt(int64_t value);
  void SetDefaultBool(bool value);

  // Converts `text` to the option's type and stores it; marks the option as given. On a
  // conversion failure the value is unchanged and the error is
  // "invalid argument %q for %q flag: <reason>".
  base::Status Set(std::string_view text);

  bool changed() const { return changed_; }
  const std::string& string_value() const { return string_value_; }
  int64_t int_value() const { return int_value_; }
  bool bool_value() const { return bool_value_; }

  // Where each value given in this run stood (later values last).
  const std::vector<ValueSpan>& spans() const { return spans_; }
  void AddSpan(ValueSpan span) { spans_.push_back(span); }

  // "--name", or "-s, --name" with a shorthand: how error messages designate the option.
  std::string Designation() const;
  // The help line's left part ("  -s, --name type" or "      --name type") and the
  // default suffix (" (default ...)" or empty).
  std::string LeftPart() const;
  std::string DefaultSuffix() const;

  // Added automatically by the parser (the help option); not known while resolving.
  bool automatic = false;

 private:
  std::string name_;
  char shorthand_;
  ValueType type_;
  std::string usage_;
  std::string default_string_;
  int64_t default_int_ = 0;
  bool default_bool_ = false;
  std::string string_value_;
  int64_t int_value_ = 0;
  bool bool_value_ = false;
  bool changed_ = false;
  std::vector<ValueSpan> spans_;
};

// Parses a signed integer: optional sign, then decimal, "0x"/"0X" hexadecimal, "0o"/"0O" or
// leading-"0" octal, or "0b"/"0B" binary, in the signed 64-bit range. The error text is
// "ParseInt: parsing <quoted text>: invalid syntax" or "...: value out of range".
base::Result<int64_t> ParseInt(std::string_view text);

// "1", "t", "T", "TRUE", "true", "True" and the matching false forms; nothing else.
base::Result<bool> ParseBool(std::string_view text);

}  // namespace cli
