/*
 * Parses Turtle by recursive descent over a token list made in advance, and passes triples to a
 * sink as they are recognised. Nested blank nodes and collections send their own triples from
 * within object(), so these come before the triple that refers to them. Prefixes and base are
 * parser state that directives change and later names read, so a directive acts from its place
 * onwards. An error ends the parse with an exception, and triples already sent stay with the sink.
 */
#include "sparql/turtle.hpp"

#include <map>
#include <vector>

#include "lexer.hpp"
#include "sparql/query.hpp"

namespace sparql {

namespace {

using detail::Tok;
using detail::Token;

class TurtleParser {
 public:
  TurtleParser(std::string_view text, std::string base, const TripleSink& sink)
      : toks_(detail::tokenize(text)), base_(std::move(base)), sink_(sink) {}

  void run() {
    while (cur().kind != Tok::End) statement();
  }

 private:
  // The token list does not change after construction, so the reference stays good after next().
  const Token& cur() const { return toks_[pos_]; }
  void next() {
    // Stops at the last token, so cur() remains valid however often this is called.
    if (pos_ + 1 < toks_.size()) ++pos_;
  }
  // Reports the position of the current token, so a check must fail before moving past it.
  [[noreturn]] void fail(const std::string& m) const { throw SyntaxError(m, cur().line, cur().column); }
  bool is_punct(const char* p) const { return cur().kind == Tok::Punct && cur().text == p; }
  void expect(const char* p) {
    if (!is_punct(p)) fail(std::string("expected '") + p + "'");
    next();
  }
  // `w` has to be in capitals, as only the token's letters are folded.
  bool is_word_ci(const char* w) const {
    if (cur().kind != Tok::Word || cur().text.size() != std::char_traits<char>::length(w)) return false;
    for (std::size_t i = 0; i < cur().text.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(cur().text[i])) != w[i]) return false;
    return true;
  }

  void statement() {
    // The `@` forms arrive as language-tag tokens and must end with a dot; the bare PREFIX and
    // BASE below take none.
    if (cur().kind == Tok::LangTag && (cur().text == "prefix" || cur().text == "base")) {
      bool is_prefix = cur().text == "prefix";
      next();
      directive(is_prefix);
      expect(".");
      return;
    }
    if (is_word_ci("PREFIX") || is_word_ci("BASE")) {
      bool is_prefix = is_word_ci("PREFIX");
      next();
      directive(is_prefix);
      return;
    }
    triples();
    expect(".");
  }

  void directive(bool is_prefix) {
    if (is_prefix) {
      // `text2` is the part after the colon, so `ex:` is accepted here and `ex:a` is not.
      if (cur().kind != Tok::PName || !cur().text2.empty()) fail("expected a prefix name");
      std::string name = cur().text;
      next();
      if (cur().kind != Tok::Iri) fail("expected an IRI");
      // A prefix declared again replaces the old one for the names that follow. Its IRI is
      // resolved now, against the base in force at this point.
      prefixes_[name] = resolve(cur().text);
      next();
    } else {
      if (cur().kind != Tok::Iri) fail("expected an IRI");
      base_ = resolve(cur().text);
      next();
    }
  }

  std::string resolve(const std::string& iri) const { return base_.empty() ? iri : resolve_iri(base_, iri); }

  void triples() {
    if (is_punct("[")) {
      Term s = blank_property_list();
      // A bracketed node may be a whole statement, since its properties have been sent already;
      // more predicates after it are optional.
      if (!is_punct(".")) predicate_object_list(s);
      return;
    }
    Term s = subject();
    predicate_object_list(s);
  }

  Term subject() {
    if (is_punct("(")) return collection();
    if (cur().kind == Tok::Nil) {
      next();
      return Term::iri(std::string(vocab::rdf_nil));
    }
    if (cur().kind == Tok::Blank) {
      Term t = Term::blank(cur().text);
      next();
      return t;
    }
    if (cur().kind == Tok::Anon) {
      next();
      return fresh();
    }
    return Term::iri(iri());
  }

  std::string iri() {
    if (cur().kind == Tok::Iri) {
      std::string v = resolve(cur().text);
      next();
      return v;
    }
    if (cur().kind == Tok::PName) {
      auto it = prefixes_.find(cur().text);
      if (it == prefixes_.end()) fail("undefined prefix '" + cur().text + ":'");
      // Plain joining is enough, as the prefix IRI was resolved when it was declared.
      std::string v = it->second + cur().text2;
      next();
      return v;
    }
    fail("expected an IRI");
  }

  Term fresh() { return Term::blank("anon" + std::to_string(++anon_)); }

