// Tokens of the SPARQL query language.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sparql::detail {

enum class Tok {
  Iri,       // text: the IRI between angle brackets, escapes resolved
  PName,     // text: prefix, text2: local part (escapes resolved)
  Blank,     // text: label
  Var,       // text: name without ? or $
  LangTag,   // text: tag without @
  Integer, Decimal, Double,  // text: lexical form, unsigned
  String,    // text: the value, escapes resolved
  Nil,       // ( )
  Anon,      // [ ]
  Word,      // keywords, function names, 'a', true/false
  Punct,     // text: the symbol
  End
};

struct Token {
  Tok kind;
  std::string text, text2;
  int line = 1, column = 1;
  bool space_before = false;  // whitespace or a comment precedes the token
};

// Splits the whole text; throws SyntaxError at the first bad character.
std::vector<Token> tokenize(std::string_view text);

}  // namespace sparql::detail
