// Running queries over a frozen store and the shape of their results.
#pragma once

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sparql/query.hpp"
#include "sparql/store.hpp"

namespace sparql {

class EvaluationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct QueryResult {
  enum class Kind { Boolean, Solutions, Triples };
  Kind kind = Kind::Solutions;
  bool boolean = false;                                     // Boolean (ASK)
  std::vector<std::string> variables;                       // Solutions: names without '?', in query order
  std::vector<std::vector<std::optional<Term>>> rows;       // Solutions: one entry per variable
  std::vector<std::array<Term, 3>> triples;                 // Triples (CONSTRUCT, DESCRIBE)
};

// What an execution did, for tests and tuning.
struct ExecutionStats {
  std::size_t triples_visited = 0;  // triples read from index ranges
};

// Evaluates a parsed query; throws EvaluationError. The store must be frozen;
// several threads may run queries on one store at once.
QueryResult execute(const Store& store, const Query& query, ExecutionStats* stats = nullptr);

// Parses (SyntaxError) and evaluates (EvaluationError) a query text.
QueryResult run_query(const Store& store, std::string_view text, const PrefixMap& prefixes = {},
                      const std::string& base = {});

}  // namespace sparql
