// Translation of the syntax tree to the algebra, following the steps of the
// recommendation: group patterns fold left to right, filters of a group apply
// to the whole group, an OPTIONAL's own filter becomes its LeftJoin condition.
#include "sparql/algebra.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "sparql/query.hpp"
#include "stack_guard.hpp"

namespace sparql {

bool Op::substitutable() const {
  switch (kind) {
    case Kind::Unit:
    case Kind::Bgp:
    case Kind::Path:
    case Kind::Values: return true;
    case Kind::Join:
    case Kind::Union: return left->substitutable() && right->substitutable();
    default: return false;
  }
}

namespace {

std::shared_ptr<Op> make_op(Op::Kind k) {
  auto op = std::make_shared<Op>();
  op->kind = k;
  return op;
}

// A path pattern, which a basic pattern can hold as a part.
bool is_path_part(const Op& op) {
  return op.kind == Op::Kind::Path || (op.kind == Op::Kind::Union && op.path.path);
}

OpPtr join(OpPtr a, OpPtr b) {
  if (a->kind == Op::Kind::Unit) return b;
  if (b->kind == Op::Kind::Unit) return a;
  auto plannable = [](const Op& op) { return op.kind == Op::Kind::Bgp || is_path_part(op); };
  if (plannable(*a) && plannable(*b)) {
    auto m = make_op(Op::Kind::Bgp);
    for (const OpPtr& x : {a, b}) {
      if (is_path_part(*x)) {
        m->parts.push_back(x);
        continue;
      }
      m->triples.insert(m->triples.end(), x->triples.begin(), x->triples.end());
      m->parts.insert(m->parts.end(), x->parts.begin(), x->parts.end());
    }
    return m;
  }
  auto j = make_op(Op::Kind::Join);
  j->left = std::move(a);
  j->right = std::move(b);
  return j;
}

class Translator {
 public:
  explicit Translator(std::shared_ptr<Variables> vars) : vars_(std::move(vars)) {}

  OpPtr query(const Query& q, std::vector<int>* projected_out) {
    OpPtr p = q.where ? group(*q.where) : make_op(Op::Kind::Unit);

    // Aggregates anywhere in SELECT, HAVING or ORDER BY become hidden variables.
    std::vector<std::pair<int, ExprPtr>> aggs;
    std::vector<SelectItem> select = q.select;
    for (auto& s : select)
      if (s.expr) s.expr = lift_aggregates(s.expr, aggs);
    std::vector<ExprPtr> having;
    for (auto& h : q.having) having.push_back(lift_aggregates(h, aggs));
    std::vector<OrderKey> order = q.order_by;
    for (auto& o : order) o.expr = lift_aggregates(o.expr, aggs);

    if (!q.group_by.empty() || !aggs.empty()) {
      auto g = make_op(Op::Kind::Group);
      g->left = p;
      g->keys = q.group_by;
      for (auto& k : g->keys) k.expr = with_exists(k.expr);
      g->aggregates = aggs;
      p = g;
    }
    if (!having.empty()) {
      auto f = make_op(Op::Kind::Filter);
      f->left = p;
      f->exprs = having;
      p = f;
    }
    if (q.values) {
      auto v = make_op(Op::Kind::Values);
      v->values = *q.values;
      p = join(p, v);
    }
    for (auto& s : select) {
      if (!s.expr) continue;
      auto e = make_op(Op::Kind::Extend);
      e->left = p;
      e->var = s.var;
      e->expr = s.expr;
      p = e;
    }
    if (!order.empty()) {
      auto o = make_op(Op::Kind::OrderBy);
      o->left = p;
      o->order = order;
      p = o;
    }
    std::vector<int> projected;
    if (q.form == Query::Form::Select) {
      if (q.select_star) {
        std::set<int> scope;
        if (q.where) add_in_scope_vars(*q.where, scope);
        if (q.values)
          for (int v : q.values->vars) scope.insert(v);
        for (int v : scope)
          if (!vars_->hidden[v]) projected.push_back(v);
      } else {
        for (auto& s : select) projected.push_back(s.var);
      }
      auto pr = make_op(Op::Kind::Project);
      pr->left = p;
      pr->project = projected;
      p = pr;
    }
    if (q.distinct || q.reduced) {
      auto d = make_op(q.distinct ? Op::Kind::Distinct : Op::Kind::Reduced);
      d->left = p;
      p = d;
    }
    if (q.offset > 0 || q.limit) {
      auto s = make_op(Op::Kind::Slice);
      s->left = p;
      s->offset = q.offset;
      s->limit = q.limit ? *q.limit : -1;
      p = s;
    }
    if (projected_out) *projected_out = projected;
    note(p);
    return p;
  }

