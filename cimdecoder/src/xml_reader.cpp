#include "cimdecoder/xml_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cimdecoder::xml {
namespace {

constexpr std::size_t npos = std::string_view::npos;

constexpr const char* kUnknownMarkup = "syntax error: unknown or missed symbol in markup";
constexpr const char* kPiNotClosed =
    "syntax error: processing instruction or xml declaration not closed: `?>` not found before "
    "end of input";
constexpr const char* kCommentNotClosed =
    "syntax error: comment not closed: `-->` not found before end of input";
constexpr const char* kDoctypeNotClosed =
    "syntax error: DOCTYPE not closed: `>` not found before end of input";
constexpr const char* kCdataNotClosed =
    "syntax error: CDATA not closed: `]]>` not found before end of input";
constexpr const char* kTagNotClosed =
    "syntax error: tag not closed: `>` not found before end of input";
constexpr const char* kDoctypeNoName =
    "ill-formed document: `<!DOCTYPE>` declaration does not contain a name of a document type";

// Input that stops inside an element: a file cut short, not a smaller model.
std::string element_not_closed(std::string_view name) {
  return "syntax error: element `" + std::string(name) + "` not closed: end of input reached";
}

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// memchr over [from, size) of doc; npos when absent. Guards the empty range so
// that a null data pointer is never handed to memchr.
inline std::size_t find_byte(std::string_view doc, std::size_t from, char c) {
  if (from >= doc.size()) return npos;
  const void* hit = std::memchr(doc.data() + from, c, doc.size() - from);
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - doc.data()) : npos;
}

// Bytes of the given set, as a table: one load per byte in the scanning loops.
struct ByteSet {
  bool has[256] = {};
  constexpr ByteSet(std::string_view members) {
    for (char c : members) has[static_cast<unsigned char>(c)] = true;
  }
  bool operator[](char c) const { return has[static_cast<unsigned char>(c)]; }
};
constexpr ByteSet kTagEndOrQuote(">\"'");
// Where a tag name can end: white space, the tag's end, or a quote (which
// sends the tag down the careful path).
constexpr ByteSet kNameStop(" \t\n\r>\"'");

// The first byte of kNameStop at or after `from`, or the end of doc.
std::size_t name_stop(std::string_view doc, std::size_t from) {
  std::size_t i = from;
#if defined(__SSE2__)
  // Sixteen bytes at a time while sixteen remain: names are a few dozen long.
  const __m128i space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'),
                cr = _mm_set1_epi8('\r'), gt = _mm_set1_epi8('>'), dq = _mm_set1_epi8('"'), sq = _mm_set1_epi8('\'');
  while (i + 16 <= doc.size()) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(doc.data() + i));
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, tab)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))),
        _mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_or_si128(_mm_cmpeq_epi8(v, dq), _mm_cmpeq_epi8(v, sq))));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    i += 16;
  }
#endif
  while (i < doc.size() && !kNameStop[doc[i]]) ++i;
  return i;
}

// The '>' that closes a start tag whose body begins at `from`. Quoted
// attribute values may hold '>', so a '>' counts only outside quotes; an
// unbalanced quote runs to the end of input and leaves the tag unclosed. One
// pass: a tag with very many quoted values stays linear.
std::size_t find_tag_end(std::string_view doc, std::size_t from) {
  for (std::size_t i = from; i < doc.size(); ++i) {
    const char c = doc[i];
    if (!kTagEndOrQuote[c]) continue;
    if (c == '>') return i;
    const std::size_t close = find_byte(doc, i + 1, c);
    if (close == npos) return npos;
    i = close;
  }
  return npos;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (x != b[i]) return false;
  }
  return true;
}

// Position just after the '>' closing a DOCTYPE whose keyword ends at
// `from`. Brackets of an internal subset, quoted literals and comments inside
// the subset may all hold a '>' that does not close the declaration.
std::size_t doctype_end(std::string_view doc, std::size_t from) {
  std::size_t depth = 0;
  std::size_t i = from;
  while (i < doc.size()) {
    char c = doc[i];
    if (c == '"' || c == '\'') {
      std::size_t close = find_byte(doc, i + 1, c);
      if (close == npos) break;
      i = close + 1;
      continue;
    }
    if (depth > 0 && doc.compare(i, 4, "<!--") == 0) {
      std::size_t close = doc.find("-->", i + 4);
      if (close == npos) break;
      i = close + 3;
      continue;
    }
    if (c == '[') {
      ++depth;
    } else if (c == ']') {
      if (depth > 0) --depth;
    } else if (c == '>' && depth == 0) {
      return i + 1;
    }
    ++i;
  }
  throw XmlError(kDoctypeNotClosed);
}

