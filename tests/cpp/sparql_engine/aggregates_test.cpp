// Grouping and aggregates: every aggregate with and without DISTINCT, the
// implicit single group, HAVING, errors that leave an aggregate unbound.
#include <gtest/gtest.h>

#include "engine_test_support.hpp"

using namespace engine_test;

namespace {

const char* kData = R"(
  :a :g "x" ; :v 1 .
  :b :g "x" ; :v 2.5 .
  :c :g "x" ; :v 2.5 .
  :d :g "y" ; :v "4"^^xsd:double .
  :e :g "y" ; :v "word" .
  :f :g "z" .
)";

}  // namespace

TEST(Aggregates, PerGroupTable) {
  sparql::Store s = store_from(kData);
  struct Case {
    const char* select;
    std::vector<std::string> expected;  // sorted "group value"
  } cases[] = {
      {"(COUNT(*) AS ?r)", {"\"x\" \"3\"^^xsd:integer", "\"y\" \"2\"^^xsd:integer", "\"z\" \"1\"^^xsd:integer"}},
      {"(COUNT(?v) AS ?r)", {"\"x\" \"3\"^^xsd:integer", "\"y\" \"2\"^^xsd:integer", "\"z\" \"0\"^^xsd:integer"}},
      {"(COUNT(DISTINCT ?v) AS ?r)",
       {"\"x\" \"2\"^^xsd:integer", "\"y\" \"2\"^^xsd:integer", "\"z\" \"0\"^^xsd:integer"}},
      // integer + decimal -> decimal; a non-number makes SUM an error (unbound);
      // unbound values add nothing, so the sum of nothing is 0.
      {"(SUM(?v) AS ?r)", {"\"x\" \"6.0\"^^xsd:decimal", "\"y\" -", "\"z\" \"0\"^^xsd:integer"}},
      {"(SUM(DISTINCT ?v) AS ?r)", {"\"x\" \"3.5\"^^xsd:decimal", "\"y\" -", "\"z\" \"0\"^^xsd:integer"}},
      {"(AVG(?v) AS ?r)", {"\"x\" \"2.0\"^^xsd:decimal", "\"y\" -", "\"z\" \"0\"^^xsd:integer"}},
      // MIN / MAX order across types as ORDER BY does: numbers before plain strings.
      {"(MIN(?v) AS ?r)", {"\"x\" \"1\"^^xsd:integer", "\"y\" \"4\"^^xsd:double", "\"z\" -"}},
      {"(MAX(?v) AS ?r)", {"\"x\" \"2.5\"^^xsd:decimal", "\"y\" \"word\"", "\"z\" -"}},
      {"(GROUP_CONCAT(DISTINCT ?v ; SEPARATOR=\"|\") AS ?r)", {"\"x\" \"1|2.5\"", "\"y\" \"4|word\"", "\"z\" \"\""}},
      {"(SAMPLE(?v) AS ?r)", {"\"x\" \"1\"^^xsd:integer", "\"y\" \"4\"^^xsd:double", "\"z\" -"}},
  };
  for (auto& c : cases) {
    auto r = run(s, std::string("SELECT ?k ") + c.select + " WHERE { ?s :g ?k OPTIONAL { ?s :v ?v } } GROUP BY ?k");
    EXPECT_EQ(sorted_rows(r), c.expected) << c.select;
  }
}

