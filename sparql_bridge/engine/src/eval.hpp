// Shared pieces of the evaluator: the per-query context, solution tables and
// the expression machinery.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "sparql/algebra.hpp"
#include "sparql/engine.hpp"
#include "sparql/store.hpp"

namespace sparql::detail {

// An evaluation error inside an expression; it never leaves the expression
// evaluator as an exception (errors are values there), see Value.
using Value = std::optional<Term>;

// Ids at or above this come from the query's own dictionary (computed terms),
// so the shared frozen store is never written.
inline constexpr TermId kLocalBase = 0x80000000u;

// Counts the term ids that one query holds in solutions at once, so that a
// runaway cross product ends as an evaluation error instead of exhausting
// memory.
class Budget {
 public:
  explicit Budget(std::size_t limit) : limit_(limit) {}
  void take(std::size_t n) {
    used_ += n;
    if (used_ > limit_) [[unlikely]]
      exceeded();
  }
  void give(std::size_t n) { used_ -= n; }

 private:
  [[noreturn]] void exceeded() const;
  std::size_t limit_, used_ = 0;
};

// Bytes in term ids' worth, the unit of the Budget.
constexpr std::size_t values_in(std::size_t bytes) { return (bytes + sizeof(TermId) - 1) / sizeof(TermId); }

// Memory that an operator keeps beside its tables (sort keys, indexes, sets of
// rows seen), in term ids' worth, counted against the query's Budget while the
// operator keeps it.
class Held {
 public:
  explicit Held(Budget& b) : budget_(b) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { budget_.give(values_); }
  void take(std::size_t values) {
    budget_.take(values);
    values_ += values;
  }
  void give(std::size_t values) {
    budget_.give(values);
    values_ -= values;
  }
  // Holds exactly this much from now on (a container that was refilled).
  void set(std::size_t values) {
    if (values > values_) take(values - values_);
    else give(values_ - values);
  }

 private:
  Budget& budget_;
  std::size_t values_ = 0;
};

// What an entry of a node-based hash container costs besides its key: the
// node's link and cached hash, its bucket and the allocator's rounding.
inline constexpr std::size_t kHashEntryBytes = 48;

// What a term's texts take beyond the term itself.
inline std::size_t term_heap_bytes(const Term& t) {
  std::size_t n = 0;
  for (const std::string* s : {&t.value, &t.datatype, &t.lang})
    if (s->size() > 15) n += s->size() + 1;
  return n;
}

// Solutions as a flat table of term ids; column 0 is unused, kNoTerm = unbound.
// A table made by a Context counts its ids against the query's Budget.
struct Table {
  int width = 1;
  std::vector<TermId> cells;
  explicit Table(int w = 1, Budget* b = nullptr) : width(w), budget_(b) {}
  Table(Table&& t) noexcept : width(t.width), cells(std::move(t.cells)), budget_(t.budget_) { t.cells.clear(); }
  Table& operator=(Table&& t) noexcept {
    release();
    width = t.width;
    cells = std::move(t.cells);
    budget_ = t.budget_;
    t.cells.clear();
    return *this;
  }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  ~Table() { release(); }
  std::size_t size() const { return cells.size() / width; }
  const TermId* row(std::size_t i) const { return cells.data() + i * width; }
  TermId* row(std::size_t i) { return cells.data() + i * width; }
  void add(const TermId* r) {
    if (budget_) budget_->take(width);
    cells.insert(cells.end(), r, r + width);
  }

 private:
  void release() {
    if (budget_) budget_->give(cells.size());
    cells.clear();
  }
  Budget* budget_ = nullptr;
};

// A non-owning reference to a callable, cheap to pass down the evaluator.
template <class Sig>
class FunctionRef;
template <class R, class... A>
class FunctionRef<R(A...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>)
  FunctionRef(F&& f)  // NOLINT: implicit, like a function pointer
      : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, A... a) -> R { return (*static_cast<std::remove_reference_t<F>*>(o))(a...); }) {}
  R operator()(A... a) const { return call_(obj_, a...); }

 private:
  void* obj_;
  R (*call_)(void*, A...);
};

// Receives solutions one by one; returning false tells the producer that no
// more are wanted (LIMIT reached, ASK or EXISTS answered).
using Sink = FunctionRef<bool(const TermId*)>;

class Context {
 public:
  Context(const Store& store, int width, const ExecutionOptions& options = {});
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
  Budget budget;

  const Term& term(TermId id) const {
    return id >= kLocalBase ? local_->term(id) : store.dictionary().term(id);
  }
  // The id of a term: the store's when it has one, else a query-local one.
  TermId id_of(const Term& t);
  std::string fresh_blank_label();
  // The id of the xsd:integer literal of a count.
  TermId count_id(std::size_t n) {
    auto [it, fresh] = counts_.try_emplace(n, kNoTerm);
    if (fresh) it->second = id_of(Term::literal(std::to_string(n), vocab::xsd_integer));
    return it->second;
  }
  // The query's own terms, for results that point at them after the query.
  std::shared_ptr<const Dictionary> local_terms() const { return local_; }
  // The id of a constant of the query itself (in a pattern, a path or
  // VALUES), remembered by its address: a pattern evaluated once per solution
  // looks each of its constants up once.
  TermId constant_id(const Term& t) {
    auto [it, fresh] = constants_.try_emplace(&t, kNoTerm);
    if (fresh) it->second = id_of(t);
    return it->second;
  }

  // A table of this query's width that counts against its budget.
  Table table() { return Table(width, &budget); }
  // Counts a unit of work; now and then asks the interrupt hook.
  void tick() {
    if ((++ticks_ & 0xFFF) == 0) [[unlikely]]
      poll();
  }

  // Feeds the solutions of an operator, each extending `seed` (a row of
  // `width` ids), to `sink` until it declines one; false when it did.
  bool stream(const Op& op, const TermId* seed, Sink sink);
  // All solutions of an operator as a table.
  Table eval(const Op& op, const TermId* seed);

 private:
  void poll();
  std::shared_ptr<Dictionary> local_ = std::make_shared<Dictionary>(kLocalBase);
  std::uint64_t blank_counter_ = 0;
  std::uint64_t ticks_ = 0;
  std::unordered_map<const Term*, TermId> constants_;
  std::unordered_map<std::size_t, TermId> counts_;
  std::function<bool()> interrupted_;
  std::chrono::steady_clock::time_point last_poll_;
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

// ---- ordering.cpp: ORDER BY's solutions in order; with `keep` only that many
// leading ones (LIMIT after ORDER BY), the only ones it holds meanwhile.
bool stream_order(Context& ctx, const Op& op, const TermId* seed, std::size_t keep, Sink sink);

// ---- basic graph patterns (bgp.cpp)
bool stream_bgp(Context& ctx, const Op& op, const TermId* seed, Sink sink);

// ---- property paths (paths.cpp): the solutions of one path pattern
bool stream_path(Context& ctx, const TriplePattern& tp, const TermId* seed, Sink sink);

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
