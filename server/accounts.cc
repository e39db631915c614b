/*
 * Loads sign-in accounts from "user password" text and checks credentials against them. ReadFile
 * reads a file's bytes and hands them to Parse, which fills the user-to-password map line by line.
 * Check looks a user up and always runs ConstantTimeEquals, either against the stored password or
 * against a fixed string, before combining the lookup result with the comparison.
 */
#include "accounts.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace server {

bool ConstantTimeEquals(std::string_view given, std::string_view expected) {
  // Walk the whole of `given`, comparing against `expected` cyclically; the lengths are
  // folded into the result so a prefix never matches. volatile keeps the compiler from
  // stopping at the first difference.
  volatile unsigned char diff = given.size() == expected.size() ? 0 : 1;
  // An empty `expected` cannot be indexed modulo its size. So the loop only spends time walking
  // `given`, and the result is true just when both strings are empty.
  if (expected.empty()) {
    for (char c : given) diff = diff | static_cast<unsigned char>(c ^ c);
    return diff == 0 && given.empty();
  }
  for (size_t i = 0; i < given.size(); ++i) {
    diff = diff | static_cast<unsigned char>(given[i] ^ expected[i % expected.size()]);
  }
  return diff == 0;
}

base::Result<Accounts> Accounts::Parse(std::string_view text) {
  Accounts accounts;
  size_t line_no = 0;
  while (!text.empty()) {
    ++line_no;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A final line without a newline consumes the rest of the text. A trailing newline leaves the
    // text empty, so no extra line is counted.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos || line[start] == '#') continue;
    line.remove_prefix(start);
    size_t gap = line.find_first_of(" \t");
    // Example: "bob \t pass with blanks" gives gap 3 and pass 6. The user is "bob", and the
    // password keeps its inner and trailing blanks.
    size_t pass = gap == std::string_view::npos ? gap : line.find_first_not_of(" \t", gap);
    if (pass == std::string_view::npos) {
      return base::Status::Error("accounts line " + std::to_string(line_no) +
                                     ": expected a user name and a password",
                                 base::ErrorCode::kInvalidArgument);
    }
    // A repeated user name overwrites the earlier entry.
    accounts.passwords_[std::string(line.substr(0, gap))] = std::string(line.substr(pass));
  }
  if (accounts.passwords_.empty()) {
    return base::Status::Error("no accounts defined", base::ErrorCode::kInvalidArgument);
  }
  return accounts;
}

base::Result<Accounts> Accounts::ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::Status::Error("cannot open accounts file " + path, base::ErrorCode::kIo);
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return base::Status::Error("cannot read accounts file " + path, base::ErrorCode::kIo);
  auto parsed = Parse(buf.str());
  if (!parsed.ok()) return base::Status::Wrap(path + ": ", parsed.status());
  return parsed;
}

bool Accounts::Check(std::string_view user, std::string_view password) const {
  // An unknown user is compared against a stand-in so that it takes as long as a known one.
  static const std::string kStandIn = "\x01 no such account \x01";
  auto it = passwords_.find(std::string(user));
  bool known = it != passwords_.end();
  bool match = ConstantTimeEquals(password, known ? it->second : kStandIn);
  return known && match;
}

}  // namespace server
