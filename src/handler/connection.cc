// File: handler/connection.cc
#include "handler/connection.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <new>
#include <stdexcept>
#include <string>

#include "comm/frame.h"
#include "membuf/buffer.h"

namespace handler {
namespace {

constexpr size_t kHeaderSize = comm::kFrameHeaderSize;
constexpr uint64_t kMaxPayload = 0xFFFFFFFFu;
// First room for a large payload, the factor by which the room grows, and the most bytes
// written ahead of those received.
constexpr size_t kInitialChunk = 64 * 1024;
constexpr size_t kGrowth = 8;
constexpr size_t kWindow = 1 << 20;

base::Status eofError() { return base::Status::Error("EOF", base::ErrorCode::kEof); }
base::Status unexpectedEofError() { return base::Status::Error("unexpected EOF", base::ErrorCode::kUnexpectedEof); }

// Gives `*s` room for `capacity` bytes in a new block, keeping its contents; false when the
// memory cannot be had (the string is then unchanged). The block is asked to be backed by huge
// pages before anything is written to it: first touches of fresh 4 KiB pages cost more than
// receiving the bytes. Room is only reserved here; pages are touched as bytes arrive.
bool reservePayload(std::string* s, size_t capacity) {
  try {
    std::string next;
    next.reserve(capacity);
    membuf::AdviseHugePages(next.data(), next.capacity());
    next.append(*s);
    s->swap(next);
    return true;
  } catch (const std::exception&) {  // std::bad_alloc, or std::length_error past max_size()
    return false;
  }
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
  comm::EncodeFrameHeader(static_cast<uint32_t>(length), frame.data());
  return conn->WriteAll(frame);
}

base::Status decodeTaking(std::string&& payload, comm::Response* msg) {
  return comm::DecodeInPlace(std::move(payload), msg);
}
base::Status decodeTaking(std::string&& payload, comm::Command* msg) { return comm::Decode(payload, msg); }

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
  const uint64_t announced = comm::DecodeFrameHeader(in_.get() + in_pos_);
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
  // string, never past the announced length and never beyond this frame, so nothing of the
  // next frame is read here. Its room grows eightfold as bytes come (each move copies an
  // eighth of what follows), while the string's size, the memory actually written, follows
  // the bytes received a window at a time. The string then becomes the reply's result where
  // it can, without a second copy.
  std::string buf;
  size_t got = in_len_ - in_pos_;
  if (!reservePayload(&buf, std::min(total, std::max(kInitialChunk, got)))) {
    return base::Status::Error("cannot allocate " + std::to_string(total) + " bytes for a frame",
                               base::ErrorCode::kOutOfMemory);
  }
  buf.assign(in_.get() + in_pos_, got);
  in_pos_ = in_len_ = 0;
  while (got < total) {
    if (got == buf.size()) {
      if (got == buf.capacity() &&
          !reservePayload(&buf, std::min(total, got > total / kGrowth ? total : got * kGrowth))) {
        return base::Status::Error("cannot allocate " + std::to_string(total) + " bytes for a frame",
                                   base::ErrorCode::kOutOfMemory);
      }
      buf.resize(std::min({buf.capacity(), total, got + kWindow}));  // within capacity: no allocation
    }
    auto n = conn_->Read(buf.data() + got, buf.size() - got);
    if (!n.ok()) return n.status();
    if (*n == 0) return got == 0 ? eofError() : unexpectedEofError();
    got += *n;
  }
  return decodeTaking(std::move(buf), msg);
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
