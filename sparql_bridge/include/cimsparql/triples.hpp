// The triples a dataset gives: rdf:type per object and one triple per
// property value, with terms chosen by the attribute table.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cimdecoder/dataset.hpp"
#include "cimsparql/iri.hpp"
#include "sparql/store.hpp"

namespace cimsparql {

// What is loaded: every class or only those named, with or without rdf:type.
struct LoadOptions {
  std::optional<std::unordered_set<std::string>> classes;
  bool add_types = true;
};

namespace triples {

using TermTriple = std::array<sparql::Term, 3>;

// The predicate IRI of a qualified property name (the table's namespace or
// the CIM namespace, then the name).
std::string predicate_iri(std::string_view property);
// The rdf:type object IRI of a class.
std::string type_iri(std::string_view class_name);

// The object term of one value of a property with the given row (nullptr:
// no row); none when the IRI check refuses the IRI or the datatype.
std::optional<sparql::Term> object_term(const AttrRdf* attr, std::string_view value,
                                        const cimdecoder::CimDataset& dataset);

// The triples of one entry: none when its subject IRI is refused.
std::vector<TermTriple> quads(std::string_view id, const cimdecoder::CimEntry& entry,
                              const cimdecoder::CimDataset& dataset, bool add_type = true);

// Adds the triples of every selected entry to an unfrozen store; the same
// triples as quads gives, through caches of predicates, classes and subjects.
void load(sparql::Store& store, const cimdecoder::CimDataset& dataset, const LoadOptions& options);

}  // namespace triples
}  // namespace cimsparql
