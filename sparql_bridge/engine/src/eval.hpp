// Shared pieces of the evaluator: the per-query context, solution tables and
// the expression machinery.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <type_traits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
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

// What the allocator takes for a block of this many bytes: its header and
// rounding to 16, 32 at least.
constexpr std::size_t malloc_bytes(std::size_t bytes) {
  return bytes == 0 ? 0 : std::max<std::size_t>(32, (bytes + 8 + 15) & ~std::size_t{15});
}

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

// An allocator whose blocks count against a query's Budget (none without one)
// from before they are taken until they are given back: right for node-based
// containers, whose blocks are written as soon as they are taken. Vectors
// count through CountedVector.
template <class T>
class Counted {
 public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  explicit Counted(Budget* b = nullptr) noexcept : budget_(b) {}
  template <class U>
  Counted(const Counted<U>& o) noexcept : budget_(o.budget()) {}  // NOLINT: rebinding
  T* allocate(std::size_t n) {
    if (budget_) budget_->take(cost(n));
    return std::allocator<T>{}.allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    std::allocator<T>{}.deallocate(p, n);
    if (budget_) budget_->give(cost(n));
  }
  Budget* budget() const { return budget_; }
  template <class U>
  bool operator==(const Counted<U>& o) const {
    return budget_ == o.budget();
  }

 private:
  static std::size_t cost(std::size_t n) { return values_in(malloc_bytes(n * sizeof(T))); }
  Budget* budget_;
};

// A vector whose memory in use counts against a query's Budget (none without
// one): the part of its buffer that it has filled so far, and while it moves
// to a larger buffer, the copy of its elements as well. The room beyond has
// never been written, so the system has given it no memory yet (a large
// buffer is mapped page by page as it is first written); counting it would
// charge a table that just doubled for twice what it holds. Elements taken
// out leave their part written, so it still counts. Only what the evaluator
// calls is offered, so nothing grows it uncounted. The buffer comes from a
// Counted allocator without a budget, which counts nothing and keeps the
// copying of short rows inline.
template <class T>
class CountedVector : private std::vector<T, Counted<T>> {
  using Base = std::vector<T, Counted<T>>;

 public:
  using typename Base::const_iterator;
  using typename Base::iterator;
  using typename Base::value_type;
  explicit CountedVector(Budget* b = nullptr) noexcept : filled_(b ? 0 : kUncounted), budget_(b) {}
  CountedVector(std::size_t n, const T& value, Budget* b) : CountedVector(b) { assign(n, value); }
  template <std::forward_iterator It>
  CountedVector(It first, It last, Budget* b) : CountedVector(b) {
    assign(first, last);
  }
  CountedVector(CountedVector&& o) noexcept
      : Base(std::move(static_cast<Base&>(o))), filled_(o.filled_), budget_(o.budget_) {
    o.Base::clear();
    o.filled_ = o.budget_ ? 0 : kUncounted;
  }
  CountedVector& operator=(CountedVector&& o) noexcept {
    if (this == &o) return *this;
    release();
    Base::operator=(std::move(static_cast<Base&>(o)));
    o.Base::clear();
    filled_ = o.filled_;
    budget_ = o.budget_;
    o.filled_ = o.budget_ ? 0 : kUncounted;
    return *this;
  }
  CountedVector(const CountedVector&) = delete;
  CountedVector& operator=(const CountedVector&) = delete;
  ~CountedVector() { release(); }

  using Base::back;
  using Base::begin;
  using Base::data;
  using Base::empty;
  using Base::end;
  using Base::front;
  using Base::size;
  using Base::operator[];
  Budget* budget() const { return budget_; }

  void push_back(T x) {
    room_for(size() + 1);
    Base::push_back(std::move(x));
  }
  template <std::forward_iterator It>
  void append(It first, It last) {
    room_for(size() + static_cast<std::size_t>(std::distance(first, last)));
    Base::insert(Base::end(), first, last);
  }
  void assign(std::size_t n, const T& value) {
    room_for(n);
    Base::assign(n, value);
  }
  template <std::forward_iterator It>
  void assign(It first, It last) {
    room_for(static_cast<std::size_t>(std::distance(first, last)));
    Base::assign(first, last);
  }
  void resize(std::size_t n) {
    room_for(n);
    Base::resize(n);
  }
  void pop_back() { Base::pop_back(); }
  void clear() { Base::clear(); }
  iterator erase(const_iterator first, const_iterator last) { return Base::erase(first, last); }
  void swap(CountedVector& o) noexcept {
    Base::swap(o);
    std::swap(filled_, o.filled_);
    std::swap(budget_, o.budget_);
  }