TEST(Aggregates, ImplicitGroupHavingAndExpressions) {
  sparql::Store s = store_from(kData);
  struct Case {
    const char* query;
    std::vector<std::string> expected;
  } cases[] = {
      // Aggregates without GROUP BY form one group, even over no solutions.
      {"SELECT (COUNT(*) AS ?n) WHERE { ?s :none ?o }", {"\"0\"^^xsd:integer"}},
      {"SELECT (MAX(?o) AS ?m) WHERE { ?s :none ?o }", {"-"}},
      // With GROUP BY and no solutions there is no group at all.
      {"SELECT (COUNT(*) AS ?n) WHERE { ?s :none ?o } GROUP BY ?o", {}},
      {"SELECT ?k WHERE { ?s :g ?k } GROUP BY ?k HAVING (COUNT(*) > 1)", {"\"x\"", "\"y\""}},
      {"SELECT ?k (COUNT(*) * 10 AS ?t) WHERE { ?s :g ?k } GROUP BY ?k HAVING (SUM(?k) = 0 || ?k = \"z\")",
       {"\"z\" \"10\"^^xsd:integer"}},
      {"SELECT ?l (COUNT(*) AS ?n) WHERE { ?s :g ?k } GROUP BY (STRLEN(?k) AS ?l)", {"\"1\"^^xsd:integer \"6\"^^xsd:integer"}},
      {"SELECT (COUNT(DISTINCT *) AS ?n) WHERE { ?s :g ?k }", {"\"6\"^^xsd:integer"}},
      {"SELECT ?k WHERE { ?s :g ?k } GROUP BY ?k ORDER BY DESC(COUNT(*)) LIMIT 1", {"\"x\""}},
      {"SELECT (SUM(?v) / COUNT(?v) AS ?avg) WHERE { ?s :v ?v FILTER(isNumeric(?v)) }", {"\"2.5E0\"^^xsd:double"}},
  };
  for (auto& c : cases) EXPECT_EQ(sorted_rows(run(s, c.query)), c.expected) << c.query;
}

// In a grouped query only the group keys (and earlier aliases) are in scope
// for an alias: a WHERE variable that is not a key may be reused.
TEST(Aggregates, AliasesOfAGroupedQueryClashOnlyWithTheKeys) {
  sparql::Store s = store_from(kData);
  struct Case {
    const char* query;
    std::vector<std::string> expected;
  } accepted[] = {
      {"SELECT ?k (MAX(?v) AS ?v) WHERE { ?s :g ?k ; :v ?v FILTER(isNumeric(?v)) } GROUP BY ?k",
       {"\"x\" \"2.5\"^^xsd:decimal", "\"y\" \"4\"^^xsd:double"}},
      {"SELECT (COUNT(?s) AS ?s) { ?s :g ?k }", {"\"6\"^^xsd:integer"}},
      {"SELECT (COUNT(?k) AS ?k) { ?s :g ?k } HAVING (COUNT(?k) > 1)", {"\"6\"^^xsd:integer"}},
      {"SELECT ?k (COUNT(?s) AS ?n) (?n + 1 AS ?s) { ?s :g ?k } GROUP BY ?k",
       {"\"x\" \"3\"^^xsd:integer \"4\"^^xsd:integer", "\"y\" \"2\"^^xsd:integer \"3\"^^xsd:integer",
        "\"z\" \"1\"^^xsd:integer \"2\"^^xsd:integer"}},
  };
  for (auto& c : accepted) {
    try {
      EXPECT_EQ(sorted_rows(run(s, c.query)), c.expected) << c.query;
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.query << " -> " << e.what();
    }
  }
  const std::pair<const char*, const char*> refused[] = {
      {"SELECT (COUNT(?s) AS ?k) { ?s :g ?k } GROUP BY ?k", "already in scope"},                  // a key
      {"SELECT (COUNT(?s) AS ?l) { ?s :g ?k } GROUP BY (STRLEN(?k) AS ?l)", "already in scope"},  // a named key
      {"SELECT (COUNT(?s) AS ?n) (SUM(?v) AS ?n) { ?s :v ?v }", "already used"},                 // an earlier alias
      {"SELECT (STR(?k) AS ?s) { ?s :g ?k }", "already in scope"},                               // WHERE scope
  };
  for (auto [q, why] : refused) {
    try {
      run(s, q);
      ADD_FAILURE() << "accepted: " << q;
    } catch (const sparql::SyntaxError& e) {
      EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << q << " -> " << e.what();
    }
  }
}
