/*
 * Builds error Statuses, which share an immutable Rep. Wrap prefixes context and chains the cause,
 * and Is walks that chain.
 */
#include "base/status.h"

namespace base {

Status Status::Error(std::string message, ErrorCode code) {
  Status s;
  auto rep = std::make_shared<Rep>();
  rep->message = std::move(message);
  rep->code = code;
  s.rep_ = std::move(rep);
  return s;
}

Status Status::Wrap(std::string_view context, const Status& cause) {
  Status s;
  auto rep = std::make_shared<Rep>();
  rep->message.reserve(context.size() + cause.message().size());
  rep->message.append(context);
  rep->message.append(cause.message());
  // An ok cause is not kept, so Is stops at the wrapper; its empty message adds nothing.
  if (!cause.ok()) rep->cause = std::make_shared<const Status>(cause);
  s.rep_ = std::move(rep);
  return s;
}

const std::string& Status::message() const {
  // A static empty string lets message() return a reference even for ok.
  static const std::string kEmpty;
  return rep_ ? rep_->message : kEmpty;
}

bool Status::Is(ErrorCode code) const {
  // Iterative: wrapping chains are short, but nothing here should recurse.
  const Status* s = this;
  while (s != nullptr && !s->ok()) {
    if (s->code() == code) return true;
    s = s->cause();
  }
  return false;
}

}  // namespace base
