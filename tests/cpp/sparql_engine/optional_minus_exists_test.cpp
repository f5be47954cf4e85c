// Group-pattern semantics: OPTIONAL with its filter as the LeftJoin
// condition, filter scope per group, MINUS against NOT EXISTS, EXISTS seeing
// the current solution, UNION and VALUES joins with unbound values.
#include <gtest/gtest.h>

#include "engine_test_support.hpp"

using namespace engine_test;

namespace {

const char* kBooks = R"(
  :b1 :title "T1" ; :price 10 .
  :b2 :title "T2" ; :price 20 ; :discount 5 .
  :b3 :title "T3" .
  :b4 :price 40 .
)";

struct Case {
  const char* query;
  std::vector<std::string> expected;  // sorted rows
};

void check(const sparql::Store& s, const std::vector<Case>& cases) {
  for (auto& c : cases) EXPECT_EQ(sorted_rows(run(s, c.query)), c.expected) << c.query;
}

}  // namespace

TEST(GroupSemantics, OptionalAndItsFilter) {
  sparql::Store s = store_from(kBooks);
  check(s, {
      // Unmatched left solutions stay, with the optional part unbound.
      {"SELECT ?t ?p WHERE { ?b :title ?t OPTIONAL { ?b :price ?p } }", {"\"T1\" \"10\"^^xsd:integer",
                                                                         "\"T2\" \"20\"^^xsd:integer", "\"T3\" -"}},
      // The OPTIONAL's filter is the LeftJoin condition: it sees ?t from outside and
      // only removes the optional part, never the left solution.
      {"SELECT ?t ?p WHERE { ?b :title ?t OPTIONAL { ?b :price ?p FILTER(?t = \"T2\") } }",
       {"\"T1\" -", "\"T2\" \"20\"^^xsd:integer", "\"T3\" -"}},
      // A filter in a nested group is scoped to that group: ?t is unbound there.
      {"SELECT ?t ?p WHERE { ?b :title ?t OPTIONAL { { ?b :price ?p FILTER(?t = \"T2\") } } }",
       {"\"T1\" -", "\"T2\" -", "\"T3\" -"}},
      // A group's filter applies to the whole group, wherever it is written.
      {"SELECT ?t WHERE { FILTER(?p > 15) ?b :title ?t ; :price ?p }", {"\"T2\""}},
      // !BOUND after OPTIONAL: the classic negation.
      {"SELECT ?t WHERE { ?b :title ?t OPTIONAL { ?b :discount ?d } FILTER(!BOUND(?d)) }", {"\"T1\"", "\"T3\""}},
      // Two OPTIONALs in sequence; the second may bind what the first did not.
      {"SELECT ?b ?p ?d WHERE { ?b :price ?p OPTIONAL { ?b :discount ?d } OPTIONAL { ?b :title ?d } }",
       {":b1 \"10\"^^xsd:integer \"T1\"", ":b2 \"20\"^^xsd:integer \"5\"^^xsd:integer", ":b4 \"40\"^^xsd:integer -"}},
  });
}

TEST(GroupSemantics, MinusAgainstNotExists) {
  sparql::Store s = store_from(kBooks);
  check(s, {
      {"SELECT ?b WHERE { ?b :price ?p MINUS { ?b :discount ?d } }", {":b1", ":b4"}},
      // No shared variable: MINUS removes nothing, NOT EXISTS removes everything.
      {"SELECT ?b WHERE { ?b :price ?p MINUS { ?x :discount ?d } }", {":b1", ":b2", ":b4"}},
      {"SELECT ?b WHERE { ?b :price ?p FILTER NOT EXISTS { ?x :discount ?d } }", {}},
      // MINUS with a shared variable bound to another value keeps the solution.
      {"SELECT ?b WHERE { ?b :price ?p MINUS { ?b :price 10 } }", {":b2", ":b4"}},
      {"SELECT ?b ?p WHERE { ?b :price ?p MINUS { ?b :title ?t FILTER(?t = \"T2\") } }",
       {":b1 \"10\"^^xsd:integer", ":b4 \"40\"^^xsd:integer"}},
  });
}

TEST(GroupSemantics, ExistsSeesTheCurrentSolution) {
  sparql::Store s = store_from(kBooks);
  check(s, {
      {"SELECT ?b WHERE { ?b :price ?p FILTER EXISTS { ?b :title ?t } }", {":b1", ":b2"}},
      {"SELECT ?b WHERE { ?b :price ?p FILTER NOT EXISTS { ?b :title ?t } }", {":b4"}},
      // Inside EXISTS, a filter reads the outer ?p.
      {"SELECT ?b WHERE { ?b :price ?p FILTER EXISTS { ?c :price ?q FILTER(?q = ?p * 2) } }", {":b1", ":b2"}},
      {"SELECT ?b (EXISTS { ?b :discount ?d } AS ?has) WHERE { ?b :price ?p }",
       {":b1 \"false\"^^xsd:boolean", ":b2 \"true\"^^xsd:boolean", ":b4 \"false\"^^xsd:boolean"}},
  });
}

