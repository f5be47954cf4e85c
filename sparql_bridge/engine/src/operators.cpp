// Expression evaluation: operators, arithmetic with numeric promotion,
// effective boolean values and XSD casts. Errors are values here (an empty
// Value) and propagate as the recommendation describes; only ||, &&, IF,
// COALESCE, IN and BOUND look past them.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "eval.hpp"
#include "stack_guard.hpp"

namespace sparql::detail {

namespace {

// Builds the results of the logical operators, comparisons and boolean casts in this file, so they
// share one spelling, "true" or "false", and one datatype.
Term boolean(bool b) { return Term::literal(b ? "true" : "false", vocab::xsd_boolean); }

// ---- casts

// The text XPath gives a number cast to xsd:string: no exponent within
// 1e-6..1e6 and no trailing ".0".
std::string numeric_string(const Numeric& n) {
  // Integers skip the floating-point path below, which would lose the exact digits of large
  // values.
  if (n.type == NumType::Integer) return numeric_term(n).value;
  long double a = std::fabs(n.v);
  // Decimals come here whatever their size. NaN fails each of these comparisons, so it falls
  // through to numeric_term together with infinities and values outside the range.
  if (n.type == NumType::Decimal || a == 0 || (a >= 1e-6L && a < 1e6L)) {
    std::string s;
    if (n.type == NumType::Decimal) {
      s = format_decimal(n.v);
    } else {
      char buf[64];
      int digits = n.type == NumType::Float ? 9 : 17;
      // Finds the shortest text that reads back as the same float or double. For the double 0.1
      // the first pass already prints "0.1", which converts back unchanged, so the 17-digit form
      // with its noise is never reached.
      for (int p = 1; p <= digits; ++p) {
        std::snprintf(buf, sizeof buf, "%.*Lg", p, n.v);
        long double back = std::strtold(buf, nullptr);
        if (n.type == NumType::Float ? static_cast<float>(back) == static_cast<float>(n.v)
                                     : static_cast<double>(back) == static_cast<double>(n.v))
          break;
      }
      s = buf;
      // %Lg turns to an exponent when the precision is smaller than the digits before the point:
      // 100000 at p = 1 prints as "1e+05", which reads back exactly and ends the loop. Such a
      // result is written out again without the exponent.
      if (s.find('e') != std::string::npos) s = format_decimal(n.v);
    }
    // Zeros may be stripped only after a point; without this test "100" would shrink to "1".
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
    // Negative zero takes this path because a == 0, and would otherwise keep its sign.
    if (s == "-0") s = "0";
    return s;
  }
  return numeric_term(n).value;
}

// Casts a term to the datatype dt, with an empty Value as the error. The xsd:string target comes
// first because it alone accepts IRIs; the other targets need a literal without a language tag.
Value cast_to(std::string_view dt, const Term& t) {
  if (t.is_blank()) return std::nullopt;
  if (dt == vocab::xsd_string) {
    if (t.is_iri()) return Term::literal(t.value);
    if (!t.lang.empty()) return std::nullopt;
    // Booleans and numbers are written from their parsed value, not copied, so differently spelled
    // literals of one value give one string. Literals that parse as neither keep their text.
    if (auto b = as_boolean(t)) return Term::literal(*b ? "true" : "false");
    if (auto n = as_numeric(t)) return Term::literal(numeric_string(*n));
    return Term::literal(t.value);
  }
  if (!t.is_literal() || !t.lang.empty()) return std::nullopt;
  auto num = as_numeric(t);
  auto b = as_boolean(t);
  // A literal with neither datatype nor language tag is a simple string. It may be parsed into any
  // target below, while typed literals must already be numeric, boolean or xsd:dateTime.
  bool from_string = t.datatype.empty();
  if (!from_string && !num && !b && t.datatype != vocab::xsd_date_time) return std::nullopt;
  std::string s = t.value;
  if (from_string) {
    std::size_t a = s.find_first_not_of(" \t\n\r"), e = s.find_last_not_of(" \t\n\r");
    // Text made only of whitespace becomes empty here, since substr with npos as its start would
    // throw.
    s = a == std::string::npos ? "" : s.substr(a, e - a + 1);
  }
  if (dt == vocab::xsd_boolean) {
    if (b) return boolean(*b);
    // Zero and NaN cast to false, every other number to true.
    if (num) return boolean(!(num->v == 0 || std::isnan(num->v)));
    if (from_string) {
      // The match is exact, so "TRUE" is an error and not true.
      if (s == "true" || s == "1") return boolean(true);
      if (s == "false" || s == "0") return boolean(false);
    }
    return std::nullopt;
  }
  if (dt == vocab::xsd_integer || dt == vocab::xsd_decimal || dt == vocab::xsd_float || dt == vocab::xsd_double) {
    Numeric n{NumType::Integer, 0};
    if (b) {
      // Both fields are set because integers are read from i, other numeric types from v.
      n.v = *b ? 1 : 0;
      n.i = *b ? 1 : 0;
    } else if (num) {
      n = *num;
    } else if (from_string) {
      // The text is read as a literal of the target type and returned from here, so it never
      // reaches the truncation that numeric sources go through below.
      auto parsed = as_numeric(Term::literal(s, dt));
      if (!parsed) return std::nullopt;
      return numeric_term(*parsed);
    } else {
      return std::nullopt;
    }
    if (dt == vocab::xsd_integer) {
      if (std::isnan(n.v) || std::isinf(n.v)) return std::nullopt;
      // Truncation goes toward zero, so 2.7 gives 2 and -2.7 gives -2.
      Numeric r{NumType::Integer, std::trunc(n.v)};
      // An integer source is copied whole to keep its exact i and big. For other sources the 9e18
      // bound lies below 2^63, about 9.22e18, so the conversion to int64 cannot overflow; larger
      // values are marked big and live in v alone.
      if (n.type == NumType::Integer) r = n;
      else if (std::fabs(r.v) < 9e18L) r.i = static_cast<std::int64_t>(r.v);
      else r.big = true;
      return numeric_term(r);
    }
    if (dt == vocab::xsd_decimal) {
      if (std::isnan(n.v) || std::isinf(n.v)) return std::nullopt;
      n.type = NumType::Decimal;
      return numeric_term(n);
    }
    n.type = dt == vocab::xsd_float ? NumType::Float : NumType::Double;
    // Rounds the long double to what the target type can hold, so the result carries no extra
    // precision.
    n.v = dt == vocab::xsd_float ? static_cast<float>(n.v) : static_cast<double>(n.v);
    return numeric_term(n);
  }
  if (dt == vocab::xsd_date_time) {
    // Numbers and booleans cannot become an xsd:dateTime. The text is only validated: the result
    // keeps its spelling, trimmed if it came from a string.
    if ((from_string || t.datatype == vocab::xsd_date_time) && parse_date_time(s))
      return Term::literal(s, vocab::xsd_date_time);
    return std::nullopt;
  }
  return std::nullopt;
}

// Current UTC time with milliseconds, as an xsd:dateTime text. The Context constructor takes it
// once, so the value in Context stays the same while the query runs.
std::string now_text() {
  auto now = std::chrono::system_clock::now();
  auto secs = std::chrono::time_point_cast<std::chrono::seconds>(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - secs).count();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

}  // namespace

// ---- arithmetic

Value arithmetic(Expr::Kind k, const Value& a, const Value& b) {
  if (!a || !b) return std::nullopt;
  auto x = as_numeric(*a), y = as_numeric(*b);
  if (!x || !y) return std::nullopt;
  // Taking the maximum is a promotion only as long as NumType lists its types from narrowest to
  // widest.
  NumType t = std::max(x->type, y->type);
  // Dividing two integers gives a decimal, so 1 / 2 is 0.5. It also means the integer switches
  // below see only Add, Subtract and Multiply, which is their default case.
  if (k == Expr::Kind::Divide && t == NumType::Integer) t = NumType::Decimal;
  Numeric p = promote(*x, t), q = promote(*y, t);
  Numeric r{t, 0};
  if (t == NumType::Integer) {
    // xsd:integer is unbounded: results are exact, within int64 or up to
    // kExactIntegerLimit in `v`; beyond that the operation is an error.
    if (!p.big && !q.big) {
      // 128 bits hold any sum, difference or product of two int64 values, the largest product
      // being 2^126, so overflow is detected afterwards instead of happening here.
      __int128 a = p.i, b = q.i, out;
      switch (k) {
        case Expr::Kind::Add: out = a + b; break;
        case Expr::Kind::Subtract: out = a - b; break;
        default: out = a * b; break;
      }
      if (out >= INT64_MIN && out <= INT64_MAX) {
        r.i = static_cast<std::int64_t>(out);
        r.v = static_cast<long double>(r.i);
        return numeric_term(r);
      }
      r.v = static_cast<long double>(out);
    } else {
      // An operand at the limit may already be rounded, so a result computed from it could not be
      // called exact.
      if (std::fabs(p.v) >= kExactIntegerLimit || std::fabs(q.v) >= kExactIntegerLimit) return std::nullopt;
      switch (k) {
        case Expr::Kind::Add: r.v = p.v + q.v; break;
        case Expr::Kind::Subtract: r.v = p.v - q.v; break;
        default: r.v = p.v * q.v; break;
      }
    }
    if (std::fabs(r.v) >= kExactIntegerLimit) return std::nullopt;
    // A calculation on big operands can return to int64 range: 2^63 - 2^62 is 2^62 and is stored
    // in i again. The upper bound is exclusive because 2^63 itself does not fit.
    if (r.v >= -9223372036854775808.0L && r.v < 9223372036854775808.0L) {
      r.i = static_cast<std::int64_t>(r.v);
      return numeric_term(r);
    }
    r.big = true;
    return numeric_term(r);
  }
  switch (k) {
    case Expr::Kind::Add: r.v = p.v + q.v; break;
    case Expr::Kind::Subtract: r.v = p.v - q.v; break;
    case Expr::Kind::Multiply: r.v = p.v * q.v; break;
    default:
      // Only decimal division by zero is an error, integers included since they were promoted.
      // Float and double follow IEEE rules and give an infinity or NaN.
      if (q.v == 0 && t == NumType::Decimal) return std::nullopt;
      r.v = p.v / q.v;
      break;
  }
  // The calculation ran in long double; rounding back gives the result the precision of its type.
  if (t == NumType::Float) r.v = static_cast<float>(r.v);
  if (t == NumType::Double) r.v = static_cast<double>(r.v);
  return numeric_term(r);
}
Context::Context(const Store& s, int w, const ExecutionOptions& options)
    : store(s), width(w), now(now_text()), rng(std::random_device{}()), budget(options.max_values),
      interrupted_(options.interrupted), last_poll_(std::chrono::steady_clock::now()) {}

// Looks in the store's dictionary first, so a term the store knows keeps its store id and only new
// terms, such as computed values, go into the local dictionary and its budget.
TermId Context::id_of(const Term& t) {
  TermId id = store.dictionary().find(t);
  if (id != kNoTerm) return id;
  if (local_count_ == local_room_) grow_local();
  id = local_->intern(t);
  // The size grows only if the term was not interned before, so a repeated term is charged once.
  if (local_->size() > local_count_) {
    ++local_count_;
    std::size_t bytes = term_heap_bytes(t);
    // local_filled_ is the highest slot charged so far in the current array. Slots freed by
    // drop_local stay charged, so refilling them costs only the heap bytes of the new term.
    if (local_count_ > local_filled_) {  // a part of the array no term has held yet
      local_filled_ = local_count_;
      bytes += sizeof(Term);
    }
    budget.take(values_in(bytes));
  }
  return id;
}

// The local dictionary grows only here. Its slots are all written at once
// and count whole; its terms move to a larger array, held twice while they
// do, and the room beyond them counts as terms come (id_of).
void Context::grow_local() {
  auto slots = [](std::size_t terms) { return terms ? values_in(malloc_bytes(2 * terms * sizeof(TermId))) : 0; };
  // Starts at 64 terms and doubles from there: 64, 128, 256.
  std::size_t room = std::max<std::size_t>(64, 2 * local_room_);
  // Charged before the memory is requested, while the old storage is still counted, because both
  // exist during the move.
  budget.take(slots(room) + values_in(local_count_ * sizeof(Term)));
  local_->reserve(room);
  // Must use the old local_room_ and local_filled_, which are updated only afterwards.
  budget.give(slots(local_room_) + values_in(local_filled_ * sizeof(Term)));
  local_room_ = room;
  local_filled_ = local_count_;
}

// Shrinks the local dictionary to its first keep terms. Only their heap bytes are given back,
// since the array itself is not released; they are measured before truncate destroys the terms.
void Context::drop_local(std::size_t keep) {
  for (std::size_t n = local_count_; n > keep; --n)
    budget.give(values_in(term_heap_bytes(local_->term(static_cast<TermId>(kLocalBase + n - 1)))));
  local_->truncate(keep);
  local_count_ = keep;
}

TermId Context::forget_since_but(std::size_t mark, TermId id) {
  // Ids from the store, and local ids below the mark or below kept_, survive the cut and can be
  // returned unchanged.
  if (id < kLocalBase || id - kLocalBase < std::max(mark, kept_)) {
    forget_since(mark);
    return id;
  }
  // The copy is needed because the cut destroys the stored term. Interning it again may give
  // another id, so callers must go on with the returned one.
  Term t = term(id);
  forget_since(mark);
  return id_of(t);
}

std::string Context::fresh_blank_label() { return "genq" + std::to_string(++blank_counter_); }

// Effective boolean value; an empty result is a type error, as for an unbound value, an IRI or a
// language-tagged string. Malformed boolean and numeric literals count as false instead of an
// error.
std::optional<bool> ebv(const Value& v) {
  if (!v || !v->is_literal()) return std::nullopt;
  const Term& t = *v;
  if (t.datatype == vocab::xsd_boolean) {
    auto b = as_boolean(t);
    return b ? *b : false;
  }
  if (t.datatype.empty()) return t.lang.empty() ? std::optional<bool>(!t.value.empty()) : std::nullopt;
  if (is_numeric_datatype(t.datatype)) {
    auto n = as_numeric(t);
    if (!n) return false;
    return !(n->v == 0 || std::isnan(n->v));
  }
  return std::nullopt;
}

// Evaluates an expression tree against one solution. The row is indexed by variable id and a zero
// entry means unbound, which becomes an error value here.
Value eval_expr(const Expr& e, const TermId* row, Context& ctx) {
  using K = Expr::Kind;
  // The recursion follows the nesting of the query, so the stack is checked at every level.
  refuse_if_stack_nearly_full();
  switch (e.kind) {
    case K::Var:
      if (!row[e.var]) return std::nullopt;
      return ctx.term(row[e.var]);
    case K::Constant: return e.constant;
    case K::Or: {
      // An error on one side is outweighed by true on the other: error || true is true, error ||
      // false is an error. The right side is skipped once the left is true.
      auto a = ebv(eval_expr(*e.args[0], row, ctx));
      if (a && *a) return boolean(true);
      auto b = ebv(eval_expr(*e.args[1], row, ctx));
      if (b && *b) return boolean(true);
      if (a && b) return boolean(false);
      return std::nullopt;
    }
    case K::And: {
      auto a = ebv(eval_expr(*e.args[0], row, ctx));
      // Mirror image of Or: one false decides the result even if the other side is an error.
      if (a && !*a) return boolean(false);
      auto b = ebv(eval_expr(*e.args[1], row, ctx));
      if (b && !*b) return boolean(false);
      if (a && b) return boolean(true);
      return std::nullopt;
    }
    case K::Not: {
      auto a = ebv(eval_expr(*e.args[0], row, ctx));
      if (!a) return std::nullopt;
      return boolean(!*a);
    }
    case K::Equal:
    case K::NotEqual: {
      Value a = eval_expr(*e.args[0], row, ctx);
      if (!a) return std::nullopt;
      Value b = eval_expr(*e.args[1], row, ctx);
      if (!b) return std::nullopt;
      auto r = equal_values(*a, *b);
      if (!r) return std::nullopt;
      return boolean(e.kind == K::Equal ? *r : !*r);
    }
    case K::Less:
    case K::Greater:
    case K::LessEqual:
    case K::GreaterEqual: {
      Value a = eval_expr(*e.args[0], row, ctx);
      if (!a) return std::nullopt;
      Value b = eval_expr(*e.args[1], row, ctx);
      if (!b) return std::nullopt;
      auto c = compare_values(*a, *b);
      if (!c) return std::nullopt;
      bool r = e.kind == K::Less ? *c < 0 : e.kind == K::Greater ? *c > 0 : e.kind == K::LessEqual ? *c <= 0 : *c >= 0;
      return boolean(r);
    }
    case K::Add:
    case K::Subtract:
    case K::Multiply:
    case K::Divide: {
      Value acc = eval_expr(*e.args[0], row, ctx);
      // Folds a chain from left to right, with ops[i - 1] standing before args[i]. For 10 - 3 + 2
      // the accumulator goes 10, 7, 9. An error in it stays to the end.
      for (std::size_t i = 1; i < e.args.size(); ++i)
        acc = arithmetic(e.ops.empty() ? e.kind : e.ops[i - 1], acc, eval_expr(*e.args[i], row, ctx));
      return acc;
    }
    case K::UnaryPlus:
    case K::UnaryMinus: {
      Value a = eval_expr(*e.args[0], row, ctx);
      if (!a) return std::nullopt;
      auto n = as_numeric(*a);
      if (!n) return std::nullopt;
      if (e.kind == K::UnaryPlus) return numeric_term(*n);
      if (n->type == NumType::Integer) {
        // Negating v alone would leave i, which integer arithmetic reads, with the old sign.
        auto neg = negate_integer(*n);
        if (!neg) return std::nullopt;
        return numeric_term(*neg);
      }
      n->v = -n->v;
      return numeric_term(*n);
    }
    case K::In:
    case K::NotIn: {
      Value a = eval_expr(*e.args[0], row, ctx);
      if (!a) return std::nullopt;
      // An error is remembered but does not end the search, as a later match still decides: 1 IN
      // (1/0, 1) is true, while 2 IN (1/0, 1) is an error. An empty list gives false for IN and
      // true for NOT IN.
      bool error = false;
      for (std::size_t i = 1; i < e.args.size(); ++i) {
        Value b = eval_expr(*e.args[i], row, ctx);
        if (!b) {
          error = true;
          continue;
        }
        auto r = equal_values(*a, *b);
        if (!r) error = true;
        else if (*r) return boolean(e.kind == K::In);
      }
      if (error) return std::nullopt;
      return boolean(e.kind == K::NotIn);
    }
    case K::Exists:
    case K::NotExists: {
      // The callback stops the stream at once, and stream returns false when it was stopped, hence
      // the negation.
      bool found = !ctx.stream(*e.op, row, [](const TermId*) { return false; });  // the first solution answers
      return boolean(e.kind == K::Exists ? found : !found);
    }
    case K::Function: {
      // The function's IRI is used as the target datatype; one that cast_to does not know yields
      // an error.
      const std::string& f = e.constant.value;
      if (e.args.size() != 1) return std::nullopt;
      Value a = eval_expr(*e.args[0], row, ctx);
      if (!a) return std::nullopt;
      return cast_to(f, *a);
    }
    case K::Builtin: return eval_builtin(e, row, ctx);
    // An aggregate has no value for a single row, so reaching one here is an error.
    case K::Aggregate: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace sparql::detail