// Skips the markup at `pos`, which starts with "<!", and returns the position
// after it.
std::size_t skip_bang(std::string_view doc, std::size_t pos) {
  std::string_view rest = doc.substr(pos + 2);
  if (rest.starts_with("--")) {
    std::size_t close = doc.find("-->", pos + 4);
    if (close == npos) throw XmlError(kCommentNotClosed);
    return close + 3;
  }
  if (rest.starts_with("[CDATA[")) {
    std::size_t close = doc.find("]]>", pos + 9);
    if (close == npos) throw XmlError(kCdataNotClosed);
    return close + 3;
  }
  if (rest.size() >= 7 && iequals_ascii(rest.substr(0, 7), "DOCTYPE")) {
    std::size_t end = doctype_end(doc, pos + 9);
    std::size_t i = pos + 9;
    while (i < end && is_space(doc[i])) ++i;
    if (doc[i] == '>' || doc[i] == '[') throw XmlError(kDoctypeNoName);
    return end;
  }
  // Input that ends inside the opening keyword is a declaration cut short,
  // not an unknown one.
  if (!rest.empty()) {
    if (std::string_view("--").starts_with(rest)) throw XmlError(kCommentNotClosed);
    if (std::string_view("[CDATA[").starts_with(rest)) throw XmlError(kCdataNotClosed);
    if (rest.size() < 7 && iequals_ascii(rest, std::string_view("DOCTYPE").substr(0, rest.size())))
      throw XmlError(kDoctypeNotClosed);
  }
  throw XmlError(kUnknownMarkup);
}

}  // namespace

