// Evaluation of the algebra over the frozen store. Solutions are rows of term
// ids; basic patterns are matched by index range scans in selectivity order,
// and a join feeds each left solution into a substitutable right side (so a
// selective left side never makes the right side scan the store), otherwise
// it hashes on the variables both sides always bind.
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "eval.hpp"
#include "stack_guard.hpp"

namespace sparql::detail {

namespace {


bool compatible(const TermId* a, const TermId* b, int width) {
  for (int v = 1; v < width; ++v)
    if (a[v] && b[v] && a[v] != b[v]) return false;
  return true;
}

void merge_into(const TermId* a, const TermId* b, int width, TermId* out) {
  for (int v = 0; v < width; ++v) out[v] = a[v] ? a[v] : b[v];
}

// Variables bound in every row, and in at least one row.
void domains(const Table& t, std::vector<bool>& always, std::vector<bool>& some) {
  always.assign(t.width, t.size() > 0);
  some.assign(t.width, false);
  for (std::size_t i = 0; i < t.size(); ++i) {
    const TermId* r = t.row(i);
    for (int v = 1; v < t.width; ++v) {
      if (r[v]) some[v] = true;
      else always[v] = false;
    }
  }
  always[0] = some[0] = false;
}

std::vector<int> key_vars(const Table& a, const Table& b) {
  std::vector<bool> aa, as, ba, bs;
  domains(a, aa, as);
  domains(b, ba, bs);
  std::vector<int> keys;
  for (int v = 1; v < a.width; ++v)
    if (aa[v] && ba[v]) keys.push_back(v);
  return keys;
}

// Index of a table's rows by the values of some variables.
class RowIndex {
 public:
  RowIndex(const Table& t, std::vector<int> keys) : keys_(std::move(keys)) {
    if (keys_.empty()) return;
    map_.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) map_[key(t.row(i))].push_back(i);
  }
  bool active() const { return !keys_.empty(); }
  const std::vector<std::size_t>* find(const TermId* r) const {
    auto it = map_.find(key(r));
    return it == map_.end() ? nullptr : &it->second;
  }

 private:
  std::vector<TermId> key(const TermId* r) const {
    std::vector<TermId> k(keys_.size());
    for (std::size_t i = 0; i < keys_.size(); ++i) k[i] = r[keys_[i]];
    return k;
  }
  std::vector<int> keys_;
  std::unordered_map<std::vector<TermId>, std::vector<std::size_t>, RowHash> map_;
};

template <class F>
void for_candidates(const RowIndex& index, const Table& t, const TermId* probe, F&& f) {
  if (index.active()) {
    if (auto* rows = index.find(probe))
      for (std::size_t i : *rows) f(t.row(i));
  } else {
    for (std::size_t i = 0; i < t.size(); ++i) f(t.row(i));
  }
}

bool passes(const std::vector<ExprPtr>& exprs, const TermId* row, Context& ctx) {
  for (auto& e : exprs) {
    auto b = ebv(eval_expr(*e, row, ctx));
    if (!b || !*b) return false;
  }
  return true;
}

// ---- basic graph patterns

struct Slot {
  int var = 0;
  TermId id = kNoTerm;
};

struct Pattern {
  Slot s, p, o;
};

class BgpMatcher {
 public:
  BgpMatcher(Context& ctx, const std::vector<TriplePattern>& ts, const TermId* seed, Table& out)
      : ctx_(ctx), out_(out), row_(seed, seed + ctx.width) {
    for (auto& t : ts) pats_.push_back({slot(t.s), slot(t.p), slot(t.o)});
    plan();
  }

  void run() { match(0); }

 private:
  Slot slot(const Node& n) {
    if (n.is_var()) return {n.var, kNoTerm};
    return {0, ctx_.id_of(n.term)};
  }

  TermId value(const Slot& s) const { return s.var ? row_[s.var] : s.id; }

  // Greedy order: cheapest pattern first, preferring patterns connected to
  // what is already bound, with exact range sizes for the known positions.
  void plan() {
    std::size_t n = pats_.size();
    if (n <= 1) return;
    std::vector<bool> bound(ctx_.width, false), done(n, false);
    for (int v = 1; v < ctx_.width; ++v) bound[v] = row_[v] != kNoTerm;
    std::vector<Pattern> ordered;
    for (std::size_t step = 0; step < n; ++step) {
      double best_cost = 0;
      std::size_t best = n;
      for (std::size_t i = 0; i < n; ++i) {
        if (done[i]) continue;
        const Pattern& p = pats_[i];
        auto known = [&](const Slot& s) { return s.var ? row_[s.var] : s.id; };
        double c = static_cast<double>(ctx_.store.count(known(p.s), known(p.p), known(p.o)));
        auto late = [&](const Slot& s) { return s.var && !row_[s.var] && bound[s.var]; };
        bool connected = late(p.s) || late(p.p) || late(p.o);
        if (late(p.s)) c = std::min(c, 1.0 + c / 1000);
        else if (late(p.o)) c = std::min(c, 10.0 + c / 100);
        else if (late(p.p)) c = c / 2;
        bool any_bound = false;
        for (std::size_t j = 0; j < n; ++j)
          if (done[j]) any_bound = true;
        if (any_bound && !connected && (p.s.var || p.o.var || p.p.var)) c = c * 1000 + 1e6;
        if (best == n || c < best_cost) {
          best = i;
          best_cost = c;
        }
      }
      done[best] = true;
      ordered.push_back(pats_[best]);
      for (const Slot* s : {&ordered.back().s, &ordered.back().p, &ordered.back().o})
        if (s->var) bound[s->var] = true;
    }
    pats_ = std::move(ordered);
  }

