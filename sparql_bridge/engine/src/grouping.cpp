// GROUP BY with its aggregates, and ORDER BY.
#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "eval.hpp"

namespace sparql::detail {

namespace {

Value aggregate(Context& ctx, const Expr& agg, const Table& t, const std::vector<std::size_t>& rows) {
  std::vector<Value> vals;
  std::size_t counted = 0;
  if (!(agg.aggregate == Aggregate::Count && agg.star)) {
    std::unordered_set<TermId> seen;
    // A plain variable is read as an id: COUNT needs no term at all.
    int var = agg.args[0]->kind == Expr::Kind::Var ? agg.args[0]->var : 0;
    for (std::size_t r : rows) {
      if (var) {
        TermId id = t.row(r)[var];
        if (!id || (agg.distinct && !seen.insert(id).second)) continue;
        ++counted;
        if (agg.aggregate != Aggregate::Count) vals.push_back(ctx.term(id));
        continue;
      }
      // Solutions whose expression fails (an unbound variable, say) add
      // nothing; a value of the wrong type still fails SUM and AVG below.
      Value v = eval_expr(*agg.args[0], t.row(r), ctx);
      if (!v) continue;
      if (agg.distinct && !seen.insert(ctx.id_of(*v)).second) continue;
      ++counted;
      if (agg.aggregate != Aggregate::Count) vals.push_back(std::move(v));
    }
  }
  switch (agg.aggregate) {
    case Aggregate::Count: {
      std::size_t n = counted;
      if (agg.star) {
        n = rows.size();
        if (agg.distinct) {
          std::unordered_set<std::vector<TermId>, RowHash> seen;
          for (std::size_t r : rows) seen.emplace(t.row(r), t.row(r) + t.width);
          n = seen.size();
        }
      }
      return Term::literal(std::to_string(n), vocab::xsd_integer);
    }
    case Aggregate::Sum:
    case Aggregate::Avg: {
      Value sum = Term::literal("0", vocab::xsd_integer);
      for (auto& v : vals) {
        sum = arithmetic(Expr::Kind::Add, sum, v);
        if (!sum) return std::nullopt;
      }
      if (agg.aggregate == Aggregate::Sum || vals.empty()) return sum;
      return arithmetic(Expr::Kind::Divide, sum, Term::literal(std::to_string(vals.size()), vocab::xsd_integer));
    }
    case Aggregate::Min:
    case Aggregate::Max: {
      if (vals.empty()) return std::nullopt;
      std::size_t best = 0;
      for (std::size_t i = 1; i < vals.size(); ++i) {
        int c = order_terms(*vals[i], *vals[best]);
        if (agg.aggregate == Aggregate::Min ? c < 0 : c > 0) best = i;
      }
      return vals[best];
    }
    case Aggregate::Sample:
      if (vals.empty()) return std::nullopt;
      return vals[0];
    case Aggregate::GroupConcat: {
      std::string out;
      for (std::size_t i = 0; i < vals.size(); ++i) {
        if (!vals[i]->is_literal()) return std::nullopt;  // literals join by their text
        if (i) out += agg.separator;
        out += vals[i]->value;
      }
      return Term::literal(out);
    }
  }
  return std::nullopt;
}

}  // namespace

Table eval_group(Context& ctx, const Op& op, const TermId* seed) {
  Table in = ctx.eval(*op.left, seed);
  Table out = ctx.table();
  std::vector<std::vector<std::size_t>> groups;
  std::vector<std::vector<TermId>> group_keys;
  if (op.keys.empty()) {
    groups.emplace_back(in.size());
    std::iota(groups[0].begin(), groups[0].end(), 0);
    group_keys.emplace_back();
  } else {
    std::unordered_map<std::vector<TermId>, std::size_t, RowHash> index;
    for (std::size_t i = 0; i < in.size(); ++i) {
      ctx.tick();
      std::vector<TermId> key;
      for (auto& k : op.keys) {
        if (k.expr->kind == Expr::Kind::Var) {
          key.push_back(in.row(i)[k.expr->var]);
          continue;
        }
        Value v = eval_expr(*k.expr, in.row(i), ctx);
        key.push_back(v ? ctx.id_of(*v) : kNoTerm);
      }
      auto [it, fresh] = index.emplace(key, groups.size());
      if (fresh) {
        groups.emplace_back();
        group_keys.push_back(key);
      }
      groups[it->second].push_back(i);
    }
  }
  std::vector<TermId> row(ctx.width);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    ctx.tick();
    std::fill(row.begin(), row.end(), kNoTerm);
    for (std::size_t k = 0; k < op.keys.size(); ++k)
      if (op.keys[k].var) row[op.keys[k].var] = group_keys[g][k];
    for (auto& [var, agg] : op.aggregates) {
      Value v = aggregate(ctx, *agg, in, groups[g]);
      if (v) row[var] = ctx.id_of(*v);
    }
    out.add(row.data());
  }
  return out;
}

// Sorts by the ORDER BY keys; with `keep` only that many leading rows are
// ordered (LIMIT after ORDER BY), ties broken by input position as a stable
// sort would.
Table eval_order(Context& ctx, const Op& op, const TermId* seed, std::size_t keep) {
  Table in = ctx.eval(*op.left, seed);
  std::size_t n = in.size();
  std::vector<std::vector<Value>> keys(n);
  for (std::size_t i = 0; i < n; ++i) {
    ctx.tick();
    for (auto& k : op.order) keys[i].push_back(eval_expr(*k.expr, in.row(i), ctx));
  }
  std::vector<std::size_t> idx(n);
  std::iota(idx.begin(), idx.end(), 0);
  auto less = [&](std::size_t a, std::size_t b) {
    ctx.tick();
    for (std::size_t k = 0; k < op.order.size(); ++k) {
      const Value &x = keys[a][k], &y = keys[b][k];
      int c;
      if (!x || !y) c = (x ? 1 : 0) - (y ? 1 : 0);  // unbound sorts first
      else c = order_terms(*x, *y);
      if (c) return op.order[k].descending ? c > 0 : c < 0;
    }
    return a < b;
  };
  if (keep < n) {
    std::partial_sort(idx.begin(), idx.begin() + keep, idx.end(), less);
    idx.resize(keep);
  } else {
    std::sort(idx.begin(), idx.end(), less);
  }
  Table out = ctx.table();
  out.cells.reserve(idx.size() * ctx.width);
  for (std::size_t i : idx) out.add(in.row(i));
  return out;
}

}  // namespace sparql::detail
