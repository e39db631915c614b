// File: handler/connection.cc
#include "handler/connection.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

}  // namespace

Connection::Connection(std::unique_ptr<net::TcpConn> conn, std::string client_id)
    : conn_(std::move(conn)), client_id_(std::move(client_id)) {}

base::Status Connection::Write(const comm::Command& msg) { return writeMessage(conn_.get(), msg); }
base::Status Connection::Write(const comm::Response& msg) { return writeMessage(conn_.get(), msg); }
bool Connection::fill(size_t n, base::Status* err) {
  if (in_ == nullptr) {
    in_.reset(new (std::nothrow) char[kReadAhead]);
    if (in_ == nullptr) {
      *err = base::Status::Error("out of memory", base::ErrorCode::kOutOfMemory);
      return false;
    }
  }
  if (in_len_ - in_pos_ >= n) return true;
  if (in_pos_ + n > kReadAhead) {  // make room at the end
    std::memmove(in_.get(), in_.get() + in_pos_, in_len_ - in_pos_);
    in_len_ -= in_pos_;
    in_pos_ = 0;
  }
  const size_t had = in_len_ - in_pos_;
  while (in_len_ - in_pos_ < n) {
    auto got = conn_->Read(in_.get() + in_len_, kReadAhead - in_len_);
    if (!got.ok()) {
      *err = got.status();
      in_pos_ = in_len_ = 0;  // the frame boundaries are lost with the stream
      return false;
    }
    if (*got == 0) {
      *err = (in_len_ - in_pos_ == 0 && had == 0) ? eofError() : unexpectedEofError();
      in_pos_ = in_len_ = 0;
      return false;
    }
    in_len_ += *got;
  }
  return true;
}

template <class Msg>
base::Status Connection::readMessage(Msg* msg) {
  if (conn_ == nullptr) return base::Status::Error("connection has no stream", base::ErrorCode::kIo);
  base::Status err;
  if (!fill(kHeaderSize, &err)) return err;
  const auto* h = reinterpret_cast<const unsigned char*>(in_.get() + in_pos_);
  const uint64_t announced =
      (uint64_t{h[0]} << 24) | (uint64_t{h[1]} << 16) | (uint64_t{h[2]} << 8) | uint64_t{h[3]};
  in_pos_ += kHeaderSize;
  if (announced > SIZE_MAX) {
    return base::Status::Error("frame of " + std::to_string(announced) + " bytes is too large for this system",
                               base::ErrorCode::kOutOfMemory);
  }
  const size_t total = static_cast<size_t>(announced);

  // A payload that fits the read-ahead buffer is decoded where it lies.
  if (total <= kReadAhead) {
    if (total > 0 && in_len_ - in_pos_ < total) {
      // "EOF" when the stream ends before the payload's first byte, as before a header.
      base::Status fill_err;
      if (!fill(total, &fill_err)) return fill_err;
    }
    std::string_view payload(in_.get() + in_pos_, total);
    in_pos_ += total;
    if (in_pos_ == in_len_) in_pos_ = in_len_ = 0;
    return comm::Decode(payload, msg);
  }

  // A large payload: take what has already arrived, then read the rest straight into a
  // buffer that doubles as bytes come, never past the announced length and never beyond
  // this frame, so nothing of the next frame is read here.
  PayloadBuffer buf;
  size_t got = in_len_ - in_pos_;
  if (!buf.Grow(std::min(total, std::max(kInitialChunk, got)))) {
    return base::Status::Error("cannot allocate " + std::to_string(total) + " bytes for a frame",
                               base::ErrorCode::kOutOfMemory);
  }
  std::memcpy(buf.data(), in_.get() + in_pos_, got);
  in_pos_ = in_len_ = 0;
  while (got < total) {
    if (got == buf.capacity()) {
      if (!buf.Grow(std::min(total, buf.capacity() * 2))) {
        return base::Status::Error("cannot allocate " + std::to_string(total) + " bytes for a frame",
                                   base::ErrorCode::kOutOfMemory);
      }
    }
    auto n = conn_->Read(buf.data() + got, std::min(buf.capacity(), total) - got);
    if (!n.ok()) return n.status();
    if (*n == 0) return got == 0 ? eofError() : unexpectedEofError();
    got += *n;
  }
  return comm::Decode(std::string_view(buf.data(), total), msg);
}

base::Status Connection::Read(comm::Response* msg) { return readMessage(msg); }
base::Status Connection::Read(comm::Command* msg) { return readMessage(msg); }

base::Status Connection::Close() {
  if (conn_ == nullptr) return base::Status::Error("connection has no stream", base::ErrorCode::kIo);
  return conn_->Close();
}

std::unique_ptr<Connection> NewConnection(std::unique_ptr<net::TcpConn> conn, std::string client_id) {
  return std::make_unique<Connection>(std::move(conn), std::move(client_id));
}

}  // namespace handler
