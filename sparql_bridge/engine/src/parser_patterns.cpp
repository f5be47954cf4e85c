// The graph-pattern grammar of the parser: groups and their elements,
// triples with blank-node and collection syntax, and property paths.
#include "parser.hpp"

namespace sparql::detail {

GroupPattern Parser::group_graph_pattern() {
  // Groups nest through OPTIONAL, UNION, MINUS, EXISTS and plain braces, and all of these come
  // back here to be counted.
  Nest nest(*this);
  expect_punct("{");
  GroupPattern g;
  // A sub-select must be the whole content of its braces, so the closing one is demanded straight
  // after it and no further elements are read.
  if (is_word("SELECT")) {
    GroupElement el;
    el.kind = GroupElement::Kind::SubSelect;
    el.query = std::make_shared<Query>(sub_select());
    g.elements.push_back(std::move(el));
    expect_punct("}");
    return g;
  }
  // A new group starts a new run of triples, so a blank node label from outside cannot be used
  // again in it.
  ++block_;
  while (!is_punct("}")) {
    // Caught here so that an unclosed group is reported as such, and not as a missing term by
    // triples_block().
    if (cur().kind == Tok::End) fail("expected '}' but found end of query");
    if (is_punct("{") || is_word("OPTIONAL") || is_word("MINUS") || is_word("GRAPH") || is_word("SERVICE") ||
        is_word("FILTER") || is_word("BIND") || is_word("VALUES")) {
      bool is_filter = is_word("FILTER");
      // `g` holds just the elements read so far, since the new one is added after the call
      // returns. The scope check of BIND depends on that.
      g.elements.push_back(pattern_not_triples(g));
      // A FILTER does not end a run of triples, so _:a may be used on both sides of it. Other
      // elements do: if the group is in block 5, an OPTIONAL group moves on to 6 and this step to
      // 7, so an _:a recorded under 5 is refused afterwards.
      if (!is_filter) ++block_;
      accept_punct(".");
      continue;
    }
    GroupElement el;
    el.kind = GroupElement::Kind::Triples;
    triples_block(el.triples);
    g.elements.push_back(std::move(el));
  }
  next();
  return g;
}

Query Parser::sub_select() {
  Query q;
  // The inner query uses the same variable table, so indexes need no translation between it and
  // the outer query.
  q.vars = vars_;
  expect_word("SELECT");
  select_clause(q);
  where_clause(q, true);
  solution_modifier(q);
  if (is_word("VALUES")) q.values = values_block(true);
  // Runs last because it checks the finished query, with its clauses, modifiers and VALUES in
  // place.
  check_select(q);
  return q;
}

GroupElement Parser::pattern_not_triples(const GroupPattern& preceding) {
  GroupElement el;
  if (is_punct("{")) {
    GroupPattern first = group_graph_pattern();
    // Whether a braced group stands alone or opens a UNION is known just after it has been read.
    // The branches are kept as one flat list: {A} UNION {B} UNION {C} is a single element with
    // three groups.
    if (is_word("UNION")) {
      el.kind = GroupElement::Kind::Union;
      el.groups.push_back(std::move(first));
      while (accept_word("UNION")) el.groups.push_back(group_graph_pattern());
    } else {
      el.kind = GroupElement::Kind::Group;
      el.groups.push_back(std::move(first));
    }
  } else if (accept_word("OPTIONAL")) {
    el.kind = GroupElement::Kind::Optional;
    el.groups.push_back(group_graph_pattern());
  } else if (accept_word("MINUS")) {
    el.kind = GroupElement::Kind::Minus;
    el.groups.push_back(group_graph_pattern());
  } else if (is_word("GRAPH")) {
    // The keyword is tested but not consumed, so the error points at it. The same holds for
    // SERVICE.
    unsupported("GRAPH is not supported: the store holds only the default graph");
  } else if (is_word("SERVICE")) {
    unsupported("SERVICE is not supported: queries never reach other endpoints");
  } else if (accept_word("FILTER")) {
    el.kind = GroupElement::Kind::Filter;
    // Aggregates are switched off here, as they are for BIND below.
    el.expr = constraint(false);
  } else if (accept_word("BIND")) {
    el.kind = GroupElement::Kind::Bind;
    expect_punct("(");
    el.expr = expression(false);
    expect_word("AS");
    if (cur().kind != Tok::Var) fail("expected a variable after AS");
    el.var = vars_->get(cur().text);
    std::set<int> scope;
    // Only elements before the BIND in the same group count. { ?s :p ?x BIND(1 AS ?x) } is refused
    // here, while a use of ?x after the BIND is not looked at. The cursor stays on the variable
    // until the check is done, so the error points at it.
    add_in_scope_vars(preceding, scope);
    if (scope.count(el.var)) fail("variable ?" + cur().text + " of BIND is already in scope");
    next();
    expect_punct(")");
  } else if (is_word("VALUES")) {
    el.kind = GroupElement::Kind::Values;
    el.values = values_block(false);
  }
  return el;
}

ValuesTable Parser::values_block(bool) {
  expect_word("VALUES");
  ValuesTable t;
  // The short form names one variable and lists bare values: VALUES ?x { 1 2 } gives two rows of
  // one value. An unclosed list ends in the error of data_value().
  if (cur().kind == Tok::Var) {
    t.vars.push_back(vars_->get(cur().text));
    next();
    expect_punct("{");
    while (!accept_punct("}")) t.rows.push_back({data_value()});
    return t;
  }
  // With no variables the head is a single Nil token, and each row must then be empty as well.
  if (cur().kind == Tok::Nil) {
    next();
  } else {
    expect_punct("(");
    while (cur().kind == Tok::Var) {
      t.vars.push_back(vars_->get(cur().text));
      next();
    }
    expect_punct(")");
  }
  expect_punct("{");
  while (!accept_punct("}")) {
    std::vector<std::optional<Term>> row;
    if (cur().kind == Tok::Nil) {
      next();
    } else {
      expect_punct("(");
      while (!accept_punct(")")) row.push_back(data_value());
    }
    // Rows must be as wide as the variable list, because values belong to variables by position.
    // For (?x ?y), the row (1 UNDEF) passes and (1) is refused.
    if (row.size() != t.vars.size()) fail("a VALUES row has " + std::to_string(row.size()) + " values for " +
                                          std::to_string(t.vars.size()) + " variables");
    t.rows.push_back(std::move(row));
  }
  return t;
}

std::optional<Term> Parser::data_value() {
  // UNDEF yields an empty optional, which keeps its place in the row, so later values still line
  // up with their variables.
  if (accept_word("UNDEF")) return std::nullopt;
  if (at_iri()) return Term::iri(iri());
  // Any word is let through to literal(), which accepts TRUE and FALSE and raises the error for
  // the rest.
  if (cur().kind == Tok::Word || cur().kind == Tok::String || cur().kind == Tok::Integer ||
      cur().kind == Tok::Decimal || cur().kind == Tok::Double || is_punct("+") || is_punct("-"))
    return literal();
  fail("expected a value in VALUES but found " + describe(cur()));
}

// Of the words, just TRUE and FALSE count as terms. This is how a run of triples ends at FILTER,
// OPTIONAL or another keyword.
bool Parser::at_term_start() const {
  Tok k = cur().kind;
  return k == Tok::Var || k == Tok::Iri || k == Tok::PName || k == Tok::Blank || k == Tok::String ||
         k == Tok::Integer || k == Tok::Decimal || k == Tok::Double || k == Tok::Nil || k == Tok::Anon ||
         is_punct("(") || is_punct("[") || is_punct("+") || is_punct("-") || is_word("TRUE") || is_word("FALSE");
}

void Parser::triples_block(std::vector<TriplePattern>& out) {
  while (true) {
    triples_same_subject(out, true);
    // The dot separates triples and may be left out after the last one. A term that follows
    // without a dot is an error, so ?s :p ?o ?a :q ?b is refused.
    if (!accept_punct(".")) {
      if (at_term_start()) fail("expected '.' between triple patterns but found " + describe(cur()));
      return;
    }
    if (!at_term_start()) return;
  }
}

std::vector<TriplePattern> Parser::triples_template_block() {
  std::vector<TriplePattern> out;
  // The old value is put back at the end, so blank nodes read afterwards are treated as they were
  // before the template.
  bool saved = in_template_;
  in_template_ = true;
  while (at_term_start()) {
    // Passing false for paths limits predicates to variables, IRIs and `a`, since a template has
    // to name the triple it builds.
    triples_same_subject(out, false);
    if (!accept_punct(".")) break;
  }
  in_template_ = saved;
  return out;
}

std::vector<TriplePattern> Parser::construct_template() {
  expect_punct("{");
  auto out = triples_template_block();
  expect_punct("}");
  return out;
}

void Parser::triples_same_subject(std::vector<TriplePattern>& out, bool paths) {
  // A bracketed node or a collection brings triples of its own, so it may stand without a
  // predicate. Any other subject, the empty [] included, needs one.
  if (is_punct("[") || is_punct("(")) {
    Node s = triples_node(out, paths);
    if (at_verb()) property_list(s, out, paths);
  } else {
    Node s = var_or_term();
    property_list_not_empty(s, out, paths);
  }
}

void Parser::property_list(const Node& s, std::vector<TriplePattern>& out, bool paths) {
  if (at_verb()) property_list_not_empty(s, out, paths);
}

void Parser::property_list_not_empty(const Node& s, std::vector<TriplePattern>& out, bool paths) {
  while (true) {
    // Holds the subject and predicate that the objects of one list share. ?s :p ?a, ?b ; :q ?c
    // gives three patterns, the first two made from the same proto.
    TriplePattern proto;
    proto.s = s;
    if (cur().kind == Tok::Var) {
      proto.p = Node{vars_->get(cur().text), {}};
      next();
    } else if (!paths) {
      if (cur().kind == Tok::Word && cur().text == "a") {
        next();
        proto.p = Node{0, Term::iri(std::string(vocab::rdf_type))};
      } else {
        proto.p = Node{0, Term::iri(iri())};
      }
    } else {
      PathPtr p = path();
      // A path that is one plain link is stored as an ordinary predicate, and `path` is left
      // unset. This also covers (:p), as parentheses add no node, but ^:p stays a path.
      if (p->kind == Path::Kind::Link) proto.p = Node{0, p->iri};
      else proto.path = p;
    }
    // Object list.
    while (true) {
      TriplePattern t = proto;
      // Reading the object may itself append to `out`, when it is a bracketed node or a
      // collection. The pattern is therefore built apart and added afterwards, behind the triples
      // of its object.
      t.o = graph_node(out, paths);
      out.push_back(std::move(t));
      if (!accept_punct(",")) break;
    }
    if (!accept_punct(";")) return;
    // Several semicolons in a row count as one, and the last may be followed by no predicate at
    // all.
    while (accept_punct(";")) {
    }
    if (!at_verb()) return;
  }
}

Node Parser::graph_node(std::vector<TriplePattern>& out, bool paths) {
  if (is_punct("[") || is_punct("(")) return triples_node(out, paths);
  return var_or_term();
}

Node Parser::fresh_blank() {
  if (in_template_) {
    std::string label = std::to_string(++anon_);
    // Generated labels start with t and written ones with b_, so the two cannot clash within a
    // template.
    label.insert(label.begin(), 't');
    return Node{0, Term::blank(std::move(label))};
  }
  // In a pattern a blank node matches like a variable, so it gets a fresh index.
  return Node{vars_->fresh("anon"), {}};
}

Node Parser::triples_node(std::vector<TriplePattern>& out, bool paths) {
  // Brackets inside brackets recurse without passing through a group or an expression, so they are
  // counted here.
  Nest nest(*this);
  if (accept_punct("[")) {
    Node b = fresh_blank();
    property_list_not_empty(b, out, paths);
    expect_punct("]");
    return b;
  }
  expect_punct("(");
  std::vector<Node> items;
  while (!accept_punct(")")) {
    if (cur().kind == Tok::End) fail("expected ')' to close the collection");
    items.push_back(graph_node(out, paths));
  }
  Node nil{0, Term::iri(std::string(vocab::rdf_nil))};
  // An empty collection is the nil term and adds no triples.
  if (items.empty()) return nil;
  Node head = fresh_blank();
  Node curr = head;
  // Each item takes two triples, one for its value and one for the link to the rest. For (1 2)
  // with nodes h and k these are h first 1, h rest k, k first 2 and k rest nil. The items were
  // read before this, so triples of nested nodes come ahead of the list.
  for (std::size_t i = 0; i < items.size(); ++i) {
    out.push_back({curr, Node{0, Term::iri(std::string(vocab::rdf_first))}, items[i], nullptr});
    Node rest = i + 1 < items.size() ? fresh_blank() : nil;
    out.push_back({curr, Node{0, Term::iri(std::string(vocab::rdf_rest))}, rest, nullptr});
    curr = rest;
  }
  return head;
}

Node Parser::var_or_term() {
  const Token& t = cur();
  switch (t.kind) {
    case Tok::Var: {
      next();
      return Node{vars_->get(t.text), {}};
    }
    case Tok::Blank: {
      next();
      if (in_template_) return Node{0, Term::blank("b_" + t.text)};
      // The first use of a label records its block, and later uses have to be in the same one.
      auto it = blank_block_.find(t.text);
      if (it != blank_block_.end() && it->second != block_)
        fail_at(t, "blank node label _:" + t.text + " is used in two different graph patterns");
      blank_block_[t.text] = block_;
      // The prefix keeps the label _:x apart from the variable ?x in the shared table.
      return Node{vars_->get("_:" + t.text, true), {}};
    }
    case Tok::Anon: {
      next();
      return fresh_blank();
    }
    case Tok::Nil: {
      next();
      return Node{0, Term::iri(std::string(vocab::rdf_nil))};
    }
    case Tok::Iri:
    case Tok::PName: return Node{0, Term::iri(iri())};
    default: break;
  }
  if (t.kind == Tok::String || t.kind == Tok::Integer || t.kind == Tok::Decimal || t.kind == Tok::Double ||
      is_punct("+") || is_punct("-") || is_word("TRUE") || is_word("FALSE"))
    return Node{0, literal()};
  fail("expected a variable or an RDF term but found " + describe(t));
}

Term Parser::literal() {
  const Token& t = cur();
  if (t.kind == Tok::String) {
    std::string value = t.text;
    next();
    // A string takes a language tag or a datatype, not both: the first one found ends the literal.
    if (cur().kind == Tok::LangTag) {
      std::string lang = cur().text;
      next();
      return Term::lang_literal(value, lang);
    }
    if (accept_punct("^^")) return Term::literal(value, iri());
    return Term::literal(value);
  }
  if (is_word("TRUE") || is_word("FALSE")) {
    // The value is stored in lower case however the query wrote it.
    std::string v = is_word("TRUE") ? "true" : "false";
    next();
    return Term::literal(v, vocab::xsd_boolean);
  }
  std::string sign;
  if (is_punct("+") || is_punct("-")) {
    sign = cur().text;
    next();
  }
  // Taken after the sign has been skipped, so that it refers to the number.
  const Token& n = cur();
  std::string_view dt;
  if (n.kind == Tok::Integer) dt = vocab::xsd_integer;
  else if (n.kind == Tok::Decimal) dt = vocab::xsd_decimal;
  else if (n.kind == Tok::Double) dt = vocab::xsd_double;
  else fail("expected a literal but found " + describe(n));
  // unary() checks the spacing before it calls this method, so the test matters for triples and
  // VALUES, where - 5 is refused. The sign stays in the text, and +5 is kept as "+5".
  if (!sign.empty() && n.space_before) fail("a sign must directly precede its number");
  next();
  return Term::literal(sign + n.text, dt);
}

// Alternatives and sequences are associative: long chains become balanced.
PathPtr Parser::path() {
  // Parenthesised paths come back here from path_primary(), so this guard bounds their nesting.
  Nest nest(*this);
  std::vector<PathPtr> items{path_sequence()};
  while (accept_punct("|")) items.push_back(path_sequence());
  return balanced(items, 0, items.size(), [](PathPtr a, PathPtr b) {
    auto alt = std::make_shared<Path>();
    alt->kind = Path::Kind::Alternative;
    alt->args = {std::move(a), std::move(b)};
    return PathPtr(alt);
  });
}

PathPtr Parser::path_sequence() {
  // Sequences are read one level below alternatives and so bind tighter: a/b|c is
  // Alternative(Sequence(a, b), c).
  std::vector<PathPtr> items{path_elt_or_inverse()};
  while (accept_punct("/")) items.push_back(path_elt_or_inverse());
  return balanced(items, 0, items.size(), [](PathPtr a, PathPtr b) {
    auto seq = std::make_shared<Path>();
    seq->kind = Path::Kind::Sequence;
    seq->args = {std::move(a), std::move(b)};
    return PathPtr(seq);
  });
}

PathPtr Parser::path_elt_or_inverse() {
  if (accept_punct("^")) {
    auto inv = std::make_shared<Path>();
    inv->kind = Path::Kind::Inverse;
    // The inverse wraps the element together with its modifier, so ^:p* is
    // Inverse(ZeroOrMore(:p)).
    inv->args = {path_elt()};
    return inv;
  }
  return path_elt();
}

PathPtr Parser::path_elt() {
  PathPtr p = path_primary();
  Path::Kind mod;
  // One modifier at most is taken; a second one stays unread. To apply two, the query needs
  // parentheses, as in (:p+)?.
  if (is_punct("?")) mod = Path::Kind::ZeroOrOne;
  else if (is_punct("*")) mod = Path::Kind::ZeroOrMore;
  else if (is_punct("+")) mod = Path::Kind::OneOrMore;
  else return p;
  next();
  auto m = std::make_shared<Path>();
  m->kind = mod;
  m->args = {p};
  return m;
}

Term Parser::path_iri() {
  // Unlike the keywords, `a` is compared in its exact case, so a capital A is not taken for the
  // type predicate.
  if (cur().kind == Tok::Word && cur().text == "a") {
    next();
    return Term::iri(std::string(vocab::rdf_type));
  }
  return Term::iri(iri());
}

PathPtr Parser::path_primary() {
  if (accept_punct("(")) {
    PathPtr p = path();
    expect_punct(")");
    return p;
  }
  if (accept_punct("!")) {
    auto neg = std::make_shared<Path>();
    neg->kind = Path::Kind::Negated;
    // Reads one member with its direction: !(:p|^:q) stores :p with false and :q with true.
    auto one = [&] {
      bool inverse = accept_punct("^");
      neg->negated.emplace_back(path_iri(), inverse);
    };
    // The empty set !() leaves `negated` empty, which the path evaluation treats as excluding no
    // forward link.
    if (cur().kind == Tok::Nil) {
      next();
    } else if (accept_punct("(")) {
      one();
      while (accept_punct("|")) one();
      expect_punct(")");
    } else {
      one();
    }
    return neg;
  }
  auto link = std::make_shared<Path>();
  link->kind = Path::Kind::Link;
  // Checked before path_iri() so that the error can say a predicate or path was expected.
  if (!(at_iri() || (cur().kind == Tok::Word && cur().text == "a")))
    fail("expected a predicate or property path but found " + describe(cur()));
  link->iri = path_iri();
  return link;
}

}  // namespace sparql::detail
