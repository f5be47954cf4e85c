// ORDER BY. The solutions are consumed as they are produced; with a LIMIT
// only the best offset + limit of them are kept, in a heap whose worst one a
// better solution replaces, so a large input needs no room. Ties keep input
// order, as a stable sort of all solutions would, with or without the limit.
#include <algorithm>

#include "eval.hpp"

namespace sparql::detail {

namespace {

// The solutions ORDER BY keeps, each in a slot: its row, the values of its
// keys that are expressions (a plain variable's key is read from the row by
// id, nothing copied) and its input position.
class SortedRows {
 public:
  SortedRows(Context& ctx, const Op& op, std::size_t keep)
      : ctx_(ctx),
        op_(op),
        keep_(keep),
        rows_(ctx.table()),
        seq_(&ctx.budget),
        values_(&ctx.budget),
        order_(&ctx.budget),
        held_(ctx.budget) {
    for (auto& k : op.order) {
      bool plain = k.expr->kind == Expr::Kind::Var;
      key_var_.push_back(plain ? k.expr->var : 0);
      if (!plain) ++computed_;
    }
  }

  void add(const TermId* r) {
    ctx_.tick();
    if (order_.size() < keep_) {
      order_.push_back(store(new_slot(r), r));
      if (order_.size() == keep_) std::make_heap(order_.begin(), order_.end(), less());
      return;
    }
    // Full: the solution takes the slot of the worst kept one when it sorts
    // before it; coming later, it loses every tie.
    spare_ = spare_ == kNone ? new_slot(r) : spare_;
    store(spare_, r);
    if (!less()(spare_, order_.front())) return;
    std::pop_heap(order_.begin(), order_.end(), less());
    std::swap(order_.back(), spare_);
    std::push_heap(order_.begin(), order_.end(), less());
  }

  bool emit(Sink sink) {
    if (order_.size() == keep_) std::sort_heap(order_.begin(), order_.end(), less());
    else std::sort(order_.begin(), order_.end(), less());
    for (std::size_t slot : order_)
      if (!sink(rows_.row(slot))) return false;
    return true;
  }

 private:
  static constexpr std::size_t kNone = SIZE_MAX;

  struct Less {
    SortedRows& s;
    bool operator()(std::size_t a, std::size_t b) const { return s.before(a, b); }
  };
  Less less() { return Less{*this}; }

  std::size_t new_slot(const TermId* r) {
    rows_.add(r);
    seq_.push_back(0);
    values_.resize(values_.size() + computed_);  // their texts count when stored
    return seq_.size() - 1;
  }

  std::size_t store(std::size_t slot, const TermId* r) {
    ctx_.keep(r, ctx_.width);
    std::copy(r, r + ctx_.width, rows_.row(slot));
    seq_[slot] = next_seq_++;
    Value* v = values_.data() + slot * computed_;
    for (std::size_t k = 0; k < op_.order.size(); ++k) {
      if (key_var_[k]) continue;
      if (*v) held_.give(values_in(term_heap_bytes(**v)));
      *v = eval_expr(*op_.order[k].expr, r, ctx_);
      if (*v) held_.take(values_in(term_heap_bytes(**v)));
      ++v;
    }
    return slot;
  }

  bool before(std::size_t a, std::size_t b) {
    ctx_.tick();
    const TermId *ra = rows_.row(a), *rb = rows_.row(b);
    const Value *va = values_.data() + a * computed_, *vb = values_.data() + b * computed_;
    for (std::size_t k = 0, j = 0; k < op_.order.size(); ++k) {
      int c;
      if (int var = key_var_[k]) {
        TermId x = ra[var], y = rb[var];
        if (x == y) continue;
        if (!x || !y) c = x ? 1 : -1;  // unbound sorts first
        else c = order_terms(ctx_.term(x), ctx_.term(y));
      } else {
        const Value &x = va[j], &y = vb[j];
        ++j;
        if (!x || !y) c = (x ? 1 : 0) - (y ? 1 : 0);
        else c = order_terms(*x, *y);
      }
      if (c) return op_.order[k].descending ? c > 0 : c < 0;
    }
    return seq_[a] < seq_[b];
  }

  Context& ctx_;
  const Op& op_;
  std::size_t keep_;
  std::vector<int> key_var_;  // per key: its variable, or 0 for an expression
  std::size_t computed_ = 0;  // keys that are expressions
  Table rows_;
  CountedVector<std::size_t> seq_;
  CountedVector<Value> values_;  // computed_ per slot
  CountedVector<std::size_t> order_;  // kept slots; a heap with the worst on top once full
  std::size_t spare_ = kNone;
  std::size_t next_seq_ = 0;
  Held held_;
};

}  // namespace

bool stream_order(Context& ctx, const Op& op, const TermId* seed, std::size_t keep, Sink sink) {
  if (keep == 0) return true;
  SortedRows sorted(ctx, op, keep);
  ctx.stream(*op.left, seed, [&](const TermId* r) {
    sorted.add(r);
    return true;
  });
  return sorted.emit(sink);
}

}  // namespace sparql::detail
