// Typed values of literals: XSD numerics with promotion, booleans, dateTime,
// and the comparison rules of the SPARQL operators and of ORDER BY.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "eval.hpp"

namespace sparql::detail {

namespace {
// Turns literal terms into typed values and back, and decides how two terms compare. Everything
// rests on category, which tries the parsers in turn and puts a literal in a class only when its
// text is valid for its datatype. equal_values and compare_values then dereference the parsers'
// results without another check, because the class already proves that they succeed. Three
// outcomes are kept apart: yes, no, and an empty optional for pairs that have no answer.
// order_terms builds on compare_values and adds tie-breaks, so that sorting gets an answer for
// those pairs too.
constexpr std::string_view kXsdDate = "http://www.w3.org/2001/XMLSchema#date";
constexpr std::string_view kIntegerTypes[] = {
    "integer", "nonPositiveInteger", "negativeInteger", "long", "int", "short", "byte",
    "nonNegativeInteger", "unsignedLong", "unsignedInt", "unsignedShort", "unsignedByte", "positiveInteger"};

// Empty means either a datatype outside the XSD namespace or the bare namespace itself; callers
// treat both as no known type.
std::string_view xsd_local(std::string_view dt) {
  if (dt.substr(0, vocab::xsd.size()) != vocab::xsd) return {};
  return dt.substr(vocab::xsd.size());
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// One sign at most is removed, so "+-5" still fails in all_digits, as does a lone "+".
bool valid_integer(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  return all_digits(s);
}

bool valid_decimal(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  auto dot = s.find('.');
  if (dot == std::string_view::npos) return all_digits(s);
  std::string_view a = s.substr(0, dot), b = s.substr(dot + 1);
  // Either side of the point may be missing but not both: "5." and ".5" pass, "." does not.
  if (a.empty() && b.empty()) return false;
  return (a.empty() || all_digits(a)) && (b.empty() || all_digits(b));
}

bool valid_double(std::string_view s) {
  if (s == "INF" || s == "-INF" || s == "+INF" || s == "NaN") return true;
  auto e = s.find_first_of("eE");
  if (e == std::string_view::npos) return valid_decimal(s);
  // The exponent must be a whole number with at least one digit: "1.5E+3" passes, while "1e"
  // leaves an empty exponent and fails.
  return valid_decimal(s.substr(0, e)) && valid_integer(s.substr(e + 1));
}

// Expects text that one of the valid_ checks has accepted. strtold alone would also take forms
// such as hexadecimal or leading blanks, and would read a valid prefix of bad text.
long double parse_ld(std::string_view s) {
  if (s == "INF" || s == "+INF") return INFINITY;
  if (s == "-INF") return -INFINITY;
  if (s == "NaN") return NAN;
  // A string_view need not end in a null character, which strtold requires, hence the copy.
  std::string tmp(s);
  return std::strtold(tmp.c_str(), nullptr);
}

std::optional<DateTime> parse_date(std::string_view s);

// The numbers double as a sort key in order_terms, so renumbering them changes the order of mixed
// literals. A literal whose text does not fit its datatype, such as "abc" typed as xsd:integer,
// falls through to 6.
int category(const Term& t) {
  // 1 numeric, 2 string, 3 lang, 4 boolean, 5 dateTime, 6 other literal, 7 date
  if (!t.lang.empty()) return 3;
  if (t.datatype.empty()) return 2;
  if (as_numeric(t)) return 1;
  if (as_boolean(t)) return 4;
  if (t.datatype == vocab::xsd_date_time && parse_date_time(t.value)) return 5;
  if (t.datatype == kXsdDate && parse_date(t.value)) return 7;
  return 6;
}

// Yields 0 whenever neither value is less than the other, which includes NaN; compare_values
// therefore filters NaN out first.
template <class T>
int sign_of(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// An xsd:date as the dateTime of its first instant.
std::optional<DateTime> parse_date(std::string_view s) {
  std::size_t end = s.find_first_of("Z+-", s[0] == '-' ? 1 : 0);
  // The first '-' after the year separates month; find where a timezone starts.
  std::size_t tz = std::string_view::npos;
  std::size_t dashes = 0;
  for (std::size_t i = s[0] == '-' ? 1 : 0; i < s.size(); ++i) {
    // The first two dashes after an optional leading minus separate year, month and day. A third
    // one starts a timezone: in "2020-01-01-05:00" it is at index 10, and the text handed on
    // becomes "2020-01-01T00:00:00-05:00".
    if (s[i] == '-' && ++dashes <= 2) continue;
    if (s[i] == 'Z' || s[i] == '+' || s[i] == '-') {
      tz = i;
      break;
    }
  }
  (void)end;
  std::string text(s.substr(0, tz));
  text += "T00:00:00";
  if (tz != std::string_view::npos) text += s.substr(tz);
  return parse_date_time(text);
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// algorithm), in 128 bits so that any 18-digit year is exact.
__int128 civil_days(std::int64_t year, int month, int day) {
  // January and February count as the end of the previous year, which puts the leap day last in
  // the shifted year.
  __int128 y = static_cast<__int128>(year) - (month <= 2);
  // Division truncates toward zero, so negative years are shifted to get the floor: year -1 gives
  // era -1 and year 399 of that era.
  __int128 era = (y >= 0 ? y : y - 399) / 400;
  __int128 yoe = y - era * 400;
  __int128 doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  __int128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the shifted year is 1969, era 4, year of era 369, day of year 306. That makes 4
  // * 146097 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// x - y in seconds, exact while the two lie within a few days of each other;
// farther apart only the sign matters, so the distance is clamped.
long double seconds_between(const DateTime& x, const DateTime& y) {
  __int128 days = civil_days(x.year, x.month, x.day) - civil_days(y.year, y.month, y.day);
  // The clamped value is far outside the 14-hour window of compare_instants, so such a pair is
  // decided by its sign.
  if (days > 4) return 1e30L;
  if (days < -4) return -1e30L;
  auto in_day = [](const DateTime& d) {
    // Subtracting the offset moves the time to UTC and may leave the day: 01:00 at +02:00 gives
    // -3600, which is 23:00 of the day before.
    return static_cast<long double>(d.hour * 3600 + d.minute * 60 - d.tz_minutes * 60) + d.second;
  };
  return static_cast<long double>(static_cast<std::int64_t>(days)) * 86400 + (in_day(x) - in_day(y));
}

// Order of two instants; one without a timezone lies anywhere within 14 hours
// of UTC, so only a larger distance decides (XML Schema's partial order).
std::optional<int> compare_instants(const DateTime& x, const DateTime& y) {
  long double d = seconds_between(x, y);
  // With both zoned or both unzoned the difference decides directly. In a mixed pair, local
  // midnight against 12:00Z of the same day is -43200 seconds and stays undecided, while against
  // 15:00Z it is -54000 and gives -1.
  if (x.has_tz == y.has_tz) return sign_of(d, 0.0L);
  constexpr long double window = 14 * 3600;
  if (d < -window) return -1;
  if (d > window) return 1;
  return std::nullopt;
}

// Exact order of two valid xsd:integer lexical forms of any length.
int compare_integer_text(std::string_view a, std::string_view b) {
  auto split = [](std::string_view s) {
    bool neg = !s.empty() && s[0] == '-';
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
    while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
    // Negative zero loses its sign, so "-0", "0" and "+00" compare equal.
    if (s == "0") neg = false;
    return std::pair<bool, std::string_view>(neg, s);
  };
  auto [na, da] = split(a);
  auto [nb, db] = split(b);
  if (na != nb) return na ? -1 : 1;
  // Without leading zeros the longer number has the larger magnitude, and at equal length text
  // order is numeric order. For -100 and -99 the magnitudes give 1, which the sign turns into -1.
  int mag = da.size() != db.size() ? (da.size() < db.size() ? -1 : 1) : sign_of(da, db);
  return na ? -mag : mag;
}
}  // namespace

bool is_integer_datatype(std::string_view dt) {
  std::string_view l = xsd_local(dt);
  for (auto t : kIntegerTypes)
    if (l == t) return true;
  return false;
}

// Looks at the datatype alone; whether the text is a valid number is for as_numeric to decide.
bool is_numeric_datatype(std::string_view dt) {
  std::string_view l = xsd_local(dt);
  return l == "decimal" || l == "float" || l == "double" || is_integer_datatype(dt);
}

std::optional<Numeric> as_numeric(const Term& t) {
  if (!t.is_literal() || t.datatype.empty()) return std::nullopt;
  std::string_view l = xsd_local(t.datatype);
  if (l.empty()) return std::nullopt;
  const std::string& s = t.value;
  if (is_integer_datatype(t.datatype)) {
    if (!valid_integer(s)) return std::nullopt;
    Numeric n{NumType::Integer, 0};
    try {
      // The text is known to be all digits after its sign, so stoll throws here for values beyond
      // int64, such as 9223372036854775808. Those are marked big and keep an approximate `v`;
      // exact comparison then goes back to the literal's text.
      n.i = std::stoll(s);
      n.v = static_cast<long double>(n.i);
    } catch (...) {
      n.big = true;
      n.v = parse_ld(s);
    }
    // The prefix test covers the four unsigned types. Zero is accepted in all of these except
    // positiveInteger, and "-0" counts as zero.
    if (l == "nonNegativeInteger" || l == "positiveInteger" || l.substr(0, 8) == "unsigned") {
      if (n.v < 0 || (l == "positiveInteger" && n.v == 0)) return std::nullopt;
    }
    if ((l == "nonPositiveInteger" && n.v > 0) || (l == "negativeInteger" && n.v >= 0)) return std::nullopt;
    return n;
  }
  if (l == "decimal") {
    if (!valid_decimal(s)) return std::nullopt;
    return Numeric{NumType::Decimal, parse_ld(s)};
  }
  if (l == "float" || l == "double") {
    if (!valid_double(s)) return std::nullopt;
    long double v = parse_ld(s);
    // Rounding to the declared width gives the literal the value its type can hold: 16777217 as
    // xsd:float becomes 16777216. Decimals skip this and keep long double precision.
    if (l == "float") v = static_cast<float>(v);
    else v = static_cast<double>(v);
    return Numeric{l == "float" ? NumType::Float : NumType::Double, v};
  }
  return std::nullopt;
}

// Gives no result once the magnitude reaches kExactIntegerLimit, where `v` can no longer be relied
// on for the integer.
std::optional<Numeric> negate_integer(const Numeric& n) {
  Numeric r = n;
  r.v = -n.v;
  if (!n.big && n.i != INT64_MIN) {
    r.i = -n.i;
    return r;
  }
  // -(-2^63) is 2^63, one past int64; beyond int64 only `v` is kept.
  if (std::fabs(r.v) >= kExactIntegerLimit) return std::nullopt;
  // Negation can also bring a value back into range: 2^63 is big, but -2^63 fits int64. The upper
  // bound is strict because 2^63 itself does not fit, and the cast below depends on this test.
  r.big = !(r.v >= -9223372036854775808.0L && r.v < 9223372036854775808.0L);
  if (!r.big) r.i = static_cast<std::int64_t>(r.v);
  return r;
}

Numeric promote(const Numeric& n, NumType to) {
  Numeric r = n;
  // Reads the order of the NumType enumerators as the promotion order, so a request for a lower
  // type leaves the value unchanged.
  if (to <= n.type) return r;
  r.type = to;
  if (to == NumType::Float) r.v = static_cast<float>(r.v);
  if (to == NumType::Double) r.v = static_cast<double>(r.v);
  return r;
}

std::string format_decimal(long double v) {
  // Also drops the sign of a negative zero.
  if (v == 0) return "0.0";
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.18Lg", v);
  std::string s = buf;
  if (s.find('e') != std::string::npos) {
    int exp10 = static_cast<int>(std::floor(std::log10(std::fabs(v))));
    // Chooses the decimals so that 18 significant digits remain: 0.00002 has exponent -5 and gets
    // 22 places. A large value such as 2e20 gets one place, since the count would otherwise be
    // negative.
    int digits = std::max(1, 17 - exp10);
    std::snprintf(buf, sizeof buf, "%.*Lf", digits, v);
    s = buf;
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
    }
  }
  if (s.find('.') == std::string::npos) s += ".0";
  // Trimming zeros can stop at the point itself, leaving "200000000000000000000." to be completed
  // here.
  if (s.back() == '.') s += '0';
  return s;
}

std::string format_double(long double v, bool is_float) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  if (v == 0) return std::signbit(v) ? "-0.0E0" : "0.0E0";
  char buf[64];
  // Nine significant digits identify any float and seventeen any double, so this form is a correct
  // fallback for the search below.
  std::snprintf(buf, sizeof buf, "%.*Le", is_float ? 8 : 16, v);
  std::string s = buf;
  auto e = s.find('e');
  std::string mant = s.substr(0, e);
  // atoi drops the plus sign and the leading zero that printf writes, so "e+02" becomes 2 and 100
  // ends up as "1.0E2".
  int exp = std::atoi(s.c_str() + e + 1);
  // Shortest mantissa that still reads back to the same value.
  for (int prec = 1; prec <= (is_float ? 8 : 16); ++prec) {
    std::snprintf(buf, sizeof buf, "%.*Le", prec, v);
    long double back = std::strtold(buf, nullptr);
    // The comparison is made in the target width. For the float nearest 0.1, "1.0e-01" reads back
    // as a different long double but as the same float, so the short form is accepted.
    bool same = is_float ? static_cast<float>(back) == static_cast<float>(v)
                         : static_cast<double>(back) == static_cast<double>(v);
    if (same) {
      s = buf;
      e = s.find('e');
      mant = s.substr(0, e);
      exp = std::atoi(s.c_str() + e + 1);
      break;
    }
  }
  if (mant.find('.') != std::string::npos) {
    while (mant.back() == '0') mant.pop_back();
    if (mant.back() == '.') mant += '0';
  } else {
    mant += ".0";
  }
  return mant + "E" + std::to_string(exp);
}

Term numeric_term(const Numeric& n) {
  switch (n.type) {
    case NumType::Integer: {
      // Exact integers are printed from `i`; big ones have a usable value in `v` alone.
      if (!n.big) return Term::literal(std::to_string(n.i), vocab::xsd_integer);
      char buf[128];
      std::snprintf(buf, sizeof buf, "%.0Lf", n.v);
      return Term::literal(buf, vocab::xsd_integer);
    }
    case NumType::Decimal: return Term::literal(format_decimal(n.v), vocab::xsd_decimal);
    case NumType::Float: return Term::literal(format_double(n.v, true), vocab::xsd_float);
    case NumType::Double: return Term::literal(format_double(n.v, false), vocab::xsd_double);
  }
  return {};
}

std::optional<bool> as_boolean(const Term& t) {
  if (!t.is_literal() || t.datatype != vocab::xsd_boolean) return std::nullopt;
  // Both spellings give one value, so "1" and "true" are equal in equal_values although the terms
  // differ.
  if (t.value == "true" || t.value == "1") return true;
  if (t.value == "false" || t.value == "0") return false;
  return std::nullopt;
}

bool is_string_literal(const Term& t) { return t.is_simple_literal(); }

// ---- dateTime

std::optional<DateTime> parse_date_time(std::string_view s) {
  DateTime d{};
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && s[i] == '-') {
    neg = true;
    ++i;
  }
  // Reads exactly n digits, or n or more with at_least. Surplus digits stay unread and make the
  // caller's next separator check fail.
  auto digits = [&](std::size_t n, std::int64_t& out, bool at_least = false) {
    std::size_t start = i;
    out = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && (at_least || i - start < n)) out = out * 10 + (s[i++] - '0');
    return at_least ? i - start >= n : i - start == n;
  };
  std::int64_t v;
  // Years of up to 18 digits fit in int64; longer ones are out of this
  // engine's range, so the literal has no dateTime value here.
  std::size_t year_start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  // The length is checked before any digit is added up, because the accumulation in digits would
  // overflow int64 on a longer year.
  if (i - year_start > 18) return std::nullopt;
  i = year_start;
  if (!digits(4, v, true)) return std::nullopt;
  d.year = neg ? -v : v;
  // The bounds test must come first; the separator is then consumed by the same expression that
  // checks it, leaving `i` at the next field.
  if (i >= s.size() || s[i++] != '-' || !digits(2, v)) return std::nullopt;
  d.month = static_cast<int>(v);
  if (i >= s.size() || s[i++] != '-' || !digits(2, v)) return std::nullopt;
  d.day = static_cast<int>(v);
  if (i >= s.size() || s[i++] != 'T' || !digits(2, v)) return std::nullopt;
  d.hour = static_cast<int>(v);
  if (i >= s.size() || s[i++] != ':' || !digits(2, v)) return std::nullopt;
  d.minute = static_cast<int>(v);
  if (i >= s.size() || s[i++] != ':') return std::nullopt;
  std::size_t sec_start = i;
  if (!digits(2, v)) return std::nullopt;
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::size_t f = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == f) return std::nullopt;
  }
  d.second = std::strtold(std::string(s.substr(sec_start, i - sec_start)).c_str(), nullptr);
  if (i < s.size()) {
    if (s[i] == 'Z') {
      d.has_tz = true;
      ++i;
    } else if (s[i] == '+' || s[i] == '-') {
      int sign = s[i] == '-' ? -1 : 1;
      ++i;
      std::int64_t h, m;
      if (!digits(2, h) || i >= s.size() || s[i++] != ':' || !digits(2, m)) return std::nullopt;
      d.has_tz = true;
      // The sign covers hours and minutes together: "-05:30" becomes -330.
      d.tz_minutes = sign * static_cast<int>(h * 60 + m);
    } else {
      return std::nullopt;
    }
  }
  // Leftover text after the timezone is rejected. Hour 24 passes and rolls over in the arithmetic,
  // so T24:00:00 equals midnight of the next day; seconds up to 60.999 leave room for a leap
  // second.
  if (i != s.size() || d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31 || d.hour > 24 || d.minute > 59 ||
      d.second >= 61)
    return std::nullopt;
  return d;
}

