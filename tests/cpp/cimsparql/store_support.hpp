// Shared by the bridge tests: datasets from RDF/XML fragments and store
// content as short comparable lines.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "cimdecoder/dataset.hpp"
#include "cimsparql/cim_store.hpp"

namespace bridge_test {

// The root declares eu and md besides rdf and cim, so that fragments can use properties of those
// namespaces.
inline cimdecoder::CimDataset decode(const std::string& body) {
  auto r = cimdecoder::CimDataset::decode_str(
      "<?xml version=\"1.0\"?><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
      "xmlns:cim=\"http://iec.ch/TC57/CIM100#\" xmlns:eu=\"http://iec.ch/TC57/CIM100-European#\" "
      "xmlns:md=\"http://iec.ch/TC57/61970-552/ModelDescription/1#\">" +
      body + "</rdf:RDF>");
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return std::move(r).value();
}

// IRIs with the usual prefixes ("id:" for the identifier base), literals in
// N-Triples form with xsd datatypes shortened.
inline std::string show(const sparql::Term& t) {
  // Built once, on the first call. The first matching namespace wins, and the closing '#' keeps
  // "cim:" from taking an IRI that begins with "CIM100-European#".
  static const std::vector<std::pair<std::string, std::string>> prefixes = {
      {"id:", std::string(cimsparql::iri::kIdentifierBase)},
      {"cim:", "http://iec.ch/TC57/CIM100#"},
      {"eu:", "http://iec.ch/TC57/CIM100-European#"},
      {"md:", "http://iec.ch/TC57/61970-552/ModelDescription/1#"},
      {"rdf:", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
      {"xsd:", "http://www.w3.org/2001/XMLSchema#"},
  };
  auto shorten = [&](const std::string& iri) {
    for (const auto& [p, ns] : prefixes)
      if (iri.rfind(ns, 0) == 0) return p + iri.substr(ns.size());
    // An IRI outside the table is kept in full, in angle brackets.
    return "<" + iri + ">";
  };
  switch (t.kind) {
    case sparql::TermKind::Iri: return shorten(t.value);
    case sparql::TermKind::Blank: return "_:" + t.value;
    case sparql::TermKind::Literal:
      // The language tag is tested first, so a tagged literal shows its tag and not its datatype.
      if (!t.lang.empty()) return "\"" + t.value + "\"@" + t.lang;
      if (!t.datatype.empty()) return "\"" + t.value + "\"^^" + shorten(t.datatype);
      return "\"" + t.value + "\"";
  }
  // Reached only when the kind is none of the three above.
  return "?";
}

inline std::string line(const sparql::Term& s, const sparql::Term& p, const sparql::Term& o) {
  return show(s) + " " + show(p) + " " + show(o);
}

// Triples hold dictionary numbers, which are turned back into terms here. The set sorts the lines
// and folds equal ones, so tests do not depend on the store's order.
inline std::set<std::string> lines(const cimsparql::CimStore& store) {
  std::set<std::string> out;
  const auto& dict = store.store().dictionary();
  for (const auto& t : store.store().all()) out.insert(line(dict.term(t.s), dict.term(t.p), dict.term(t.o)));
  return out;
}

}  // namespace bridge_test
