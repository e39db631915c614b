/*
 * Writes compact JSON text: AppendJsonString quotes and escapes one string, and JsonWriter builds
 * nested objects and arrays around it. Every value method calls beforeValue first, which writes a
 * comma before each element but the first of its container and none straight after a key. open
 * pushes a "no element yet" flag and close pops it, so the flags always mirror the containers
 * still open.
 */
#include "json_writer.h"

#include <cstddef>

#include "base/utf8.h"

namespace server {

void AppendJsonString(std::string_view s, std::string* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out->push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // A length of 0 means this byte starts no valid sequence; only that one byte is replaced, so
      // "\xc0\xaf" yields two replacements.
      const size_t n = static_cast<size_t>(base::utf8::Decode(s.data() + i, s.size() - i).length);
      if (n == 0) {
        out->append("\\ufffd");
        ++i;
      } else {
        out->append(s.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"': out->append("\\\""); break;
      case '\\': out->append("\\\\"); break;
      case '\b': out->append("\\b"); break;
      case '\f': out->append("\\f"); break;
      case '\n': out->append("\\n"); break;
      case '\r': out->append("\\r"); break;
      case '\t': out->append("\\t"); break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out->append("\\u00");
          out->push_back(kHex[c >> 4]);
          out->push_back(kHex[c & 0xF]);
        } else {
          out->push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out->push_back('"');
}

void JsonWriter::open(char c) {
  beforeValue();
  out_.push_back(c);
  has_element_.push_back(false);
}

void JsonWriter::close(char c) {
  out_.push_back(c);
  // close calls no beforeValue, since the container's own comma was written when it was opened.
  if (!has_element_.empty()) has_element_.pop_back();
}

void JsonWriter::beforeValue() {
  // A value right after Key takes no comma; Key already marked the element as present.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!has_element_.empty()) {
    if (has_element_.back()) out_.push_back(',');
    has_element_.back() = true;
  }
}

void JsonWriter::Key(std::string_view key) {
  beforeValue();
  AppendJsonString(key, &out_);
  out_.push_back(':');
  after_key_ = true;
}

void JsonWriter::String(std::string_view value) {
  beforeValue();
  AppendJsonString(value, &out_);
}

void JsonWriter::Int(int64_t value) {
  beforeValue();
  out_.append(std::to_string(value));
}

void JsonWriter::Bool(bool value) {
  beforeValue();
  out_.append(value ? "true" : "false");
}

}  // namespace server
