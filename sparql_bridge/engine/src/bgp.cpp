// Basic graph patterns: triple patterns and the path patterns written among
// them, ordered together by selectivity and matched by index range scans with
// backtracking. A path pattern is evaluated with the row built so far, so the
// variables it links are bound by whichever side the plan reaches first.
// One row is shared by all levels and each level takes back only what it
// bound, so memory grows with the number of patterns, not with its square.
#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "eval.hpp"

namespace sparql::detail {

namespace {

struct Slot {
  int var = 0;
  TermId id = kNoTerm;
};

// A triple pattern, or a path operator (`part`) whose ends are `s` and `o`;
// `binds` are the variables a part's solutions may add to the row.
struct Item {
  Slot s, p, o;
  const Op* part = nullptr;
  std::vector<int> binds;
};

// Matching state of one item: the candidates of the current row and what
// taking the last one changed.
struct Level {
  std::span<const Triple> range;
  // A part's solutions as the values of `vars` (column j + 1 for vars[j]):
  // the variables of the part still unbound when the level was opened.
  std::vector<int> vars;
  Table rows;
  std::size_t pos = 0;
  int set[3] = {0, 0, 0};
  int nset = 0;
  bool applied = false;
};

// Estimated solutions of a path operator when neither end is known: what its
// links match in the store, more for closures, which may multiply them.
double path_scan_estimate(const Store& store, Context& ctx, const Path& p) {
  switch (p.kind) {
    case Path::Kind::Link: return static_cast<double>(store.count(kNoTerm, ctx.constant_id(p.iri), kNoTerm));
    case Path::Kind::Negated: return static_cast<double>(store.size());
    case Path::Kind::ZeroOrMore:
    case Path::Kind::OneOrMore: return 10 * path_scan_estimate(store, ctx, *p.args[0]) + store.nodes().size();
    case Path::Kind::ZeroOrOne: return path_scan_estimate(store, ctx, *p.args[0]) + store.nodes().size();
    default: {
      double sum = 0;
      for (auto& a : p.args) sum += path_scan_estimate(store, ctx, *a);
      return sum;
    }
  }
}

// The variables whose values the solutions of a part may set. Parts are
// path operators, unions of path alternatives and the basic patterns in
// them; any other operator counts as setting every variable.
std::vector<int> part_variables(const Op& part, int width) {
  std::vector<bool> seen(width, false);
  bool all = false;
  auto note = [&](const Node& n) {
    if (n.is_var()) seen[n.var] = true;
  };
  std::vector<const Op*> todo{&part};
  while (!todo.empty() && !all) {
    const Op* op = todo.back();
    todo.pop_back();
    switch (op->kind) {
      case Op::Kind::Path:
        note(op->path.s);
        note(op->path.o);
        break;
      case Op::Kind::Union:
        todo.push_back(op->left.get());
        todo.push_back(op->right.get());
        break;
      case Op::Kind::Bgp:
        for (auto& t : op->triples) {
          note(t.s);
          note(t.p);
          note(t.o);
        }
        for (auto& p : op->parts) todo.push_back(p.get());
        break;
      default: all = true;
    }
  }
  std::vector<int> vars;
  for (int v = 1; v < width; ++v)
    if (all || seen[v]) vars.push_back(v);
  return vars;
}

class BgpMatcher {
 public:
  BgpMatcher(Context& ctx, const Op& op, const TermId* seed) : ctx_(ctx), row_(seed, seed + ctx.width) {
    for (auto& t : op.triples) items_.push_back({slot(t.s), slot(t.p), slot(t.o), nullptr, {}});
    for (auto& part : op.parts)
      items_.push_back(
          {slot(part->path.s), {}, slot(part->path.o), part.get(), part_variables(*part, ctx.width)});
    plan();
  }

  // Backtracking without recursion, so a pattern of thousands of triples
  // (a long RDF collection) needs no deep stack.
  bool run(Sink sink) {
    std::size_t n = items_.size();
    if (n == 0) return sink(row_.data());
    levels_.resize(n);
    std::size_t k = 0;
    open(0);
    for (;;) {
      undo(k);
      if (advance(k)) {
        if (k + 1 == n) {
          if (!sink(row_.data())) return false;
        } else {
          open(++k);
        }
        continue;
      }
      if (k == 0) return true;
      --k;
    }
  }

 private:
  Slot slot(const Node& n) {
    if (n.is_var()) return {n.var, kNoTerm};
    return {0, ctx_.constant_id(n.term)};
  }

  TermId value(const Slot& s) const { return s.var ? row_[s.var] : s.id; }

