// Property paths that are not plain triple patterns: *, +, ? and negated
// property sets, with whatever they contain. Results are sets of (start, end)
// pairs, as the ALP semantics of the recommendation give for * and +; a
// negated property set gives one solution per matching triple.
#include <algorithm>

#include "eval.hpp"

namespace sparql::detail {

namespace {

// Nodes reached, counted against the query's budget.
using Ids = CountedVector<TermId>;

class PathWalker {
 public:
  explicit PathWalker(Context& ctx) : ctx_(ctx) {}

  Ids ids() { return Ids(&ctx_.budget); }

  // Ends of `p` from x (forward), or starts of `p` ending at x (inverse).
  void step(const Path& p, TermId x, bool inverse, Ids& out) {
    const Store& st = ctx_.store;
    switch (p.kind) {
      case Path::Kind::Link: {
        TermId pid = ctx_.constant_id(p.iri);
        if (!inverse)
          for (const Triple& t : count(st.match(x, pid, kNoTerm))) out.push_back(t.o);
        else
          for (const Triple& t : count(st.candidates(kNoTerm, pid, x)))
            if (t.p == pid && t.o == x) out.push_back(t.s);
        return;
      }
      case Path::Kind::Inverse: step(*p.args[0], x, !inverse, out); return;
      case Path::Kind::Sequence: {
        const Path& first = inverse ? *p.args[1] : *p.args[0];
        const Path& second = inverse ? *p.args[0] : *p.args[1];
        Ids mid = list();
        step(first, x, inverse, mid);
        dedupe(mid);
        // What the second steps add may be the product of both sides' sizes.
        for (TermId m : mid) step(second, m, inverse, out);
        done(mid);
        return;
      }
      case Path::Kind::Alternative:
        step(*p.args[0], x, inverse, out);
        step(*p.args[1], x, inverse, out);
        return;
      case Path::Kind::ZeroOrOne:
        out.push_back(x);
        step(*p.args[0], x, inverse, out);
        return;
      case Path::Kind::ZeroOrMore:
      case Path::Kind::OneOrMore: closure(*p.args[0], x, inverse, p.kind == Path::Kind::ZeroOrMore, out); return;
      case Path::Kind::Negated: {
        bool any_fwd = false, any_inv = false;
        std::vector<TermId> fwd, inv;
        for (auto& [iri, is_inv] : p.negated) {
          TermId id = ctx_.constant_id(iri);
          (is_inv ? inv : fwd).push_back(id);
          (is_inv ? any_inv : any_fwd) = true;
        }
        if (!any_inv) any_fwd = true;  // !() and sets of forward links
        // Forward members walk subject to object; inverse members the other way.
        if (any_fwd) {
          auto r = count(!inverse ? st.match(x, kNoTerm, kNoTerm) : st.match(kNoTerm, kNoTerm, x));
          for (const Triple& t : r)
            if (std::find(fwd.begin(), fwd.end(), t.p) == fwd.end()) out.push_back(!inverse ? t.o : t.s);
        }
        if (any_inv) {
          auto r = count(!inverse ? st.match(kNoTerm, kNoTerm, x) : st.match(x, kNoTerm, kNoTerm));
          for (const Triple& t : r)
            if (std::find(inv.begin(), inv.end(), t.p) == inv.end()) out.push_back(!inverse ? t.s : t.o);
        }
        return;
      }
    }
  }

  // Nodes that may start a match of `p` (forward), for patterns with both ends open.
  Ids starts(const Path& p, bool inverse) {
    Ids out = ids();
    switch (p.kind) {
      case Path::Kind::Link: {
        TermId pid = ctx_.constant_id(p.iri);
        for (const Triple& t : count(ctx_.store.match(kNoTerm, pid, kNoTerm))) out.push_back(inverse ? t.o : t.s);
        dedupe(out);
        return out;
      }
      case Path::Kind::Inverse: return starts(*p.args[0], !inverse);
      case Path::Kind::Sequence: return starts(inverse ? *p.args[1] : *p.args[0], inverse);
      case Path::Kind::Alternative: {
        out = starts(*p.args[0], inverse);
        auto more = starts(*p.args[1], inverse);
        out.append(more.begin(), more.end());
        dedupe(out);
        return out;
      }
      case Path::Kind::OneOrMore: return starts(*p.args[0], inverse);
      default: {
        const auto& nodes = ctx_.store.nodes();
        out.assign(nodes.begin(), nodes.end());
        return out;
      }
    }
  }

