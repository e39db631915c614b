#include "glob.h"

#include <algorithm>
#include <array>
#include <utility>

namespace server {
namespace {

constexpr size_t kNpos = std::string_view::npos;
// Pieces of up to this many 64-byte words search with a state on the stack.
constexpr size_t kStackWords = 16;

// Reads the bracket class that starts at pattern[*p] == '[' into *set and moves *p past its
// "]". False, leaving *p alone, when no "]" closes it: the "[" then stands for itself.
bool parseClass(std::string_view pattern, size_t* p, std::bitset<256>* set) {
  size_t i = *p + 1;
  bool negate = false;
  if (i < pattern.size() && (pattern[i] == '^' || pattern[i] == '!')) {
    negate = true;
    ++i;
  }
  bool first = true;  // a "]" right after "[" or "[^" is a member, not the end
  while (i < pattern.size() && (pattern[i] != ']' || first)) {
    first = false;
    unsigned char lo = static_cast<unsigned char>(pattern[i]);
    if (lo == '\\' && i + 1 < pattern.size()) {
      ++i;
      lo = static_cast<unsigned char>(pattern[i]);
    }
    unsigned char hi = lo;
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      i += 2;
      hi = static_cast<unsigned char>(pattern[i]);
      if (hi == '\\' && i + 1 < pattern.size()) {
        ++i;
        hi = static_cast<unsigned char>(pattern[i]);
      }
      if (lo > hi) std::swap(lo, hi);  // a reversed range still covers the bytes between
    }
    for (unsigned v = lo; v <= hi; ++v) set->set(v);
    ++i;
  }
  if (i >= pattern.size()) return false;
  if (negate) set->flip();
  *p = i + 1;
  return true;
}

}  // namespace

Glob::Glob(std::string_view pattern) {
  pieces_.emplace_back();
  size_t p = 0;
  while (p < pattern.size()) {
    const char pc = pattern[p];
    if (pc == '*') {
      while (p < pattern.size() && pattern[p] == '*') ++p;
      pieces_.back().end = atoms_.size();
      pieces_.emplace_back();
      pieces_.back().begin = atoms_.size();
      continue;
    }
    Atom a{Atom::kByte, static_cast<unsigned char>(pc), 0};
    ++p;
    if (pc == '?') {
      a.kind = Atom::kAny;
    } else if (pc == '[') {
      std::bitset<256> set;
      size_t next = p - 1;
      if (parseClass(pattern, &next, &set)) {
        a.kind = Atom::kClass;
        a.cls = static_cast<uint32_t>(classes_.size());
        classes_.push_back(set);
        p = next;
      }
    } else if (pc == '\\' && p < pattern.size()) {
      a.byte = static_cast<unsigned char>(pattern[p]);
      ++p;
    }
    atoms_.push_back(a);
  }
  pieces_.back().end = atoms_.size();
  // Only the pieces between two stars are searched for; the first and last are anchored.
  for (size_t i = 1; i + 1 < pieces_.size(); ++i) prepare(&pieces_[i]);
}

bool Glob::atomMatches(const Atom& a, unsigned char c) const {
  switch (a.kind) {
    case Atom::kByte:
      return a.byte == c;
    case Atom::kAny:
      return true;
    case Atom::kClass:
      return classes_[a.cls][c];
  }
  return false;
}

