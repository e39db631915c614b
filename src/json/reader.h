// File: json/reader.h
//
// A strict JSON reader (RFC 8259 grammar) producing a flat document over the input text.
//
//   json::Document doc;
//   base::Status st = json::Read(text, {}, &doc);   // `text` must outlive `doc`
//   if (st.ok() && doc.root_kind() == json::Kind::kObject) ...
//
// Decoding rules beyond the grammar: at most ReadOptions::max_depth levels of nested objects and
// arrays; numbers are IEEE doubles and fail only when too large in magnitude (1e400 fails,
// 1e-400 is 0); when a key repeats in an object its last value wins; bytes that are not valid
// UTF-8 and escapes of lone surrogates decode as U+FFFD. Nothing recurses, so any depth of
// input is safe.
//
// The document keeps no copy of the values: scalars are read again from the text when printed.
// It records, for each object, where it opens and closes and the offsets of its keys in
// ascending byte order of their decoded text, with the earlier of repeated keys left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "membuf/page_alloc.h"

namespace json {

enum class Kind { kNull, kFalse, kTrue, kNumber, kString, kArray, kObject };

struct ReadOptions {
  // Levels of nested objects and arrays allowed; the top-level value, when it is an object or
  // an array, is level 1.
  size_t max_depth = 10000;
};

struct ObjectInfo {
  uint32_t open;   // offset of "{"
  uint32_t close;  // offset of "}"
  uint32_t first;  // index of the first key in Document::keys()
  uint32_t count;  // number of distinct keys
};

// Tables of a document; large ones live in huge pages.
template <class T>
using Table = std::vector<T, membuf::PageAllocator<T>>;

class Document {
 public:
  std::string_view text() const { return text_; }
  // Offset of the top-level value in text().
  size_t root() const { return root_; }
  Kind root_kind() const;

  // Objects in order of their opening brace.
  const Table<ObjectInfo>& objects() const { return objects_; }
  // Offsets of the opening quote of keys, grouped by object, each group sorted.
  const Table<uint32_t>& keys() const { return keys_; }
  // The object whose "{" is at `offset`, or nullptr.
  const ObjectInfo* ObjectAt(size_t offset) const;
  // The same, searching outwards from objects()[*hint] (an index found earlier), which is
  // quick when lookups move through the text in small steps; updates *hint.
  const ObjectInfo* ObjectAt(size_t offset, size_t* hint) const;

  // Rough counts for sizing printed output.
  uint64_t value_count() const { return value_count_; }
  uint64_t key_count() const { return keys_.size(); }
  uint64_t depth_sum() const { return depth_sum_; }

 private:
  friend base::Status Read(std::string_view text, const ReadOptions& options, Document* doc);
  std::string_view text_;
  size_t root_ = 0;
  Table<ObjectInfo> objects_;
  Table<uint32_t> keys_;
  uint64_t value_count_ = 0;
  uint64_t depth_sum_ = 0;
};

// Reads one JSON text, white space allowed around it. On failure the error tells what and
// where ("... at offset N"), and the document is left empty.
base::Status Read(std::string_view text, const ReadOptions& options, Document* doc);

}  // namespace json
