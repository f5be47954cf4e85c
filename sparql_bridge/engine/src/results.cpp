// Query forms: turns the evaluated solutions into a boolean, a solution
// sequence, or the triples of CONSTRUCT and DESCRIBE.
#include <algorithm>
#include <map>
#include <new>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "eval.hpp"
#include "sparql/engine.hpp"

namespace sparql {

namespace {

using detail::Budget;
using detail::Context;
using detail::Counted;
using detail::CountedVector;
using detail::malloc_bytes;
using detail::reserve_counted;
using detail::term_heap_bytes;
using detail::values_in;

// Combines the three hashes with different weights (961, 31 and 1), so the same terms in another
// order normally give another value.
struct TripleKey {
  std::size_t operator()(const std::array<Term, 3>& t) const noexcept {
    TermHash h;
    return h(t[0]) * 31 * 31 + h(t[1]) * 31 + h(t[2]);
  }
};

// The result triples, each once: in a set of those seen and in the list
// that becomes the result, both counted against the budget.
class TripleSet {
 public:
  explicit TripleSet(Budget& b) : budget_(b), seen_(Counted<std::array<Term, 3>>(&b)) {}
  void add(std::array<Term, 3> t) {
    // The set decides what is new. A repeated triple returns here, before it is charged or listed,
    // so the list keeps the order in which triples were first seen.
    if (!seen_.insert(t).second) return;
    // Doubled because the terms' heap text is held twice, once by the set's copy and once by the
    // list's. The sizes must be read before `t` is moved into the list.
    budget_.take(values_in(2 * (term_heap_bytes(t[0]) + term_heap_bytes(t[1]) + term_heap_bytes(t[2]))));
    reserve_counted(out_, 1, budget_);
    out_.push_back(std::move(t));
  }
  // Empties the list but not the set, so this is for the end, once nothing more will be added.
  std::vector<std::array<Term, 3>> take() { return std::move(out_); }

 private:
  Budget& budget_;
  using Triple3 = std::array<Term, 3>;
  std::unordered_set<Triple3, TripleKey, std::equal_to<Triple3>, Counted<Triple3>> seen_;
  std::vector<std::array<Term, 3>> out_;
};


// Term ids to their position among a result's distinct terms: open
// addressing in one array, so a large result allocates no node per term.
class IdPositions {
 public:
  explicit IdPositions(Budget& b) : slots_(&b) {}
  // The position of `id`, or `fresh` after recording it as that.
  std::uint32_t find_or_add(TermId id, std::uint32_t fresh) {
    // At most half the slots are in use, so a probe is bound to meet an empty one and stop. With
    // 64 slots the 33rd id makes 66 > 64 and doubles the table; the same test allocates it on
    // first use.
    if ((count_ + 1) * 2 > slots_.size()) grow();
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(id) & mask;; i = (i + 1) & mask) {
      // `id` must not be kNoTerm, which marks an empty slot and would match one here.
      if (slots_[i].first == id) return slots_[i].second;
      if (slots_[i].first == kNoTerm) {
        slots_[i] = {id, fresh};
        ++count_;
        return fresh;
      }
    }
  }

 private:
  // The low bits of the product depend only on the low bits of the id. The shift drops them,
  // because the mask takes its slot number from the low end.
  static std::size_t hash(TermId id) { return (id * 0x9E3779B97F4A7C15ULL) >> 20; }
  void grow() {
    // Starting at 64 and doubling keeps the size a power of two, which the masks rely on. After
    // the swap `old` holds the former entries; `count_` stays as it is, since the same ones go
    // back in.
    CountedVector<std::pair<TermId, std::uint32_t>> old(std::max<std::size_t>(64, slots_.size() * 2), {},
                                                         slots_.budget());
    old.swap(slots_);
    std::size_t mask = slots_.size() - 1;
    for (auto& e : old) {
      if (e.first == kNoTerm) continue;
      // The ids in the table are distinct, so looking for a free slot is enough and no comparison
      // is needed.
      std::size_t i = hash(e.first) & mask;
      while (slots_[i].first != kNoTerm) i = (i + 1) & mask;
      slots_[i] = e;
    }
  }
  CountedVector<std::pair<TermId, std::uint32_t>> slots_;
  std::size_t count_ = 0;
};

}  // namespace