  static void dedupe(Ids& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
  }

 private:
  std::span<const Triple> count(std::span<const Triple> r) {
    ctx_.visited += r.size();
    return r;
  }

  void closure(const Path& p, TermId x, bool inverse, bool include_self, Ids& out) {
    RowSet seen = set();
    Ids frontier = list();
    if (include_self) {
      seen.add(&x);
      out.push_back(x);
    }
    frontier.push_back(x);
    Ids next = list();
    while (!frontier.empty()) {
      TermId n = frontier.back();
      frontier.pop_back();
      ctx_.tick();
      next.clear();
      step(p, n, inverse, next);
      for (TermId m : next) {
        if (seen.insert(&m)) {
          out.push_back(m);
          frontier.push_back(m);
        }
      }
    }
    done(frontier);
    done(next);
    done(seen);
  }

  // A list for a step's nodes, or a set for a closure's: one that an earlier
  // step is done with when there is one, as a walk fills a few of them with a
  // few nodes for every step. One kept for reuse still counts what it has
  // filled.
  Ids list() { return reuse(spare_lists_, [&] { return ids(); }); }
  RowSet set() { return reuse(spare_sets_, [&] { return RowSet(1, ctx_.budget); }); }
  void done(Ids& v) {
    v.clear();
    spare_lists_.push_back(std::move(v));
  }
  void done(RowSet& v) {
    v.clear();
    spare_sets_.push_back(std::move(v));
  }
  template <class T, class F>
  static T reuse(std::vector<T>& spare, F fresh) {
    if (spare.empty()) return fresh();
    T v = std::move(spare.back());
    spare.pop_back();
    return v;
  }

  Context& ctx_;
  std::vector<Ids> spare_lists_;
  std::vector<RowSet> spare_sets_;
};

}  // namespace

bool stream_path(Context& ctx, const TriplePattern& tp, const TermId* seed, Sink sink) {
  PathWalker w(ctx);
  const Path& p = *tp.path;
  auto value = [&](const Node& n) -> TermId { return n.is_var() ? seed[n.var] : ctx.constant_id(n.term); };
  TermId s = value(tp.s), o = value(tp.o);
  // Evaluated on its own the path only yields graph nodes for its variables,
  // so a value bound from outside that is no node of the graph cannot match.
  auto outside = [&](const Node& n, TermId v) {
    if (!n.is_var() || !v) return false;
    const auto& nodes = ctx.store.nodes();
    return !std::binary_search(nodes.begin(), nodes.end(), v);
  };
  if (outside(tp.s, s) || outside(tp.o, o)) return true;
  // A negated property set matches triples, one solution each; the other
  // operators here give sets of (start, end) pairs.
  bool as_set = p.kind != Path::Kind::Negated;
  std::vector<TermId> row(seed, seed + ctx.width);
  Ids ends = w.ids();
  auto emit = [&](TermId sv, TermId ov) {
    ctx.tick();
    if (tp.s.is_var()) row[tp.s.var] = sv;
    if (tp.o.is_var()) {
      if (tp.s.is_var() && tp.s.var == tp.o.var && sv != ov) return true;
      row[tp.o.var] = ov;
    }
    return sink(row.data());
  };
  if (s) {
    w.step(p, s, false, ends);
    if (as_set) PathWalker::dedupe(ends);
    for (TermId e : ends)
      if ((!o || e == o) && !emit(s, e)) return false;
    return true;
  }
  if (o) {
    w.step(p, o, true, ends);
    if (as_set) PathWalker::dedupe(ends);
    for (TermId e : ends)
      if (!emit(e, o)) return false;
    return true;
  }
  bool same = tp.s.var == tp.o.var;
  for (TermId start : w.starts(p, false)) {
    ends.clear();
    w.step(p, start, false, ends);
    if (as_set) PathWalker::dedupe(ends);
    for (TermId e : ends)
      if ((!same || e == start) && !emit(start, e)) return false;
  }
  return true;
}

}  // namespace sparql::detail