  OpPtr group(const GroupPattern& g) {
    OpPtr p = make_op(Op::Kind::Unit);
    std::vector<ExprPtr> filters;
    for (const GroupElement& e : g.elements) {
      switch (e.kind) {
        case GroupElement::Kind::Triples: p = join(p, triples(e.triples)); break;
        case GroupElement::Kind::Filter: filters.push_back(with_exists(e.expr)); break;
        case GroupElement::Kind::Optional: {
          OpPtr a = group(e.groups[0]);
          auto lj = make_op(Op::Kind::LeftJoin);
          lj->left = p;
          if (a->kind == Op::Kind::Filter) {
            lj->right = a->left;
            lj->exprs = a->exprs;
          } else {
            lj->right = a;
          }
          p = lj;
          break;
        }
        case GroupElement::Kind::Minus: {
          auto m = make_op(Op::Kind::Minus);
          m->left = p;
          m->right = group(e.groups[0]);
          p = m;
          break;
        }
        case GroupElement::Kind::Union: {
          // Union is associative and keeps the order of its operands either
          // way: a long chain becomes a balanced tree, not a deep one.
          std::vector<OpPtr> parts;
          for (const GroupPattern& alt : e.groups) parts.push_back(group(alt));
          p = join(p, unions(parts, 0, parts.size()));
          break;
        }
        case GroupElement::Kind::Group: {
          OpPtr inner = group(e.groups[0]);
          // A nested group is its own scope: Join(Z, Filter) must not look
          // like the Filter an OPTIONAL takes as its condition.
          if ((inner->kind == Op::Kind::Bgp && p->kind == Op::Kind::Bgp) ||
              (inner->kind == Op::Kind::Filter && p->kind == Op::Kind::Unit)) {
            auto j = make_op(Op::Kind::Join);
            j->left = p;
            j->right = inner;
            p = j;
          } else {
            p = join(p, inner);
          }
          break;
        }
        case GroupElement::Kind::Bind: {
          auto x = make_op(Op::Kind::Extend);
          x->left = p;
          x->var = e.var;
          x->expr = with_exists(e.expr);
          p = x;
          break;
        }
        case GroupElement::Kind::Values: {
          auto v = make_op(Op::Kind::Values);
          v->values = e.values;
          p = join(p, v);
          break;
        }
        case GroupElement::Kind::SubSelect: p = join(p, query(*e.query, nullptr)); break;
      }
      note(p);
    }
    if (!filters.empty()) {
      auto f = make_op(Op::Kind::Filter);
      f->left = p;
      f->exprs = std::move(filters);
      p = f;
    }
    return p;
  }

 private:
  OpPtr unions(const std::vector<OpPtr>& parts, std::size_t lo, std::size_t hi) {
    if (hi - lo == 1) return parts[lo];
    std::size_t mid = lo + (hi - lo) / 2;
    auto u = make_op(Op::Kind::Union);
    u->left = unions(parts, lo, mid);
    u->right = unions(parts, mid, hi);
    note(u);
    return u;
  }

  // Records the depth of a freshly built operator (its children are recorded
  // already, or are leaves or operators built with it), and refuses a query
  // whose operator tree would be deep enough to exhaust the stack when it is
  // evaluated or freed.
  int note(const OpPtr& op) {
    if (!op) return 0;
    auto it = depth_.find(op.get());
    if (it != depth_.end()) return it->second;
    int d = 1 + std::max(note(op->left), note(op->right));
    for (const OpPtr& part : op->parts) d = std::max(d, 1 + note(part));
    if (d > detail::kMaxOperatorDepth || detail::stack_nearly_full())
      throw SyntaxError("query nested too deeply: its operators nest more than " +
                        std::to_string(detail::kMaxOperatorDepth) + " levels deep");
    depth_.emplace(op.get(), d);
    keep_.push_back(op);
    return d;
  }

