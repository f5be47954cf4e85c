// Running queries over a frozen store and the shape of their results.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
  // Solutions when ExecutionOptions::compact_solutions is set (rows stay
  // empty): each distinct term once, and per row and variable the position
  // of its term in `terms` plus one (0: unbound), row after row. The terms
  // point into the store, which must outlive them, and into the query's own
  // terms, which `owner` keeps.
  std::vector<const Term*> terms;
  std::vector<std::uint32_t> cells;
  std::size_t row_count = 0;
  std::shared_ptr<const void> owner;
  std::vector<std::array<Term, 3>> triples;                 // Triples (CONSTRUCT, DESCRIBE)
};

// Ends a query whose interrupt hook asked it to stop; not an evaluation error,
// so the caller can report the reason it knows (a pending signal, say).
class Interrupted : public std::runtime_error {
 public:
  Interrupted() : std::runtime_error("query interrupted") {}
};

struct ExecutionOptions {
  // The most term ids' worth of memory (1 GiB by default) that the solutions
  // held at once during one query (intermediate tables, what ORDER BY keeps,
  // DISTINCT sets, groups, join indexes, path closures, the terms the query
  // computed and keeps, the result, whose terms count by their bytes) may
  // use, counting what a table has filled and, while it moves to a larger
  // buffer, its copy (not the room it reserved ahead); past it the query
  // fails with an EvaluationError naming the limit.
  std::size_t max_values = std::size_t{1} << 28;
  // Called from the evaluating thread about every 50 ms while the query runs;
  // returning true ends the query with Interrupted.
  std::function<bool()> interrupted;
  // SELECT results as QueryResult::terms and cells instead of rows: a large
  // result then copies each distinct term once.
  bool compact_solutions = false;
};

// What an execution did, for tests and tuning.
struct ExecutionStats {
  std::size_t triples_visited = 0;  // triples read from index ranges
};

// Evaluates a parsed query; throws EvaluationError, or Interrupted when the
// options' hook asks to stop. The store must be frozen; several threads may
// run queries on one store at once.
QueryResult execute(const Store& store, const Query& query, ExecutionStats* stats = nullptr,
                    const ExecutionOptions& options = {});

// Parses (SyntaxError) and evaluates (EvaluationError) a query text.
QueryResult run_query(const Store& store, std::string_view text, const PrefixMap& prefixes = {},
                      const std::string& base = {});

// Makes the calling thread's own storage of the engine (its compiled
// patterns, its stack bounds, the regular-expression library's) now, not in
// the middle of a query: storage of a thread in a library loaded at run time
// is made on its first use there, and the process ends when that fails.
// Throws std::bad_alloc.
void ready_this_thread();

}  // namespace sparql