// Translates the query, then lets the context stream solutions into a callback that builds the
// result for the query's form. A row is an array of term ids indexed by variable number, with
// kNoTerm for unbound; the callback returns true to go on and false to stop.
QueryResult execute(const Store& store, const Query& query, ExecutionStats* stats, const ExecutionOptions& options) {
  if (!store.frozen()) throw EvaluationError("the store must be frozen before it is queried");
  try {
    Plan plan = translate(query);
    Context ctx(store, plan.vars->size(), options);
    ctx.base = plan.base;
    // Evaluation starts from a row in which no variable is bound.
    std::vector<TermId> seed(ctx.width, kNoTerm);
    QueryResult r;
    switch (plan.form) {
      case Query::Form::Ask:
        r.kind = QueryResult::Kind::Boolean;
        // The callback stops at the first solution, and a stopped stream returns false, hence the
        // negation: one solution is enough for true, and a stream that runs to its end gives
        // false.
        r.boolean = !ctx.stream(*plan.root, seed.data(), [](const TermId*) { return false; });
        break;
      case Query::Form::Select:
        r.kind = QueryResult::Kind::Solutions;
        for (int v : plan.projected) r.variables.push_back(plan.vars->names[v]);
        // Compact form: `cells` holds the rows one after another, 0 for unbound and n for `terms[n
        // - 1]`. Rows (a, b), (a, unbound), (c, a) give the terms a, b, c and the cells 1 2, 1 0,
        // 3 1.
        if (options.compact_solutions) {
          IdPositions position(ctx.budget);
          CountedVector<TermId> distinct(&ctx.budget);
          ctx.stream(*plan.root, seed.data(), [&](const TermId* t) {
            reserve_counted(r.cells, plan.projected.size(), ctx.budget);
            for (int v : plan.projected) {
              std::uint32_t cell = 0;
              if (TermId id = t[v]) {
                cell = position.find_or_add(id, static_cast<std::uint32_t>(distinct.size() + 1));
                // Known ids have positions up to distinct.size(), so one more than that can only
                // be the position just handed out. The id must then be appended at once to keep
                // the numbering in step.
                if (cell == distinct.size() + 1) {
                  distinct.push_back(id);
                  ctx.keep(id);
                }
              }
              r.cells.push_back(cell);
            }
            // Counted apart from the cells, since a projection without variables adds rows but no
            // cells.
            ++r.row_count;
            return true;
          });
          // The query's own dictionary no longer grows: its terms stay put.
          reserve_counted(r.terms, distinct.size(), ctx.budget);
          // These are pointers, not copies, in the order of `distinct`, so that cell n finds its
          // term at n - 1.
          for (TermId id : distinct) r.terms.push_back(&ctx.term(id));
          r.owner = ctx.local_terms();
          break;
        }
        ctx.stream(*plan.root, seed.data(), [&](const TermId* t) {
          // A result row holds terms, not ids: it counts by its bytes.
          reserve_counted(r.rows, 1, ctx.budget);
          std::size_t bytes = malloc_bytes(plan.projected.size() * sizeof(std::optional<Term>));
          std::vector<std::optional<Term>> row;
          row.reserve(plan.projected.size());
          for (int v : plan.projected) {
            TermId id = t[v];
            // An unbound variable still takes its column, which keeps the row aligned with
            // `variables`.
            row.push_back(id ? std::optional<Term>(ctx.term(id)) : std::nullopt);
            bytes += id ? term_heap_bytes(*row.back()) : 0;
          }
          ctx.budget.take(values_in(bytes));
          r.rows.push_back(std::move(row));
          return true;
        });
        break;
      case Query::Form::Construct: {
        r.kind = QueryResult::Kind::Triples;
        TripleSet out(ctx.budget);
        ctx.stream(*plan.root, seed.data(), [&](const TermId* t) {
          // Blank nodes of the template are new for every solution.
          std::map<std::string, std::string> fresh;
          // Turns one template node into a term for the current solution: a variable's value, a
          // blank node renamed for this solution, or the constant itself. Nothing comes back for
          // an unbound variable.
          auto inst = [&](const Node& n) -> std::optional<Term> {
            if (n.is_var()) {
              TermId id = t[n.var];
              if (!id) return std::nullopt;
              return ctx.term(id);
            }
            if (n.term.is_blank()) {
              // The new label is made only when the template's label is first met, so `_:x` used
              // in two template triples names one node within a solution.
              auto [it, added] = fresh.emplace(n.term.value, "");
              if (added) it->second = ctx.fresh_blank_label();
              return Term::blank(it->second);
            }
            return n.term;
          };
          for (auto& tp : plan.construct_template) {
            auto s = inst(tp.s), p = inst(tp.p), o = inst(tp.o);
            // Only the triple that cannot be formed is left out; the others from the same solution
            // are still added.
            if (!s || !p || !o || s->is_literal() || !p->is_iri()) continue;
            out.add({*s, *p, *o});
          }
          return true;
        });
        r.triples = out.take();
        break;
      }
      case Query::Form::Describe: {
        r.kind = QueryResult::Kind::Triples;
        CountedVector<TermId> resources(&ctx.budget);
        // Resources named directly are described whether or not the pattern has solutions.
        for (auto& n : plan.describe)
          if (!n.is_var()) resources.push_back(ctx.id_of(n.term));
        // The pattern is evaluated only if a variable is to be described, as nothing else here
        // needs its solutions.
        bool by_var = std::any_of(plan.describe.begin(), plan.describe.end(), [](const Node& n) { return n.is_var(); });
        if (by_var) {
          ctx.stream(*plan.root, seed.data(), [&](const TermId* t) {
            for (auto& n : plan.describe)
              if (n.is_var())
                if (TermId id = t[n.var]) {
                  ctx.keep(id);
                  // The same id may be queued for many solutions; `done` sorts that out below.
                  resources.push_back(id);
                }
            return true;
          });
        }
        // Each resource's triples as subject, following blank-node objects.
        TripleSet out(ctx.budget);
        detail::RowSet done(1, ctx.budget);
        while (!resources.empty()) {
          TermId x = resources.back();
          resources.pop_back();
          // Insertion fails for an id already handled, which also ends cycles of blank nodes
          // pointing at each other. Ids from kLocalBase up are not looked up in the store.
          if (!done.insert(&x) || x >= detail::kLocalBase) continue;
          for (const Triple& tr : store.match(x, kNoTerm, kNoTerm)) {
            out.add({ctx.term(tr.s), ctx.term(tr.p), ctx.term(tr.o)});
            // The work list takes the place of recursion, so a long chain of blank nodes does not
            // deepen the call stack.
            if (ctx.term(tr.o).is_blank()) resources.push_back(tr.o);
          }
        }
        r.triples = out.take();
        break;
      }
    }
    // Reached only on success: after an exception the caller's stats are unchanged.
    if (stats) stats->triples_visited = ctx.visited;
    return r;
  } catch (const EvaluationError&) {
    // The first matching handler wins, so the specific ones must stay ahead of std::exception,
    // which would otherwise turn a bad_alloc into an EvaluationError.
    throw;
  } catch (const SyntaxError&) {
    throw;  // refused as too deeply nested while translating or evaluating
  } catch (const Interrupted&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;  // the process ran out, not the query: the caller says so
  } catch (const std::exception& e) {
    throw EvaluationError(e.what());
  }
}

// Parsing happens before execute is entered, so its errors reach the caller as thrown, and a
// syntax error is reported ahead of an unfrozen store.
QueryResult run_query(const Store& store, std::string_view text, const PrefixMap& prefixes, const std::string& base) {
  return execute(store, parse_query(text, prefixes, base));
}

}  // namespace sparql
