// File: comm/comm.cc
//
// Hand-written proto3 codec for comm.Command and comm.Response. The decoder never
// recurses: groups of unknown fields are skipped with an explicit stack of open group
// numbers, so nesting depth costs heap memory proportional to the input, not stack.
#include "comm/comm.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "base/utf8.h"

namespace comm {
namespace {

constexpr char kInvalidWire[] = "proto: cannot parse invalid wire-format data";
constexpr char kInvalidUtf8[] = "string field contains invalid UTF-8";
constexpr uint64_t kMaxFieldNumber = 536870911;  // 2^29 - 1

enum WireType : uint32_t {
  kVarint = 0,
  kFixed64 = 1,
  kBytes = 2,
  kStartGroup = 3,
  kEndGroup = 4,
  kFixed32 = 5,
};

base::Status wireError() { return base::Status::Error(kInvalidWire, base::ErrorCode::kInvalidArgument); }
base::Status utf8Error() { return base::Status::Error(kInvalidUtf8, base::ErrorCode::kInvalidArgument); }
base::Status oomError() { return base::Status::Error("out of memory", base::ErrorCode::kOutOfMemory); }

// ---- encoding ------------------------------------------------------------

void appendVarint(uint64_t v, std::string* out) {
  while (v >= 0x80) {
    out->push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out->push_back(static_cast<char>(v));
}

// Writes one length-delimited entry; `always` writes it even when empty.
void appendBytesField(uint32_t number, std::string_view value, bool always, std::string* out) {
  if (value.empty() && !always) return;
  appendVarint((uint64_t{number} << 3) | kBytes, out);
  appendVarint(value.size(), out);
  out->append(value);
}

// ---- decoding ------------------------------------------------------------

// Reads a base-128 varint of at most 10 bytes; the tenth may only carry the top bit.
bool readVarint(std::string_view in, size_t* pos, uint64_t* v) {
  uint64_t result = 0;
  for (int i = 0; i < 10; ++i) {
    if (*pos >= in.size()) return false;
    uint8_t b = static_cast<uint8_t>(in[(*pos)++]);
    if (i == 9 && b > 1) return false;
    result |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
    if (b < 0x80) {
      *v = result;
      return true;
    }
  }
  return false;
}

struct Tag {
  uint64_t number;
  uint32_t type;
};

bool readTag(std::string_view in, size_t* pos, Tag* tag) {
  uint64_t v;
  if (!readVarint(in, pos, &v)) return false;
  tag->number = v >> 3;
  tag->type = static_cast<uint32_t>(v & 7);
  return tag->number != 0 && tag->number <= kMaxFieldNumber;
}

// Skips the value of an entry whose tag has just been read (ending at *pos). For a start
// group it consumes everything up to and including the matching end-group marker.
bool skipValue(std::string_view in, size_t* pos, const Tag& tag) {
  std::vector<uint64_t> open_groups;  // field numbers of groups still open, innermost last
  Tag cur = tag;
  for (;;) {
    switch (cur.type) {
      case kVarint: {
        uint64_t ignored;
        if (!readVarint(in, pos, &ignored)) return false;
        break;
      }
      case kFixed64:
        if (in.size() - *pos < 8) return false;
        *pos += 8;
        break;
      case kFixed32:
        if (in.size() - *pos < 4) return false;
        *pos += 4;
        break;
      case kBytes: {
        uint64_t len;
        if (!readVarint(in, pos, &len)) return false;
        if (len > in.size() - *pos) return false;
        *pos += static_cast<size_t>(len);
        break;
      }
      case kStartGroup:
        open_groups.push_back(cur.number);
        break;
      case kEndGroup:
        if (open_groups.empty() || open_groups.back() != cur.number) return false;
        open_groups.pop_back();
        break;
      default:  // wire types 6 and 7 do not exist
        return false;
    }
    if (open_groups.empty()) return true;
    if (!readTag(in, pos, &cur)) return false;
  }
}

// Walks the entries of `payload`. For each length-delimited entry with a known number,
// `on_field(number, value)` decides: it returns false when the number is unknown to the
// message, an error status to stop, or ok after storing the value. Everything else is
// appended raw to `*unknown`.
template <class OnField>
base::Status decodeEntries(std::string_view payload, std::string* unknown, OnField on_field) {
  size_t pos = 0;
  while (pos < payload.size()) {
    size_t start = pos;
    Tag tag;
    if (!readTag(payload, &pos, &tag)) return wireError();
    if (tag.type == kBytes) {
      uint64_t len;
      if (!readVarint(payload, &pos, &len)) return wireError();
      if (len > payload.size() - pos) return wireError();
      std::string_view value = payload.substr(pos, static_cast<size_t>(len));
      pos += static_cast<size_t>(len);
      bool known = false;
      if (base::Status st = on_field(tag.number, value, &known); !st.ok()) return st;
      if (known) continue;
    } else if (tag.type == kEndGroup) {
      return wireError();  // no group is open at the top level
    } else if (!skipValue(payload, &pos, tag)) {
      return wireError();
    }
    unknown->append(payload.substr(start, pos - start));
  }
  return base::OkStatus();
}

// Sets a string field after checking its bytes.
base::Status setString(std::string_view value, std::string* field) {
  if (!base::utf8::IsValid(value)) return utf8Error();
  field->assign(value);
  return base::OkStatus();
}

// Decodes everything of a Response but its result, whose bytes (the last occurrence of field 4)
// are left for the caller in `*result`, a view into `payload`. On an error the fields decoded
// before the fault stay set, and `*result` holds the last result seen before it.
base::Status decodeResponse(std::string_view payload, Response* msg, std::string_view* result) {
  *msg = Response{};
  *result = std::string_view();
  try {
    return decodeEntries(payload, &msg->unknown_fields,
                         [msg, result](uint64_t number, std::string_view value, bool* known) {
                           *known = true;
                           switch (number) {
                             case 1:
                               return setString(value, &msg->client_id);
                             case 2:
                               return setString(value, &msg->req_id);
                             case 3:
                               return setString(value, &msg->status);
                             case 4:
                               *result = value;
                               return base::OkStatus();
                             default:
                               *known = false;
                               return base::OkStatus();
                           }
                         });
  } catch (const std::bad_alloc&) {
    return oomError();
  }
}

}  // namespace

base::Status Encode(const Command& msg, std::string* out) {
  if (!base::utf8::IsValid(msg.command)) return utf8Error();
  for (const std::string& a : msg.args) {
    if (!base::utf8::IsValid(a)) return utf8Error();
  }
  size_t old_size = out->size();
  try {
    appendBytesField(1, msg.command, false, out);
    for (const std::string& a : msg.args) appendBytesField(2, a, true, out);
    out->append(msg.unknown_fields);
  } catch (const std::bad_alloc&) {
    out->resize(old_size);
    return oomError();
  }
  return base::OkStatus();
}

base::Status Encode(const Response& msg, std::string* out) {
  if (!base::utf8::IsValid(msg.client_id) || !base::utf8::IsValid(msg.req_id) ||
      !base::utf8::IsValid(msg.status)) {
    return utf8Error();
  }
  size_t old_size = out->size();
  try {
    appendBytesField(1, msg.client_id, false, out);
    appendBytesField(2, msg.req_id, false, out);
    appendBytesField(3, msg.status, false, out);
    appendBytesField(4, msg.result, false, out);
    out->append(msg.unknown_fields);
  } catch (const std::bad_alloc&) {
    out->resize(old_size);
    return oomError();
  }
  return base::OkStatus();
}

base::Status Decode(std::string_view payload, Command* msg) {
  *msg = Command{};
  try {
    return decodeEntries(payload, &msg->unknown_fields,
                         [msg](uint64_t number, std::string_view value, bool* known) {
                           *known = true;
                           switch (number) {
                             case 1:
                               return setString(value, &msg->command);
                             case 2:
                               if (!base::utf8::IsValid(value)) return utf8Error();
                               msg->args.emplace_back(value);
                               return base::OkStatus();
                             default:
                               *known = false;
                               return base::OkStatus();
                           }
                         });
  } catch (const std::bad_alloc&) {
    return oomError();
  }
}

base::Status Decode(std::string_view payload, Response* msg) {
  std::string_view result;
  base::Status st = decodeResponse(payload, msg, &result);
  try {
    msg->result.assign(result);
  } catch (const std::bad_alloc&) {
    return oomError();
  }
  return st;
}

base::Status DecodeInPlace(std::string&& payload_in, Response* msg) {
  std::string payload = std::move(payload_in);  // ours now, even if it was msg->result
  std::string_view result;
  base::Status st = decodeResponse(payload, msg, &result);
  if (result.empty()) return st;
  if (result.size() < payload.size() / 2) {
    // Mostly other fields: a copy of the result costs less than keeping all of the payload.
    try {
      msg->result.assign(result);
    } catch (const std::bad_alloc&) {
      return oomError();
    }
    return st;
  }
  // The other fields are copies by now, so the payload's storage is free to hold the result:
  // its bytes move to the front, within memory that has been written already.
  const size_t offset = static_cast<size_t>(result.data() - payload.data());
  std::memmove(payload.data(), payload.data() + offset, result.size());
  payload.resize(result.size());
  msg->result = std::move(payload);
  return st;
}

}  // namespace comm
