// File: json/scalar.h
//
// Writing the tokens that are not containers: strings (and keys, escaped the same way),
// numbers, true, false and null, each in its style. Internal to the json library.
#pragma once

#include "json/printer.h"
#include "json/writer.h"

namespace json::internal {

// Writes the string at p (its opening quote, in checked text) as string text, quote marks
// included; returns the position after its closing quote, or nullptr when out of memory.
using StringWriter = const char* (*)(Writer& w, const char* p, const char* end);

class ScalarWriter {
 public:
  explicit ScalarWriter(const PrintOptions& options);

  // Writes the value at p in its style; p is at a string, a number, true, false or null.
  // Returns the position after the value in the text, or nullptr when out of memory.
  const char* Value(Writer& w, const char* p, const char* end) const;
  // Writes the key segment of the key at p (its opening quote): the key as string text, ":"
  // and a space, all in the key style. Returns the position after its closing quote, or
  // nullptr when out of memory.
  const char* Key(Writer& w, const char* p, const char* end) const;

 private:
  const PrintOptions& options_;
  StringWriter string_;
};

}  // namespace json::internal
