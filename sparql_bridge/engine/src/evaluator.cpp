// Evaluation of the algebra over the frozen store. Operators hand their
// solutions one by one to the consumer, which may decline more (LIMIT, ASK,
// EXISTS), so only the operators that must see all of their input (GROUP BY,
// ORDER BY without a LIMIT, the built side of a join) hold it, counted against
// the query's budget. A join feeds each left solution into a substitutable
// right side (so a selective left side never makes the right side scan the
// store), otherwise it indexes the right side.
#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>

#include "eval.hpp"
#include "stack_guard.hpp"

namespace sparql::detail {

void Budget::exceeded() const {
  throw EvaluationError("intermediate results exceed the limit of " + std::to_string(limit_) + " values (" +
                        std::to_string(limit_ * sizeof(TermId) >> 20) +
                        " MiB); add more selective patterns or a LIMIT");
}

void Context::poll() {
  if (!interrupted_) return;
  auto now = std::chrono::steady_clock::now();
  if (now - last_poll_ < std::chrono::milliseconds(50)) return;
  last_poll_ = now;
  if (interrupted_()) throw Interrupted();
}

namespace {

bool compatible(const TermId* a, const TermId* b, int width) {
  for (int v = 1; v < width; ++v)
    if (a[v] && b[v] && a[v] != b[v]) return false;
  return true;
}

void merge_into(const TermId* a, const TermId* b, int width, TermId* out) {
  for (int v = 0; v < width; ++v) out[v] = a[v] ? a[v] : b[v];
}

bool passes(const std::vector<ExprPtr>& exprs, const TermId* row, Context& ctx) {
  for (auto& e : exprs) {
    auto b = ebv(eval_expr(*e, row, ctx));
    if (!b || !*b) return false;
  }
  return true;
}

// The right side of a join, found by the left solutions it is compatible
// with. Rows are grouped by which of the shared variables they bind, and each
// group is hashed on the variables that it and the probing row both bind, so
// rows with unbound variables (from OPTIONAL) never make the join compare
// every pair. Variables of the seed are equal on both sides and not keyed.
class JoinIndex {
 public:
  JoinIndex(Context& ctx, Table rows, const TermId* seed) : ctx_(ctx), rows_(std::move(rows)) {
    int w = ctx.width;
    std::vector<bool> used(w, false);
    for (std::size_t i = 0; i < rows_.size(); ++i)
      for (int v = 1; v < w; ++v)
        if (rows_.row(i)[v]) used[v] = true;
    for (int v = 1; v < w; ++v)
      if (used[v] && !seed[v]) vars_.push_back(v);
    std::map<std::vector<bool>, std::size_t> group_of;
    std::vector<bool> mask(vars_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      ctx.tick();
      for (std::size_t j = 0; j < vars_.size(); ++j) mask[j] = rows_.row(i)[vars_[j]] != kNoTerm;
      auto [it, fresh] = group_of.emplace(mask, groups_.size());
      if (fresh) groups_.push_back(Group{mask, CountedVector<std::size_t>(&ctx.budget), {}});
      groups_[it->second].rows.push_back(i);
    }
  }

  // Calls f on every compatible row until it returns false; false then.
  // With `shared_only`, rows that share no bound variable with x are left out.
  template <class F>
  bool each_compatible(const TermId* x, F&& f, bool shared_only = false) {
    ctx_.tick();
    probe_mask_.resize(vars_.size());
    for (std::size_t j = 0; j < vars_.size(); ++j) probe_mask_[j] = x[vars_[j]] != kNoTerm;
    for (Group& g : groups_) {
      std::vector<bool> keys(vars_.size());
      bool any = false;
      for (std::size_t j = 0; j < vars_.size(); ++j) any |= keys[j] = g.mask[j] && probe_mask_[j];
      if (!any) {
        if (shared_only) continue;
        for (std::size_t i : g.rows)
          if (!f(rows_.row(i))) return false;
        continue;
      }
      Hash& h = hash_for(g, keys);
      key_.clear();
      for (int v : h.vars) key_.push_back(x[v]);
      std::size_t k = h.keys.find(key_.data());
      if (k == RowSet::npos) continue;
      for (std::size_t p = h.first[k]; p != kEnd; p = h.next[p])
        if (!f(rows_.row(g.rows[p]))) return false;
    }
    return true;
  }

