// GROUP BY with its aggregates.
#include <algorithm>
#include <span>

#include "eval.hpp"

namespace sparql::detail {

namespace {

// The columns that the expressions read; `all` when one of them may read
// any (EXISTS, COUNT(DISTINCT *)).
void note_reads(const Expr& e, std::vector<bool>& read, bool& all) {
  switch (e.kind) {
    case Expr::Kind::Var: read[e.var] = true; return;
    case Expr::Kind::Exists:
    case Expr::Kind::NotExists: all = true; return;
    case Expr::Kind::Aggregate:
      if (e.star && e.distinct) all = true;
      break;
    default: break;
  }
  for (auto& a : e.args) note_reads(*a, read, all);
}

// The values an aggregate reads: the ids of a plain variable (no term is
// copied), or the terms an expression computed.
struct AggregateInput {
  const Context& ctx;
  bool by_id;
  CountedVector<TermId> ids;
  CountedVector<Term> terms;
  explicit AggregateInput(Context& c)
      : ctx(c), by_id(true), ids(&c.budget), terms(&c.budget) {}
  std::size_t size() const { return by_id ? ids.size() : terms.size(); }
  const Term& operator[](std::size_t i) const { return by_id ? ctx.term(ids[i]) : terms[i]; }
};

// The group's input rows, holding only the columns that the keys and
// aggregates read: a wide join grouped on a few variables holds those
// alone. A row is widened again for an expression to read.
class GroupInput {
 public:
  // `columns`: the query's columns to keep, in order.
  GroupInput(Context& ctx, std::vector<int> columns)
      : rows(static_cast<int>(columns.size()) + 1, &ctx),
        all_(rows.width == ctx.width),
        columns_(std::move(columns)),
        at_(ctx.width, 0),
        wide_(ctx.width, kNoTerm),
        narrow_(rows.width, kNoTerm) {
    for (std::size_t j = 0; j < columns_.size(); ++j) at_[columns_[j]] = static_cast<int>(j) + 1;
  }
  void add(const TermId* r) {
    if (!all_) {
      for (std::size_t j = 0; j < columns_.size(); ++j) narrow_[j + 1] = r[columns_[j]];
      r = narrow_.data();
    }
    rows.add(r);
  }
  std::size_t size() const { return rows.size(); }
  // The column of rows that holds a variable the keys or aggregates read.
  int column(int var) const { return at_[var]; }
  // Row i in the query's columns, for an expression.
  const TermId* wide(std::size_t i) {
    if (all_) return rows.row(i);
    for (std::size_t j = 0; j < columns_.size(); ++j) wide_[columns_[j]] = rows.row(i)[j + 1];
    return wide_.data();
  }
  Table rows;

