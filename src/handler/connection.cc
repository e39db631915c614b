// File: handler/connection.cc
#include "handler/connection.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace handler {
namespace {

constexpr size_t kHeaderSize = 4;
constexpr uint64_t kMaxPayload = 0xFFFFFFFFu;
// First buffer size for a payload; it doubles as bytes arrive, never past the announced
// length, so a peer that announces much and sends little costs little memory.
constexpr size_t kInitialChunk = 64 * 1024;

base::Status eofError() { return base::Status::Error("EOF", base::ErrorCode::kEof); }
base::Status unexpectedEofError() { return base::Status::Error("unexpected EOF", base::ErrorCode::kUnexpectedEof); }

// Fills buf[0, len) from the stream: "EOF" when the stream ends before the first byte,
// "unexpected EOF" when it ends after some.
base::Status readFull(net::TcpConn* conn, char* buf, size_t len) {
  size_t got = 0;
  while (got < len) {
    auto n = conn->Read(buf + got, len - got);
    if (!n.ok()) return n.status();
    if (*n == 0) return got == 0 ? eofError() : unexpectedEofError();
    got += *n;
  }
  return base::OkStatus();
}

// Reads one whole frame's payload into `*payload`.
base::Status readFrame(net::TcpConn* conn, std::string* payload) {
  unsigned char header[kHeaderSize];
  if (base::Status st = readFull(conn, reinterpret_cast<char*>(header), kHeaderSize); !st.ok()) return st;
  const uint64_t length = (uint64_t{header[0]} << 24) | (uint64_t{header[1]} << 16) |
                          (uint64_t{header[2]} << 8) | uint64_t{header[3]};
  payload->clear();
  if (length == 0) return base::OkStatus();
  if (length > SIZE_MAX) {
    return base::Status::Error("frame of " + std::to_string(length) + " bytes is too large for this system",
                               base::ErrorCode::kOutOfMemory);
  }
  const size_t total = static_cast<size_t>(length);
  size_t got = 0;
  try {
    payload->resize(std::min(total, kInitialChunk));
    while (got < total) {
      if (got == payload->size()) payload->resize(std::min(total, payload->size() * 2));
      auto n = conn->Read(payload->data() + got, payload->size() - got);
      if (!n.ok()) return n.status();
      // A stream that ends before the payload's first byte reports "EOF", as before a header.
      if (*n == 0) return got == 0 ? eofError() : unexpectedEofError();
      got += *n;
    }
  } catch (const std::bad_alloc&) {
    return base::Status::Error("cannot allocate " + std::to_string(length) + " bytes for a frame",
                               base::ErrorCode::kOutOfMemory);
  }
  return base::OkStatus();
}

template <class Msg>
base::Status writeMessage(net::TcpConn* conn, const Msg& msg) {
  if (conn == nullptr) return base::Status::Error("connection has no stream", base::ErrorCode::kIo);
  std::string frame;
  try {
    frame.assign(kHeaderSize, '\0');
  } catch (const std::bad_alloc&) {
    return base::Status::Error("out of memory", base::ErrorCode::kOutOfMemory);
  }
  if (base::Status st = comm::Encode(msg, &frame); !st.ok()) return st;
  const uint64_t length = frame.size() - kHeaderSize;
  if (length > kMaxPayload) {
    return base::Status::Error("message of " + std::to_string(length) + " bytes does not fit in a frame",
                               base::ErrorCode::kInvalidArgument);
  }
  frame[0] = static_cast<char>(length >> 24);
  frame[1] = static_cast<char>(length >> 16);
  frame[2] = static_cast<char>(length >> 8);
  frame[3] = static_cast<char>(length);
  return conn->WriteAll(frame);
}

template <class Msg>
base::Status readMessage(net::TcpConn* conn, Msg* msg) {
  if (conn == nullptr) return base::Status::Error("connection has no stream", base::ErrorCode::kIo);
  std::string payload;
  if (base::Status st = readFrame(conn, &payload); !st.ok()) return st;
  return comm::Decode(payload, msg);
}

}  // namespace

Connection::Connection(std::unique_ptr<net::TcpConn> conn, std::string client_id)
    : conn_(std::move(conn)), client_id_(std::move(client_id)) {}

base::Status Connection::Write(const comm::Command& msg) { return writeMessage(conn_.get(), msg); }
base::Status Connection::Write(const comm::Response& msg) { return writeMessage(conn_.get(), msg); }
base::Status Connection::Read(comm::Response* msg) { return readMessage(conn_.get(), msg); }
base::Status Connection::Read(comm::Command* msg) { return readMessage(conn_.get(), msg); }

base::Status Connection::Close() {
  if (conn_ == nullptr) return base::Status::Error("connection has no stream", base::ErrorCode::kIo);
  return conn_->Close();
}

std::unique_ptr<Connection> NewConnection(std::unique_ptr<net::TcpConn> conn, std::string client_id) {
  return std::make_unique<Connection>(std::move(conn), std::move(client_id));
}

}  // namespace handler
