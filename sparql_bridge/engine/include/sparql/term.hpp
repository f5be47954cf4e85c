// RDF terms: IRIs, blank nodes and literals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sparql {

enum class TermKind : std::uint8_t { Iri, Blank, Literal };

namespace vocab {
inline constexpr std::string_view xsd = "http://www.w3.org/2001/XMLSchema#";
inline constexpr std::string_view rdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view xsd_string = "http://www.w3.org/2001/XMLSchema#string";
inline constexpr std::string_view xsd_boolean = "http://www.w3.org/2001/XMLSchema#boolean";
inline constexpr std::string_view xsd_integer = "http://www.w3.org/2001/XMLSchema#integer";
inline constexpr std::string_view xsd_decimal = "http://www.w3.org/2001/XMLSchema#decimal";
inline constexpr std::string_view xsd_float = "http://www.w3.org/2001/XMLSchema#float";
inline constexpr std::string_view xsd_double = "http://www.w3.org/2001/XMLSchema#double";
inline constexpr std::string_view xsd_date_time = "http://www.w3.org/2001/XMLSchema#dateTime";
inline constexpr std::string_view xsd_day_time_duration = "http://www.w3.org/2001/XMLSchema#dayTimeDuration";
inline constexpr std::string_view rdf_lang_string = "http://www.w3.org/1999/02/22-rdf-syntax-ns#langString";
inline constexpr std::string_view rdf_type = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
inline constexpr std::string_view rdf_first = "http://www.w3.org/1999/02/22-rdf-syntax-ns#first";
inline constexpr std::string_view rdf_rest = "http://www.w3.org/1999/02/22-rdf-syntax-ns#rest";
inline constexpr std::string_view rdf_nil = "http://www.w3.org/1999/02/22-rdf-syntax-ns#nil";
}  // namespace vocab

// A literal keeps its lexical form and either a datatype IRI or a language tag.
// A simple literal and an xsd:string literal are the same term (RDF 1.1), so
// both are held with an empty datatype; language tags are held in lower case
// because they compare case-insensitively.
struct Term {
  TermKind kind = TermKind::Iri;
  std::string value;     // IRI text, blank node label, or lexical form
  std::string datatype;  // literals only; empty for plain and language-tagged literals
  std::string lang;      // literals only; lower case

  static Term iri(std::string text);
  static Term blank(std::string label);
  static Term literal(std::string lexical, std::string_view datatype = {});
  static Term lang_literal(std::string lexical, std::string_view lang);

  bool is_iri() const { return kind == TermKind::Iri; }
  bool is_blank() const { return kind == TermKind::Blank; }
  bool is_literal() const { return kind == TermKind::Literal; }
  // A literal with no datatype and no language tag (xsd:string).
  bool is_simple_literal() const { return is_literal() && datatype.empty() && lang.empty(); }
  // The datatype IRI as SPARQL's DATATYPE() reports it.
  std::string_view datatype_iri() const;

  // N-Triples form, for messages and debugging.
  std::string to_string() const;

  friend bool operator==(const Term&, const Term&) = default;
};

// Resolves a relative IRI reference against a base IRI.
std::string resolve_iri(std::string_view base, std::string_view ref);

// Whether `text` is an absolute IRI; returns the reason when it is not.
std::optional<std::string> iri_error(std::string_view text);

struct TermHash {
  std::size_t operator()(const Term& t) const noexcept;
};

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t cp);

// The code points of a UTF-8 text (the store holds valid UTF-8 only).
std::u32string decode_utf8(std::string_view s);

}  // namespace sparql