 private:
  bool all_;                  // every column is kept, in place
  std::vector<int> columns_;  // the query's column of each kept one
  std::vector<int> at_;       // the kept column of each query column read
  std::vector<TermId> wide_, narrow_;
};

// The aggregate's value for one group as an id; kNoTerm when it is an error.
TermId aggregate_value(Context& ctx, const Expr& agg, GroupInput& t, std::span<const std::size_t> rows) {
  AggregateInput vals(ctx);
  Held held(ctx.budget);  // the texts of computed values, while this group is summed up
  std::size_t counted = 0;
  if (!(agg.aggregate == Aggregate::Count && agg.star)) {
    RowSet seen(1, ctx.budget);
    // A plain variable is read as an id: COUNT needs no term at all.
    int var = agg.args[0]->kind == Expr::Kind::Var ? agg.args[0]->var : 0;
    vals.by_id = var != 0;
    int col = var ? t.column(var) : 0;
    for (std::size_t r : rows) {
      if (var) {
        TermId id = t.rows.row(r)[col];
        if (!id) continue;
        if (agg.distinct) {
          if (!seen.insert(&id)) continue;
        }
        ++counted;
        if (agg.aggregate != Aggregate::Count) vals.ids.push_back(id);
        continue;
      }
      // Solutions whose expression fails (an unbound variable, say) add
      // nothing; a value of the wrong type still fails SUM and AVG below.
      Value v = eval_expr(*agg.args[0], t.wide(r), ctx);
      if (!v) continue;
      if (agg.distinct) {
        TermId id = ctx.id_of(*v);
        if (!seen.insert(&id)) continue;
      }
      ++counted;
      if (agg.aggregate != Aggregate::Count) {
        held.take(values_in(term_heap_bytes(*v)));
        vals.terms.push_back(std::move(*v));
      }
    }
  }
  auto id_of = [&](const Value& v) { return v ? ctx.id_of(*v) : kNoTerm; };
  auto pick = [&](std::size_t i) { return vals.by_id ? vals.ids[i] : ctx.id_of(vals.terms[i]); };
  switch (agg.aggregate) {
    case Aggregate::Count: {
      std::size_t n = counted;
      if (agg.star) {
        n = rows.size();
        if (agg.distinct) {
          RowSet seen(t.rows.width, ctx.budget);  // all columns are kept then
          for (std::size_t r : rows) seen.add(t.rows.row(r));
          n = seen.size();
        }
      }
      return ctx.count_id(n);
    }
    case Aggregate::Sum:
    case Aggregate::Avg: {
      Value sum = Term::literal("0", vocab::xsd_integer);
      for (std::size_t i = 0; i < vals.size(); ++i) {
        sum = arithmetic(Expr::Kind::Add, sum, vals[i]);
        if (!sum) return kNoTerm;
      }
      if (agg.aggregate == Aggregate::Sum || vals.size() == 0) return id_of(sum);
      return id_of(
          arithmetic(Expr::Kind::Divide, sum, Term::literal(std::to_string(vals.size()), vocab::xsd_integer)));
    }
    case Aggregate::Min:
    case Aggregate::Max: {
      if (vals.size() == 0) return kNoTerm;
      std::size_t best = 0;
      for (std::size_t i = 1; i < vals.size(); ++i) {
        int c = order_terms(vals[i], vals[best]);
        if (agg.aggregate == Aggregate::Min ? c < 0 : c > 0) best = i;
      }
      return pick(best);
    }
    case Aggregate::Sample:
      if (vals.size() == 0) return kNoTerm;
      return pick(0);
    case Aggregate::GroupConcat: {
      std::string out;
      for (std::size_t i = 0; i < vals.size(); ++i) {
        if (!vals[i].is_literal()) return kNoTerm;  // literals join by their text
        if (i) out += agg.separator;
        out += vals[i].value;
      }
      return ctx.id_of(Term::literal(out));
    }
  }
  return kNoTerm;
}

// The aggregate's value for one group; the terms it computed on the way
// (the distinct values of an expression, say) are forgotten.
TermId aggregate(Context& ctx, const Expr& agg, GroupInput& t, std::span<const std::size_t> rows) {
  std::size_t mark = ctx.local_mark();
  return ctx.forget_since_but(mark, aggregate_value(ctx, agg, t, rows));
}

}  // namespace

Table eval_group(Context& ctx, const Op& op, const TermId* seed) {
  // A solution keeps only the columns that the keys and aggregates read, so
  // neither the other columns nor a value computed below that none of them
  // reads is held.
  std::vector<bool> read(ctx.width, false);
  bool all = false;
  for (auto& k : op.keys) note_reads(*k.expr, read, all);
  for (auto& [var, agg] : op.aggregates) note_reads(*agg, read, all);
  std::vector<int> columns;
  for (int v = 1; v < ctx.width; ++v)
    if (read[v] || all) columns.push_back(v);
  GroupInput in(ctx, std::move(columns));
  ctx.stream(*op.left, seed, [&](const TermId* r) {
    in.add(r);
    return true;
  });
  Table out = ctx.table();
  // Each row's group, then the rows ordered by group (a counting sort), so a
  // group's rows are one span and no list is allocated per group.
  CountedVector<std::size_t> group_of(in.size(), 0, &ctx.budget);
  RowSet groups(op.keys.size(), ctx.budget);
  if (op.keys.empty()) {
    groups.add(nullptr);
  } else {
    std::vector<TermId> key;
    for (std::size_t i = 0; i < in.size(); ++i) {
      ctx.tick();
      key.clear();
      for (auto& k : op.keys) {
        if (k.expr->kind == Expr::Kind::Var) {
          key.push_back(in.rows.row(i)[in.column(k.expr->var)]);
          continue;
        }
        Value v = eval_expr(*k.expr, in.wide(i), ctx);
        key.push_back(v ? ctx.id_of(*v) : kNoTerm);
      }
      group_of[i] = groups.add(key.data());
    }
  }
  CountedVector<std::size_t> starts(groups.size() + 1, 0, &ctx.budget), rows(in.size(), 0, &ctx.budget);
  for (std::size_t g : group_of) ++starts[g + 1];
  for (std::size_t g = 1; g < starts.size(); ++g) starts[g] += starts[g - 1];
  {
    CountedVector<std::size_t> next(starts.begin(), starts.end() - 1, &ctx.budget);
    for (std::size_t i = 0; i < in.size(); ++i) rows[next[group_of[i]]++] = i;
  }
  std::vector<TermId> row(ctx.width);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    ctx.tick();
    std::fill(row.begin(), row.end(), kNoTerm);
    for (std::size_t k = 0; k < op.keys.size(); ++k)
      if (op.keys[k].var) row[op.keys[k].var] = groups.row(g)[k];
    std::span<const std::size_t> members(rows.data() + starts[g], starts[g + 1] - starts[g]);
    for (auto& [var, agg] : op.aggregates) row[var] = aggregate(ctx, *agg, in, members);
    out.add(row.data());
  }
  return out;
}

}  // namespace sparql::detail
