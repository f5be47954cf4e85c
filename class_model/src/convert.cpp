/*
 * Converts between the text of literals and doubles, integers and booleans, with no state kept
 * between calls. Each reader first trims Unicode white space, then checks the text against its own
 * grammar; the number readers return no value on a mismatch, while the boolean reader returns
 * false. The writers produce text that these readers accept, so a value survives the way out and
 * back, including negative zero and the infinities. Trimming returns a view into the caller's
 * text, which must outlive it.
 */
#include "cimstructs/convert.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace cimstructs {
namespace {

// Length of the White_Space code point starting at s[i], or 0.
std::size_t ws_at(std::string_view s, std::size_t i) {
  // Needs i < s.size(). The unsigned cast matters where char is signed: a byte such as 0xC2 would
  // otherwise be negative and match none of the tests below.
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  // U+0085 and U+00A0 are C2 85 and C2 A0 in UTF-8. The size test keeps a sequence cut off at the
  // end from being read past it.
  if (c == 0xC2 && i + 1 < s.size()) {
    unsigned char d = static_cast<unsigned char>(s[i + 1]);
    if (d == 0x85 || d == 0xA0) return 2;
  }
  if (i + 2 < s.size()) {
    unsigned char d = static_cast<unsigned char>(s[i + 1]);
    unsigned char e = static_cast<unsigned char>(s[i + 2]);
    if (c == 0xE1 && d == 0x9A && e == 0x80) return 3;                 // U+1680
    if (c == 0xE2 && d == 0x80 && ((e >= 0x80 && e <= 0x8A) || e == 0xA8 || e == 0xA9 || e == 0xAF)) {
      return 3;  // U+2000-200A, U+2028, U+2029, U+202F
    }
    if (c == 0xE2 && d == 0x81 && e == 0x9F) return 3;                 // U+205F
    if (c == 0xE3 && d == 0x80 && e == 0x80) return 3;                 // U+3000
  }
  return 0;
}

// Length of the White_Space code point ending just before s[end], or 0.
std::size_t ws_before(std::string_view s, std::size_t end) {
  // Tries one, two, then three bytes back. For U+3000 (E3 80 80) the last byte alone is no space,
  // the second is a continuation byte and is skipped, and the third, E3, gives length 3.
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    std::size_t start = end - len;
    // Only a lead byte can start a code point.
    if (len > 1 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) continue;
    // The length must match exactly, so that the code point found ends at s[end] and not before
    // it.
    if (ws_at(s, start) == len) return len;
    // An ASCII byte is a whole code point, so if it is no space, longer lengths cannot match.
    if (len == 1 && (static_cast<unsigned char>(s[start]) & 0x80) == 0) return 0;
  }
  return 0;
}

