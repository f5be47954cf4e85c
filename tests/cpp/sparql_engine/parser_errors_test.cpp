// Syntax errors carry line and column; what the engine refuses by design is
// refused before evaluation with a clear reason.
#include <gtest/gtest.h>

#include "engine_test_support.hpp"
#include "sparql/query.hpp"

using namespace sparql;

namespace {

// One query that must be refused, with the position and reason expected. Lines and columns count
// from 1, so a bad first word is at 1, 1. The message part needs only to occur somewhere in the
// message, which leaves the rest of the wording free to change.
struct ErrorCase {
  const char* query;
  int line, column;
  const char* message_part;
};

}  // namespace

TEST(ParserErrors, CarryLineColumnAndReason) {
  // The position is that of the text at fault: an open string is reported at its opening quote, a
  // bad escape at its backslash. When the input runs out it is one past the end: the ORDER BY
  // query has 36 characters and gives column 37. A check that depends on the whole query may
  // report there too: the query that selects ?x without grouping has 46 characters and gives
  // column 47, as a GROUP BY could still have followed the pattern.
  const ErrorCase cases[] = {
      {"SELECT ?x WHERE { ?x ?p }", 1, 25, "expected a variable or an RDF term"},
      {"SELECT ?x\nWHERE {\n  ?x :p ?o\n", 4, 1, "expected '}'"},
      {"SELECT ?x WHERE { ?x foo:p ?o }", 1, 22, "undefined prefix 'foo:'"},
      {"SELECT ?x WHERE {\n ?x :p \"open }", 2, 8, "unterminated string"},
      {"SELEKT ?x WHERE { }", 1, 1, "expected SELECT, CONSTRUCT, DESCRIBE or ASK"},
      {"SELECT WHERE { ?s ?p ?o }", 1, 8, "expected variables or '*'"},
      {"SELECT ?x WHERE { :a :p :b :c :d :e }", 1, 28, "expected '.' between triple patterns"},
      {"SELECT ?x WHERE { FILTER(?x = ) }", 1, 31, "expected an expression"},
      {"SELECT ?x WHERE { ?x :p ?o } LIMIT ten", 1, 36, "expected an integer"},
      {"SELECT ?x WHERE { ?x :p ?o } GARBAGE", 1, 30, "after the end of the query"},
      {"SELECT (STRLEN(?x, ?y) AS ?n) WHERE { }", 1, 9, "wrong number of arguments for STRLEN"},
      {"SELECT ?x WHERE { ?x :p ?o FILTER(COUNT(?o) > 1) }", 1, 35, "aggregate COUNT is not allowed here"},
      {"SELECT ?x (COUNT(?y) AS ?n) WHERE { ?x :p ?y }", 1, 47, "?x is selected but not grouped"},
      {"SELECT (1 AS ?x) WHERE { ?x :p ?o }", 1, 36, "already in scope"},
      {"SELECT * WHERE { ?x :p ?o BIND(1 AS ?o) }", 1, 37, "of BIND is already in scope"},
      {"SELECT * WHERE { _:b :p ?o OPTIONAL { _:b :q ?z } }", 1, 39, "used in two different graph patterns"},
      {"SELECT * WHERE { VALUES (?a ?b) { (1) } }", 1, 39, "a VALUES row has 1 values for 2 variables"},
      {"SELECT * WHERE { ?s ?p \"\\uD800\" }", 1, 25, "not a Unicode code point"},
      {"SELECT * WHERE { ?s ?p ?o } ORDER BY", 1, 37, "expected a constraint"},
      {"SELECT * WHERE { ?s :p/ ?o }", 1, 25, "expected a predicate or property path"},
  };
  for (const auto& c : cases) {
    try {
      // The prefixes passed in bind the empty prefix, so names such as :p resolve and each case
      // fails for its own reason.
      parse_query(c.query, engine_test::kPrefixes);
      // Without this, a query that parses would pass unnoticed. The failure is not fatal, so the
      // remaining cases still run.
      ADD_FAILURE() << "accepted: " << c.query;
    } catch (const SyntaxError& e) {
      std::string m = e.what();
      EXPECT_EQ(e.line(), c.line) << c.query << " -> " << m;
      EXPECT_EQ(e.column(), c.column) << c.query << " -> " << m;
      EXPECT_NE(m.find(c.message_part), std::string::npos) << c.query << " -> " << m;
      std::string where = "line " + std::to_string(c.line) + ", column " + std::to_string(c.column) + ": ";
      EXPECT_EQ(m.rfind(where, 0), 0u) << m;
    }
  }
}

TEST(ParserErrors, RefusesDatasetsRemoteServicesAndUpdates) {
  // These queries use only full IRIs and variables, so they parse without a prefix map and no
  // undefined prefix can hide the refusal. The last one is refused as text after a finished query,
  // not for the word DELETE.
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT * FROM <http://example.org/g> WHERE { ?s ?p ?o }", "FROM"},
      {"SELECT * FROM NAMED <http://example.org/g> WHERE { ?s ?p ?o }", "FROM"},
      {"SELECT * WHERE { GRAPH ?g { ?s ?p ?o } }", "GRAPH"},
      {"SELECT * WHERE { SERVICE <http://example.org/sparql> { ?s ?p ?o } }", "SERVICE"},
      {"INSERT DATA { <http://a> <http://b> <http://c> }", "update"},
      {"LOAD <file:///etc/passwd>", "update"},
      {"SELECT * WHERE { ?s ?p ?o } ; DELETE WHERE { ?s ?p ?o }", "after the end"},
  };
  for (auto& [q, word] : cases) {
    try {
      parse_query(q);
      ADD_FAILURE() << "accepted: " << q;
    } catch (const SyntaxError& e) {
      EXPECT_NE(std::string(e.what()).find(word), std::string::npos) << e.what();
    }
  }
  // The loop above caught this same GRAPH query as a SyntaxError. Both must hold: one handler for
  // SyntaxError catches every refusal here, while a caller can still tell an unsupported feature
  // from a mistake.
  EXPECT_THROW(parse_query("SELECT * WHERE { GRAPH ?g { ?s ?p ?o } }"), Unsupported);
}

