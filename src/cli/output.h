// File: cli/output.h
//
// Where the command line writes: an interface so that runs can be captured in tests.
//
//   cli::StringOutput out, err;
//   cli::Io io{&out, &err};
//   root.Execute({"--help"}, io);   // out.text() holds the help text
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"

namespace cli {

class Output {
 public:
  virtual ~Output() = default;
  // Writes all of `text` or reports why not.
  virtual base::Status Write(std::string_view text) = 0;
};

// Collects everything written, for tests.
class StringOutput : public Output {
 public:
  base::Status Write(std::string_view text) override {
    text_.append(text);
    return base::OkStatus();
  }
  const std::string& text() const { return text_; }
  void Clear() { text_.clear(); }

 private:
  std::string text_;
};

// Writes to a C stream and flushes after each write, so that the order of writes to the
// standard streams is kept and a failing stream is noticed at once. `name` appears in the
// error text ("write <name>: <reason>").
class FileOutput : public Output {
 public:
  FileOutput(std::FILE* file, std::string name) : file_(file), name_(std::move(name)) {}
  base::Status Write(std::string_view text) override;

 private:
  std::FILE* file_;
  std::string name_;
};

// What a run reads from and writes to. `getenv` returns a variable's value or nullopt; an
// empty function means no variable is set.
struct Io {
  Output* out = nullptr;
  Output* err = nullptr;
  std::function<std::optional<std::string>(const std::string&)> getenv;
  // An action that has reported its own failure sets the process's status here and
  // returns ok, so that no "Error:" shape is printed for it.
  int exit_status = 0;

  std::optional<std::string> Getenv(const std::string& name) const {
    if (!getenv) return std::nullopt;
    return getenv(name);
  }
};

}  // namespace cli
