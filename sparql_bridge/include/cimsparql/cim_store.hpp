// A dataset as an in-memory RDF store, queried with SPARQL 1.1.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "cimdecoder/dataset.hpp"
#include "cimsparql/triples.hpp"
#include "sparql/engine.hpp"

namespace cimsparql {

// The bridge's error: a fixed text by kind followed by the cause's text.
class CimSparqlError : public std::runtime_error {
 public:
  enum class Kind { StoreFailed, InvalidSparql, EvaluationFailed, WriteFailed, InvalidNamespaceIri };
  CimSparqlError(Kind kind, const std::string& detail);
  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  // "store error: ", "invalid SPARQL: ", ...
  static std::string_view text_of(Kind kind);

 private:
  Kind kind_;
  std::string detail_;
};

// Built once from a dataset, then only read: any number of threads may query
// one store at once. Later changes of the dataset do not reach it.
class CimStore {
 public:
  // Throws CimSparqlError (StoreFailed).
  static CimStore from_dataset(const cimdecoder::CimDataset& dataset);
  static CimStore from_dataset_with(const cimdecoder::CimDataset& dataset, const LoadOptions& options);

  // Runs a query with the CIM prefixes and "xsd" bound. Throws CimSparqlError
  // (InvalidNamespaceIri, InvalidSparql, EvaluationFailed), or
  // sparql::Interrupted when the options' hook stops it.
  sparql::QueryResult query(std::string_view text, const sparql::ExecutionOptions& options = {}) const;
  // The same with the given prefixes bound instead.
  sparql::QueryResult evaluate(std::string_view text, const sparql::PrefixMap& prefixes,
                               const sparql::ExecutionOptions& options = {}) const;

  const sparql::Store& store() const { return store_; }
  std::size_t size() const { return store_.size(); }

 private:
  CimStore() = default;
  sparql::Store store_;
};

}  // namespace cimsparql