  void match(std::size_t k) {
    if (k == pats_.size()) {
      out_.add(row_.data());
      return;
    }
    const Pattern& p = pats_[k];
    TermId s = value(p.s), pr = value(p.p), o = value(p.o);
    auto range = ctx_.store.match(s, pr, o);
    ctx_.visited += range.size();
    for (const Triple& t : range) {
      int set[3];
      int nset = 0;
      bool ok = true;
      auto bind = [&](const Slot& sl, TermId v) {
        if (!sl.var) return;
        TermId& cell = row_[sl.var];
        if (cell == kNoTerm) {
          cell = v;
          set[nset++] = sl.var;
        } else if (cell != v) {
          ok = false;
        }
      };
      bind(p.s, t.s);
      if (ok) bind(p.p, t.p);
      if (ok) bind(p.o, t.o);
      if (ok) match(k + 1);
      for (int i = 0; i < nset; ++i) row_[set[i]] = kNoTerm;
    }
  }

  Context& ctx_;
  Table& out_;
  std::vector<TermId> row_;
  std::vector<Pattern> pats_;
};

Table project(const Op& op, const Table& in, const TermId* seed) {
  int width = in.width;
  Table out(width);
  std::vector<bool> keep(width, false);
  for (int v : op.project) keep[v] = true;
  std::vector<TermId> row(width);
  for (std::size_t i = 0; i < in.size(); ++i) {
    const TermId* r = in.row(i);
    for (int v = 0; v < width; ++v) row[v] = keep[v] ? r[v] : kNoTerm;
    if (!compatible(row.data(), seed, width)) continue;
    merge_into(row.data(), seed, width, row.data());
    out.add(row.data());
  }
  return out;
}

}  // namespace

void Context::eval_into(const Op& op, const TermId* seed, Table& out) {
  refuse_if_stack_nearly_full();
  switch (op.kind) {
    case Op::Kind::Unit: out.add(seed); return;
    case Op::Kind::Bgp: BgpMatcher(*this, op.triples, seed, out).run(); return;
    case Op::Kind::Path: eval_path_into(*this, op.path, seed, out); return;
    case Op::Kind::Union:
      eval_into(*op.left, seed, out);
      eval_into(*op.right, seed, out);
      return;
    case Op::Kind::Values: {
      std::vector<TermId> row(width);
      for (auto& vr : op.values.rows) {
        std::copy(seed, seed + width, row.begin());
        bool ok = true;
        for (std::size_t i = 0; i < vr.size() && ok; ++i) {
          if (!vr[i]) continue;
          TermId id = id_of(*vr[i]);
          int v = op.values.vars[i];
          if (row[v] && row[v] != id) ok = false;
          row[v] = id;
        }
        if (ok) out.add(row.data());
      }
      return;
    }
    case Op::Kind::Join:
      if (op.right->substitutable()) {
        Table left = eval(*op.left, seed);
        for (std::size_t i = 0; i < left.size(); ++i) eval_into(*op.right, left.row(i), out);
        return;
      }
      break;
    default: break;
  }
  out.append(eval(op, seed));
}