 private:
  static constexpr std::size_t kEnd = SIZE_MAX;
  // A group's rows by their values of `vars`: per distinct key its first
  // and last row (as positions in the group's rows), per row the next one
  // with the same key, so rows are found in their order.
  struct Hash {
    Hash(std::vector<int> v, Budget& b)
        : vars(std::move(v)), keys(vars.size(), b), first(&b), last(&b), next(&b) {}
    std::vector<int> vars;
    RowSet keys;
    CountedVector<std::size_t> first, last, next;
  };
  struct Group {
    std::vector<bool> mask;  // over vars_: bound in every row of the group
    CountedVector<std::size_t> rows;
    std::map<std::vector<bool>, Hash> hashes;  // by key mask, built on first use
  };

  Hash& hash_for(Group& g, const std::vector<bool>& keys) {
    auto found = g.hashes.find(keys);
    if (found != g.hashes.end()) return found->second;
    std::vector<int> vars;
    for (std::size_t j = 0; j < vars_.size(); ++j)
      if (keys[j]) vars.push_back(vars_[j]);
    Hash& h = g.hashes.try_emplace(keys, std::move(vars), ctx_.budget).first->second;
    h.next.assign(g.rows.size(), kEnd);
    std::vector<TermId> k;
    for (std::size_t p = 0; p < g.rows.size(); ++p) {
      ctx_.tick();
      k.clear();
      for (int v : h.vars) k.push_back(rows_.row(g.rows[p])[v]);
      std::size_t n = h.keys.add(k.data());
      if (n == h.first.size()) {
        h.first.push_back(p);
        h.last.push_back(p);
      } else {
        h.next[h.last[n]] = p;
        h.last[n] = p;
      }
    }
    return h;
  }

  Context& ctx_;
  Table rows_;
  std::vector<int> vars_;  // variables some row binds and the seed does not
  std::vector<Group> groups_;
  std::vector<bool> probe_mask_;
  std::vector<TermId> key_;
};

// SELECT's projection of a solution, joined with the values already bound.
class Projector {
 public:
  Projector(const Op& op, int width, const TermId* seed, Sink sink)
      : width_(width), seed_(seed), sink_(sink), keep_(width, false), row_(width) {
    for (int v : op.project) keep_[v] = true;
  }
  bool operator()(const TermId* r) {
    for (int v = 0; v < width_; ++v) row_[v] = keep_[v] ? r[v] : kNoTerm;
    if (!compatible(row_.data(), seed_, width_)) return true;
    merge_into(row_.data(), seed_, width_, row_.data());
    return sink_(row_.data());
  }

