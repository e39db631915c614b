// File: server/glob.h
//
// Shell-style pattern matching for KEYS: "*" matches any run of bytes, "?" one byte,
// "[abc]", "[a-z]" and "[^a]" / "[!a]" a class of bytes, and a backslash makes the next
// byte literal. A "[" without its "]" stands for itself. Works on bytes.
//
// A pattern is compiled once into the pieces between its stars. Matching never backtracks:
// the first piece must start the text, the last must end it, and each piece in between is
// looked for at its leftmost place after the one before, which is where it leaves the most
// room for the rest. A piece of plain bytes is found with Knuth-Morris-Pratt, one holding
// "?" or classes with a bit-parallel scan that keeps a machine word per 64 pattern bytes;
// either way each byte of the text is looked at a bounded number of times, so the cost is
// linear in the text (times the piece's length / 64) whatever the pattern.
//
//   Glob glob("user:*");          // compile once...
//   glob.Match("user:42");        // ...match many: true
//   GlobMatch("a?c", "abc");      // one-off: true
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace server {

class Glob {
 public:
  explicit Glob(std::string_view pattern);

  bool Match(std::string_view text) const;

 private:
  // One pattern position; each consumes exactly one byte of the text.
  struct Atom {
    enum Kind : uint8_t { kByte, kAny, kClass } kind;
    unsigned char byte;  // kByte
    uint32_t cls;        // kClass: index into classes_
  };
  // The atoms between two stars, with what searching for them needs.
  struct Piece {
    size_t begin = 0, end = 0;  // atoms_[begin, end)
    bool plain = true;          // only kByte atoms
    std::string bytes;          // plain: the bytes
    std::vector<uint32_t> fail;  // plain: KMP failure function
    // Otherwise bit-parallel masks, `words` per kind of byte: bytes that every atom of the
    // piece treats alike share one mask, so a piece of "?" needs a single one.
    size_t words = 0;
    std::array<uint8_t, 256> kind_of{};  // byte -> index of its mask
    std::vector<uint64_t> masks;
    size_t size() const { return end - begin; }
  };

  bool atomMatches(const Atom& a, unsigned char c) const;
  // Whether `piece` matches text at exactly `at` (which has room for it).
  bool matchAt(const Piece& piece, std::string_view text, size_t at) const;
  // Leftmost start of `piece` in text[from, to), or npos.
  size_t find(const Piece& piece, std::string_view text, size_t from, size_t to) const;
  void prepare(Piece* piece) const;

  std::vector<Atom> atoms_;
  std::vector<std::bitset<256>> classes_;
  std::vector<Piece> pieces_;  // split at the stars: one more than there are stars
};

// Glob(pattern).Match(text).
bool GlobMatch(std::string_view pattern, std::string_view text);

}  // namespace server
