// GROUP BY with its aggregates.
#include <algorithm>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "eval.hpp"

namespace sparql::detail {

namespace {

// Groups by their key values: the keys in one array, found through an open
// addressing table of group numbers, so no allocation is made per group.
class GroupIndex {
 public:
  explicit GroupIndex(std::size_t width) : width_(width) {}
  std::size_t size() const { return count_; }
  const TermId* key(std::size_t g) const { return keys_.data() + g * width_; }
  // The group of `k` (width_ ids), made when it is new.
  std::size_t add(std::span<const TermId> k) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(k.data()) & mask;; i = (i + 1) & mask) {
      std::size_t g = slots_[i];
      if (g == kFree) {
        slots_[i] = count_;
        keys_.insert(keys_.end(), k.begin(), k.end());
        return count_++;
      }
      if (std::equal(k.begin(), k.end(), key(g))) return g;
    }
  }

 private:
  static constexpr std::size_t kFree = SIZE_MAX;
  std::size_t hash(const TermId* k) const {
    std::size_t h = 1469598103934665603ULL;
    for (std::size_t i = 0; i < width_; ++i) h = (h ^ k[i]) * 1099511628211ULL;
    return h ^ (h >> 29);
  }
  void grow() {
    slots_.assign(std::max<std::size_t>(16, slots_.size() * 2), kFree);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t g = 0; g < count_; ++g) {
      std::size_t i = hash(key(g)) & mask;
      while (slots_[i] != kFree) i = (i + 1) & mask;
      slots_[i] = g;
    }
  }
  std::size_t width_, count_ = 0;
  std::vector<TermId> keys_;
  std::vector<std::size_t> slots_;
};

// The values an aggregate reads: the ids of a plain variable (no term is
// copied), or the terms an expression computed.
struct AggregateInput {
  const Context& ctx;
  bool by_id = true;
  std::vector<TermId> ids{};
  std::vector<Term> terms{};
  std::size_t size() const { return by_id ? ids.size() : terms.size(); }
  const Term& operator[](std::size_t i) const { return by_id ? ctx.term(ids[i]) : terms[i]; }
};

// The aggregate's value for one group as an id; kNoTerm when it is an error.
TermId aggregate(Context& ctx, const Expr& agg, const Table& t, std::span<const std::size_t> rows) {
  AggregateInput vals{ctx};
  Held held(ctx.budget);  // the values and the set of seen ones, while this group is summed up
  const std::size_t seen_entry = values_in(kHashEntryBytes + sizeof(TermId));
  std::size_t counted = 0;
  if (!(agg.aggregate == Aggregate::Count && agg.star)) {
    std::unordered_set<TermId> seen;
    // A plain variable is read as an id: COUNT needs no term at all.
    int var = agg.args[0]->kind == Expr::Kind::Var ? agg.args[0]->var : 0;
    vals.by_id = var != 0;
    for (std::size_t r : rows) {
      if (var) {
        TermId id = t.row(r)[var];
        if (!id) continue;
        if (agg.distinct) {
          if (!seen.insert(id).second) continue;
          held.take(seen_entry);
        }
        ++counted;
        if (agg.aggregate != Aggregate::Count) {
          vals.ids.push_back(id);
          held.take(1);
        }
        continue;
      }
      // Solutions whose expression fails (an unbound variable, say) add
      // nothing; a value of the wrong type still fails SUM and AVG below.
      Value v = eval_expr(*agg.args[0], t.row(r), ctx);
      if (!v) continue;
      if (agg.distinct) {
        if (!seen.insert(ctx.id_of(*v)).second) continue;
        held.take(seen_entry);
      }
      ++counted;
      if (agg.aggregate != Aggregate::Count) {
        held.take(values_in(sizeof(Term) + term_heap_bytes(*v)));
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
          std::unordered_set<std::vector<TermId>, RowHash> seen;
          const std::size_t entry =
              values_in(kHashEntryBytes + sizeof(std::vector<TermId>) + t.width * sizeof(TermId));
          for (std::size_t r : rows)
            if (seen.emplace(t.row(r), t.row(r) + t.width).second) held.take(entry);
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

}  // namespace

Table eval_group(Context& ctx, const Op& op, const TermId* seed) {
  Table in = ctx.eval(*op.left, seed);
  Table out = ctx.table();
  // Each row's group, then the rows ordered by group (a counting sort), so a
  // group's rows are one span and no list is allocated per group.
  Held held(ctx.budget);
  held.take(values_in(in.size() * 2 * sizeof(std::size_t)));
  // A group's key, its two slots in the index (at most half are used), its
  // start and its next place.
  const std::size_t group_entry = values_in(op.keys.size() * sizeof(TermId) + 4 * sizeof(std::size_t));
  std::vector<std::size_t> group_of(in.size(), 0);
  GroupIndex groups(op.keys.size());
  if (op.keys.empty()) {
    groups.add({});
  } else {
    std::vector<TermId> key;
    for (std::size_t i = 0; i < in.size(); ++i) {
      ctx.tick();
      key.clear();
      for (auto& k : op.keys) {
        if (k.expr->kind == Expr::Kind::Var) {
          key.push_back(in.row(i)[k.expr->var]);
          continue;
        }
        Value v = eval_expr(*k.expr, in.row(i), ctx);
        key.push_back(v ? ctx.id_of(*v) : kNoTerm);
      }
      std::size_t before = groups.size();
      group_of[i] = groups.add(key);
      if (groups.size() > before) held.take(group_entry);
    }
  }
  std::vector<std::size_t> starts(groups.size() + 1, 0), rows(in.size());
  for (std::size_t g : group_of) ++starts[g + 1];
  for (std::size_t g = 1; g < starts.size(); ++g) starts[g] += starts[g - 1];
  {
    std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
    for (std::size_t i = 0; i < in.size(); ++i) rows[next[group_of[i]]++] = i;
  }
  std::vector<TermId> row(ctx.width);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    ctx.tick();
    std::fill(row.begin(), row.end(), kNoTerm);
    for (std::size_t k = 0; k < op.keys.size(); ++k)
      if (op.keys[k].var) row[op.keys[k].var] = groups.key(g)[k];
    std::span<const std::size_t> members(rows.data() + starts[g], starts[g + 1] - starts[g]);
    for (auto& [var, agg] : op.aggregates) row[var] = aggregate(ctx, *agg, in, members);
    out.add(row.data());
  }
  return out;
}

}  // namespace sparql::detail
