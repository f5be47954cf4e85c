// Query forms: turns the evaluated solutions into a boolean, a solution
// sequence, or the triples of CONSTRUCT and DESCRIBE.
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
  void add(std::array<Term, 3> t) {
    if (seen_.insert(t).second) out_.push_back(std::move(t));
  }
  std::vector<std::array<Term, 3>> take() { return std::move(out_); }

 private:
  std::unordered_set<std::array<Term, 3>, TripleKey> seen_;
  std::vector<std::array<Term, 3>> out_;
};


}  // namespace

QueryResult execute(const Store& store, const Query& query, ExecutionStats* stats) {
  if (!store.frozen()) throw EvaluationError("the store must be frozen before it is queried");
  try {
    Plan plan = translate(query);
    Context ctx(store, plan.vars->size());
    ctx.base = plan.base;
    std::vector<TermId> seed(ctx.width, kNoTerm);
    Table t = ctx.eval(*plan.root, seed.data());
    QueryResult r;
    switch (plan.form) {
      case Query::Form::Ask:
        r.kind = QueryResult::Kind::Boolean;
        r.boolean = t.size() > 0;
        break;
      case Query::Form::Select:
        r.kind = QueryResult::Kind::Solutions;
        for (int v : plan.projected) r.variables.push_back(plan.vars->names[v]);
        r.rows.reserve(t.size());
        for (std::size_t i = 0; i < t.size(); ++i) {
          std::vector<std::optional<Term>> row;
          row.reserve(plan.projected.size());
          for (int v : plan.projected) {
            TermId id = t.row(i)[v];
            row.push_back(id ? std::optional<Term>(ctx.term(id)) : std::nullopt);
          }
          r.rows.push_back(std::move(row));
        }
        break;
      case Query::Form::Construct: {
        r.kind = QueryResult::Kind::Triples;
        TripleSet out;
        for (std::size_t i = 0; i < t.size(); ++i) {
          // Blank nodes of the template are new for every solution.
          std::map<std::string, std::string> fresh;
          auto inst = [&](const Node& n) -> std::optional<Term> {
            if (n.is_var()) {
              TermId id = t.row(i)[n.var];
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
            out.add({*s, *p, *o});
          }
        }
        r.triples = out.take();
        break;
      }
      case Query::Form::Describe: {
        r.kind = QueryResult::Kind::Triples;
        std::vector<TermId> resources;
        for (auto& n : plan.describe) {
          if (!n.is_var()) {
            resources.push_back(ctx.id_of(n.term));
            continue;
          }
          for (std::size_t i = 0; i < t.size(); ++i)
            if (TermId id = t.row(i)[n.var]) resources.push_back(id);
        }
        // Each resource's triples as subject, following blank-node objects.
        TripleSet out;
        std::unordered_set<TermId> done;
        while (!resources.empty()) {
          TermId x = resources.back();
          resources.pop_back();
          if (!done.insert(x).second || x >= detail::kLocalBase) continue;
          for (const Triple& tr : store.match(x, kNoTerm, kNoTerm)) {
            out.add({ctx.term(tr.s), ctx.term(tr.p), ctx.term(tr.o)});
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
  } catch (const SyntaxError&) {
    throw;  // refused as too deeply nested while translating or evaluating
  } catch (const std::exception& e) {
    throw EvaluationError(e.what());
  }
}

QueryResult run_query(const Store& store, std::string_view text, const PrefixMap& prefixes, const std::string& base) {
  return execute(store, parse_query(text, prefixes, base));
}

}  // namespace sparql