Reader::Reader(std::string_view document) : doc_(document) {
  if (doc_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
}

Event Reader::next() {
  const std::size_t size = doc_.size();
  for (;;) {
    if (pos_ >= size) {
      if (!open_.empty()) throw XmlError(element_not_closed(open_.back()));
      return Event{};
    }
    if (doc_[pos_] != '<') {
      std::size_t lt = find_byte(doc_, pos_ + 1, '<');
      if (lt == npos) lt = size;
      Event ev{EventKind::Text, doc_.substr(pos_, lt - pos_), {}};
      pos_ = lt;
      return ev;
    }
    if (pos_ + 1 >= size) throw XmlError(kTagNotClosed);
    const char kind = doc_[pos_ + 1];

    if (kind == '/') {
      std::size_t gt = find_byte(doc_, pos_ + 2, '>');
      if (gt == npos) throw XmlError(kTagNotClosed);
      std::string_view name = trim_end(doc_.substr(pos_ + 2, gt - pos_ - 2));
      if (open_.empty()) {
        throw XmlError("ill-formed document: close tag `</" + std::string(name) +
                       ">` does not match any open tag");
      }
      if (open_.back() != name) {
        throw XmlError("ill-formed document: expected `</" + std::string(open_.back()) +
                       ">`, but `</" + std::string(name) + ">` was found");
      }
      open_.pop_back();
      pos_ = gt + 1;
      return Event{EventKind::End, name, {}};
    }

    if (kind == '?') {
      std::size_t close = doc_.find("?>", pos_ + 2);
      if (close == npos) throw XmlError(kPiNotClosed);
      pos_ = close + 2;
      continue;
    }

    if (kind == '!') {
      pos_ = skip_bang(doc_, pos_);
      continue;
    }

    // The name and the tag's end in one scan where the name is followed by
    // white space or '>', as it nearly always is.
    const std::size_t stop = name_stop(doc_, pos_ + 1);
    const bool quote_in_name = stop < size && (doc_[stop] == '"' || doc_[stop] == '\'');
    std::size_t gt = stop < size && doc_[stop] == '>' ? stop : find_tag_end(doc_, stop);
    if (gt == npos) throw XmlError(kTagNotClosed);
    std::string_view body = doc_.substr(pos_ + 1, gt - pos_ - 1);
    EventKind ev_kind = EventKind::Start;
    if (!body.empty() && body.back() == '/') {
      ev_kind = EventKind::Empty;
      body.remove_suffix(1);
    }
    // The name runs to the first white space of the body.
    std::size_t n = std::min(stop - pos_ - 1, body.size());
    if (quote_in_name)
      while (n < body.size() && !is_space(body[n])) ++n;
    std::string_view name = body.substr(0, n);
    if (ev_kind == EventKind::Start) open_.push_back(name);
    pos_ = gt + 1;
    return Event{ev_kind, name, body.substr(n)};
  }
}

bool AttributeIter::seen_before(std::string_view name) const {
  for (std::size_t i = 0; i < n_few_; ++i)
    if (few_[i] == name) return true;
  return !seen_.empty() && seen_.contains(name);
}

void AttributeIter::remember(std::string_view name) {
  if (n_few_ < few_.size())
    few_[n_few_++] = name;
  else
    seen_.insert(name);
}

bool AttributeIter::next(Attribute& out) {
  const std::string_view s = rest_;
  const std::size_t n = s.size();
  std::size_t i = 0;
  // Every pass consumes at least one character, so malformed input ends.
  for (;;) {
    while (i < n && is_space(s[i])) ++i;
    if (i >= n) break;
    const char c = s[i];
    if (c == '"' || c == '\'') {
      // A value with no name: skip it whole.
      std::size_t close = s.find(c, i + 1);
      if (close == npos) break;
      i = close + 1;
      continue;
    }
    if (c == '=') {
      ++i;
      continue;
    }
    const std::size_t name_start = i;
    while (i < n && !is_space(s[i]) && s[i] != '=' && s[i] != '"' && s[i] != '\'') ++i;
    const std::string_view name = s.substr(name_start, i - name_start);

    std::size_t j = i;
    while (j < n && is_space(s[j])) ++j;
    if (j >= n || s[j] != '=') continue;  // a bare name: drop it
    ++j;
    while (j < n && is_space(s[j])) ++j;
    if (j >= n) break;
    const char q = s[j];
    if (q != '"' && q != '\'') {
      // An unquoted value: drop the attribute with its value.
      while (j < n && !is_space(s[j]) && s[j] != '"' && s[j] != '\'') ++j;
      i = j;
      continue;
    }
    const std::size_t close = s.find(q, j + 1);
    if (close == npos) break;  // the rest is inside an unclosed value
    i = close + 1;
    if (seen_before(name)) continue;
    remember(name);
    rest_ = s.substr(i);
    out = Attribute{name, s.substr(j + 1, close - j - 1)};
    return true;
  }
  rest_ = {};
  return false;
}

namespace {

[[noreturn]] void bad_char_ref(const std::string& detail) {
  throw XmlError("invalid character reference: " + detail);
}

inline int digit_value(char c, unsigned base) {
  int d;
  if (c >= '0' && c <= '9')
    d = c - '0';
  else if (c >= 'a' && c <= 'f')
    d = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    d = c - 'A' + 10;
  else
    return -1;
  return d < static_cast<int>(base) ? d : -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// `body` is what follows "&#" up to the ';'. A sign is reported before
// anything else; then the digits are read left to right and the first
// offending one decides between a bad digit and an overflow.
void append_char_ref(std::string& out, std::string_view body) {
  unsigned base = 10;
  if (!body.empty() && body.front() == 'x') {
    base = 16;
    body.remove_prefix(1);
  }
  if (!body.empty() && (body.front() == '+' || body.front() == '-'))
    bad_char_ref("unexpected number sign");
  if (body.empty()) bad_char_ref("cannot parse integer from empty string");
  std::uint64_t value = 0;
  for (char c : body) {
    int d = digit_value(c, base);
    if (d < 0) bad_char_ref("invalid digit found in string");
    value = value * base + static_cast<unsigned>(d);
    if (value > 0xFFFFFFFFu) bad_char_ref("number too large to fit in target type");
  }
  if (value == 0) bad_char_ref("0x0 character is not permitted in XML");
  if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
    bad_char_ref("`" + std::to_string(value) + "` is not a valid codepoint");
  append_utf8(out, static_cast<std::uint32_t>(value));
}

}  // namespace

std::string unescape(std::string_view text) {
  std::size_t amp = text.find('&');
  if (amp == npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  while (amp != npos) {
    out.append(text.substr(from, amp - from));
    const std::size_t semi = text.find_first_of(";&", amp + 1);
    if (semi == npos || text[semi] == '&') {
      throw XmlError("Error while escaping character at range " + std::to_string(amp) + ".." +
                     std::to_string(text.size()) + ": Cannot find ';' after '&'");
    }
    const std::string_view name = text.substr(amp + 1, semi - amp - 1);
    if (!name.empty() && name.front() == '#') {
      append_char_ref(out, name.substr(1));
    } else if (name == "lt") {
      out.push_back('<');
    } else if (name == "gt") {
      out.push_back('>');
    } else if (name == "amp") {
      out.push_back('&');
    } else if (name == "apos") {
      out.push_back('\'');
    } else if (name == "quot") {
      out.push_back('"');
    } else {
      throw XmlError("at " + std::to_string(amp + 1) + ".." + std::to_string(semi) +
                     ": unrecognized entity `" + std::string(name) + "`");
    }
    from = semi + 1;
    amp = text.find('&', from);
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace cimdecoder::xml