void Glob::prepare(Piece* piece) const {
  const size_t m = piece->size();
  for (size_t j = piece->begin; j < piece->end; ++j) {
    if (atoms_[j].kind != Atom::kByte) piece->plain = false;
  }
  if (piece->plain) {
    for (size_t j = piece->begin; j < piece->end; ++j) {
      piece->bytes.push_back(static_cast<char>(atoms_[j].byte));
    }
    // fail[k]: length of the longest proper border of bytes[0, k].
    piece->fail.assign(m, 0);
    uint32_t k = 0;
    for (size_t i = 1; i < m; ++i) {
      while (k > 0 && piece->bytes[i] != piece->bytes[k]) k = piece->fail[k - 1];
      if (piece->bytes[i] == piece->bytes[k]) ++k;
      piece->fail[i] = k;
    }
    return;
  }
  // Bit j % 64 of word j / 64 of a byte's mask is set when atom j of the piece accepts it.
  const size_t words = (m + 63) / 64;
  std::vector<uint64_t> all(256 * words, 0);
  for (size_t j = 0; j < m; ++j) {
    const Atom& a = atoms_[piece->begin + j];
    const uint64_t bit = uint64_t{1} << (j % 64);
    for (unsigned c = 0; c < 256; ++c) {
      if (atomMatches(a, static_cast<unsigned char>(c))) all[c * words + j / 64] |= bit;
    }
  }
  // Keep one copy of each distinct mask.
  piece->words = words;
  size_t kinds = 0;
  for (unsigned c = 0; c < 256; ++c) {
    const uint64_t* mask = &all[c * words];
    size_t k = 0;
    while (k < kinds && !std::equal(mask, mask + words, &piece->masks[k * words])) ++k;
    if (k == kinds) {
      piece->masks.insert(piece->masks.end(), mask, mask + words);
      ++kinds;
    }
    piece->kind_of[c] = static_cast<uint8_t>(k);
  }
}

bool Glob::matchAt(const Piece& piece, std::string_view text, size_t at) const {
  for (size_t j = 0; j < piece.size(); ++j) {
    if (!atomMatches(atoms_[piece.begin + j], static_cast<unsigned char>(text[at + j]))) return false;
  }
  return true;
}

size_t Glob::find(const Piece& piece, std::string_view text, size_t from, size_t to) const {
  const size_t m = piece.size();
  if (to < from || to - from < m) return kNpos;
  if (piece.plain) {
    size_t j = 0;  // bytes of the piece matched so far
    for (size_t i = from; i < to; ++i) {
      const char c = text[i];
      while (j > 0 && piece.bytes[j] != c) j = piece.fail[j - 1];
      if (piece.bytes[j] == c) ++j;
      if (j == m) return i + 1 - m;
    }
    return kNpos;
  }
  // Shift-And: bit j of the state is set when the piece's first j + 1 atoms match the text
  // ending at the current byte.
  const size_t words = piece.words;
  std::array<uint64_t, kStackWords> small{};
  std::vector<uint64_t> large;
  uint64_t* state = small.data();
  if (words > kStackWords) {
    large.assign(words, 0);
    state = large.data();
  }
  const size_t last_word = (m - 1) / 64;
  const uint64_t last_bit = uint64_t{1} << ((m - 1) % 64);
  for (size_t i = from; i < to; ++i) {
    const uint64_t* mask = &piece.masks[piece.kind_of[static_cast<unsigned char>(text[i])] * words];
    uint64_t carry = 1;  // a match may start at every byte
    for (size_t w = 0; w < words; ++w) {
      const uint64_t out = state[w] >> 63;
      state[w] = ((state[w] << 1) | carry) & mask[w];
      carry = out;
    }
    if (state[last_word] & last_bit) return i + 1 - m;
  }
  return kNpos;
}

bool Glob::Match(std::string_view text) const {
  const Piece& head = pieces_.front();
  if (pieces_.size() == 1) return text.size() == head.size() && matchAt(head, text, 0);
  const Piece& tail = pieces_.back();
  if (text.size() < head.size() + tail.size()) return false;
  if (!matchAt(head, text, 0) || !matchAt(tail, text, text.size() - tail.size())) return false;
  size_t pos = head.size();
  const size_t end = text.size() - tail.size();
  for (size_t i = 1; i + 1 < pieces_.size(); ++i) {
    const size_t at = find(pieces_[i], text, pos, end);
    if (at == kNpos) return false;
    pos = at + pieces_[i].size();
  }
  return true;
}

bool GlobMatch(std::string_view pattern, std::string_view text) { return Glob(pattern).Match(text); }

}  // namespace server