// Subtracting the offset yields UTC. For distant years the sum loses its fractions, whereas
// seconds_between subtracts whole days first and keeps them.
long double DateTime::epoch_seconds() const {
  return static_cast<long double>(civil_days(year, month, day)) * 86400 + hour * 3600 + minute * 60 + second -
         tz_minutes * 60;
}

// ---- comparisons

std::optional<bool> equal_values(const Term& a, const Term& b) {
  if (!a.is_literal() || !b.is_literal()) return a == b;
  int ca = category(a), cb = category(b);
  if (ca == cb) {
    switch (ca) {
      case 1: {
        auto x = *as_numeric(a), y = *as_numeric(b);
        if (x.type == NumType::Integer && y.type == NumType::Integer) {
          if (!x.big && !y.big) return x.i == y.i;
          return compare_integer_text(a.value, b.value) == 0;
        }
        // NaN differs from itself here, even for two identical terms, because this returns before
        // the identity test further down.
        return x.v == y.v;
      }
      case 2: return a.value == b.value;
      case 3: return a.value == b.value && a.lang == b.lang;
      case 4: return *as_boolean(a) == *as_boolean(b);
      case 5:
      case 7: {
        auto x = ca == 5 ? *parse_date_time(a.value) : *parse_date(a.value);
        auto y = ca == 5 ? *parse_date_time(b.value) : *parse_date(b.value);
        auto c = compare_instants(x, y);
        // A zoned and an unzoned instant within 14 hours of each other are neither equal nor
        // different.
        if (!c) return std::nullopt;
        return *c == 0;
      }
      default: break;
    }
  }
  if (a == b) return true;
  // A language-tagged literal differs from every literal of another kind.
  if (ca == 3 || cb == 3) return false;
  // Two recognised values of different kinds, such as the integer 1 and the boolean true, are
  // known to differ. If either is of an unknown or ill-formed type, the answer stays open.
  if (ca != 6 && cb != 6) return false;
  return std::nullopt;
}