// Ignores ASCII case only and folds just a, so b has to be given in lower case.
bool ieq(std::string_view a, const char* b) {
  std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view trim_ws(std::string_view s) {
  // Nearly every value starts and ends with a visible ASCII character.
  auto visible = [](char c) { return c > ' ' && static_cast<unsigned char>(c) < 0x80; };
  // An end byte of 0x80 or above may belong to a multi-byte space such as U+00A0, so it takes the
  // loops below.
  if (!s.empty() && visible(s.front()) && visible(s.back())) return s;
  std::size_t b = 0, e = s.size();
  while (b < e) {
    std::size_t n = ws_at(s.substr(0, e), b);
    if (n == 0) break;
    b += n;
  }
  // A text of white space alone leaves b == e after the first loop, so this one is skipped and the
  // result is empty.
  while (e > b) {
    std::size_t n = ws_before(s.substr(b, e - b), e - b);
    if (n == 0) break;
    e -= n;
  }
  return s.substr(b, e - b);
}

std::optional<double> parse_float(std::string_view raw) {
  std::string_view s = trim_ws(raw);
  if (s.empty()) return std::nullopt;
  bool neg = false;
  std::string_view body = s;
  // The sign is taken off by hand because from_chars refuses a leading plus. A second sign, as in
  // "-+5", then fails the digit scan.
  if (body[0] == '+' || body[0] == '-') {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  if (ieq(body, "inf") || ieq(body, "infinity")) {
    return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (ieq(body, "nan")) return neg ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
  // digits with at most one '.', at least one digit, optional exponent
  std::size_t i = 0, digits = 0;
  bool dot = false;
  for (; i < body.size(); ++i) {
    char c = body[i];
    if (c >= '0' && c <= '9') ++digits;
    else if (c == '.' && !dot) dot = true;
    else break;
  }
  // "5." and ".5" pass, but "." alone has no digit and is refused.
  if (digits == 0) return std::nullopt;
  if (i < body.size()) {
    if (body[i] != 'e' && body[i] != 'E') return std::nullopt;
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    for (; i < body.size() && body[i] >= '0' && body[i] <= '9'; ++i) ++exp_digits;
    // Refuses an exponent without digits ("1e") and anything after it ("1e5x").
    if (exp_digits == 0 || i != body.size()) return std::nullopt;
  }
  double v = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  // from_chars leaves v unchanged on a range error and does not tell overflow from underflow.
  // strtod needs a terminated string, hence the copy.
  if (ec == std::errc::result_out_of_range) {
    // Overflow gives an infinity, underflow a zero; strtod does exactly that.
    std::string copy(body);
    v = std::strtod(copy.c_str(), nullptr);
  } else if (ec != std::errc() || ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  // Negating at the end keeps the sign of zero, so "-0" gives negative zero.
  return neg ? -v : v;
}

std::optional<std::int64_t> parse_integer(std::string_view raw) {
  std::string_view s = trim_ws(raw);
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // The magnitude is gathered unsigned, since that of the smallest int64 is one more than the
  // largest int64 can hold.
  std::uint64_t mag = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    unsigned d = static_cast<unsigned>(c - '0');
    // Tests before multiplying, so mag cannot wrap around. With mag at 1844674407370955161 a next
    // digit 5 still fits in 64 bits, while 6 is refused.
    if (mag > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    mag = mag * 10 + d;
  }
  constexpr std::uint64_t kMaxPos = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (neg) {
    if (mag > kMaxPos + 1) return std::nullopt;
    // The smallest value is returned directly, because its magnitude does not fit an int64 and so
    // cannot be cast and negated.
    return mag == kMaxPos + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(mag);
  }
  if (mag > kMaxPos) return std::nullopt;
  return static_cast<std::int64_t>(mag);
}

bool parse_boolean(std::string_view s) { return trim_ws(s) == "true"; }

std::string float_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // Shortest round-trip digits in scientific form, then laid out positionally.
  char buf[64];
  // The shortest scientific form of a double takes at most 24 characters, so the buffer suffices
  // and the error code can be ignored.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  (void)ec;
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  bool neg = false;
  // The sign is read from the text, not by comparing v with 0, so that negative zero keeps its
  // minus.
  if (!sci.empty() && sci[0] == '-') {
    neg = true;
    sci.remove_prefix(1);
  }
  std::size_t epos = sci.find('e');
  std::string digits;
  // 1234.5 arrives as "1.2345e+03": the digits become "12345", the exponent 3 and point 4, which
  // the last branch lays out as "1234.5".
  for (char c : sci.substr(0, epos)) {
    if (c != '.') digits.push_back(c);
  }
  int exp = std::atoi(std::string(sci.substr(epos + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = neg ? "-" : "";
  int point = exp + 1;  // digits before the decimal point
  if (digits == "0") {
    out += "0";
  } else if (point <= 0) {
    // 0.00012 is "1.2e-04", so point is -3: three zeros follow "0." and then the digits "12".
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // 1500 has digits "15" and point 4, so two zeros are added; a whole number gets no decimal
    // point.
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string integer_text(std::int64_t v) { return std::to_string(v); }

}  // namespace cimstructs