 private:
  static std::size_t cost(std::size_t n) { return values_in(malloc_bytes(n * sizeof(T))); }
  // Counts what holding n elements adds before they are written, so the
  // limit error comes first. The count goes a page at a time (the unit the
  // system maps), so most elements only compare.
  void room_for(std::size_t n) {
    if (n > filled_) [[unlikely]]
      fill_to(n);
  }
  [[gnu::noinline]] void fill_to(std::size_t n) {
    if (n > Base::capacity()) {
      std::size_t moved = size();
      budget_->take(cost(moved));
      Base::reserve(std::max(n, 2 * Base::capacity()));
      budget_->give(cost(filled_));  // the old buffer is gone
      filled_ = moved;
    }
    constexpr std::size_t page = std::max<std::size_t>(1, 4096 / sizeof(T));
    std::size_t to = std::min(Base::capacity(), (n + page - 1) / page * page);
    budget_->take(cost(to) - cost(filled_));
    filled_ = to;
  }
  void release() {
    if (budget_) budget_->give(cost(filled_));
    filled_ = budget_ ? 0 : kUncounted;
  }
  static constexpr std::size_t kUncounted = SIZE_MAX;  // filled_ without a budget
  std::size_t filled_;  // elements of the buffer counted as written
  Budget* budget_;
};

// Room for `more` elements of a vector that outlives the query (a part of
// its result), which the caller adds next: they count, and while the vector
// moves to a larger buffer, the copy of the elements it had.
template <class T>
void reserve_counted(std::vector<T>& v, std::size_t more, Budget& b) {
  b.take(values_in(more * sizeof(T)));
  if (v.size() + more <= v.capacity()) return;
  std::size_t moved = values_in(v.size() * sizeof(T));
  b.take(moved);
  v.reserve(std::max(v.size() + more, 2 * v.capacity()));
  b.give(moved);
}

// What a term's texts take beyond the term itself.
inline std::size_t term_heap_bytes(const Term& t) {
  std::size_t n = 0;
  for (const std::string* s : {&t.value, &t.datatype, &t.lang})
    if (s->size() > 15) n += malloc_bytes(s->size() + 1);
  return n;
}

// Rows of a fixed number of ids, each held once and numbered in the order
// they came: the ids in one array, found through an open addressing table of
// numbers, so no allocation is made per row. Both count against the budget.
class RowSet {
 public:
  static constexpr std::size_t npos = SIZE_MAX;
  RowSet(std::size_t width, Budget& b) : width_(width), rows_(&b), slots_(&b) {}
  std::size_t size() const { return count_; }
  const TermId* row(std::size_t n) const { return rows_.data() + n * width_; }
  // The number of `k` (width ids), added when new.
  std::size_t add(const TermId* k) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    std::size_t& slot = slots_[place(k)];
    if (slot == npos) {
      rows_.append(k, k + width_);
      slot = count_++;
    }
    return slot;
  }
  // Adds `k`; true when it was not there yet.
  bool insert(const TermId* k) {
    std::size_t before = count_;
    add(k);
    return count_ > before;
  }
  // The number of `k`, or npos when it was never added.
  std::size_t find(const TermId* k) const { return slots_.empty() ? npos : slots_[place(k)]; }
  // Forgets every row, in time proportional to their number; the room stays.
  // The last row goes first: a row's probe passes only slots of rows added
  // before it, which are still there to find it.
  void clear() {
    for (std::size_t n = count_; n-- > 0;) slots_[place(row(n))] = npos;
    rows_.clear();
    count_ = 0;
  }

 private:
  std::size_t hash(const TermId* k) const {
    std::size_t h = 1469598103934665603ULL;
    for (std::size_t i = 0; i < width_; ++i) h = (h ^ k[i]) * 1099511628211ULL;
    return h ^ (h >> 29);
  }
  // The slot of `k`, or the free slot where it would go.
  std::size_t place(const TermId* k) const {
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(k) & mask;; i = (i + 1) & mask) {
      std::size_t n = slots_[i];
      if (n == npos || std::equal(k, k + width_, row(n))) return i;
    }
  }
  void grow() {
    std::size_t size = std::max<std::size_t>(16, slots_.size() * 2);
    slots_ = CountedVector<std::size_t>(slots_.budget());  // the old slots go first
    slots_.assign(size, npos);
    std::size_t mask = size - 1;
    for (std::size_t n = 0; n < count_; ++n) {
      std::size_t i = hash(row(n)) & mask;
      while (slots_[i] != npos) i = (i + 1) & mask;
      slots_[i] = n;
    }
  }
  std::size_t width_, count_ = 0;
  CountedVector<TermId> rows_;
  CountedVector<std::size_t> slots_;
};

