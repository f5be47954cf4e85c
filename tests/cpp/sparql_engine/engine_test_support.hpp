// Small helpers shared by the engine's unit tests: a store from Turtle text
// and results flattened to comparable text.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "sparql/engine.hpp"
#include "sparql/turtle.hpp"

namespace engine_test {

inline const sparql::PrefixMap kPrefixes = {
    {"", "http://example.org/"},
    {"xsd", "http://www.w3.org/2001/XMLSchema#"},
    {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
};

inline sparql::Store store_from(const std::string& turtle) {
  sparql::Store s;
  sparql::load_turtle(s, "@prefix : <http://example.org/> .\n@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n" +
                             turtle);
  s.freeze();
  return s;
}

// A term as short text: example.org IRIs as ":x", literals as N-Triples with
// xsd datatypes abbreviated, blank nodes as "_".
inline std::string show(const std::optional<sparql::Term>& t) {
  if (!t) return "-";
  const std::string ex = "http://example.org/", xsd = "http://www.w3.org/2001/XMLSchema#";
  switch (t->kind) {
    case sparql::TermKind::Iri:
      return t->value.rfind(ex, 0) == 0 ? ":" + t->value.substr(ex.size()) : "<" + t->value + ">";
    case sparql::TermKind::Blank: return "_";
    case sparql::TermKind::Literal: {
      std::string out = "\"" + t->value + "\"";
      if (!t->lang.empty()) out += "@" + t->lang;
      else if (t->datatype.rfind(xsd, 0) == 0) out += "^^xsd:" + t->datatype.substr(xsd.size());
      else if (!t->datatype.empty()) out += "^^<" + t->datatype + ">";
      return out;
    }
  }
  return "?";
}

// Each solution as "v1 v2 ...", in result order.
inline std::vector<std::string> rows(const sparql::QueryResult& r) {
  std::vector<std::string> out;
  for (auto& row : r.rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) line += (i ? " " : "") + show(row[i]);
    out.push_back(line);
  }
  return out;
}

inline std::vector<std::string> sorted_rows(const sparql::QueryResult& r) {
  auto out = rows(r);
  std::sort(out.begin(), out.end());
  return out;
}

inline sparql::QueryResult run(const sparql::Store& s, const std::string& q) {
  return sparql::run_query(s, q, kPrefixes);
}

}  // namespace engine_test
