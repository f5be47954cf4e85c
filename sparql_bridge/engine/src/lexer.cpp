/*
 * Turns query text into a flat list of tokens closed by an end marker, or throws a SyntaxError
 * that carries line and column. One loop skips whitespace and comments, stamps the position on a
 * token, then picks a routine by the next byte; that routine fills the token and moves the shared
 * cursor past what it read. The line number and line start move with the cursor, so any position
 * can be worked out from them. An angle bracket or an opening bracket is first tried as a longer
 * token, and the cursor stays or is put back when that does not match.
 */
#include "lexer.hpp"

#include <cstring>

#include "sparql/query.hpp"

namespace sparql {

SyntaxError::SyntaxError(const std::string& message, int line, int column)
    : std::runtime_error("line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message),
      line_(line),
      column_(column) {}

namespace detail {


namespace {

// Explicit ranges, unlike the <cctype> functions, do not depend on the locale.
bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Non-ASCII bytes are taken as name characters: the query text is UTF-8.
bool pn_chars_base(unsigned char c) { return is_alpha(c) || c >= 0x80; }
bool pn_chars_u(unsigned char c) { return pn_chars_base(c) || c == '_'; }
bool pn_chars(unsigned char c) { return pn_chars_u(c) || c == '-' || is_digit(c); }
// There is no '-' here, so ?a-b reads as the variable a, a minus and the name b.
bool varname_char(unsigned char c) { return pn_chars_u(c) || is_digit(c); }

class Lexer {
 public:
  // Only a view is kept, so the text must outlive the Lexer.
  explicit Lexer(std::string_view text) : s_(text) {}

  std::vector<Token> run() {
    std::vector<Token> out;
    while (true) {
      bool space = skip_space();
      Token t;
      t.line = line_;
      t.column = column();
      t.space_before = space;
      if (i_ >= s_.size()) {
        t.kind = Tok::End;
        out.push_back(t);
        return out;
      }
      // Each path must consume at least one byte or throw, or this loop would never end.
      lex_one(t);
      out.push_back(std::move(t));
    }
  }

 private:
  [[noreturn]] void fail(const std::string& msg) { throw SyntaxError(msg, line_, column()); }
  // Counted from 1 in bytes, not characters: a two-byte UTF-8 letter moves the column by two.
  int column() const { return static_cast<int>(i_ - line_start_) + 1; }
  // Gives 0 past the end, which none of the character classes accepts, so lookahead needs no
  // bounds check and scanning loops stop there.
  unsigned char peek(std::size_t k = 0) const { return i_ + k < s_.size() ? s_[i_ + k] : 0; }
  // Forward moves go through here so that line_ and line_start_ stay in step with i_. Only '\n'
  // starts a new line; a '\r' counts as a column.
  void advance(std::size_t n = 1) {
    for (std::size_t k = 0; k < n && i_ < s_.size(); ++k) {
      if (s_[i_] == '\n') {
        ++line_;
        line_start_ = i_ + 1;
      }
      ++i_;
    }
  }

  bool skip_space() {
    bool any = false;
    while (i_ < s_.size()) {
      unsigned char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        advance();
        any = true;
      } else if (c == '#') {
        while (i_ < s_.size() && s_[i_] != '\n') advance();
        // The newline itself is left to the next turn, which counts the line.
        any = true;
      } else {
        break;
      }
    }
    return any;
  }

  // Reads exactly n digits; eight fill 32 bits without overflow. OR with 0x20 lowers the case of a
  // letter, so 00E9 adds up to 14 * 16 + 9 = 233.
  char32_t hex_value(std::size_t n) {
    char32_t v = 0;
    for (std::size_t k = 0; k < n; ++k) {
      unsigned char c = peek();
      if (!is_hex(c)) fail("bad \\u escape");
      v = v * 16 + (is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
      advance();
    }
    return v;
  }

  void lex_one(Token& t) {
    unsigned char c = peek();
    if (c == '<') {
      // The IRI must be tried first: only when no closing '>' is reached, as in "?a < ?b" where
      // the space stops the scan, is this a comparison.
      if (try_iri(t)) return;
      if (peek(1) == '=') return punct(t, 2);
      return punct(t, 1);
    }
    if (c == '?' || c == '$') {
      if (varname_char(peek(1))) {
        advance();
        t.kind = Tok::Var;
        while (varname_char(peek()) || peek() == 0xB7) {
          t.text += static_cast<char>(peek());
          advance();
        }
        return;
      }
      if (c == '$') fail("'$' must start a variable name");
      return punct(t, 1);
    }
    if (c == '"' || c == '\'') return string_lit(t);
    // A sign is never part of the number: -5 gives a '-' and then 5.
    if (is_digit(c) || (c == '.' && is_digit(peek(1)))) return number(t);
    if (c == '_' && peek(1) == ':') return blank(t);
    if (c == '@') {
      advance();
      t.kind = Tok::LangTag;
      if (!is_alpha(peek())) fail("bad language tag");
      while (is_alpha(peek())) { t.text += static_cast<char>(peek()); advance(); }
      while (peek() == '-' && (is_alpha(peek(1)) || is_digit(peek(1)))) {
        t.text += '-';
        advance();
        while (is_alpha(peek()) || is_digit(peek())) { t.text += static_cast<char>(peek()); advance(); }
      }
      return;
    }
    if (c == '(' || c == '[') {
      // NIL and ANON allow whitespace and comments between the brackets.
      std::size_t save_i = i_, save_ls = line_start_;
      int save_line = line_;
      advance();
      skip_space();
      if (peek() == (c == '(' ? ')' : ']')) {
        advance();
        t.kind = c == '(' ? Tok::Nil : Tok::Anon;
        return;
      }
      // All three go back together, since the skipped space may have crossed lines; otherwise
      // later positions would be wrong.
      i_ = save_i;
      line_start_ = save_ls;
      line_ = save_line;
      return punct(t, 1);
    }
    if (pn_chars_base(c) || c == ':') return name(t);
    // Pairs go before single characters, or "^^" would come out as two '^'. A single '&' is in
    // neither list and fails.
    static const char* two[] = {"^^", "!=", ">=", "&&", "||"};
    for (const char* p : two)
      if (c == static_cast<unsigned char>(p[0]) && peek(1) == static_cast<unsigned char>(p[1])) return punct(t, 2);
    if (std::strchr("{}()[].,;*/|^!=<>+-", c)) return punct(t, 1);
    fail(std::string("unexpected character '") + static_cast<char>(c) + "'");
  }

  void punct(Token& t, std::size_t n) {
    t.kind = Tok::Punct;
    t.text = std::string(s_.substr(i_, n));
    advance(n);
  }

  // Scans with its own index and buffer, so returning false leaves the token and the cursor
  // untouched.
  bool try_iri(Token& t) {
    std::size_t k = i_ + 1;
    std::string out;
    while (k < s_.size()) {
      unsigned char c = s_[k];
      if (c == '>') {
        t.kind = Tok::Iri;
        t.text = std::move(out);
        advance(k + 1 - i_);
        return true;
      }
      // Whitespace ends the attempt, so the scan stays on one line and the column of a bad escape
      // is the cursor's plus an offset.
      if (c <= 0x20 || c == '<' || c == '"' || c == '{' || c == '}' || c == '|' || c == '^' || c == '`') return false;
      if (c == '\\') {
        if (k + 1 < s_.size() && (s_[k + 1] == 'u' || s_[k + 1] == 'U')) {
          std::size_t n = s_[k + 1] == 'u' ? 4 : 8;
          char32_t v = 0;
          for (std::size_t j = 0; j < n; ++j) {
            unsigned char h = k + 2 + j < s_.size() ? s_[k + 2 + j] : 0;
            if (!is_hex(h)) return false;
            v = v * 16 + (is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
          }
          // As in strings: an escape must name a Unicode scalar value.
          if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF)
            throw SyntaxError("escape is not a Unicode code point", line_, column() + static_cast<int>(k - i_));
          append_utf8(out, v);
          k += 2 + n;
          continue;
        }
        return false;
      }
      out += static_cast<char>(c);
      ++k;
    }
    return false;
  }

  void string_lit(Token& t) {
    const int start_line = line_, start_column = column();
    unsigned char q = peek();
    // An empty string "" has no third quote, so it stays short and ends at once.
    bool is_long = peek(1) == q && peek(2) == q;
    advance(is_long ? 3 : 1);
    t.kind = Tok::String;
    while (true) {
      if (i_ >= s_.size()) throw SyntaxError("unterminated string", start_line, start_column);
      unsigned char c = peek();
      if (is_long) {
        if (c == q && peek(1) == q && peek(2) == q) {
          // A long string may end with up to two quote characters of its own.
          while (peek(3) == q) {
            // With five quotes left, two are added to the text and the last three close the
            // string.
            t.text += static_cast<char>(q);
            advance();
          }
          advance(3);
          return;
        }
      } else {
        if (c == q) {
          advance();
          return;
        }
        if (c == '\n' || c == '\r') fail("line break in a short string");
      }
      if (c == '\\') {
        // Taken before the backslash is consumed, so the error points at the escape's start.
        const int esc_line = line_, esc_column = column();
        advance();
        unsigned char e = peek();
        advance();
        switch (e) {
          case 't': t.text += '\t'; break;
          case 'b': t.text += '\b'; break;
          case 'n': t.text += '\n'; break;
          case 'r': t.text += '\r'; break;
          case 'f': t.text += '\f'; break;
          case '"': t.text += '"'; break;
          case '\'': t.text += '\''; break;
          case '\\': t.text += '\\'; break;
          case 'u':
          case 'U': {
            char32_t cp = hex_value(e == 'u' ? 4 : 8);
            if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
              throw SyntaxError("escape is not a Unicode code point", esc_line, esc_column);
            append_utf8(t.text, cp);
            break;
          }
          default: throw SyntaxError("bad escape in string", esc_line, esc_column);
        }
        continue;
      }
      t.text += static_cast<char>(c);
      advance();
    }
  }

  // The text is kept as written. A dot with neither a digit nor an exponent letter after it is
  // left alone, so "1." gives the integer 1 and then a '.'.
  void number(Token& t) {
    std::size_t start = i_;
    while (is_digit(peek())) advance();
    t.kind = Tok::Integer;
    if (peek() == '.' && is_digit(peek(1))) {
      advance();
      while (is_digit(peek())) advance();
      t.kind = Tok::Decimal;
    } else if (peek() == '.' && (peek(1) == 'e' || peek(1) == 'E') && i_ > start) {
      // Takes the dot of "1.e5" on the strength of the letter; if no exponent digits follow, the
      // number fails below.
      advance();
      t.kind = Tok::Decimal;
    }
    if (peek() == 'e' || peek() == 'E') {
      // Looks past the sign before consuming anything, so "1e+" stays the integer 1 and the 'e'
      // starts a name.
      std::size_t k = 1;
      if (peek(k) == '+' || peek(k) == '-') ++k;
      if (is_digit(peek(k))) {
        advance(k);
        while (is_digit(peek())) advance();
        t.kind = Tok::Double;
      } else if (t.kind == Tok::Decimal && s_[i_ - 1] == '.') {
        fail("bad exponent");
      }
    }
    t.text = std::string(s_.substr(start, i_ - start));
  }

  void blank(Token& t) {
    advance(2);
    t.kind = Tok::Blank;
    unsigned char c = peek();
    if (!(pn_chars_u(c) || is_digit(c))) fail("bad blank node label");
    while (pn_chars(peek()) || peek() == '.' || peek() == 0xB7) {
      // A final dot is left to end the statement: "_:a.b." gives the label a.b and then a '.'.
      if (peek() == '.' && !(pn_chars(peek(1)) || peek(1) == '.')) break;
      t.text += static_cast<char>(peek());
      advance();
    }
  }

  // Keywords, 'a', true/false, function names and prefixed names.
  void name(Token& t) {
    std::string prefix;
    if (peek() != ':') {
      prefix += static_cast<char>(peek());
      advance();
      while (pn_chars(peek()) || peek() == '.') {
        if (peek() == '.' && !(pn_chars(peek(1)) || peek(1) == '.')) break;
        prefix += static_cast<char>(peek());
        advance();
      }
      // Without a colon this is a plain word; its case is kept and keywords are not told apart
      // here.
      if (peek() != ':') {
        if (prefix.back() == '.') fail("name ends with '.'");
        t.kind = Tok::Word;
        t.text = std::move(prefix);
        return;
      }
    }
    advance();  // ':'
    // The prefix goes in text and the local part in text2; either may be empty, as in ":x" or
    // "ex:".
    t.kind = Tok::PName;
    t.text = std::move(prefix);
    std::string local;
    bool first = true;
    while (true) {
      unsigned char c = peek();
      if (c == '%') {
        if (!is_hex(peek(1)) || !is_hex(peek(2))) fail("bad % escape in prefixed name");
        // A percent escape is kept as its three characters, not decoded, whereas a backslash
        // escape below loses its backslash.
        local += std::string(s_.substr(i_, 3));
        advance(3);
      } else if (c == '\\') {
        unsigned char e = peek(1);
        // strchr also matches the terminating NUL, so the end of the text has to be ruled out
        // first.
        if (!e || !std::strchr("_~.-!$&'()*+,;=/?#@%", e)) fail("bad escape in prefixed name");
        local += static_cast<char>(e);
        advance(2);
      } else if (pn_chars_u(c) || c == ':' || is_digit(c) || (!first && (c == '-' || c == 0xB7))) {
        local += static_cast<char>(c);
        advance();
      } else if (!first && c == '.') {
        // A dot belongs to the name only when more name follows it.
        std::size_t k = 0;
        while (peek(k) == '.') ++k;
        // The whole run of dots is judged by what follows it: "ex:a..b" keeps both, "ex:a." leaves
        // its dot as punctuation.
        unsigned char n = peek(k);
        if (pn_chars(n) || n == ':' || n == '%' || n == '\\') {
          local += std::string(k, '.');
          advance(k);
        } else {
          break;
        }
      } else {
        break;
      }
      first = false;
    }
    t.text2 = std::move(local);
  }

  std::string_view s_;
  std::size_t i_ = 0, line_start_ = 0;
  int line_ = 1;
};

}  // namespace

std::vector<Token> tokenize(std::string_view text) { return Lexer(text).run(); }

}  // namespace detail
}  // namespace sparql