 private:
  int width_;
  const TermId* seed_;
  Sink sink_;
  std::vector<bool> keep_;
  std::vector<TermId> row_;
};

bool stream_table(const Table& t, Sink sink) {
  for (std::size_t i = 0; i < t.size(); ++i)
    if (!sink(t.row(i))) return false;
  return true;
}

}  // namespace

Table Context::eval(const Op& op, const TermId* seed) {
  Table out = table();
  stream(op, seed, [&](const TermId* r) {
    out.add(r);
    return true;
  });
  return out;
}

bool Context::stream(const Op& op, const TermId* seed, Sink sink) {
  refuse_if_stack_nearly_full();
  switch (op.kind) {
    case Op::Kind::Unit: return sink(seed);
    case Op::Kind::Bgp: return stream_bgp(*this, op, seed, sink);
    case Op::Kind::Path: return stream_path(*this, op.path, seed, sink);
    case Op::Kind::Union: return stream(*op.left, seed, sink) && stream(*op.right, seed, sink);
    case Op::Kind::Values: {
      std::vector<TermId> row(width);
      for (auto& vr : op.values.rows) {
        std::copy(seed, seed + width, row.begin());
        bool ok = true;
        for (std::size_t i = 0; i < vr.size() && ok; ++i) {
          if (!vr[i]) continue;
          TermId id = constant_id(*vr[i]);
          int v = op.values.vars[i];
          if (row[v] && row[v] != id) ok = false;
          row[v] = id;
        }
        if (ok && !sink(row.data())) return false;
      }
      return true;
    }
    case Op::Kind::Join: {
      if (op.right->substitutable())
        return stream(*op.left, seed, [&](const TermId* x) { return stream(*op.right, x, sink); });
      // The right side is built once the left side has a solution.
      std::optional<JoinIndex> right;
      std::vector<TermId> merged(width);
      return stream(*op.left, seed, [&](const TermId* x) {
        if (!right) right.emplace(*this, eval(*op.right, seed), seed);
        return right->each_compatible(x, [&](const TermId* y) {
          merge_into(x, y, width, merged.data());
          return sink(merged.data());
        });
      });
    }
    case Op::Kind::LeftJoin: {
      if (op.right->substitutable()) {
        return stream(*op.left, seed, [&](const TermId* x) {
          bool any = false;
          bool more = stream(*op.right, x, [&](const TermId* y) {
            if (!op.exprs.empty() && !passes(op.exprs, y, *this)) return true;
            any = true;
            return sink(y);
          });
          return more && (any || sink(x));
        });
      }
      std::optional<JoinIndex> right;
      std::vector<TermId> merged(width);
      return stream(*op.left, seed, [&](const TermId* x) {
        if (!right) right.emplace(*this, eval(*op.right, seed), seed);
        bool any = false;
        bool more = right->each_compatible(x, [&](const TermId* y) {
          merge_into(x, y, width, merged.data());
          if (!op.exprs.empty() && !passes(op.exprs, merged.data(), *this)) return true;
          any = true;
          return sink(merged.data());
        });
        return more && (any || sink(x));
      });
    }
    case Op::Kind::Minus: {
      // Removed only when a variable is shared; values fixed by an enclosing
      // EXISTS (the seed) are on both sides and do not count.
      std::optional<JoinIndex> right;
      return stream(*op.left, seed, [&](const TermId* x) {
        if (!right) right.emplace(*this, eval(*op.right, seed), seed);
        bool removed = !right->each_compatible(x, [](const TermId*) { return false; }, true);
        return removed || sink(x);
      });
    }
    case Op::Kind::Filter:
      return stream(*op.left, seed, [&](const TermId* r) {
        tick();
        return !passes(op.exprs, r, *this) || sink(r);
      });
    case Op::Kind::Extend: {
      // A chain of BINDs / SELECT expressions runs solution by solution.
      std::vector<const Op*> chain;
      const Op* base = &op;
      for (; base->kind == Op::Kind::Extend; base = base->left.get()) chain.push_back(base);
      std::reverse(chain.begin(), chain.end());
      // What the chain computes and nothing downstream kept is forgotten
      // once the solution has been consumed.
      std::vector<TermId> row(width);
      return stream(*base, seed, [&](const TermId* r) {
        std::copy(r, r + width, row.begin());
        ++solution_serial;
        std::size_t mark = local_mark();
        for (const Op* x : chain) {
          Value v = eval_expr(*x->expr, row.data(), *this);
          if (v) row[x->var] = id_of(*v);
        }
        bool more = sink(row.data());
        forget_since(mark);
        return more;
      });
    }
    case Op::Kind::Group: return stream_table(eval_group(*this, op, seed), sink);
    case Op::Kind::OrderBy: return stream_order(*this, op, seed, SIZE_MAX, sink);
    case Op::Kind::Project: {
      // A subquery is evaluated on its own, then joined with what is bound.
      std::vector<TermId> empty(width, kNoTerm);
      Projector project(op, width, seed, sink);
      return stream(*op.left, empty.data(), project);
    }
    case Op::Kind::Reduced: return stream(*op.left, seed, sink);
    case Op::Kind::Distinct: {
      RowSet seen(width, budget);
      return stream(*op.left, seed, [&](const TermId* r) {
        tick();
        if (!seen.insert(r)) return true;
        keep(r, width);
        return sink(r);
      });
    }
    case Op::Kind::Slice: {
      if (op.limit == 0) return true;
      std::int64_t skip = op.offset, left = op.limit;  // left -1: no limit
      bool declined = false;
      auto gate = [&](const TermId* r) {
        if (skip > 0) {
          --skip;
          return true;
        }
        if (!sink(r)) {
          declined = true;
          return false;
        }
        return !(left > 0 && --left == 0);
      };
      if (op.limit > 0) {
        // Only offset + limit rows of an ORDER BY below are needed in order.
        std::size_t keep = static_cast<std::uint64_t>(op.offset) + static_cast<std::uint64_t>(op.limit);
        if (keep < static_cast<std::uint64_t>(op.offset)) keep = SIZE_MAX;
        if (op.left->kind == Op::Kind::OrderBy) {
          stream_order(*this, *op.left, seed, keep, gate);
          return !declined;
        }
        if (op.left->kind == Op::Kind::Project && op.left->left->kind == Op::Kind::OrderBy) {
          std::vector<TermId> empty(width, kNoTerm);
          Projector project(*op.left, width, seed, gate);
          stream_order(*this, *op.left->left, empty.data(), keep, project);
          return !declined;
        }
      }
      stream(*op.left, seed, gate);
      return !declined;
    }
  }
  return true;
}

}  // namespace sparql::detail
