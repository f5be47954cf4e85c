// Shared pieces of the evaluator: the per-query context, solution tables and
// the expression machinery.
#pragma once

#include <cstdint>
#include <cstddef>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "sparql/algebra.hpp"
#include "sparql/store.hpp"

namespace sparql::detail {

// An evaluation error inside an expression; it never leaves the expression
// evaluator as an exception (errors are values there), see Value.
using Value = std::optional<Term>;

// Ids at or above this come from the query's own dictionary (computed terms),
// so the shared frozen store is never written.
inline constexpr TermId kLocalBase = 0x80000000u;

// Solutions as a flat table of term ids; column 0 is unused, kNoTerm = unbound.
// A table may not grow past kMaxCells ids (4 GiB), so that a runaway cross
// product ends as an evaluation error rather than exhausting memory.
struct Table {
  static constexpr std::size_t kMaxCells = std::size_t{1} << 30;
  int width = 1;
  std::vector<TermId> cells;
  explicit Table(int w = 1) : width(w) {}
  std::size_t size() const { return cells.size() / width; }
  const TermId* row(std::size_t i) const { return cells.data() + i * width; }
  TermId* row(std::size_t i) { return cells.data() + i * width; }
  void add(const TermId* r) {
    if (cells.size() >= kMaxCells) [[unlikely]]
      throw std::length_error("intermediate result too large (more than " + std::to_string(kMaxCells) +
                              " values); add more selective patterns or a LIMIT");
    cells.insert(cells.end(), r, r + width);
  }
  void append(const Table& t) { cells.insert(cells.end(), t.cells.begin(), t.cells.end()); }
};

class Context {
 public:
  Context(const Store& store, int width);
  const Store& store;
  int width;
  std::string now;  // one instant per query, as NOW() requires
  std::string base;
  std::mt19937_64 rng;
  // BNODE(text) gives one blank node per text within one solution.
  std::uint64_t solution_serial = 0;
  std::uint64_t bnode_serial = ~0ULL;
  std::unordered_map<std::string, std::string> bnode_labels;
  std::size_t visited = 0;  // triples read from the store

  const Term& term(TermId id) const {
    return id >= kLocalBase ? local_.term(id) : store.dictionary().term(id);
  }
  // The id of a term: the store's when it has one, else a query-local one.
  TermId id_of(const Term& t);
  std::string fresh_blank_label();

  // Evaluates an operator; rows extend `seed` (a row of `width` ids).
  Table eval(const Op& op, const TermId* seed);
  // Same, appending to `out`.
  void eval_into(const Op& op, const TermId* seed, Table& out);

 private:
  Dictionary local_{kLocalBase};
  std::uint64_t blank_counter_ = 0;
};

struct RowHash {
  std::size_t operator()(const std::vector<TermId>& v) const noexcept {
    std::size_t h = 1469598103934665603ULL;
    for (TermId x : v) h = (h ^ x) * 1099511628211ULL;
    return h;
  }
};

// ---- grouping.cpp
Table eval_group(Context& ctx, const Op& op, const TermId* seed);
// Sorts by the ORDER BY keys; with `keep` only that many leading rows are
// ordered (LIMIT after ORDER BY).
Table eval_order(Context& ctx, const Op& op, const TermId* seed, std::size_t keep = SIZE_MAX);

// ---- property paths (paths.cpp): appends the solutions of one path pattern
void eval_path_into(Context& ctx, const TriplePattern& tp, const TermId* seed, Table& out);

// ---- expressions (operators.cpp)
Value arithmetic(Expr::Kind op, const Value& a, const Value& b);
Value eval_expr(const Expr& e, const TermId* row, Context& ctx);
Value eval_builtin(const Expr& e, const TermId* row, Context& ctx);  // functions.cpp
// Effective boolean value; nullopt is an error.
std::optional<bool> ebv(const Value& v);

// ---- values (values.cpp)
enum class NumType { Integer = 0, Decimal = 1, Float = 2, Double = 3 };
struct Numeric {
  NumType type;
  long double v;       // all types
  std::int64_t i = 0;  // Integer
  bool big = false;    // Integer out of int64 range: only v is meaningful
};
// Integers beyond int64 are held in `v`, exactly below this magnitude (the
// 64-bit mantissa of long double); integer arithmetic that would leave this
// range is an error rather than a rounded result.
inline constexpr long double kExactIntegerLimit = 18446744073709551616.0L;  // 2^64
// The negation of an integer, exact (nullopt when it leaves the exact range).
std::optional<Numeric> negate_integer(const Numeric& n);
bool is_numeric_datatype(std::string_view dt);
bool is_integer_datatype(std::string_view dt);
std::optional<Numeric> as_numeric(const Term& t);  // nullopt: not numeric or ill-formed
Term numeric_term(const Numeric& n);
Numeric promote(const Numeric& n, NumType to);
std::string format_double(long double v, bool is_float);
std::string format_decimal(long double v);

struct DateTime {
  std::int64_t year;
  int month, day, hour, minute;
  long double second;
  bool has_tz = false;
  int tz_minutes = 0;
  long double epoch_seconds() const;  // with the timezone applied (UTC when none)
};
std::optional<DateTime> parse_date_time(std::string_view s);
std::optional<bool> as_boolean(const Term& t);  // valid xsd:boolean only
bool is_string_literal(const Term& t);            // simple literal or xsd:string

// The `=` operator: true/false, or nullopt for a type error.
std::optional<bool> equal_values(const Term& a, const Term& b);
// The `<` family: negative, zero, positive; nullopt for a type error.
std::optional<int> compare_values(const Term& a, const Term& b);
// ORDER BY ordering of any two terms (unbound first is handled by the caller).
int order_terms(const Term& a, const Term& b);

}  // namespace sparql::detail
