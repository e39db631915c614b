#include "json/number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace json {
namespace {

// Up to 17 significant digits tell every double apart.
constexpr int kMaxDigits = 17;

// A decimal value 0.d1d2...dn x 10^mag, its digits without leading or trailing zeros.
struct Decimal {
  bool negative = false;
  char digits[kMaxDigits];
  int n = 0;
  bool more = false;  // non-zero digits were dropped past the seventeenth
  int64_t mag = 0;
};

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The significant digits and magnitude of the number as written.
void readDecimal(std::string_view number, Decimal* d) {
  const char* p = number.data();
  const char* const end = p + number.size();
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  int n = 0;
  bool more = false;
  int64_t mag = 0;
  auto take = [&](char c) {
    if (n < kMaxDigits) {
      d->digits[n++] = c;
    } else if (c != '0') {
      more = true;
    }
  };
  bool nonzero = false;  // a significant digit has been seen
  if (p < end && *p == '0') {
    ++p;
  } else {
    for (; p < end && isDigit(*p); ++p) {
      take(*p);
      ++mag;
    }
    nonzero = n > 0;
  }
  if (p < end && *p == '.') {
    for (++p; p < end && isDigit(*p); ++p) {
      if (!nonzero) {
        if (*p == '0') {
          --mag;
          continue;
        }
        nonzero = true;
      }
      take(*p);
    }
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool neg_exp = false;
    if (p < end && (*p == '+' || *p == '-')) neg_exp = *p++ == '-';
    int64_t exp = 0;
    for (; p < end && isDigit(*p); ++p) {
      if (exp < 1000000000) exp = exp * 10 + (*p - '0');
    }
    mag += neg_exp ? -exp : exp;
  }
  while (n > 0 && d->digits[n - 1] == '0') --n;
  d->negative = negative;
  d->n = n;
  d->more = more;
  d->mag = mag;
}

// The shortest digits that read back as `v` (finite, not zero).
void shortestDigits(double v, Decimal* d) {
  char sci[64];
  auto t = std::to_chars(sci, sci + sizeof(sci), std::fabs(v), std::chars_format::scientific);
  // d[.ddd]e[+-]xx
  d->n = 0;
  const char* q = sci;
  for (; q < t.ptr && *q != 'e'; ++q) {
    if (*q != '.') d->digits[d->n++] = *q;
  }
  int exp10 = 0;
  std::from_chars(q + (q[1] == '+' ? 2 : 1), t.ptr, exp10);
  while (d->n > 0 && d->digits[d->n - 1] == '0') --d->n;
  d->mag = int64_t{exp10} + 1;
  d->more = false;
}

size_t zero(bool negative, char* out) {
  char* o = out;
  if (negative) *o++ = '-';
  *o++ = '0';
  return static_cast<size_t>(o - out);
}

// Plain decimal text of `d` (at least one digit).
size_t layOut(const Decimal& d, char* out) {
  const int n = d.n;
  const int64_t mag = d.mag;
  char* o = out;
  if (d.negative) *o++ = '-';
  if (mag >= n) {
    std::memcpy(o, d.digits, static_cast<size_t>(n));
    o += n;
    std::memset(o, '0', static_cast<size_t>(mag - n));
    o += mag - n;
  } else if (mag > 0) {
    std::memcpy(o, d.digits, static_cast<size_t>(mag));
    o += mag;
    *o++ = '.';
    std::memcpy(o, d.digits + mag, static_cast<size_t>(n - mag));
    o += n - mag;
  } else {
    *o++ = '0';
    *o++ = '.';
    std::memset(o, '0', static_cast<size_t>(-mag));
    o += -mag;
    std::memcpy(o, d.digits, static_cast<size_t>(n));
    o += n;
  }
  return static_cast<size_t>(o - out);
}

}  // namespace

size_t FormatNumber(std::string_view number, char* out) {
  Decimal d;
  readDecimal(number, &d);
  if (d.n == 0 && !d.more) return zero(d.negative, out);
  // Up to 15 significant digits of a normal double read back exactly and nothing shorter
  // reads back the same, so they are already the shortest form.
  if (!d.more && d.n <= 15 && d.mag >= -306 && d.mag <= 308) return layOut(d, out);

  double v = 0;
  auto r = std::from_chars(number.data(), number.data() + number.size(), v);
  if (r.ec == std::errc::result_out_of_range && d.mag < 0) return zero(d.negative, out);
  if (r.ec != std::errc() || !std::isfinite(v)) {
    // Not a number within range: show it as it stands rather than guess.
    size_t len = number.size() < kMaxNumberText ? number.size() : kMaxNumberText;
    std::memcpy(out, number.data(), len);
    return len;
  }
  if (v == 0) return zero(d.negative, out);
  shortestDigits(v, &d);
  return layOut(d, out);
}

}  // namespace json
