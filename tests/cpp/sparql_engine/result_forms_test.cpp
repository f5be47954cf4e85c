// The three result kinds: a boolean for ASK, variables and solutions for
// SELECT, triples for CONSTRUCT and DESCRIBE; and reading Turtle input.
#include <gtest/gtest.h>

#include <set>

#include "engine_test_support.hpp"

using namespace engine_test;
using sparql::QueryResult;

namespace {

// The blank node _:c is both an object of :alice and a subject with its own properties, which the
// CONSTRUCT and DESCRIBE tests depend on. Only _:c has an age, so an OPTIONAL on it leaves the
// others unbound.
const char* kPeople = R"(
  :alice :knows :bob , _:c ; :name "Alice" .
  :bob :name "Bob"@en .
  _:c :name "Carol" ; :age 30 .
)";

// Printed triples lose blank node labels, so triples that differ only in those labels collapse
// into one entry. Tests that care about the number of triples check the size separately.
std::set<std::string> triple_set(const QueryResult& r) {
  std::set<std::string> out;
  for (auto& t : r.triples) out.insert(show(t[0]) + " " + show(t[1]) + " " + show(t[2]));
  return out;
}

}  // namespace

TEST(ResultForms, SelectGivesVariablesInQueryOrderAndUnboundAsEmpty) {
  sparql::Store s = store_from(kPeople);
  auto r = run(s, "SELECT ?n ?who ?age WHERE { ?who :name ?n OPTIONAL { ?who :age ?age } } ORDER BY ?n");
  ASSERT_EQ(r.kind, QueryResult::Kind::Solutions);
  EXPECT_EQ(r.variables, (std::vector<std::string>{"n", "who", "age"}));
  // An unbound cell prints as a dash and a blank node as an underscore.
  EXPECT_EQ(rows(r), (std::vector<std::string>{"\"Alice\" :alice -", "\"Bob\"@en :bob -",
                                               "\"Carol\" _ \"30\"^^xsd:integer"}));
  auto star = run(s, "SELECT * WHERE { ?x :knows [ :name ?n ] }");
  EXPECT_EQ(star.variables, (std::vector<std::string>{"x", "n"}));  // blank nodes of patterns are not variables
  EXPECT_EQ(star.rows.size(), 2u);
}

TEST(ResultForms, AskGivesABoolean) {
  sparql::Store s = store_from(kPeople);
  EXPECT_TRUE(run(s, "ASK { :alice :knows ?x }").boolean);
  EXPECT_FALSE(run(s, "ASK { :bob :knows ?x }").boolean);
  // The empty pattern has one solution and needs no data; this checks the result kind.
  EXPECT_EQ(run(s, "ASK {}").kind, QueryResult::Kind::Boolean);
}

TEST(ResultForms, ConstructInstantiatesTheTemplatePerSolution) {
  sparql::Store s = store_from(kPeople);
  // The template has four triples for each of the two solutions. The one with ?n as subject is
  // dropped because a name is a literal.
  auto r = run(s, "CONSTRUCT { ?x :friend ?y . ?y :label ?n . [] :about ?x . ?n :bad ?x } "
                  "WHERE { ?x :knows ?y OPTIONAL { ?y :name ?n } }");
  ASSERT_EQ(r.kind, QueryResult::Kind::Triples);
  // Literal subjects are left out; one fresh blank node per solution.
  EXPECT_EQ(triple_set(r), (std::set<std::string>{":alice :friend :bob", ":alice :friend _", "_ :about :alice",
                                                  ":bob :label \"Bob\"@en", "_ :label \"Carol\""}));
  // Three triples remain per solution, so two solutions give 6, while the set above has 5 entries
  // because both :about triples print alike.
  EXPECT_EQ(r.triples.size(), 6u);  // two distinct :about blank nodes
  // The short form uses the pattern itself as the template, so the three name triples come back.
  auto w = run(s, "CONSTRUCT WHERE { ?x :name ?n }");
  EXPECT_EQ(w.triples.size(), 3u);
}

TEST(ResultForms, DescribeGivesTheResourceAndItsBlankNodes) {
  sparql::Store s = store_from(kPeople);
  auto r = run(s, "DESCRIBE :alice");
  // The description follows the blank node object and includes its triples, but does not follow
  // the IRI :bob, so his name is absent.
  EXPECT_EQ(triple_set(r), (std::set<std::string>{":alice :knows :bob", ":alice :knows _", ":alice :name \"Alice\"",
                                                  "_ :name \"Carol\"", "_ :age \"30\"^^xsd:integer"}));
  auto v = run(s, "DESCRIBE ?x WHERE { ?x :name \"Bob\"@en }");
  // Only triples with :bob as subject appear; the :knows triple that points to him is not part of
  // his description.
  EXPECT_EQ(triple_set(v), (std::set<std::string>{":bob :name \"Bob\"@en"}));
}