TEST(GroupSemantics, UnionValuesAndBind) {
  sparql::Store s = store_from(kBooks);
  check(s, {
      {"SELECT ?x WHERE { { ?x :discount ?d } UNION { ?x :title \"T3\" } }", {":b2", ":b3"}},
      // The same solution from both branches appears twice.
      {"SELECT ?x WHERE { { ?x :price 10 } UNION { ?x :title \"T1\" } }", {":b1", ":b1"}},
      // UNDEF in VALUES joins with any value.
      {"SELECT ?b ?p WHERE { ?b :price ?p VALUES (?b ?p) { (:b1 UNDEF) (UNDEF 40) (:b2 99) } }",
       {":b1 \"10\"^^xsd:integer", ":b4 \"40\"^^xsd:integer"}},
      // BIND applies to what precedes it; an expression error leaves the variable unbound.
      {"SELECT ?b ?h WHERE { ?b :price ?p BIND(?p / ?missing AS ?h) }", {":b1 -", ":b2 -", ":b4 -"}},
      {"SELECT ?b ?q WHERE { ?b :price ?p BIND(?p * 2 AS ?q) FILTER(?q > 30) }",
       {":b2 \"40\"^^xsd:integer", ":b4 \"80\"^^xsd:integer"}},
      // A subquery's hidden variables do not leak.
      {"SELECT ?b ?p WHERE { ?b :title ?t { SELECT ?b WHERE { ?b :price ?p } } }", {":b1 -", ":b2 -"}},
  });
}

TEST(GroupSemantics, SolutionModifiers) {
  sparql::Store s = store_from(kBooks);
  auto ordered = [&](const char* q) { return rows(run(s, q)); };
  EXPECT_EQ(ordered("SELECT ?p WHERE { ?b :price ?p } ORDER BY DESC(?p)"),
            (std::vector<std::string>{"\"40\"^^xsd:integer", "\"20\"^^xsd:integer", "\"10\"^^xsd:integer"}));
  EXPECT_EQ(ordered("SELECT ?p WHERE { ?b :price ?p } ORDER BY ?p LIMIT 2 OFFSET 1"),
            (std::vector<std::string>{"\"20\"^^xsd:integer", "\"40\"^^xsd:integer"}));
  // Unbound sorts before everything; then blank nodes, IRIs, literals.
  EXPECT_EQ(ordered("SELECT ?d WHERE { ?b :title ?t OPTIONAL { ?b :discount ?d } } ORDER BY ?d"),
            (std::vector<std::string>{"-", "-", "\"5\"^^xsd:integer"}));
  sparql::Store mixed = store_from(":o1 :w \"a\" . :o2 :w :i . :o3 :w 2 . :o4 :w _:b .");
  EXPECT_EQ(rows(run(mixed, "SELECT ?x WHERE { ?o :w ?x } ORDER BY ?x")),
            (std::vector<std::string>{"_", ":i", "\"2\"^^xsd:integer", "\"a\""}));
  EXPECT_THROW(run(mixed, "SELECT ?x WHERE { VALUES ?x { _:b } }"), sparql::SyntaxError);
  EXPECT_EQ(ordered("SELECT DISTINCT ?k WHERE { ?b ?k ?v } ORDER BY ?k"),
            (std::vector<std::string>{":discount", ":price", ":title"}));
  EXPECT_EQ(ordered("SELECT ?p WHERE { ?b :price ?p } LIMIT 0"), std::vector<std::string>{});
}

// Joins whose shared variables are bound in only some solutions (after
// OPTIONAL): each pair is compatible exactly when the variables both bind agree.
TEST(GroupSemantics, JoinsOnVariablesBoundInSomeSolutions) {
  sparql::Store s = store_from(kBooks);
  check(s, {
      // ?p is bound on the left for :b1 and :b2 only; :b3 joins every right row.
      {"SELECT ?b ?p WHERE { ?b :title ?t OPTIONAL { ?b :price ?p } { ?x :price ?p FILTER(?p < 30) } }",
       {":b1 \"10\"^^xsd:integer", ":b2 \"20\"^^xsd:integer", ":b3 \"10\"^^xsd:integer", ":b3 \"20\"^^xsd:integer"}},
      // ?d is bound on both sides in some rows only.
      {"SELECT ?b ?p ?d WHERE { ?b :title ?t OPTIONAL { ?b :discount ?d } "
       "{ ?b :price ?p OPTIONAL { ?b :discount ?d } FILTER(?p > 0) } }",
       {":b1 \"10\"^^xsd:integer -", ":b2 \"20\"^^xsd:integer \"5\"^^xsd:integer"}},
      // Only rows that bind ?d can be removed; the others share no variable.
      {"SELECT ?b WHERE { ?b :title ?t OPTIONAL { ?b :discount ?d } MINUS { ?x :discount ?d } }", {":b1", ":b3"}},
      {"SELECT ?b WHERE { ?b :title ?t OPTIONAL { ?b :discount ?d } MINUS { ?x :discount 6 } }",
       {":b1", ":b2", ":b3"}},
      // An OPTIONAL whose right side is itself optional in ?d.
      {"SELECT ?b ?c WHERE { ?b :title ?t OPTIONAL { ?b :discount ?d } "
       "OPTIONAL { ?c :price ?p OPTIONAL { ?c :discount ?d } FILTER(?p > 15) } }",
       {":b1 :b2", ":b1 :b4", ":b2 :b2", ":b2 :b4", ":b3 :b2", ":b3 :b4"}},
  });
}
