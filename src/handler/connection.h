// File: handler/connection.h
//
// The client's end of the link: the TCP stream `Conn` and the `ClientID` given at sign-in.
// Every message travels in a frame: a 4-byte big-endian payload length, then the payload.
#pragma once

#include <memory>
#include <string>

#include "base/status.h"
#include "comm/comm.h"
#include "net/tcp.h"

namespace handler {

class Connection {
 public:
  Connection(std::unique_ptr<net::TcpConn> conn, std::string client_id);

  // Sends `msg` as one frame with a single write request.
  base::Status Write(const comm::Command& msg);
  base::Status Write(const comm::Response& msg);
  // Receives one frame and decodes it into `msg`. "EOF" when the stream ends before a
  // header or payload starts, "unexpected EOF" inside one (codes kEof / kUnexpectedEof).
  // Small frames come through a read-ahead buffer, so a short reply usually costs one
  // receive call; bytes of the next frame that arrive early wait there for the next Read.
  // A large payload's buffer grows as bytes arrive, up to the announced length, so memory
  // follows what was received; a failed allocation is an error with code kOutOfMemory. A
  // large reply's result keeps the memory it was received in (no second copy).
  base::Status Read(comm::Response* msg);
  base::Status Read(comm::Command* msg);
  // Closes the stream; the result may be ignored.
  base::Status Close();

  net::TcpConn* Conn() { return conn_.get(); }
  const std::string& ClientID() const { return client_id_; }
  void SetClientID(std::string id) { client_id_ = std::move(id); }

 private:
  template <class Msg>
  base::Status readMessage(Msg* msg);
  // Makes at least `n` (<= kReadAhead) unread bytes available in in_; false with `*err`
  // set when the stream ends or fails first.
  bool fill(size_t n, base::Status* err);

  static constexpr size_t kReadAhead = 16 * 1024;

  std::unique_ptr<net::TcpConn> conn_;
  std::string client_id_;
  // Read-ahead: bytes [in_pos_, in_len_) of in_ have been received and not yet consumed.
  std::unique_ptr<char[]> in_;
  size_t in_pos_ = 0;
  size_t in_len_ = 0;
};

std::unique_ptr<Connection> NewConnection(std::unique_ptr<net::TcpConn> conn, std::string client_id);

}  // namespace handler
