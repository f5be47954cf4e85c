// The SPARQL query parser, one class over three files: query forms and
// modifiers (parser.cpp), graph patterns (parser_patterns.cpp) and
// expressions (parser_expressions.cpp).
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "lexer.hpp"
#include "stack_guard.hpp"
#include "sparql/query.hpp"

namespace sparql::detail {

std::string upper(std::string s);
ExprPtr make(Expr::Kind k, std::vector<ExprPtr> args = {});
void expr_vars(const Expr& e, std::set<int>& out, bool skip_aggregates);
bool has_aggregate(const Expr& e);

class Parser {
 public:
  // The whole text is turned into tokens before any grammar rule runs; the rules then work by
  // moving pos_ over that list.
  Parser(std::string_view text, const PrefixMap& prefixes, std::string base)
      : toks_(detail::tokenize(text)), base_(std::move(base)), vars_(std::make_shared<Variables>()) {
    for (auto& [p, iri] : prefixes) prefixes_[p] = iri;
  }

  Query run();

 private:
  // ---- token access
  const Token& cur() const { return toks_[pos_]; }
  // Clamped to the last token, so looking past the end gives that token again instead of reading
  // outside the list. With 10 tokens and pos_ at 9, ahead(1) is still token 9.
  const Token& ahead(std::size_t k) const { return toks_[std::min(pos_ + k, toks_.size() - 1)]; }
  // At the last token this does nothing. A loop that waits for a closing token therefore has to
  // leave by an error at Tok::End, or it would spin there.
  void next() {
    if (pos_ + 1 < toks_.size()) ++pos_;
  }
  [[noreturn]] void fail(const std::string& msg) const { throw SyntaxError(msg, cur().line, cur().column); }
  [[noreturn]] void unsupported(const std::string& msg) const { throw Unsupported(msg, cur().line, cur().column); }
  [[noreturn]] void fail_at(const Token& t, const std::string& msg) const { throw SyntaxError(msg, t.line, t.column); }
  static std::string describe(const Token& t) {
    switch (t.kind) {
      case Tok::End: return "end of query";
      case Tok::Iri: return "IRI <" + t.text + ">";
      case Tok::PName: return "'" + t.text + ":" + t.text2 + "'";
      case Tok::Var: return "variable ?" + t.text;
      case Tok::String: return "string literal";
      case Tok::Nil: return "'()'";
      case Tok::Anon: return "'[]'";
      case Tok::Blank: return "blank node _:" + t.text;
      case Tok::LangTag: return "language tag @" + t.text;
      default: return "'" + t.text + "'";
    }
  }
  bool is_punct(const char* p) const { return cur().kind == Tok::Punct && cur().text == p; }
  // Keywords match in any letter case, because the token is upper-cased before the comparison. `w`
  // itself must be given in capitals.
  bool is_word(const char* w) const { return cur().kind == Tok::Word && upper(cur().text) == w; }
  // Consumes the token on a match and otherwise leaves the cursor alone, so callers can try one
  // symbol after another.
  bool accept_punct(const char* p) {
    if (!is_punct(p)) return false;
    next();
    return true;
  }
  bool accept_word(const char* w) {
    if (!is_word(w)) return false;
    next();
    return true;
  }
  // The error is raised with the cursor still on the unexpected token, so the message and its
  // position both refer to that token.
  void expect_punct(const char* p) {
    if (!accept_punct(p)) fail(std::string("expected '") + p + "' but found " + describe(cur()));
  }
  void expect_word(const char* w) {
    if (!accept_word(w)) fail(std::string("expected ") + w + " but found " + describe(cur()));
  }

  // ---- prologue and IRIs
  void prologue();

  std::string resolve(const std::string& iri) const { return base_.empty() ? iri : resolve_iri(base_, iri); }

  bool at_iri() const { return cur().kind == Tok::Iri || cur().kind == Tok::PName; }
  std::string iri();

  // ---- query forms
  Query query_body();

  void dataset_clause();

  void select_clause(Query& q);

  void where_clause(Query& q, bool required);

  void solution_modifier(Query& q);

  std::int64_t integer_value();

  ExprPtr constraint(bool allow_agg);

  // ---- checks of a finished SELECT (scoping and grouping rules)
  void check_select(Query& q);

  void check_aggregates(const Query& q);

  // Variables a group pattern binds, as far as scoping rules are concerned.

  // ---- graph patterns
  GroupPattern group_graph_pattern();

  Query sub_select();

