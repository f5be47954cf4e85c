/*
 * Turns byte strings into text that an XML 1.0 document can hold, and tests whether an identifier
 * fits rdf:ID or reads as an absolute IRI. Content and attribute escaping share one loop driven by
 * a 128-entry table: ASCII bytes are looked up there, while bytes from 0x80 up are checked as
 * whole UTF-8 sequences and copied unchanged. Text that cannot be carried raises UnwritableText,
 * and by then an output string passed in by the caller may already hold part of the text.
 */
#include "cimconvert/escape.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <utility>

namespace cimconvert {
namespace {

// The gap between 0xD7FF and 0xE000 is the surrogate range, so an encoded surrogate is refused
// here even though its bytes decode without trouble.
bool is_xml_char(std::uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

[[noreturn]] void unwritable(std::uint32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  throw UnwritableText(std::string("character ") + buf + " cannot be written in XML 1.0");
}

// Checks the multi-byte UTF-8 sequence at s[i] and returns its length.
std::size_t checked_sequence(std::string_view s, std::size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  const std::size_t left = s.size() - i;
  std::size_t n;
  std::uint32_t cp;
  // The lead byte gives the length and the top bits: for C3 A9, n is 2 and cp starts as 3, then (3
  // << 6) | 0x29 gives U+00E9. A stray continuation byte (0x80 to 0xBF) matches no pattern and is
  // refused.
  if ((p[0] & 0xE0) == 0xC0) n = 2, cp = p[0] & 0x1F;
  else if ((p[0] & 0xF0) == 0xE0) n = 3, cp = p[0] & 0x0F;
  else if ((p[0] & 0xF8) == 0xF0) n = 4, cp = p[0] & 0x07;
  else throw UnwritableText("malformed UTF-8 cannot be written");
  // Must come before the loop, which would otherwise read past the end of a truncated sequence.
  if (left < n) throw UnwritableText("malformed UTF-8 cannot be written");
  for (std::size_t k = 1; k < n; ++k) {
    if ((p[k] & 0xC0) != 0x80) throw UnwritableText("malformed UTF-8 cannot be written");
    cp = (cp << 6) | (p[k] & 0x3F);
  }
  // Refuses overlong forms: C0 AF decodes to 0x2F, which needs only one byte.
  if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000))
    throw UnwritableText("malformed UTF-8 cannot be written");
  if (!is_xml_char(cp)) unwritable(cp);
  return n;
}

// What each ASCII character becomes: a null entry keeps it as it is. A
// control character other than tab and line feed without an entry cannot
// be written.
using Escapes = std::array<const char*, 0x80>;

constexpr Escapes escapes(std::initializer_list<std::pair<char, const char*>> rows) {
  Escapes table{};
  for (const auto& [c, rep] : rows) table[static_cast<unsigned char>(c)] = rep;
  return table;
}

// Readers fold a raw carriage return in content into a line feed.
constexpr Escapes kTextEscapes = escapes({{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'\r', "&#13;"}});

// Readers turn raw tab, line feed and carriage return in an attribute value
// into spaces; character references keep them.
constexpr Escapes kAttrEscapes = escapes(
    {{'&', "&amp;"}, {'<', "&lt;"}, {'"', "&quot;"}, {'\t', "&#9;"}, {'\n', "&#10;"}, {'\r', "&#13;"}});

// run marks the first byte not yet copied, so unescaped stretches are appended in one piece. For
// "a<b" with the text table, "a" and "&lt;" are appended at i = 1, run becomes 2, and the final
// append adds "b".
void escape_into(std::string& out, std::string_view text, const Escapes& table) {
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      i += checked_sequence(text, i);
      continue;
    }
    if (const char* rep = table[c]) {
      out.append(text.substr(run, i - run));
      out.append(rep);
      run = i + 1;
    } else if (c < 0x20 && c != '\t' && c != '\n') {
      // 0x7F does not end up here, since XML 1.0 permits it.
      unwritable(c);
    }
    ++i;
  }
  out.append(text.substr(run));
}

std::string escaped(std::string_view text, const Escapes& table) {
  std::string out;
  out.reserve(text.size());
  escape_into(out, text, table);
  return out;
}

}  // namespace

void escape_text_into(std::string& out, std::string_view text) { escape_into(out, text, kTextEscapes); }

std::string escape_text(std::string_view text) { return escaped(text, kTextEscapes); }

std::string escape_attr(std::string_view text) { return escaped(text, kAttrEscapes); }

void append_attr_value(std::string& out, std::string_view prefix, std::string_view text) {
  out.push_back('"');
  out.append(prefix);
  escape_into(out, text, kAttrEscapes);
  out.push_back('"');
}

// "_10" passes, while "10" fails because a name cannot start with a digit. Every accepted
// character can stand in an attribute value without escaping, and the writer relies on that.
bool is_plain_id(std::string_view id) {
  if (id.empty()) return false;
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!alpha(id[0]) && id[0] != '_') return false;
  for (char c : id.substr(1)) {
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '_' && c != '-' && c != '.') return false;
  }
  return true;
}

// "urn:uuid:1" is accepted at the first colon; "Breaker.1" runs to its end without one and is not
// an IRI.
bool is_absolute_iri(std::string_view text) {
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (text.empty() || !alpha(text[0])) return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == ':') return true;
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes from 0x80 up pass through undecoded, so a text that was refused as malformed UTF-8 can
    // still be shown in the message about it.
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(c));
      out.append(buf);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

}  // namespace cimconvert
