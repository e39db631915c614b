// File: comm/comm.h
//
// The two wire messages, comm.Command and comm.Response (schema: internal/comm/comm.proto),
// and their proto3 codec. Written by hand so that the bytes and the error texts are exactly
// ours: fields in increasing number, empty singular fields omitted, every `args` element
// written (an empty one as 12 00), fields we do not know kept as raw bytes and re-emitted.
//
//   comm::Command cmd{.command = "get", .args = {"k"}};
//   std::string payload;
//   if (auto st = comm::Encode(cmd, &payload); !st.ok()) ...
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace comm {

struct Command {
  std::string command{};          // 1
  std::vector<std::string> args{};  // 2, repeated
  std::string unknown_fields{};   // raw bytes of entries the schema does not define
};

struct Response {
  std::string client_id{};  // 1
  std::string req_id{};     // 2
  std::string status{};     // 3
  std::string result{};     // 4, bytes
  std::string unknown_fields{};
};

// Appends the encoding of `msg` to `*out`. Fails, appending nothing, with
// "string field contains invalid UTF-8" when a string field is not valid UTF-8.
base::Status Encode(const Command& msg, std::string* out);
base::Status Encode(const Response& msg, std::string* out);

// Empties `*msg`, then decodes `payload` into it. Errors:
// "proto: cannot parse invalid wire-format data", "string field contains invalid UTF-8".
base::Status Decode(std::string_view payload, Command* msg);
base::Status Decode(std::string_view payload, Response* msg);
// The same decoding and errors, taking the payload's storage: the result's bytes are moved to
// the front of it and the string becomes `msg->result`, so a large result is not copied into
// fresh memory. `payload` is left empty.
base::Status DecodeInPlace(std::string&& payload, Response* msg);

}  // namespace comm