TEST(ParserErrors, BoundPrefixesNeedNoDeclarationAndMayBeRedefined) {
  PrefixMap prefixes = {{"cim", "http://iec.ch/TC57/CIM100#"}, {"xsd", "http://www.w3.org/2001/XMLSchema#"}};
  Query q = parse_query("SELECT ?x WHERE { ?x a cim:Terminal }", prefixes);
  // Stops the test before the indexing below if the pattern did not give exactly one element.
  ASSERT_EQ(q.where->elements.size(), 1u);
  EXPECT_EQ(q.where->elements[0].triples[0].o.term.value, "http://iec.ch/TC57/CIM100#Terminal");
  Query r = parse_query("PREFIX cim: <http://other/> SELECT ?x WHERE { ?x a cim:T }", prefixes);
  EXPECT_EQ(r.where->elements[0].triples[0].o.term.value, "http://other/T");
  // With no map the same name is an error, so bindings from the earlier calls do not carry over.
  EXPECT_THROW(parse_query("SELECT ?x WHERE { ?x a cim:Terminal }"), SyntaxError);
}

TEST(ParserErrors, DottedLocalNamesStopBeforeATrailingDot) {
  // CIM names carry dots ("IdentifiedObject.name"); a final '.' ends the triple.
  PrefixMap prefixes = {{"cim", "http://iec.ch/TC57/CIM100#"}};
  // The dot inside IdentifiedObject.name has a letter after it and belongs to the name. The one in
  // "cim:Terminal.}" is followed by a brace, so the name stops at Terminal and the dot ends the
  // triple.
  Query q = parse_query("SELECT ?n WHERE { ?x cim:IdentifiedObject.name ?n . ?x a cim:Terminal.}", prefixes);
  // Triples separated only by dots share one element, so both are found in the first.
  auto& triples = q.where->elements.at(0).triples;
  ASSERT_EQ(triples.size(), 2u);
  EXPECT_EQ(triples[0].p.term.value, "http://iec.ch/TC57/CIM100#IdentifiedObject.name");
  EXPECT_EQ(triples[1].o.term.value, "http://iec.ch/TC57/CIM100#Terminal");
  // One letter after the dot is enough to keep it in the name, as in PhaseCode.N.
  Query e = parse_query("SELECT ?x WHERE { ?x cim:Terminal.ConductingEquipment ?e . ?e a cim:PhaseCode.N }",
                        prefixes);
  EXPECT_EQ(e.where->elements.at(0).triples[1].o.term.value, "http://iec.ch/TC57/CIM100#PhaseCode.N");
}

TEST(ParserErrors, AcceptsTheWholeLiteralAndTermSyntax) {
  // Some entries span two adjacent string literals, which C++ joins into one query, so the commas
  // mark where an entry ends. A doubled backslash reaches the parser as an escape, a single \n as
  // a real line break.
  const char* ok[] = {
      "SELECT * WHERE { ?s ?p 1, -2, +3.5, 4e10, .5, \"a\", 'b', \"\"\"long\n\"quoted\" \"\"\", '''x''', \"t\\n\\u00e9\", "
      "\"en\"@en-GB, \"7\"^^xsd:integer, true, false }",
      "SELECT * WHERE { [] :p [ :q ( 1 ( 2 ) [] ) ] . ( ) :r _:b1 }",
      "BASE <http://example.org/base/> SELECT * WHERE { <rel> <#frag> ?x }",
      "SELECT * WHERE { ?s :p1|^:p2/(:p3*)/!(:p4|^:p5)+/:p6?/!:p7/!^:p8/!() ?o }",
      "SELECT (COUNT(DISTINCT *) AS ?n) (GROUP_CONCAT(?o ; SEPARATOR = \", \") AS ?g) WHERE { ?s ?p ?o } "
      "GROUP BY ?s (STR(?p) AS ?ps) HAVING (COUNT(*) > 1) ORDER BY DESC(?n) ASC(?g) LIMIT 5 OFFSET 2",
      "CONSTRUCT WHERE { ?s ?p ?o }",
      "CONSTRUCT { ?s :q [ :r ?o ] } WHERE { ?s ?p ?o }",
      "DESCRIBE <http://example.org/a> ?x WHERE { ?x ?p ?o }",
      "DESCRIBE *",
      "ASK { FILTER NOT EXISTS { ?s ?p ?o } FILTER EXISTS { } }",
      "SELECT * { { SELECT ?s WHERE { ?s ?p ?o } LIMIT 1 } UNION { ?s :x ?y } MINUS { ?s :z 1 } }",
      "SELECT * WHERE { ?s ?p ?o } VALUES (?s ?o) { (:a 1) (UNDEF \"x\") }",
      "SELECT ?x WHERE { BIND(IF(?y IN (1, 2), COALESCE(?z, 3), ?y NOT IN ()) AS ?x) }",
      "SELECT * WHERE { ?s ?p ?o FILTER(regex(?o, \"^a\", \"i\") && xsd:integer(\"1\") = 1 || !bound(?s)) }",
  };
  // Only acceptance is checked here, not the tree that results.
  for (const char* q : ok) EXPECT_NO_THROW(parse_query(q, engine_test::kPrefixes)) << q;
}
