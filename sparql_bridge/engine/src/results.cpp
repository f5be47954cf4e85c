// Query forms: turns the evaluated solutions into a boolean, a solution
// sequence, or the triples of CONSTRUCT and DESCRIBE.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

#include "eval.hpp"
#include "sparql/engine.hpp"

namespace sparql {

namespace {

using detail::Context;
using detail::Table;

struct TripleKey {
  std::size_t operator()(const std::array<Term, 3>& t) const noexcept {
    TermHash h;
    return h(t[0]) * 31 * 31 + h(t[1]) * 31 + h(t[2]);
  }
};

class TripleSet {
 public:
  bool add(std::array<Term, 3> t) {
    if (!seen_.insert(t).second) return false;
    out_.push_back(std::move(t));
    return true;
  }
  std::vector<std::array<Term, 3>> take() { return std::move(out_); }

 private:
  std::unordered_set<std::array<Term, 3>, TripleKey> seen_;
  std::vector<std::array<Term, 3>> out_;
};


// What a term's texts take beyond the term itself.
std::size_t term_heap_bytes(const Term& t) {
  std::size_t n = 0;
  for (const std::string* s : {&t.value, &t.datatype, &t.lang})
    if (s->size() > 15) n += s->size() + 1;
  return n;
}

// A result triple (held twice: in the list and in the set of seen triples)
// in term ids' worth of memory.
std::size_t triple_values(const Term& s, const Term& p, const Term& o) {
  std::size_t bytes = 2 * (3 * sizeof(Term) + term_heap_bytes(s) + term_heap_bytes(p) + term_heap_bytes(o)) + 32;
  return bytes / sizeof(TermId);
}

}  // namespace

QueryResult execute(const Store& store, const Query& query, ExecutionStats* stats, const ExecutionOptions& options) {
  if (!store.frozen()) throw EvaluationError("the store must be frozen before it is queried");
  try {
    Plan plan = translate(query);
    Context ctx(store, plan.vars->size(), options);
    ctx.base = plan.base;
    std::vector<TermId> seed(ctx.width, kNoTerm);
    QueryResult r;
    switch (plan.form) {
      case Query::Form::Ask:
        r.kind = QueryResult::Kind::Boolean;
        r.boolean = !ctx.stream(*plan.root, seed.data(), [](const TermId*) { return false; });
        break;
      case Query::Form::Select:
        r.kind = QueryResult::Kind::Solutions;
        for (int v : plan.projected) r.variables.push_back(plan.vars->names[v]);
        ctx.stream(*plan.root, seed.data(), [&](const TermId* t) {
          // A result row holds terms, not ids: it counts by its bytes.
          std::size_t bytes = sizeof(std::vector<std::optional<Term>>);
          std::vector<std::optional<Term>> row;
          row.reserve(plan.projected.size());
          for (int v : plan.projected) {
            TermId id = t[v];
            row.push_back(id ? std::optional<Term>(ctx.term(id)) : std::nullopt);
            bytes += sizeof(std::optional<Term>) + (id ? term_heap_bytes(*row.back()) : 0);
          }
          ctx.budget.take(bytes / sizeof(TermId));
          r.rows.push_back(std::move(row));
          return true;
        });
        break;
      case Query::Form::Construct: {
        r.kind = QueryResult::Kind::Triples;
        TripleSet out;
        ctx.stream(*plan.root, seed.data(), [&](const TermId* t) {
          // Blank nodes of the template are new for every solution.
          std::map<std::string, std::string> fresh;
          auto inst = [&](const Node& n) -> std::optional<Term> {
            if (n.is_var()) {
              TermId id = t[n.var];
              if (!id) return std::nullopt;
              return ctx.term(id);
            }
            if (n.term.is_blank()) {
              auto [it, added] = fresh.emplace(n.term.value, "");
              if (added) it->second = ctx.fresh_blank_label();
              return Term::blank(it->second);
            }
            return n.term;
          };
          for (auto& tp : plan.construct_template) {
            auto s = inst(tp.s), p = inst(tp.p), o = inst(tp.o);
            if (!s || !p || !o || s->is_literal() || !p->is_iri()) continue;
            if (out.add({*s, *p, *o})) ctx.budget.take(triple_values(*s, *p, *o));
          }
          return true;
        });
        r.triples = out.take();
        break;
      }
      case Query::Form::Describe: {
        r.kind = QueryResult::Kind::Triples;
        std::vector<TermId> resources;
        for (auto& n : plan.describe)
          if (!n.is_var()) resources.push_back(ctx.id_of(n.term));
        bool by_var = std::any_of(plan.describe.begin(), plan.describe.end(), [](const Node& n) { return n.is_var(); });
        if (by_var) {
          ctx.stream(*plan.root, seed.data(), [&](const TermId* t) {
            for (auto& n : plan.describe)
              if (n.is_var())
                if (TermId id = t[n.var]) resources.push_back(id);
            return true;
          });
        }
        // Each resource's triples as subject, following blank-node objects.
        TripleSet out;
        std::unordered_set<TermId> done;
        while (!resources.empty()) {
          TermId x = resources.back();
          resources.pop_back();
          if (!done.insert(x).second || x >= detail::kLocalBase) continue;
          for (const Triple& tr : store.match(x, kNoTerm, kNoTerm)) {
            if (out.add({ctx.term(tr.s), ctx.term(tr.p), ctx.term(tr.o)}))
              ctx.budget.take(triple_values(ctx.term(tr.s), ctx.term(tr.p), ctx.term(tr.o)));
            if (ctx.term(tr.o).is_blank()) resources.push_back(tr.o);
          }
        }
        r.triples = out.take();
        break;
      }
    }
    if (stats) stats->triples_visited = ctx.visited;
    return r;
  } catch (const EvaluationError&) {
    throw;
  } catch (const Interrupted&) {
    throw;
  } catch (const std::exception& e) {
    throw EvaluationError(e.what());
  }
}

QueryResult run_query(const Store& store, std::string_view text, const PrefixMap& prefixes, const std::string& base) {
  return execute(store, parse_query(text, prefixes, base));
}

}  // namespace sparql
