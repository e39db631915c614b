// File: server/accounts.h
//
// The accounts that may sign in, read from a text of "user password" lines (a file named on
// the command line, or the VELMOR_SERVER_ACCOUNTS environment variable). Each line holds a
// user name, a run of blanks or tabs, and the password: the rest of the line, so a
// password may hold blanks inside it. Empty lines and lines starting with "#" are skipped.
// A trailing carriage return is dropped.
//
// Passwords are compared in constant time with respect to the stored password, and an
// unknown user costs the same comparison as a known one, so timing tells nothing about
// either. No error text ever contains a password.
//
//   auto accounts = Accounts::Parse("alice s3cret\n");
//   accounts->Check("alice", "s3cret");   // true
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "base/status.h"

namespace server {

class Accounts {
 public:
  // Fails on a line with a user but no password, or when the text holds no account at all.
  // The error names the line number, never its contents.
  static base::Result<Accounts> Parse(std::string_view text);
  static base::Result<Accounts> ReadFile(const std::string& path);

  bool Check(std::string_view user, std::string_view password) const;
  size_t size() const { return passwords_.size(); }

 private:
  std::unordered_map<std::string, std::string> passwords_;
};

// Compares two byte strings in time that depends only on the length of `given`.
bool ConstantTimeEquals(std::string_view given, std::string_view expected);

}  // namespace server
