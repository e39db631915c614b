/*
 * Sends text either to the process's standard output or into a string that tests can read.
 */
#include "handler/output.h"

#include "term/console.h"

namespace handler {

StdoutOutput::StdoutOutput() : terminal_(term::StdoutIsTerminal()) {}

base::Status StdoutOutput::Write(std::string_view text) { return term::WriteStdout(text); }

base::Status StringOutput::Write(std::string_view text) {
  // The counter increases even on failing writes, so every write from break_at_ onward fails.
  if (writes_++ >= break_at_) {
    return base::Status::Error("write /dev/stdout: broken pipe", base::ErrorCode::kBrokenPipe);
  }
  text_.append(text);
  return base::OkStatus();
}

}  // namespace handler
