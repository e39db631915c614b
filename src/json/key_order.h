// File: json/key_order.h
//
// The order in which an object's keys are printed: ascending byte order of their decoded
// UTF-8 text, a repeated key kept once (its last occurrence). Internal to the json library.
//
// Keys are given as offsets of their opening quote in text the reader has checked: each ends
// with an unescaped quote mark.
#pragma once

#include <cstdint>
#include <vector>

namespace json::internal {

// Compares two checked strings (each pointer at its opening quote) by their decoded UTF-8
// bytes; <0, 0 or >0.
int CompareDecoded(const char* a, const char* b);

class KeyOrder {
 public:
  // Sorts the keys of one object, given in input order in [first, last) as offsets into
  // `base`, and keeps only the last of each repeated key; returns the new end.
  uint32_t* Sort(uint32_t* first, uint32_t* last, const char* base);

 private:
  // A key with its first eight decoded bytes as a big-endian number (zero-padded), so that
  // most comparisons are one integer comparison; equal prefixes fall back to the whole text.
  struct SortKey {
    uint64_t prefix;
    uint32_t offset;
  };

  std::vector<SortKey> scratch_;  // reused between objects
};

}  // namespace json::internal