Table Context::eval(const Op& op, const TermId* seed) {
  refuse_if_stack_nearly_full();
  Table out(width);
  switch (op.kind) {
    case Op::Kind::Unit:
    case Op::Kind::Bgp:
    case Op::Kind::Path:
    case Op::Kind::Union:
    case Op::Kind::Values: eval_into(op, seed, out); return out;
    case Op::Kind::Join: {
      if (op.right->substitutable()) {
        eval_into(op, seed, out);
        return out;
      }
      Table a = eval(*op.left, seed);
      if (a.size() == 0) return out;
      Table b = eval(*op.right, seed);
      RowIndex index(b, key_vars(a, b));
      std::vector<TermId> merged(width);
      for (std::size_t i = 0; i < a.size(); ++i) {
        const TermId* x = a.row(i);
        for_candidates(index, b, x, [&](const TermId* y) {
          if (!compatible(x, y, width)) return;
          merge_into(x, y, width, merged.data());
          out.add(merged.data());
        });
      }
      return out;
    }
    case Op::Kind::LeftJoin: {
      Table a = eval(*op.left, seed);
      if (op.right->substitutable()) {
        Table part(width);
        for (std::size_t i = 0; i < a.size(); ++i) {
          part.cells.clear();
          eval_into(*op.right, a.row(i), part);
          bool any = false;
          for (std::size_t j = 0; j < part.size(); ++j) {
            if (op.exprs.empty() || passes(op.exprs, part.row(j), *this)) {
              out.add(part.row(j));
              any = true;
            }
          }
          if (!any) out.add(a.row(i));
        }
        return out;
      }
      Table b = eval(*op.right, seed);
      RowIndex index(b, key_vars(a, b));
      std::vector<TermId> merged(width);
      for (std::size_t i = 0; i < a.size(); ++i) {
        const TermId* x = a.row(i);
        bool any = false;
        for_candidates(index, b, x, [&](const TermId* y) {
          if (!compatible(x, y, width)) return;
          merge_into(x, y, width, merged.data());
          if (!op.exprs.empty() && !passes(op.exprs, merged.data(), *this)) return;
          out.add(merged.data());
          any = true;
        });
        if (!any) out.add(x);
      }
      return out;
    }
    case Op::Kind::Minus: {
      Table a = eval(*op.left, seed);
      if (a.size() == 0) return out;
      Table b = eval(*op.right, seed);
      RowIndex index(b, key_vars(a, b));
      for (std::size_t i = 0; i < a.size(); ++i) {
        const TermId* x = a.row(i);
        bool removed = false;
        for_candidates(index, b, x, [&](const TermId* y) {
          if (removed || !compatible(x, y, width)) return;
          // Removed only when a variable is shared; values fixed by an
          // enclosing EXISTS (the seed) are on both sides and do not count.
          for (int v = 1; v < width; ++v)
            if (x[v] && y[v] && !(seed[v])) {
              removed = true;
              return;
            }
        });
        if (!removed) out.add(x);
      }
      return out;
    }
    case Op::Kind::Filter: {
      Table a = eval(*op.left, seed);
      for (std::size_t i = 0; i < a.size(); ++i)
        if (passes(op.exprs, a.row(i), *this)) out.add(a.row(i));
      return out;
    }
    case Op::Kind::Extend: {
      // A chain of BINDs / SELECT expressions runs solution by solution.
      std::vector<const Op*> chain;
      const Op* base = &op;
      for (; base->kind == Op::Kind::Extend; base = base->left.get()) chain.push_back(base);
      std::reverse(chain.begin(), chain.end());
      out = eval(*base, seed);
      for (std::size_t i = 0; i < out.size(); ++i) {
        TermId* r = out.row(i);
        ++solution_serial;
        for (const Op* x : chain) {
          Value v = eval_expr(*x->expr, r, *this);
          if (v) r[x->var] = id_of(*v);
        }
      }
      return out;
    }
    case Op::Kind::Group: return eval_group(*this, op, seed);
    case Op::Kind::OrderBy: return eval_order(*this, op, seed);
    case Op::Kind::Project: {
      // A subquery is evaluated on its own, then joined with what is bound.
      std::vector<TermId> empty(width, kNoTerm);
      return project(op, eval(*op.left, empty.data()), seed);
    }
    case Op::Kind::Reduced: return eval(*op.left, seed);
    case Op::Kind::Distinct: {
      Table in = eval(*op.left, seed);
      std::unordered_set<std::vector<TermId>, RowHash> seen;
      for (std::size_t i = 0; i < in.size(); ++i)
        if (seen.emplace(in.row(i), in.row(i) + width).second) out.add(in.row(i));
      return out;
    }
    case Op::Kind::Slice: {
      // LIMIT after ORDER BY only needs the first rows in order.
      Table in(width);
      // Both are at most INT64_MAX, so their sum fits in size_t.
      std::size_t keep = static_cast<std::size_t>(op.offset) + static_cast<std::size_t>(op.limit);
      if (op.limit >= 0 && op.left->kind == Op::Kind::OrderBy) {
        in = eval_order(*this, *op.left, seed, keep);
      } else if (op.limit >= 0 && op.left->kind == Op::Kind::Project &&
                 op.left->left->kind == Op::Kind::OrderBy) {
        std::vector<TermId> empty(width, kNoTerm);
        in = project(*op.left, eval_order(*this, *op.left->left, empty.data(), keep), seed);
      } else {
        in = eval(*op.left, seed);
      }
      std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(op.offset), in.size());
      std::size_t to = op.limit < 0 ? in.size() : std::min(in.size(), from + static_cast<std::size_t>(op.limit));
      out.cells.assign(in.cells.begin() + from * width, in.cells.begin() + to * width);
      return out;
    }
  }
  return out;
}

}  // namespace sparql::detail