  void predicate_object_list(const Term& s) {
    while (true) {
      Term p;
      // `a` stands for rdf:type only here in predicate position, and only in lower case.
      if (cur().kind == Tok::Word && cur().text == "a") {
        next();
        p = Term::iri(std::string(vocab::rdf_type));
      } else {
        p = Term::iri(iri());
      }
      while (true) {
        Term o = object();
        sink_(s, p, o);
        if (!is_punct(",")) break;
        next();
      }
      if (!is_punct(";")) return;
      while (is_punct(";")) next();
      // A semicolon may be followed by nothing more, as in `s p o ; .`. At the end of the text
      // this returns too, and the caller's expect reports what is missing.
      if (is_punct(".") || is_punct("]") || cur().kind == Tok::End) return;
    }
  }

  Term blank_property_list() {
    expect("[");
    // The node is needed as subject before its contents are read. `[ p [ q o ] ]` makes anon1 and
    // then anon2, and sends `anon2 q o` before `anon1 p anon2`.
    Term b = fresh();
    predicate_object_list(b);
    expect("]");
    return b;
  }

  Term collection() {
    expect("(");
    std::vector<Term> items;
    while (!is_punct(")")) {
      // Without this test the end of the text would be reported as a missing object.
      if (cur().kind == Tok::End) fail("unterminated collection");
      items.push_back(object());
    }
    next();
    Term nil = Term::iri(std::string(vocab::rdf_nil));
    if (items.empty()) return nil;
    // Links the items as an RDF list. For `(x y)` the triples are anon1 first x, anon1 rest anon2,
    // anon2 first y, anon2 rest nil, and anon1 is returned.
    Term head = fresh(), node = head;
    for (std::size_t i = 0; i < items.size(); ++i) {
      sink_(node, Term::iri(std::string(vocab::rdf_first)), items[i]);
      Term rest = i + 1 < items.size() ? fresh() : nil;
      sink_(node, Term::iri(std::string(vocab::rdf_rest)), rest);
      node = rest;
    }
    return head;
  }

  Term object() {
    // `t` stays on this token while next() moves the position, so its text can still be read
    // afterwards.
    const Token& t = cur();
    switch (t.kind) {
      case Tok::Iri:
      case Tok::PName: return Term::iri(iri());
      case Tok::Blank: next(); return Term::blank(t.text);
      case Tok::Anon: next(); return fresh();
      case Tok::Nil: next(); return Term::iri(std::string(vocab::rdf_nil));
      case Tok::String: {
        std::string v = t.text;
        next();
        // Only the token right after the string tells its kind: a language tag, `^^` with a
        // datatype, or neither.
        if (cur().kind == Tok::LangTag) {
          std::string lang = cur().text;
          next();
          return Term::lang_literal(v, lang);
        }
        if (is_punct("^^")) {
          next();
          return Term::literal(v, iri());
        }
        return Term::literal(v);
      }
      case Tok::Integer:
      case Tok::Decimal:
      case Tok::Double: return number("");
      case Tok::Word:
        if (t.text == "true" || t.text == "false") {
          next();
          return Term::literal(t.text, vocab::xsd_boolean);
        }
        break;
      default: break;
    }
    if (is_punct("[")) return blank_property_list();
    if (is_punct("(")) return collection();
    // A sign that comes as its own token is joined to the number, so `-` and `5` give the lexical
    // form `-5`.
    if (is_punct("+") || is_punct("-")) {
      std::string sign = cur().text;
      next();
      return number(sign);
    }
    fail("expected an object");
  }

  Term number(const std::string& sign) {
    const Token& t = cur();
    // The token's kind alone picks the datatype, and the digits are kept as written. Another kind
    // leaves it empty, which catches a sign with no number after it.
    std::string_view dt = t.kind == Tok::Integer   ? vocab::xsd_integer
                          : t.kind == Tok::Decimal ? vocab::xsd_decimal
                          : t.kind == Tok::Double  ? vocab::xsd_double
                                                   : std::string_view();
    if (dt.empty()) fail("expected a number");
    std::string v = sign + t.text;
    next();
    return Term::literal(v, dt);
  }

  std::vector<Token> toks_;
  std::size_t pos_ = 0;
  std::string base_;
  // Held by reference, so the sink must outlive the parser; in parse_turtle it does, as the parser
  // is a temporary.
  const TripleSink& sink_;
  std::map<std::string, std::string> prefixes_;
  int anon_ = 0;
};

}  // namespace

void parse_turtle(std::string_view text, const std::string& base, const TripleSink& sink) {
  TurtleParser(text, base, sink).run();
}

// Adds to the store without freezing it, so several texts can be loaded before the caller freezes
// it for querying. If the text fails midway, the triples added before the error remain.
void load_turtle(Store& store, std::string_view text, const std::string& base) {
  parse_turtle(text, base, [&](const Term& s, const Term& p, const Term& o) { store.add(s, p, o); });
}

}  // namespace sparql
