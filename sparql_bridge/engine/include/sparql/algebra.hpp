// SPARQL algebra: the operator tree a parsed query translates to.
#pragma once

#include <memory>
#include <vector>

#include "sparql/query.hpp"

namespace sparql {

using OpPtr = std::shared_ptr<const Op>;

struct Op {
  enum class Kind {
    Unit,      // the one empty solution
    Bgp,       // triples, and the path patterns among them (parts)
    Path,      // one property-path pattern: path.s, path.path, path.o
    Join, LeftJoin, Minus, Union,
    Filter,    // conjunction of exprs over left
    Extend,    // var := expr over left
    Values,
    Group,     // keys and aggregates over left
    Project, Distinct, Reduced, OrderBy, Slice
  };
  Kind kind = Kind::Unit;
  OpPtr left, right;
  std::vector<TriplePattern> triples;
  // Bgp: Path operators and Unions of path alternatives, planned with the
  // triples by the variables at their ends (their `path.s` and `path.o`).
  std::vector<OpPtr> parts;
  TriplePattern path;                           // Path; a path alternative's Union: the pattern
  std::vector<ExprPtr> exprs;                   // Filter; LeftJoin condition
  int var = 0;                                  // Extend
  ExprPtr expr;                                 // Extend
  ValuesTable values;
  std::vector<GroupKey> keys;                   // Group
  std::vector<std::pair<int, ExprPtr>> aggregates;  // Group: result variable, aggregate expression
  std::vector<int> project;
  std::vector<OrderKey> order;
  std::int64_t offset = 0, limit = -1;          // Slice; limit -1: none

  // True when evaluating with some variables already bound gives exactly the
  // compatible part of the unbound result (basic patterns, paths, unions of
  // them), so a join may feed each left solution into it.
  bool substitutable() const;
};

// A query translated for evaluation.
struct Plan {
  Query::Form form = Query::Form::Select;
  std::shared_ptr<Variables> vars;
  OpPtr root;
  std::vector<int> projected;                   // SELECT: the result variables in order
  std::vector<TriplePattern> construct_template;
  std::vector<Node> describe;
  std::string base;
};

Plan translate(const Query& query);

}  // namespace sparql