  GroupElement pattern_not_triples(const GroupPattern& preceding);

  ValuesTable values_block(bool);

  std::optional<Term> data_value();

  // ---- triples
  bool at_term_start() const;

  void triples_block(std::vector<TriplePattern>& out);

  std::vector<TriplePattern> triples_template_block();

  std::vector<TriplePattern> construct_template();

  void triples_same_subject(std::vector<TriplePattern>& out, bool paths);

  bool at_verb() const { return cur().kind == Tok::Var || at_iri() || cur().text == "a" || is_punct("^") ||
                                is_punct("!") || is_punct("("); }

  void property_list(const Node& s, std::vector<TriplePattern>& out, bool paths);

  void property_list_not_empty(const Node& s, std::vector<TriplePattern>& out, bool paths);

  Node graph_node(std::vector<TriplePattern>& out, bool paths);

  Node fresh_blank();

  Node triples_node(std::vector<TriplePattern>& out, bool paths);

  Node var_or_term();

  Term literal();

  // ---- property paths
  PathPtr path();

  PathPtr path_sequence();

  PathPtr path_elt_or_inverse();

  PathPtr path_elt();

  Term path_iri();

  PathPtr path_primary();

  // ---- expressions
  ExprPtr bracketted(bool allow_agg);

  ExprPtr expression(bool allow_agg);

  ExprPtr and_expr(bool allow_agg);

  ExprPtr relational(bool allow_agg);

  ExprPtr additive(bool allow_agg);

  ExprPtr multiplicative(bool allow_agg);

  ExprPtr chain(const ExprPtr& left, Expr::Kind op, ExprPtr right, Expr::Kind k1, Expr::Kind k2);

  ExprPtr unary(bool allow_agg);

  ExprPtr primary(bool allow_agg);

  std::vector<ExprPtr> arg_list(bool allow_agg);

  ExprPtr builtin_call(bool allow_agg);

  // One level of nesting while alive; a query nested too deeply is refused.
  struct Nest {
    Parser& parser;
    explicit Nest(Parser& p) : parser(p) {
      // A destructor does not run for an object whose constructor throws, so both refusals take
      // the count back themselves before calling fail().
      if (++parser.depth_ > kMaxNesting) {
        --parser.depth_;
        parser.fail("query nested more than " + std::to_string(kMaxNesting) + " levels deep");
      }
      // The fixed limit counts levels, not bytes. This second test covers a thread whose stack
      // runs short before kMaxNesting is reached.
      if (stack_nearly_full()) {
        --parser.depth_;
        parser.fail("query nested too deeply for the stack of the thread that runs it");
      }
    }
    ~Nest() { --parser.depth_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
  };

  // Combines operands of an associative operator as a balanced tree, so a
  // long flat chain (a || b || ..., UNION, path sequences) stays shallow.
  template <class T, class Combine>
  static T balanced(const std::vector<T>& items, std::size_t lo, std::size_t hi, Combine combine) {
    // The range is half open and must hold at least one item, since an empty one would recurse on
    // itself without end. Five items split into 0-2 and 2-5, which gives three levels of operators
    // instead of four, with the operands still in order from left to right.
    if (hi - lo == 1) return items[lo];
    std::size_t mid = lo + (hi - lo) / 2;
    return combine(balanced(items, lo, mid, combine), balanced(items, mid, hi, combine));
  }

  // Rules such as var_or_term() keep a reference from cur() across next(), so this list must not
  // change while they run.
  std::vector<Token> toks_;
  std::size_t pos_ = 0;
  // One count for expressions, groups, paths and bracketed nodes together, so mixed nesting adds
  // up towards the same limit.
  int depth_ = 0;
  std::map<std::string, std::string> prefixes_;
  std::string base_;
  // Shared with the Query of a sub-select, so a variable index means the same in the outer and the
  // inner query.
  std::shared_ptr<Variables> vars_;
  // Maps a blank node label to the value of block_ at its use. var_or_term() refuses a label met
  // again under another value.
  std::map<std::string, int> blank_block_;
  // Number of the current run of triple patterns. It just has to differ between runs, so raising
  // it twice in a row does no harm, but restoring an old value would join separate runs.
  int block_ = 0;
  // Numbers the blank nodes made for [] and collections in a template, which keeps their labels
  // t1, t2 and so on distinct.
  int anon_ = 0;
  // While set, blank nodes become blank terms; otherwise they become variables to be matched.
  bool in_template_ = false;
};

}  // namespace sparql::detail