  // Greedy order: cheapest item first, preferring items connected to what is
  // already bound. Each item's scan size is counted once; its cost changes
  // only when one of its variables becomes bound, so only those items are
  // costed again and the cheapest is taken from an ordered set (ties go to
  // the earlier item).
  void plan() {
    std::size_t n = items_.size();
    if (n <= 1) return;
    std::vector<bool> bound(ctx_.width, false);
    std::vector<double> scan(n);
    for (std::size_t i = 0; i < n; ++i) {
      const Item& it = items_[i];
      if (!it.part) {
        scan[i] = static_cast<double>(ctx_.store.candidates(value(it.s), value(it.p), value(it.o)).size());
        continue;
      }
      bool s_known = !it.s.var || row_[it.s.var], o_known = !it.o.var || row_[it.o.var];
      if (s_known && o_known) scan[i] = 1;
      else if (s_known || o_known) scan[i] = 20;
      else scan[i] = path_scan_estimate(ctx_.store, ctx_, *it.part->path.path) + 1;
    }
    auto late = [&](const Slot& s) { return s.var && !row_[s.var] && bound[s.var]; };
    auto cost = [&](std::size_t i, bool first) {
      const Item& p = items_[i];
      double c = scan[i];
      bool connected = late(p.s) || late(p.p) || late(p.o);
      if (p.part) {
        if (late(p.s) && late(p.o)) c = 1;
        else if (connected) c = std::min(c, 20.0);
      } else if (late(p.s)) {
        c = std::min(c, 1.0 + c / 1000);
      } else if (late(p.o)) {
        c = std::min(c, 10.0 + c / 100);
      } else if (late(p.p)) {
        c = c / 2;
      }
      if (!first && !connected && (p.s.var || p.o.var || p.p.var)) c = c * 1000 + 1e6;
      return c;
    };
    // The items in which each variable unbound in the row occurs.
    std::vector<std::vector<std::size_t>> users(ctx_.width);
    for (std::size_t i = 0; i < n; ++i)
      for (const Slot* sl : {&items_[i].s, &items_[i].p, &items_[i].o})
        if (sl->var && !row_[sl->var]) users[sl->var].push_back(i);
    std::vector<double> key(n);
    std::set<std::pair<double, std::size_t>> queue;
    for (std::size_t i = 0; i < n; ++i) queue.emplace(key[i] = cost(i, true), i);
    std::vector<bool> done(n, false);
    auto recost = [&](std::size_t i) {
      if (done[i]) return;
      double c = cost(i, false);
      if (c == key[i]) return;
      queue.erase({key[i], i});
      queue.emplace(key[i] = c, i);
    };
    std::vector<Item> ordered;
    ordered.reserve(n);
    for (std::size_t step = 0; step < n; ++step) {
      std::size_t best = queue.begin()->second;
      queue.erase(queue.begin());
      done[best] = true;
      ordered.push_back(std::move(items_[best]));
      const Item& taken = ordered.back();
      for (const Slot* sl : {&taken.s, &taken.p, &taken.o}) {
        if (!sl->var || bound[sl->var]) continue;
        bound[sl->var] = true;
        for (std::size_t i : users[sl->var]) recost(i);
      }
      // From the second step on, unconnected items pay a penalty.
      if (step == 0)
        for (std::size_t i = 0; i < n; ++i) recost(i);
    }
    items_ = std::move(ordered);
  }

  void open(std::size_t k) {
    Level& l = levels_[k];
    const Item& it = items_[k];
    l.pos = 0;
    l.nset = 0;
    l.applied = false;
    if (it.part) {
      l.vars.clear();
      for (int v : it.binds)
        if (row_[v] == kNoTerm) l.vars.push_back(v);
      l.rows = Table(static_cast<int>(l.vars.size()) + 1, &ctx_);
      std::vector<TermId> values(l.vars.size() + 1, kNoTerm);
      ctx_.stream(*it.part, row_.data(), [&](const TermId* r) {
        for (std::size_t j = 0; j < l.vars.size(); ++j) values[j + 1] = r[l.vars[j]];
        l.rows.add(values.data());
        return true;
      });
      return;
    }
    l.range = ctx_.store.candidates(value(it.s), value(it.p), value(it.o));
    ctx_.visited += l.range.size();
  }

  // Takes back what the level's last candidate bound.
  void undo(std::size_t k) {
    Level& l = levels_[k];
    for (int i = 0; i < l.nset; ++i) row_[l.set[i]] = kNoTerm;
    l.nset = 0;
    if (l.applied) {
      for (int v : l.vars) row_[v] = kNoTerm;
      l.applied = false;
    }
  }

  // Binds the level's next candidate that agrees with the row; false when
  // none is left.
  bool advance(std::size_t k) {
    Level& l = levels_[k];
    const Item& it = items_[k];
    if (it.part) {
      if (l.pos >= l.rows.size()) return false;
      const TermId* r = l.rows.row(l.pos++);
      for (std::size_t j = 0; j < l.vars.size(); ++j) row_[l.vars[j]] = r[j + 1];
      l.applied = true;
      return true;
    }
    while (l.pos < l.range.size()) {
      const Triple& t = l.range[l.pos++];
      ctx_.tick();
      bool ok = true;
      auto bind = [&](const Slot& sl, TermId v) {
        if (!sl.var) {
          ok = sl.id == v;  // candidates may hold other triples
          return;
        }
        TermId& cell = row_[sl.var];
        if (cell == kNoTerm) {
          cell = v;
          l.set[l.nset++] = sl.var;
        } else if (cell != v) {
          ok = false;
        }
      };
      bind(it.s, t.s);
      if (ok) bind(it.p, t.p);
      if (ok) bind(it.o, t.o);
      if (ok) return true;
      undo(k);
    }
    return false;
  }

  Context& ctx_;
  std::vector<TermId> row_;
  std::vector<Item> items_;
  std::vector<Level> levels_;
};

}  // namespace

bool stream_bgp(Context& ctx, const Op& op, const TermId* seed, Sink sink) {
  return BgpMatcher(ctx, op, seed).run(sink);
}

}  // namespace sparql::detail