TEST(ResultForms, EvaluationRequiresAFrozenStore) {
  sparql::Store open;
  // The query touches no data, so the error comes from the state of the store and not from a
  // failed lookup.
  EXPECT_THROW(sparql::run_query(open, "ASK {}"), sparql::EvaluationError);
}

TEST(TurtleReader, ReadsTheTermSyntaxAndReportsErrorsWithPosition) {
  sparql::Store s = store_from(R"(
    @base <http://example.org/base/> .
    PREFIX p: <http://example.org/p#>
    <rel> p:list ( 1 "two" [ p:x 3.0 ] ) ; p:n -4 , 5e1 , true ;
          a p:Thing .
    _:x p:s """multi
line""" , 'single'@en-US , "esc\t\u0041"^^<http://example.org/dt> .
  )");
  // Zero or more rdf:rest steps followed by rdf:first visit each cell of the list, which yields
  // its three members; the nested node prints as an underscore.
  auto r = run(s, "PREFIX p: <http://example.org/p#> SELECT ?v WHERE { <http://example.org/base/rel> p:list/rdf:rest*/rdf:first ?v }");
  EXPECT_EQ(sorted_rows(r), (std::vector<std::string>{"\"1\"^^xsd:integer", "\"two\"", "_"}));
  auto n = run(s, "PREFIX p: <http://example.org/p#> SELECT ?v WHERE { ?s p:n ?v }");
  // The numbers keep their written form, so 5e1 stays "5e1", and the datatype follows from the
  // syntax.
  EXPECT_EQ(sorted_rows(n), (std::vector<std::string>{"\"-4\"^^xsd:integer", "\"5e1\"^^xsd:double",
                                                      "\"true\"^^xsd:boolean"}));
  auto l = run(s, "PREFIX p: <http://example.org/p#> SELECT ?v WHERE { ?s p:s ?v }");
  // The escapes for tab and U+0041 are decoded, the line break in the long string is kept, and the
  // language tag prints in lower case.
  EXPECT_EQ(sorted_rows(l), (std::vector<std::string>{"\"esc\tA\"^^<http://example.org/dt>", "\"multi\nline\"",
                                                      "\"single\"@en-us"}));
  sparql::Store bad;
  try {
    sparql::load_turtle(bad, "<http://a> <http://b>\n  <http://c> <http://d> .");
    ADD_FAILURE() << "accepted bad Turtle";
  } catch (const sparql::SyntaxError& e) {
    EXPECT_EQ(e.line(), 2);
    EXPECT_EQ(e.column(), 14);
  }
}

// The compact form holds the same solutions as the rows: each distinct term
// once (computed ones included), unbound cells as 0.
TEST(ResultForms, CompactSolutionsMatchTheRows) {
  sparql::Store s = store_from(kPeople);
  // The cases cover unbound cells, computed terms, repeated terms and no variables at all.
  // Doubling the name lengths gives 10 for both Alice and Carol, so a computed term has to be
  // shared as well.
  const char* queries[] = {
      "SELECT ?n ?who ?age WHERE { ?who :name ?n OPTIONAL { ?who :age ?age } } ORDER BY ?n",
      "SELECT ?who (STRLEN(?n) * 2 AS ?len) (CONCAT(?n, \"!\") AS ?shout) WHERE { ?who :name ?n }",
      "SELECT ?a ?b WHERE { ?a :knows ?x . ?b :knows ?y }",
      "SELECT * WHERE { }",
  };
  sparql::ExecutionOptions compact;
  compact.compact_solutions = true;
  for (const char* q : queries) {
    // Parsed once and executed twice, so the two results differ in nothing but the option.
    auto parsed = sparql::parse_query(q, kPrefixes);
    auto expected = sparql::execute(s, parsed);
    auto got = sparql::execute(s, parsed, nullptr, compact);
    EXPECT_TRUE(got.rows.empty()) << q;
    ASSERT_EQ(got.row_count, expected.rows.size()) << q;
    // With no variables there are no cells, so the row count cannot be derived from them and has
    // to be reported on its own.
    ASSERT_EQ(got.cells.size(), got.row_count * got.variables.size()) << q;
    // The set holds addresses, so it becomes smaller than the list if a term pointer is listed
    // twice.
    std::set<const sparql::Term*> distinct(got.terms.begin(), got.terms.end());
    EXPECT_EQ(distinct.size(), got.terms.size()) << q;
    for (std::size_t r = 0; r < got.row_count; ++r)
      for (std::size_t v = 0; v < got.variables.size(); ++v) {
        // Cells are stored row by row. With three variables, row 1 and variable 2 are at index 5.
        std::uint32_t cell = got.cells[r * got.variables.size() + v];
        // Cell values are shifted by one because 0 means unbound: a cell of 3 refers to terms[2].
        auto term = cell ? std::optional<sparql::Term>(*got.terms[cell - 1]) : std::nullopt;
        EXPECT_EQ(show(term), show(expected.rows[r][v])) << q << " row " << r;
      }
  }
}