// Language-tagged and unrecognised literals have no order here, and neither do literals of
// different categories.
std::optional<int> compare_values(const Term& a, const Term& b) {
  if (!a.is_literal() || !b.is_literal()) return std::nullopt;
  int ca = category(a), cb = category(b);
  if (ca != cb) return std::nullopt;
  switch (ca) {
    case 1: {
      auto x = *as_numeric(a), y = *as_numeric(b);
      if (std::isnan(x.v) || std::isnan(y.v)) return std::nullopt;
      if (x.type == NumType::Integer && y.type == NumType::Integer) {
        if (!x.big && !y.big) return sign_of(x.i, y.i);
        return compare_integer_text(a.value, b.value);
      }
      return sign_of(x.v, y.v);
    }
    case 2: {
      int c = a.value.compare(b.value);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case 4: return sign_of(*as_boolean(a), *as_boolean(b));
    case 5:
    case 7: {
      auto x = ca == 5 ? *parse_date_time(a.value) : *parse_date(a.value);
      auto y = ca == 5 ? *parse_date_time(b.value) : *parse_date(b.value);
      return compare_instants(x, y);
    }
    default: return std::nullopt;
  }
}

int order_terms(const Term& a, const Term& b) {
  auto rank = [](const Term& t) { return t.is_blank() ? 0 : t.is_iri() ? 1 : 2; };
  if (rank(a) != rank(b)) return rank(a) < rank(b) ? -1 : 1;
  if (!a.is_literal()) return sign_of(a.value, b.value);
  // A result of 0 is not final: integer "1" and decimal "1.0" are equal in value, yet go on to the
  // text comparison, which puts "1" first.
  if (auto c = compare_values(a, b); c && *c != 0) return *c;
  // Incomparable literals (or equal values): a fixed order so sorting is total.
  // Plain and language-tagged strings sort together by their text.
  int ca = category(a), cb = category(b);
  bool text_a = ca == 2 || ca == 3, text_b = cb == 2 || cb == 3;
  if (!(text_a && text_b) && ca != cb) return ca < cb ? -1 : 1;
  if (int c = a.value.compare(b.value)) return c < 0 ? -1 : 1;
  if (int c = a.datatype.compare(b.datatype)) return c < 0 ? -1 : 1;
  if (int c = a.lang.compare(b.lang)) return c < 0 ? -1 : 1;
  // Reached for literals when text, datatype and language all agree.
  return 0;
}

}  // namespace sparql::detail
