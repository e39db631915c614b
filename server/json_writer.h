// File: server/json_writer.h
//
// A small writer for the JSON objects that structured replies carry (HGETALL, KEYS, INFO,
// HELP). Output is compact, always valid JSON: strings are escaped, and bytes that are not
// valid UTF-8 become U+FFFD so that any reader accepts the text.
//
//   JsonWriter w;
//   w.BeginObject();
//   w.Key("count"); w.Int(2);
//   w.Key("keys"); w.BeginArray(); w.String("a"); w.String("b"); w.EndArray();
//   w.EndObject();
//   std::string text = w.Take();   // {"count":2,"keys":["a","b"]}
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server {

// Appends `s` to `*out` as a quoted JSON string.
void AppendJsonString(std::string_view s, std::string* out);

class JsonWriter {
 public:
  void BeginObject() { open('{'); }
  void EndObject() { close('}'); }
  void BeginArray() { open('['); }
  void EndArray() { close(']'); }
  void Key(std::string_view key);
  void String(std::string_view value);
  void Int(int64_t value);
  void Bool(bool value);

  const std::string& text() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void open(char c);
  void close(char c);
  void beforeValue();

  std::string out_;
  // One entry per open container: whether it already holds an element.
  std::vector<bool> has_element_;
  bool after_key_ = false;
};

}  // namespace server
