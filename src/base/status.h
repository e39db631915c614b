// File: base/status.h
//
// Error values. A `Status` is either ok or an error with a message; an error may wrap a
// cause, whose message it already contains, so that callers can still recognise it:
//
//   base::Status st = conn.Read(&resp);
//   if (!st.ok()) return base::Status::Wrap("failed to read authentication response: ", st);
//   ...
//   if (st.Is(base::ErrorCode::kEof)) ...   // looks through the whole chain of causes
//
// `Result<T>` holds a value or an error. Neither ever throws.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace base {

// Codes let callers recognise particular errors without comparing texts.
enum class ErrorCode {
  kUnknown = 0,
  kEof,            // the stream ended before the first byte of a unit
  kUnexpectedEof,  // the stream ended inside a unit
  kInterrupt,      // the user pressed Ctrl-C
  kInvalidArgument,
  kIo,
  kOutOfMemory,
  kBrokenPipe,     // the reader of a pipe (or the peer of a socket) has gone
};

class [[nodiscard]] Status {
 public:
  Status() = default;  // ok

  static Status Error(std::string message, ErrorCode code = ErrorCode::kUnknown);
  // An error whose message is `context` followed by the cause's message; keeps the cause.
  static Status Wrap(std::string_view context, const Status& cause);

  bool ok() const { return rep_ == nullptr; }
  explicit operator bool() const { return ok(); }
  // The error's whole text; empty for ok.
  const std::string& message() const;
  ErrorCode code() const { return rep_ ? rep_->code : ErrorCode::kUnknown; }
  // The wrapped cause, or nullptr.
  const Status* cause() const { return rep_ ? rep_->cause.get() : nullptr; }
  // True when this error or any error it wraps has `code`.
  bool Is(ErrorCode code) const;

  void IgnoreError() const {}

 private:
  struct Rep {
    std::string message;
    ErrorCode code = ErrorCode::kUnknown;
    std::shared_ptr<const Status> cause;  // null when nothing is wrapped
  };
  std::shared_ptr<const Rep> rep_;
};

inline Status OkStatus() { return Status(); }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Status status) : status_(std::move(status)) {  // NOLINT
    if (status_.ok()) status_ = Status::Error("Result built from an ok Status");
  }

  bool ok() const { return value_.has_value(); }
  const Status& status() const { return status_; }
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() & { return *value_; }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace base
