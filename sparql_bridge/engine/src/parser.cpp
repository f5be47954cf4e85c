// Recursive-descent parser for SPARQL 1.1 queries, following the grammar of
// the recommendation production by production. This file: prologue, query
// forms, solution modifiers and the scoping checks of a finished query.
#include "parser.hpp"

#include <cctype>

namespace sparql {

// Returns the id of a name, adding it on first use. The id is the position in names and hidden, so
// both must grow together and never be reordered. For a known name is_hidden is ignored and the
// first setting stays.
int Variables::get(const std::string& name, bool is_hidden) {
  auto it = index.find(name);
  if (it != index.end()) return it->second;
  int id = static_cast<int>(names.size());
  names.push_back(name);
  hidden.push_back(is_hidden);
  index.emplace(name, id);
  return id;
}

// The leading space keeps the name apart from variables written in a query, and the current count
// makes it unique: with 5 names, stem "x" gives " x5".
int Variables::fresh(const std::string& stem) {
  return get(" " + stem + std::to_string(names.size()), true);
}

namespace detail {

std::string upper(std::string s) {
  // toupper is undefined for negative values other than EOF, which a plain char can hold for
  // non-ASCII bytes.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

ExprPtr make(Expr::Kind k, std::vector<ExprPtr> args) {
  auto e = std::make_shared<Expr>();
  e->kind = k;
  e->args = std::move(args);
  return e;
}

// Collects the variables an expression uses. With skip_aggregates those inside an aggregate are
// left out: SUM(?y) + ?x gives only ?x, which is what the grouping check needs.
void expr_vars(const Expr& e, std::set<int>& out, bool skip_aggregates) {
  if (e.kind == Expr::Kind::Var) out.insert(e.var);
  if (e.kind == Expr::Kind::Aggregate && skip_aggregates) return;
  for (auto& a : e.args) expr_vars(*a, out, skip_aggregates);
}

bool has_aggregate(const Expr& e) {
  if (e.kind == Expr::Kind::Aggregate) return true;
  for (auto& a : e.args)
    if (has_aggregate(*a)) return true;
  return false;
}

// The prologue has to come first because IRIs are resolved while the body is read. A trailing
// VALUES block belongs to the whole query, and anything left after it is an error.
Query Parser::run() {
  prologue();
  Query q = query_body();
  q.base = base_;
  if (is_word("VALUES")) q.values = values_block(true);
  if (cur().kind != Tok::End) {
    if (is_word("INSERT") || is_word("DELETE") || is_word("LOAD") || is_word("CLEAR") || is_word("DROP") ||
        is_word("CREATE") || is_word("ADD") || is_word("MOVE") || is_word("COPY") || is_word("WITH"))
      unsupported("update requests are not supported: the store is read-only");
    fail("unexpected " + describe(cur()) + " after the end of the query");
  }
  return q;
}

// BASE and PREFIX may come in any order and repeat. Each IRI is resolved against the base in force
// at that point, so a later BASE does not change earlier prefixes, and a repeated prefix replaces
// the former one.
void Parser::prologue() {
  while (true) {
    if (accept_word("BASE")) {
      if (cur().kind != Tok::Iri) fail("expected an IRI after BASE");
      base_ = resolve(cur().text);
      next();
    } else if (accept_word("PREFIX")) {
      // A declaration such as "ex:" arrives as a prefixed name with an empty local part; "ex:a" is
      // refused here.
      if (cur().kind != Tok::PName || !cur().text2.empty()) fail("expected a prefix name such as 'ex:' after PREFIX");
      std::string name = cur().text;
      next();
      if (cur().kind != Tok::Iri) fail("expected an IRI for prefix '" + name + ":'");
      prefixes_[name] = resolve(cur().text);
      next();
    } else {
      return;
    }
  }
}

std::string Parser::iri() {
  const Token& t = cur();
  if (t.kind == Tok::Iri) {
    next();
    return resolve(t.text);
  }
  if (t.kind == Tok::PName) {
    auto it = prefixes_.find(t.text);
    if (it == prefixes_.end()) fail("undefined prefix '" + t.text + ":'");
    next();
    // The prefix was resolved when it was declared, so the local part is simply appended.
    return it->second + t.text2;
  }
  fail("expected an IRI but found " + describe(t));
}

Query Parser::query_body() {
  Query q;
  q.vars = vars_;
  if (accept_word("SELECT")) {
    select_clause(q);
    dataset_clause();
    where_clause(q, true);
    solution_modifier(q);
    // Runs last because GROUP BY, HAVING and ORDER BY, read just before, decide whether the query
    // is grouped.
    check_select(q);
  } else if (accept_word("CONSTRUCT")) {
    q.form = Query::Form::Construct;
    // A brace right after CONSTRUCT starts an explicit template with its own WHERE pattern.
    // Otherwise this is the short form, where the keyword WHERE is required.
    if (is_punct("{")) {
      q.construct_template = construct_template();
      dataset_clause();
      where_clause(q, true);
    } else {
      dataset_clause();
      expect_word("WHERE");
      expect_punct("{");
      q.construct_template = triples_template_block();
      expect_punct("}");
      // CONSTRUCT WHERE: the template doubles as the pattern, without paths.
      GroupElement el;
      el.kind = GroupElement::Kind::Triples;
      for (auto& t : q.construct_template) {
        // Works on a copy, so the template keeps its blank nodes while the pattern gets variables
        // in their place.
        TriplePattern tp = t;
        // In a pattern a blank node matches anything, so it becomes a hidden variable named after
        // its label. Two uses of _:b map to the same variable and so must match the same term.
        for (Node* n : {&tp.s, &tp.p, &tp.o})
          if (!n->is_var() && n->term.is_blank()) *n = Node{vars_->get("_:" + n->term.value, true), {}};
        el.triples.push_back(tp);
      }
      q.where = std::make_shared<GroupPattern>();
      if (!el.triples.empty()) q.where->elements.push_back(std::move(el));
    }
    solution_modifier(q);
    check_aggregates(q);
  } else if (accept_word("DESCRIBE")) {
    q.form = Query::Form::Describe;
    // With '*' the describe list stays empty; otherwise at least one variable or IRI is required.
    if (!accept_punct("*")) {
      do {
        if (cur().kind == Tok::Var) {
          q.describe.push_back(Node{vars_->get(cur().text), {}});
          next();
        } else {
          // Variable id 0 marks the node as a constant term.
          q.describe.push_back(Node{0, Term::iri(iri())});
        }
      } while (cur().kind == Tok::Var || at_iri());
    }
    dataset_clause();
    // DESCRIBE alone may leave out the pattern, and q.where is then not set here.
    if (is_word("WHERE") || is_punct("{")) where_clause(q, true);
    solution_modifier(q);
  } else if (accept_word("ASK")) {
    q.form = Query::Form::Ask;
    dataset_clause();
    where_clause(q, true);
    solution_modifier(q);
    check_aggregates(q);
  } else {
    if (is_word("INSERT") || is_word("DELETE") || is_word("LOAD") || is_word("CLEAR") || is_word("DROP") ||
        is_word("CREATE") || is_word("WITH"))
      unsupported("update requests are not supported: the store is read-only");
    fail("expected SELECT, CONSTRUCT, DESCRIBE or ASK but found " + describe(cur()));
  }
  return q;
}

// Refuses dataset clauses with a clear message; without one it consumes nothing, so each query
// form can call it unconditionally.
void Parser::dataset_clause() {
  if (is_word("FROM"))
    unsupported("FROM and FROM NAMED are not supported: queries run over the one default graph");
}

void Parser::select_clause(Query& q) {
  if (accept_word("DISTINCT")) q.distinct = true;
  else if (accept_word("REDUCED")) q.reduced = true;
  if (accept_punct("*")) {
    // The select list stays empty for '*', so later code has to test select_star before using it.
    q.select_star = true;
    return;
  }
  while (true) {
    if (cur().kind == Tok::Var) {
      q.select.push_back({vars_->get(cur().text), nullptr});
      next();
    } else if (is_punct("(")) {
      next();
      ExprPtr e = expression(true);
      expect_word("AS");
      if (cur().kind != Tok::Var) fail("expected a variable after AS");
      int v = vars_->get(cur().text);
      // Refuses an alias that repeats an earlier item, as in ?x (1 AS ?x). Plain variables are not
      // checked, so ?x ?x is accepted.
      for (auto& s : q.select)
        if (s.var == v) fail("variable ?" + cur().text + " is already used in the SELECT clause");
      next();
      expect_punct(")");
      q.select.push_back({v, e});
    } else {
      break;
    }
  }
  if (q.select.empty()) fail("expected variables or '*' after SELECT but found " + describe(cur()));
}

// The keyword WHERE is optional, so the opening brace decides whether a pattern follows.
void Parser::where_clause(Query& q, bool required) {
  accept_word("WHERE");
  if (!is_punct("{")) {
    if (required) fail("expected '{' to start the WHERE pattern but found " + describe(cur()));
    return;
  }
  q.where = std::make_shared<GroupPattern>(group_graph_pattern());
}

// Reads the modifiers in their fixed order: GROUP BY, HAVING, ORDER BY, then LIMIT and OFFSET.
// Each part is optional.
void Parser::solution_modifier(Query& q) {
  if (accept_word("GROUP")) {
    expect_word("BY");
    // Keys follow each other without a separator, and a bare word can begin a function call. The
    // loop condition therefore has to name the keywords of every later clause, or HAVING would be
    // read as another key.
    do {
      GroupKey k;
      if (cur().kind == Tok::Var) {
        k.var = vars_->get(cur().text);
        // A plain variable key fills both var and expr, so it can be evaluated like any other key
        // and is also found by name in check_select.
        k.expr = make(Expr::Kind::Var);
        k.expr->var = k.var;
        next();
      } else if (accept_punct("(")) {
        k.expr = expression(false);
        if (accept_word("AS")) {
          if (cur().kind != Tok::Var) fail("expected a variable after AS");
          k.var = vars_->get(cur().text);
          next();
        } else if (k.expr->kind == Expr::Kind::Var) {
          // Brackets make no difference for a lone variable: (?x) groups under the name ?x and can
          // be selected. Other expressions get a name only through AS.
          k.var = k.expr->var;
        }
        expect_punct(")");
      } else if (cur().kind == Tok::Word || at_iri()) {
        k.expr = primary(false);
      } else {
        fail("expected a grouping condition but found " + describe(cur()));
      }
      q.group_by.push_back(k);
    } while (cur().kind == Tok::Var || is_punct("(") || (cur().kind == Tok::Word && !is_word("HAVING") &&
                                                           !is_word("ORDER") && !is_word("LIMIT") &&
                                                           !is_word("OFFSET") && !is_word("VALUES")) ||
             at_iri());
  }
  if (accept_word("HAVING")) {
    // As with the grouping keys, conditions simply follow each other until a later clause's
    // keyword appears.
    do q.having.push_back(constraint(true));
    while (is_punct("(") || (cur().kind == Tok::Word && !is_word("ORDER") && !is_word("LIMIT") &&
                             !is_word("OFFSET") && !is_word("VALUES")) ||
           at_iri());
  }
  if (accept_word("ORDER")) {
    expect_word("BY");
    do {
      OrderKey k;
      if (is_word("ASC") || is_word("DESC")) {
        // Must be read before next() moves past the word.
        k.descending = is_word("DESC");
        next();
        if (!is_punct("(")) fail("expected '(' after ASC or DESC");
        k.expr = bracketted(true);
      } else if (cur().kind == Tok::Var) {
        k.expr = make(Expr::Kind::Var);
        k.expr->var = vars_->get(cur().text);
        next();
      } else {
        k.expr = constraint(true);
      }
      q.order_by.push_back(k);
    } while (cur().kind == Tok::Var || is_punct("(") || at_iri() ||
             (cur().kind == Tok::Word && !is_word("LIMIT") && !is_word("OFFSET") && !is_word("VALUES")));
  }
  bool limit = false, offset = false;
  // LIMIT and OFFSET may come in either order but once each; a second LIMIT is left unread for the
  // caller.
  while (true) {
    if (!limit && accept_word("LIMIT")) {
      limit = true;
      q.limit = integer_value();
    } else if (!offset && accept_word("OFFSET")) {
      offset = true;
      q.offset = integer_value();
    } else {
      break;
    }
  }
}

std::int64_t Parser::integer_value() {
  // The lexer produces unsigned integers, so a sign is refused here and the result cannot be
  // negative.
  if (cur().kind != Tok::Integer) fail("expected an integer but found " + describe(cur()));
  std::int64_t v = 0;
  try {
    // stoll throws above 9223372036854775807; the catch turns that into a syntax error of the
    // parser.
    v = std::stoll(cur().text);
  } catch (...) {
    fail("integer out of range");
  }
  next();
  return v;
}

ExprPtr Parser::constraint(bool allow_agg) {
  if (is_punct("(")) return bracketted(allow_agg);
  if (cur().kind == Tok::Word || at_iri()) {
    ExprPtr e = primary(allow_agg);
    // A word or IRI may turn out to be a plain value instead of a call or condition, which the
    // grammar does not allow without brackets.
    if (e->kind == Expr::Kind::Var || e->kind == Expr::Kind::Constant) fail("expected a constraint");
    return e;
  }
  fail("expected a constraint but found " + describe(cur()));
}

// Checks aliases and grouping once the whole query form is read. It first settles whether the
// query is grouped, because that changes which variables an alias can clash with and which ones
// may be selected.
void Parser::check_select(Query& q) {
  std::set<int> in_scope;
  if (q.where) add_in_scope_vars(*q.where, in_scope);
  // HAVING alone makes a query grouped, as does an aggregate in SELECT or ORDER BY without any
  // GROUP BY.
  bool grouped = !q.group_by.empty() || !q.having.empty();
  for (auto& s : q.select)
    if (s.expr && has_aggregate(*s.expr)) grouped = true;
  for (auto& o : q.order_by)
    if (has_aggregate(*o.expr)) grouped = true;
  if (grouped && q.select_star) fail("SELECT * is not allowed with GROUP BY or aggregates");
  // A grouped query's solutions hold only its group keys, so only they (and
  // earlier aliases) can clash with an alias; WHERE variables are gone.
  std::set<int> defined;
  if (grouped) {
    for (auto& k : q.group_by)
      if (k.var) defined.insert(k.var);
  } else {
    defined = in_scope;
  }
  for (auto& s : q.select) {
    if (s.expr && defined.count(s.var))
      fail("variable ?" + vars_->names[s.var] + " of SELECT (... AS ?" + vars_->names[s.var] +
           ") is already in scope");
    // Added after its own check, so an item clashes only with what came before it.
    defined.insert(s.var);
  }
  if (!grouped) return;
  // Variables usable outside aggregates, starting with the named group keys. Keys without a name
  // are left out, as nothing could refer to them.
  std::set<int> keys;
  for (auto& k : q.group_by)
    if (k.var) keys.insert(k.var);
  for (auto& s : q.select) {
    if (!s.expr) {
      if (!keys.count(s.var)) fail("variable ?" + vars_->names[s.var] + " is selected but not grouped");
    } else {
      std::set<int> used;
      expr_vars(*s.expr, used, true);
      for (int v : used)
        if (!keys.count(v)) fail("variable ?" + vars_->names[v] + " is used outside an aggregate but not grouped");
      // An alias becomes usable for the items after it: (COUNT(?x) AS ?n) (?n + 1 AS ?m) passes,
      // while the reverse order fails because ?n is not yet known.
      keys.insert(s.var);
    }
  }
}

void Parser::check_aggregates(const Query& q) {
  if (!q.group_by.empty() || !q.having.empty()) return;
  for (auto& o : q.order_by)
    if (has_aggregate(*o.expr)) return;
}


}  // namespace detail

Query parse_query(std::string_view text, const PrefixMap& prefixes, std::string base) {
  return detail::Parser(text, prefixes, std::move(base)).run();
}

// Collects the variables a group can bind, adding to out without clearing it. Element kinds that
// are not listed contribute nothing, so a variable mentioned only there is not in scope.
void add_in_scope_vars(const GroupPattern& g, std::set<int>& out) {
  for (auto& e : g.elements) {
    switch (e.kind) {
      case GroupElement::Kind::Triples:
        for (auto& t : e.triples)
          for (const Node* n : {&t.s, &t.p, &t.o})
            if (n->is_var()) out.insert(n->var);
        break;
      case GroupElement::Kind::Optional:
      case GroupElement::Kind::Union:
      case GroupElement::Kind::Group:
        // Variables of nested groups count even if a solution may leave them unbound, as with
        // OPTIONAL or one branch of a UNION.
        for (auto& sub : e.groups) add_in_scope_vars(sub, out);
        break;
      case GroupElement::Kind::Bind: out.insert(e.var); break;
      case GroupElement::Kind::Values:
        for (int v : e.values.vars) out.insert(v);
        break;
      case GroupElement::Kind::SubSelect:
        // A subquery exposes only what it selects; its other variables stay local. With '*' that
        // is whatever its own pattern has in scope.
        if (e.query->select_star) {
          if (e.query->where) add_in_scope_vars(*e.query->where, out);
        } else {
          for (auto& s : e.query->select) out.insert(s.var);
        }
        break;
      default: break;
    }
  }
}

}  // namespace sparql
