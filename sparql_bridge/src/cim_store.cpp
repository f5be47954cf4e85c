/*
 * Turns a dataset into a frozen store and runs SPARQL text against it, translating the engine's
 * exceptions into CimSparqlError. Loading fills the store through triples::load and then freezes
 * it, after which queries just read it. A query passes through the prefix check, parsing and
 * execution in that order, and the first stage that fails decides the error kind.
 */
#include "cimsparql/cim_store.hpp"

#include "sparql/query.hpp"
#include "sparql/term.hpp"

namespace cimsparql {

std::string_view CimSparqlError::text_of(Kind kind) {
  switch (kind) {
    case Kind::StoreFailed: return "store error: ";
    case Kind::InvalidSparql: return "invalid SPARQL: ";
    case Kind::EvaluationFailed: return "query evaluation failed: ";
    case Kind::WriteFailed: return "could not write results: ";
    case Kind::InvalidNamespaceIri: return "invalid namespace IRI: ";
  }
  return "";
}

// The base class is built before detail_, so the message is made from the parameter: InvalidSparql
// with "x" gives what() "invalid SPARQL: x" and detail() "x".
CimSparqlError::CimSparqlError(Kind kind, const std::string& detail)
    : std::runtime_error(std::string(text_of(kind)) + detail), kind_(kind), detail_(detail) {}

CimStore CimStore::from_dataset(const cimdecoder::CimDataset& dataset) { return from_dataset_with(dataset, {}); }

CimStore CimStore::from_dataset_with(const cimdecoder::CimDataset& dataset, const LoadOptions& options) {
  CimStore out;
  try {
    triples::load(out.store_, dataset, options);
    out.store_.freeze();
  } catch (const sparql::StoreError& e) {
    throw CimSparqlError(CimSparqlError::Kind::StoreFailed, e.what());
  }
  return out;
}

sparql::QueryResult CimStore::query(std::string_view text, const sparql::ExecutionOptions& options) const {
  return evaluate(text, iri::sparql_prefixes(), options);
}

sparql::QueryResult CimStore::evaluate(std::string_view text, const sparql::PrefixMap& prefixes,
                                       const sparql::ExecutionOptions& options) const {
  for (const auto& [prefix, ns] : prefixes) {
    if (auto error = sparql::iri_error(ns)) throw CimSparqlError(CimSparqlError::Kind::InvalidNamespaceIri, *error);
  }
  sparql::Query parsed;
  try {
    parsed = sparql::parse_query(text, prefixes);
  } catch (const sparql::SyntaxError& e) {
    throw CimSparqlError(CimSparqlError::Kind::InvalidSparql, e.what());
  }
  // A SyntaxError raised during execution counts as InvalidSparql too. sparql::Interrupted matches
  // neither handler and reaches the caller unchanged.
  try {
    return sparql::execute(store_, parsed, nullptr, options);
  } catch (const sparql::SyntaxError& e) {
    throw CimSparqlError(CimSparqlError::Kind::InvalidSparql, e.what());
  } catch (const sparql::EvaluationError& e) {
    throw CimSparqlError(CimSparqlError::Kind::EvaluationFailed, e.what());
  }
}

}  // namespace cimsparql
