// The expression grammar of the parser: operators by precedence, function
// calls, built-ins, aggregates and EXISTS.
#include "parser.hpp"

namespace sparql::detail {

namespace {

struct BuiltinInfo {
  Builtin id;
  int min_args, max_args;  // max -1: any number
};

// The tables are made as the library loads, before any call can want them,
// and never destroyed: a query still being parsed on another thread when the
// process exits reads them.
const auto& kBuiltins = *new std::map<std::string, BuiltinInfo>{
    {"STR", {Builtin::Str, 1, 1}},           {"LANG", {Builtin::Lang, 1, 1}},
    {"LANGMATCHES", {Builtin::LangMatches, 2, 2}}, {"DATATYPE", {Builtin::Datatype, 1, 1}},
    {"BOUND", {Builtin::Bound, 1, 1}},       {"IRI", {Builtin::Iri, 1, 1}},
    {"URI", {Builtin::Iri, 1, 1}},           {"BNODE", {Builtin::Bnode, 0, 1}},
    {"RAND", {Builtin::Rand, 0, 0}},         {"ABS", {Builtin::Abs, 1, 1}},
    {"CEIL", {Builtin::Ceil, 1, 1}},         {"FLOOR", {Builtin::Floor, 1, 1}},
    {"ROUND", {Builtin::Round, 1, 1}},       {"CONCAT", {Builtin::Concat, 0, -1}},
    {"STRLEN", {Builtin::Strlen, 1, 1}},     {"UCASE", {Builtin::Ucase, 1, 1}},
    {"LCASE", {Builtin::Lcase, 1, 1}},       {"ENCODE_FOR_URI", {Builtin::EncodeForUri, 1, 1}},
    {"CONTAINS", {Builtin::Contains, 2, 2}}, {"STRSTARTS", {Builtin::StrStarts, 2, 2}},
    {"STRENDS", {Builtin::StrEnds, 2, 2}},   {"STRBEFORE", {Builtin::StrBefore, 2, 2}},
    {"STRAFTER", {Builtin::StrAfter, 2, 2}}, {"YEAR", {Builtin::Year, 1, 1}},
    {"MONTH", {Builtin::Month, 1, 1}},       {"DAY", {Builtin::Day, 1, 1}},
    {"HOURS", {Builtin::Hours, 1, 1}},       {"MINUTES", {Builtin::Minutes, 1, 1}},
    {"SECONDS", {Builtin::Seconds, 1, 1}},   {"TIMEZONE", {Builtin::Timezone, 1, 1}},
    {"TZ", {Builtin::Tz, 1, 1}},             {"NOW", {Builtin::Now, 0, 0}},
    {"UUID", {Builtin::Uuid, 0, 0}},         {"STRUUID", {Builtin::StrUuid, 0, 0}},
    {"MD5", {Builtin::Md5, 1, 1}},           {"SHA1", {Builtin::Sha1, 1, 1}},
    {"SHA256", {Builtin::Sha256, 1, 1}},     {"SHA384", {Builtin::Sha384, 1, 1}},
    {"SHA512", {Builtin::Sha512, 1, 1}},     {"COALESCE", {Builtin::Coalesce, 0, -1}},
    {"IF", {Builtin::If, 3, 3}},             {"STRLANG", {Builtin::StrLang, 2, 2}},
    {"STRDT", {Builtin::StrDt, 2, 2}},       {"SAMETERM", {Builtin::SameTerm, 2, 2}},
    {"ISIRI", {Builtin::IsIri, 1, 1}},       {"ISURI", {Builtin::IsIri, 1, 1}},
    {"ISBLANK", {Builtin::IsBlank, 1, 1}},   {"ISLITERAL", {Builtin::IsLiteral, 1, 1}},
    {"ISNUMERIC", {Builtin::IsNumeric, 1, 1}}, {"REGEX", {Builtin::Regex, 2, 3}},
    {"SUBSTR", {Builtin::Substr, 2, 3}},     {"REPLACE", {Builtin::Replace, 3, 4}},
};

// Searched before kBuiltins in builtin_call(). The keys are in capitals because the name is
// upper-cased before the lookup.
const auto& kAggregates = *new std::map<std::string, Aggregate>{
    {"COUNT", Aggregate::Count}, {"SUM", Aggregate::Sum},       {"MIN", Aggregate::Min},
    {"MAX", Aggregate::Max},     {"AVG", Aggregate::Avg},       {"SAMPLE", Aggregate::Sample},
    {"GROUP_CONCAT", Aggregate::GroupConcat},
};

}  // namespace

ExprPtr Parser::bracketted(bool allow_agg) {
  // Parentheses leave no node of their own; the grouping survives in the shape of the tree alone.
  expect_punct("(");
  ExprPtr e = expression(allow_agg);
  expect_punct(")");
  return e;
}

// || and && are associative in SPARQL's three-valued logic (true || error
// is true, false || error an error, in any grouping), so their chains become
// balanced trees.
ExprPtr Parser::expression(bool allow_agg) {
  // Parenthesised expressions, call arguments and IN lists come back through this method, so the
  // guard here bounds their recursion.
  Nest nest(*this);
  // The list starts with one operand, as balanced() needs. With no || after it, that operand is
  // returned as it is.
  std::vector<ExprPtr> terms{and_expr(allow_agg)};
  while (accept_punct("||")) terms.push_back(and_expr(allow_agg));
  return balanced(terms, 0, terms.size(), [](ExprPtr a, ExprPtr b) { return make(Expr::Kind::Or, {a, b}); });
}

ExprPtr Parser::and_expr(bool allow_agg) {
  // Reading the operands of && one level further down makes it bind tighter than ||: a || b && c
  // becomes Or(a, And(b, c)).
  std::vector<ExprPtr> terms{relational(allow_agg)};
  while (accept_punct("&&")) terms.push_back(relational(allow_agg));
  return balanced(terms, 0, terms.size(), [](ExprPtr a, ExprPtr b) { return make(Expr::Kind::And, {a, b}); });
}

ExprPtr Parser::relational(bool allow_agg) {
  ExprPtr e = additive(allow_agg);
  // The order of the entries does not matter: is_punct() compares the whole token text, so <
  // cannot match the start of <=.
  static const std::pair<const char*, Expr::Kind> ops[] = {
      {"=", Expr::Kind::Equal},  {"!=", Expr::Kind::NotEqual},    {"<", Expr::Kind::Less},
      {">", Expr::Kind::Greater}, {"<=", Expr::Kind::LessEqual}, {">=", Expr::Kind::GreaterEqual}};
  // Comparisons do not chain. In a = b = c the method returns after the first comparison and
  // leaves the second = unread for its caller.
  for (auto& [sym, kind] : ops)
    if (accept_punct(sym)) return make(kind, {e, additive(allow_agg)});
  bool negated = false;
  // NOT is consumed just when IN follows, which takes a look at two tokens. Otherwise it stays
  // unread.
  if (is_word("NOT") && ahead(1).kind == Tok::Word && upper(ahead(1).text) == "IN") {
    next();
    negated = true;
  }
  if (accept_word("IN")) {
    ExprPtr in = make(negated ? Expr::Kind::NotIn : Expr::Kind::In, {e});
    // An empty list arrives as a single Nil token, so it needs its own branch. The node then holds
    // the tested operand alone.
    if (cur().kind == Tok::Nil) {
      next();
      return in;
    }
    expect_punct("(");
    // args[0] is the tested operand and the list members follow it, so ?x IN (1, 2) ends up with
    // three args.
    in->args.push_back(expression(allow_agg));
    while (accept_punct(",")) in->args.push_back(expression(allow_agg));
    expect_punct(")");
    return in;
  }
  return e;
}

// Arithmetic is not associative (integer overflow, rounding), so a chain of
// more than two operands is one node folded left to right; see Expr::ops.
ExprPtr Parser::additive(bool allow_agg) {
  ExprPtr e = multiplicative(allow_agg);
  while (true) {
    Expr::Kind op;
    if (accept_punct("+")) op = Expr::Kind::Add;
    else if (accept_punct("-")) op = Expr::Kind::Subtract;
    else return e;
    // The right operand is read at the tighter level, so in a + b * c the product is complete
    // before chain() sees it.
    e = chain(e, op, multiplicative(allow_agg), Expr::Kind::Add, Expr::Kind::Subtract);
  }
}

ExprPtr Parser::multiplicative(bool allow_agg) {
  ExprPtr e = unary(allow_agg);
  while (true) {
    Expr::Kind op;
    if (accept_punct("*")) op = Expr::Kind::Multiply;
    else if (accept_punct("/")) op = Expr::Kind::Divide;
    else return e;
    // Passing the kinds of this level keeps the levels apart: the sum in (a + b) * c is not
    // extended but becomes the left operand of a Multiply node.
    e = chain(e, op, unary(allow_agg), Expr::Kind::Multiply, Expr::Kind::Divide);
  }
}

// Appends `right` to `left` when `left` is an operation of the same level
// ((a + b) + c folds as a + b + c does), else makes a binary node.
ExprPtr Parser::chain(const ExprPtr& left, Expr::Kind op, ExprPtr right, Expr::Kind k1, Expr::Kind k2) {
  if (left->kind == k1 || left->kind == k2) {
    // ops stays empty for two operands, so the first operator has to be copied from kind before
    // the second is added. For a - b + c, the node Subtract(a, b) ends with ops [Subtract, Add]
    // and args [a, b, c]: ops[i] stands between args[i] and args[i + 1], and kind keeps the first
    // operator.
    if (left->ops.empty()) left->ops.push_back(left->kind);
    left->ops.push_back(op);
    left->args.push_back(std::move(right));
    // The node was extended in place, so `left` must have no other holder that expects its old
    // form.
    return left;
  }
  // A right operand of the same level is not merged: a - (b - c) keeps its inner Subtract node,
  // and with it the grouping.
  return make(op, {left, std::move(right)});
}

ExprPtr Parser::unary(bool allow_agg) {
  if (accept_punct("!")) {
    // This rule calls itself without passing through expression(), so a run such as !!!!?x needs
    // its own guard.
    Nest nest(*this);
    return make(Expr::Kind::Not, {unary(allow_agg)});
  }
  if (is_punct("+") || is_punct("-")) {
    bool minus = is_punct("-");
    const Token& n = ahead(1);
    // A sign directly before a number is part of the numeric literal.
    if ((n.kind == Tok::Integer || n.kind == Tok::Decimal || n.kind == Tok::Double) && !n.space_before) {
      // The cursor stays on the sign, as literal() reads sign and number together and makes -5 one
      // constant. This applies where an operand starts; in ?x -5 additive() has already taken the
      // minus as a subtraction.
      ExprPtr c = make(Expr::Kind::Constant);
      c->constant = literal();
      return c;
    }
    next();
    // The operand comes from primary(), not unary(), so signs do not stack: - -?x is refused.
    return make(minus ? Expr::Kind::UnaryMinus : Expr::Kind::UnaryPlus, {primary(allow_agg)});
  }
  return primary(allow_agg);
}

ExprPtr Parser::primary(bool allow_agg) {
  const Token& t = cur();
  if (is_punct("(")) return bracketted(allow_agg);
  if (t.kind == Tok::Var) {
    ExprPtr e = make(Expr::Kind::Var);
    e->var = vars_->get(t.text);
    next();
    return e;
  }
  if (t.kind == Tok::String || t.kind == Tok::Integer || t.kind == Tok::Decimal || t.kind == Tok::Double ||
      is_word("TRUE") || is_word("FALSE")) {
    ExprPtr e = make(Expr::Kind::Constant);
    e->constant = literal();
    return e;
  }
  if (at_iri()) {
    std::string name = iri();
    // What follows the IRI decides its role: with parentheses it names a function, without them it
    // is a constant. The test works because iri() has already moved past the name.
    if (cur().kind == Tok::Nil || is_punct("(")) {
      ExprPtr f = make(Expr::Kind::Function);
      f->constant = Term::iri(name);
      if (cur().kind == Tok::Nil) {
        next();
        return f;
      }
      next();
      // DISTINCT is accepted for any function IRI and just recorded here, without a check that the
      // function can use it.
      if (accept_word("DISTINCT")) f->distinct = true;
      f->args.push_back(expression(allow_agg));
      while (accept_punct(",")) f->args.push_back(expression(allow_agg));
      expect_punct(")");
      return f;
    }
    ExprPtr e = make(Expr::Kind::Constant);
    e->constant = Term::iri(name);
    return e;
  }
  if (t.kind == Tok::Word) return builtin_call(allow_agg);
  fail("expected an expression but found " + describe(t));
}

std::vector<ExprPtr> Parser::arg_list(bool allow_agg) {
  std::vector<ExprPtr> args;
  if (cur().kind == Tok::Nil) {
    next();
    return args;
  }
  expect_punct("(");
  args.push_back(expression(allow_agg));
  while (accept_punct(",")) args.push_back(expression(allow_agg));
  expect_punct(")");
  return args;
}

ExprPtr Parser::builtin_call(bool allow_agg) {
  const Token& t = cur();
  std::string name = upper(t.text);
  // A NOT that belongs to NOT IN has been taken by relational(), so at the start of an operand it
  // must lead to EXISTS.
  if (name == "NOT" || name == "EXISTS") {
    bool negated = name == "NOT";
    next();
    if (negated) expect_word("EXISTS");
    ExprPtr e = make(negated ? Expr::Kind::NotExists : Expr::Kind::Exists);
    ++block_;
    e->pattern = std::make_shared<GroupPattern>(group_graph_pattern());
    // Without this step the number would still be the one the pattern ended on, and a label used
    // inside could be used again after the EXISTS as if both stood in one block.
    ++block_;
    return e;
  }
  if (auto it = kAggregates.find(name); it != kAggregates.end()) {
    // Checked before the name is consumed, so the error points at the aggregate itself.
    if (!allow_agg) fail("aggregate " + name + " is not allowed here");
    next();
    ExprPtr e = make(Expr::Kind::Aggregate);
    e->aggregate = it->second;
    expect_punct("(");
    if (accept_word("DISTINCT")) e->distinct = true;
    // COUNT(*) sets star and leaves args empty. For the other aggregates * is not tried, so SUM(*)
    // fails in expression().
    if (e->aggregate == Aggregate::Count && accept_punct("*")) {
      e->star = true;
    } else {
      // Aggregates do not nest: whatever the caller allows, the operand is read with them switched
      // off.
      e->args.push_back(expression(false));
    }
    if (e->aggregate == Aggregate::GroupConcat && accept_punct(";")) {
      expect_word("SEPARATOR");
      expect_punct("=");
      if (cur().kind != Tok::String) fail("expected a string after SEPARATOR =");
      e->separator = cur().text;
      next();
    }
    expect_punct(")");
    return e;
  }
  auto it = kBuiltins.find(name);
  if (it == kBuiltins.end()) fail("unknown function or keyword '" + t.text + "'");
  next();
  ExprPtr e = make(Expr::Kind::Builtin);
  e->builtin = it->second.id;
  // BOUND asks about a variable rather than a value, so anything else is refused before primary()
  // could accept it.
  if (e->builtin == Builtin::Bound) {
    expect_punct("(");
    if (cur().kind != Tok::Var) fail("BOUND takes a variable");
    e->args.push_back(primary(false));
    expect_punct(")");
    return e;
  }
  e->args = arg_list(allow_agg);
  int n = static_cast<int>(e->args.size());
  // A maximum of -1 switches the upper test off. SUBSTR allows 2 to 3 arguments, so one or four
  // fail, while CONCAT takes none or many. The cursor is past the closing parenthesis by now, so
  // the error is placed at the saved name token.
  if (n < it->second.min_args || (it->second.max_args >= 0 && n > it->second.max_args))
    fail_at(t, "wrong number of arguments for " + name);
  return e;
}

}  // namespace sparql::detail
