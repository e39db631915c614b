// File: testutil/bytes.h
//
// Raw bytes written as numbers, for frames and payloads that are not text:
//
//   std::string header = testutil::Bytes({0x00, 0x00, 0x00, 0x05});
#pragma once

#include <initializer_list>
#include <string>

namespace testutil {

inline std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

}  // namespace testutil
