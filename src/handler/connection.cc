// File: handler/connection.cc
#include "handler/connection.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <new>

namespace handler {
namespace {

constexpr size_t kHeaderSize = 4;
constexpr uint64_t kMaxPayload = 0xFFFFFFFFu;
// First buffer size for a payload.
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

// A payload's bytes, in a malloc'd block grown with realloc: for large blocks the C
// library can usually extend or remap the pages in place, so growing as bytes arrive
// costs little more than one allocation of the final size. Bytes are never zero-filled.
class PayloadBuffer {
 public:
  PayloadBuffer() = default;
  ~PayloadBuffer() { std::free(data_); }
  PayloadBuffer(const PayloadBuffer&) = delete;
  PayloadBuffer& operator=(const PayloadBuffer&) = delete;

  // False when the memory cannot be had; the old block stays valid.
  bool Grow(size_t capacity) {
    void* p = std::realloc(data_, capacity);
    if (p == nullptr) return false;
    data_ = static_cast<char*>(p);
    capacity_ = capacity;
    return true;
  }
  char* data() { return data_; }
  size_t capacity() const { return capacity_; }

 private:
  char* data_ = nullptr;
  size_t capacity_ = 0;
};

// Reads one whole frame; its payload is the first `*length` bytes of `*buf`. The buffer
// starts small and doubles as bytes arrive, never past the announced length, so a peer
// that announces much and sends little costs little memory.
base::Status readFrame(net::TcpConn* conn, PayloadBuffer* buf, size_t* length) {
  unsigned char header[kHeaderSize];
  if (base::Status st = readFull(conn, reinterpret_cast<char*>(header), kHeaderSize); !st.ok()) return st;
  const uint64_t announced = (uint64_t{header[0]} << 24) | (uint64_t{header[1]} << 16) |
                             (uint64_t{header[2]} << 8) | uint64_t{header[3]};
  *length = 0;
  if (announced == 0) return base::OkStatus();
  if (announced > SIZE_MAX) {
    return base::Status::Error("frame of " + std::to_string(announced) + " bytes is too large for this system",
                               base::ErrorCode::kOutOfMemory);
  }
  const size_t total = static_cast<size_t>(announced);
  size_t got = 0;
  while (got < total) {
    if (got == buf->capacity()) {
      size_t next = buf->capacity() == 0 ? kInitialChunk : buf->capacity() * 2;
      if (!buf->Grow(std::min(total, next))) {
        return base::Status::Error("cannot allocate " + std::to_string(total) + " bytes for a frame",
                                   base::ErrorCode::kOutOfMemory);
      }
    }
    auto n = conn->Read(buf->data() + got, buf->capacity() - got);
    if (!n.ok()) return n.status();
    // A stream that ends before the payload's first byte reports "EOF", as before a header.
    if (*n == 0) return got == 0 ? eofError() : unexpectedEofError();
    got += *n;
  }
  *length = total;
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
  PayloadBuffer buf;
  size_t length = 0;
  if (base::Status st = readFrame(conn, &buf, &length); !st.ok()) return st;
  return comm::Decode(std::string_view(buf.data(), length), msg);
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
