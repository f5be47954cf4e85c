// Parsed SPARQL query: the syntax tree the parser builds and the algebra
// translation reads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sparql/term.hpp"

namespace sparql {

// A syntax error; the message carries the line and column (both from 1).
class SyntaxError : public std::runtime_error {
 public:
  SyntaxError(const std::string& message, int line, int column);
  // A query refused as a whole (nested too deeply), with no one position.
  explicit SyntaxError(const std::string& message) : std::runtime_error(message), line_(0), column_(0) {}
  int line() const { return line_; }
  int column() const { return column_; }

 private:
  int line_, column_;
};

// Variables of one query text, subqueries included, numbered from 1 so that a
// solution is a fixed-width row of term ids. Hidden variables stand for blank
// nodes of patterns and for helper values; SELECT * never shows them.
struct Variables {
  std::vector<std::string> names{""};
  std::vector<bool> hidden{false};
  std::unordered_map<std::string, int> index;
  int get(const std::string& name, bool is_hidden = false);
  int fresh(const std::string& stem);  // a new hidden variable
  int size() const { return static_cast<int>(names.size()); }
};

// A term or a variable in a pattern.
struct Node {
  int var = 0;  // 0: the node is the constant `term`
  Term term;
  bool is_var() const { return var != 0; }
};

struct Path;
using PathPtr = std::shared_ptr<const Path>;
struct Path {
  enum class Kind { Link, Inverse, Sequence, Alternative, ZeroOrMore, OneOrMore, ZeroOrOne, Negated };
  Kind kind;
  Term iri;                                     // Link
  std::vector<PathPtr> args;                    // Inverse/ZeroOr*/OneOrMore: 1; Sequence/Alternative: 2
  std::vector<std::pair<Term, bool>> negated;   // Negated: (iri, inverse?)
};

struct TriplePattern {
  Node s, p, o;  // p is used when path is null
  PathPtr path;  // a property path other than a plain IRI or variable
};

struct GroupPattern;
struct Query;
struct Op;

enum class Builtin {
  Str, Lang, LangMatches, Datatype, Bound, Iri, Bnode, Rand, Abs, Ceil, Floor, Round, Concat, Strlen, Ucase,
  Lcase, EncodeForUri, Contains, StrStarts, StrEnds, StrBefore, StrAfter, Year, Month, Day, Hours, Minutes,
  Seconds, Timezone, Tz, Now, Uuid, StrUuid, Md5, Sha1, Sha256, Sha384, Sha512, Coalesce, If, StrLang, StrDt,
  SameTerm, IsIri, IsBlank, IsLiteral, IsNumeric, Regex, Substr, Replace
};

enum class Aggregate { Count, Sum, Min, Max, Avg, Sample, GroupConcat };

struct Expr;
using ExprPtr = std::shared_ptr<Expr>;
struct Expr {
  enum class Kind {
    Var, Constant, Or, And, Not, Equal, NotEqual, Less, Greater, LessEqual, GreaterEqual, Add, Subtract,
    Multiply, Divide, UnaryPlus, UnaryMinus, In, NotIn, Builtin, Function, Exists, NotExists, Aggregate
  };
  Kind kind;
  int var = 0;
  Term constant;                            // Constant; Function: the function IRI
  Builtin builtin{};
  Aggregate aggregate{};
  bool distinct = false;                    // aggregates
  bool star = false;                        // COUNT(*)
  std::string separator = " ";              // GROUP_CONCAT
  std::vector<ExprPtr> args;
  // Add/Subtract and Multiply/Divide over more than two args: ops[i] combines
  // the value so far with args[i + 1], left to right (empty: binary `kind`).
  std::vector<Kind> ops;
  std::shared_ptr<GroupPattern> pattern;    // EXISTS / NOT EXISTS, as written
  std::shared_ptr<const Op> op;             // EXISTS / NOT EXISTS, translated
};

struct ValuesTable {
  std::vector<int> vars;
  std::vector<std::vector<std::optional<Term>>> rows;  // nullopt: UNDEF
};

struct GroupElement {
  enum class Kind { Triples, Filter, Optional, Minus, Union, Bind, Values, SubSelect, Group };
  Kind kind;
  std::vector<TriplePattern> triples;
  ExprPtr expr;
  int var = 0;
  std::vector<GroupPattern> groups;  // Optional/Minus/Group: one; Union: the alternatives
  ValuesTable values;
  std::shared_ptr<Query> query;
};

struct GroupPattern {
  std::vector<GroupElement> elements;
};

struct SelectItem {
  int var = 0;
  ExprPtr expr;  // null for a plain variable
};

struct GroupKey {
  ExprPtr expr;
  int var = 0;  // the variable bound by (expr AS ?v), or the variable itself
};

struct OrderKey {
  ExprPtr expr;
  bool descending = false;
};

struct Query {
  enum class Form { Select, Construct, Ask, Describe };
  Form form = Form::Select;
  std::shared_ptr<Variables> vars;
  bool distinct = false, reduced = false, select_star = false;
  std::vector<SelectItem> select;
  std::vector<TriplePattern> construct_template;
  std::vector<Node> describe;  // empty with DESCRIBE *
  std::shared_ptr<GroupPattern> where;
  std::vector<GroupKey> group_by;
  std::vector<ExprPtr> having;
  std::vector<OrderKey> order_by;
  std::optional<std::int64_t> limit;
  std::int64_t offset = 0;
  std::optional<ValuesTable> values;
  std::string base;  // the base IRI in force, for IRI()
};

// Prefixes bound before the query text is read (the text may redefine them).
using PrefixMap = std::vector<std::pair<std::string, std::string>>;

// A syntactically valid query that uses what this engine refuses by design.
class Unsupported : public SyntaxError {
 public:
  using SyntaxError::SyntaxError;
};

// Parses a SPARQL 1.1 query. Throws SyntaxError; FROM, FROM NAMED, GRAPH,
// SERVICE and update requests are refused, since only the default graph exists.
Query parse_query(std::string_view text, const PrefixMap& prefixes = {}, std::string base = {});

// Adds the variables in scope of a group pattern (SPARQL 1.1, 18.2.1).
void add_in_scope_vars(const GroupPattern& g, std::set<int>& out);

}  // namespace sparql