class Context;

// Solutions as a flat table of term ids; column 0 is unused, kNoTerm = unbound.
// A table made by a Context counts what it holds against the query's Budget
// and keeps the query's own terms that its rows hold.
struct Table {
  int width = 1;
  CountedVector<TermId> cells;
  explicit Table(int w = 1, Context* ctx = nullptr);
  Table(Table&& t) noexcept : width(t.width), cells(std::move(t.cells)), ctx_(t.ctx_) { t.cells.clear(); }
  Table& operator=(Table&& t) noexcept {
    width = t.width;
    cells = std::move(t.cells);
    ctx_ = t.ctx_;
    t.cells.clear();
    return *this;
  }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  std::size_t size() const { return cells.size() / width; }
  const TermId* row(std::size_t i) const { return cells.data() + i * width; }
  TermId* row(std::size_t i) { return cells.data() + i * width; }
  void add(const TermId* r);

 private:
  Context* ctx_ = nullptr;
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
  // The id of a term: the store's when it has one, else a query-local one,
  // whose texts and room count against the budget while the query has it.
  TermId id_of(const Term& t);
  std::string fresh_blank_label();
  // The id of the xsd:integer literal of a count.
  TermId count_id(std::size_t n) {
    auto [it, fresh] = counts_.try_emplace(n, kNoTerm);
    if (fresh) keep(it->second = id_of(Term::literal(std::to_string(n), vocab::xsd_integer)));
    return it->second;
  }
  // The query's own terms, for results that point at them after the query.
  std::shared_ptr<const Dictionary> local_terms() const { return local_; }
  // The id of a constant of the query itself (in a pattern, a path or
  // VALUES), remembered by its address: a pattern evaluated once per solution
  // looks each of its constants up once.
  TermId constant_id(const Term& t) {
    auto [it, fresh] = constants_.try_emplace(&t, kNoTerm);
    if (fresh) keep(it->second = id_of(t));
    return it->second;
  }

  // Query-local terms live on a stack: the ones interned since a mark that
  // no operator kept are forgotten once the solution that made them has
  // been consumed, so a computed value that is only filtered, counted or
  // passed on needs no room. Whatever holds an id past the solution that
  // brought it (a table, a set of rows seen, the result) keeps it, and with
  // it every term interned before it.
  std::size_t local_mark() const { return local_count_; }
  // Whether some local term is not kept yet (none in most queries).
  bool unkept_terms() const { return local_count_ > kept_; }
  void keep(TermId id) {
    if (id >= kLocalBase && id - kLocalBase >= kept_) kept_ = id - kLocalBase + 1;
  }
  void keep(const TermId* row, int n) {
    if (!unkept_terms()) return;
    for (int i = 0; i < n; ++i) keep(row[i]);
  }
  void forget_since(std::size_t mark) {
    std::size_t keep = std::max(mark, kept_);
    if (local_count_ > keep) drop_local(keep);
  }
  // forget_since, except for `id`, which it returns as it may have moved.
  TermId forget_since_but(std::size_t mark, TermId id);

  // A table of this query's width that counts against its budget.
  Table table();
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
  void grow_local();
  void drop_local(std::size_t keep);  // all local terms but the first `keep`
  std::shared_ptr<Dictionary> local_ = std::make_shared<Dictionary>(kLocalBase);
  std::size_t local_count_ = 0;   // local_->size(), read for every row kept
  std::size_t local_room_ = 0;    // terms the dictionary has room for
  std::size_t local_filled_ = 0;  // terms its array has held at most
  std::size_t kept_ = 0;          // leading local terms that must stay
  std::uint64_t blank_counter_ = 0;
  std::uint64_t ticks_ = 0;
  std::unordered_map<const Term*, TermId> constants_;
  std::unordered_map<std::size_t, TermId> counts_;
  std::function<bool()> interrupted_;
  std::chrono::steady_clock::time_point last_poll_;
};

inline Table::Table(int w, Context* ctx)
    : width(w), cells(ctx ? &ctx->budget : nullptr), ctx_(ctx) {}

inline void Table::add(const TermId* r) {
  if (ctx_) ctx_->keep(r, width);
  cells.append(r, r + width);
}

inline Table Context::table() { return Table(width, this); }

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