  // Triples with paths: plain links, inverses and sequences become triple
  // patterns, alternatives unions, the rest Path operators; the unions and
  // Path operators stay in the basic pattern as its parts, so that they are
  // planned with its triples.
  OpPtr triples(const std::vector<TriplePattern>& ts) {
    auto bgp = make_op(Op::Kind::Bgp);
    for (auto& t : ts) expand(t.s, t.path, t.p, t.o, bgp->triples, bgp->parts);
    if (bgp->triples.empty() && bgp->parts.size() == 1) return bgp->parts[0];
    return bgp;
  }

  void expand(const Node& s, const PathPtr& path, const Node& p, const Node& o, std::vector<TriplePattern>& out,
              std::vector<OpPtr>& others) {
    if (!path) {
      out.push_back({s, p, o, nullptr});
      return;
    }
    switch (path->kind) {
      case Path::Kind::Link: out.push_back({s, Node{0, path->iri}, o, nullptr}); return;
      case Path::Kind::Inverse: expand(o, path->args[0], p, s, out, others); return;
      case Path::Kind::Sequence: {
        Node mid{vars_->fresh("path"), {}};
        expand(s, path->args[0], p, mid, out, others);
        expand(mid, path->args[1], p, o, out, others);
        return;
      }
      case Path::Kind::Alternative: {
        auto u = make_op(Op::Kind::Union);
        u->path = TriplePattern{s, p, o, path};
        u->left = triples({TriplePattern{s, p, o, path->args[0]}});
        u->right = triples({TriplePattern{s, p, o, path->args[1]}});
        others.push_back(u);
        return;
      }
      default: {
        auto op = make_op(Op::Kind::Path);
        op->path = TriplePattern{s, p, o, path};
        others.push_back(op);
        return;
      }
    }
  }

  ExprPtr lift_aggregates(const ExprPtr& e, std::vector<std::pair<int, ExprPtr>>& aggs) {
    if (e->kind == Expr::Kind::Aggregate) {
      auto agg = std::make_shared<Expr>(*e);
      for (auto& a : agg->args) a = with_exists(a);
      int v = vars_->fresh("agg");
      aggs.emplace_back(v, agg);
      auto ref = std::make_shared<Expr>();
      ref->kind = Expr::Kind::Var;
      ref->var = v;
      return ref;
    }
    if (e->kind == Expr::Kind::Exists || e->kind == Expr::Kind::NotExists) return with_exists(e);
    bool changed = false;
    std::vector<ExprPtr> args;
    for (auto& a : e->args) {
      args.push_back(lift_aggregates(a, aggs));
      changed |= args.back() != a;
    }
    if (!changed) return e;
    auto copy = std::make_shared<Expr>(*e);
    copy->args = std::move(args);
    return copy;
  }

  // Translates the patterns of EXISTS / NOT EXISTS inside an expression.
  ExprPtr with_exists(const ExprPtr& e) {
    if (!e) return e;
    if ((e->kind == Expr::Kind::Exists || e->kind == Expr::Kind::NotExists) && !e->op) e->op = group(*e->pattern);
    for (auto& a : e->args) with_exists(a);
    return e;
  }


  std::shared_ptr<Variables> vars_;
  std::unordered_map<const Op*, int> depth_;
  std::vector<OpPtr> keep_;  // the operators in depth_, kept alive so their addresses stay unique
};

}  // namespace

Plan translate(const Query& q) {
  Plan plan;
  plan.form = q.form;
  plan.vars = q.vars;
  Translator t(q.vars);
  plan.root = t.query(q, &plan.projected);
  plan.construct_template = q.construct_template;
  plan.describe = q.describe;
  plan.base = q.base;
  if (q.form == Query::Form::Describe && q.describe.empty()) {
    // DESCRIBE *: every visible variable of the pattern.
    for (int v = 1; v < q.vars->size(); ++v)
      if (!q.vars->hidden[v]) plan.describe.push_back(Node{v, {}});
  }
  return plan;
}

}  // namespace sparql
