// What one query may cost: LIMIT, ASK and EXISTS stop once answered, memory
// is held to a budget, a hook can interrupt a long evaluation, and planning a
// very long basic pattern stays quadratic.
#include <gtest/gtest.h>

#include <atomic>

#include "engine_test_support.hpp"

using namespace engine_test;

namespace {

// 300 triples: three patterns over all of them are 2.7e7 solutions.
sparql::Store small_store() {
  std::string data;
  for (int i = 0; i < 100; ++i) {
    std::string n = std::to_string(i);
    data += ":n" + n + " :p :n" + std::to_string(i + 1) + " ; :q " + n + " ; :r \"x\" .\n";
  }
  return store_from(data);
}

sparql::QueryResult run_with(const sparql::Store& s, const std::string& q, const sparql::ExecutionOptions& o) {
  return sparql::execute(s, sparql::parse_query(q, kPrefixes), nullptr, o);
}

}  // namespace

TEST(EvaluationBounds, AnswersStopEarlyWithinASmallBudget) {
  sparql::Store s = small_store();
  sparql::ExecutionOptions tight;
  tight.max_values = 5000;
  struct Case {
    const char* query;
    std::size_t rows;  // 1 for ASK: true
  } cases[] = {
      {"SELECT * { ?a ?b ?c . ?d ?e ?f . ?g ?h ?i } LIMIT 10", 10},
      {"SELECT * { ?a ?b ?c . ?d ?e ?f . ?g ?h ?i } OFFSET 100 LIMIT 5", 5},
      {"SELECT ?a { ?a ?b ?c . ?d ?e ?f . ?g ?h ?i } LIMIT 3", 3},
      {"ASK { ?a ?b ?c . ?d ?e ?f . ?g ?h ?i }", 1},
      {"ASK { ?a ?b ?c . ?d ?e ?f . FILTER EXISTS { ?g ?h ?i . ?j ?k ?l } }", 1},
      {"SELECT ?a { ?a :q ?v FILTER EXISTS { ?x ?y ?z . ?u ?w ?a } } LIMIT 2", 2},
      {"SELECT ?a { ?a :q ?v FILTER NOT EXISTS { ?x ?y ?z . ?u ?w ?a } } LIMIT 2", 1},  // only :n0
      {"SELECT * { { SELECT * { ?a ?b ?c . ?d ?e ?f } LIMIT 4 } ?g ?h ?i } LIMIT 7", 7},
      {"SELECT * { ?a ?b ?c OPTIONAL { ?d ?e ?f . ?g ?h ?i } } LIMIT 2", 2},
      {"SELECT * { { ?a ?b ?c . ?d ?e ?f } UNION { ?g ?h ?i } } LIMIT 2", 2},
      {"SELECT DISTINCT ?b { ?a ?b ?c . ?d ?e ?f . ?g ?h ?i } LIMIT 2", 2},
      {"SELECT * { ?a ?b ?c . ?d ?e ?f . ?g ?h ?i MINUS { ?a :none ?z } } LIMIT 2", 2},
  };
  for (auto& c : cases) {
    try {
      auto r = run_with(s, c.query, tight);
      std::size_t n = r.kind == sparql::QueryResult::Kind::Boolean ? r.boolean : r.rows.size();
      EXPECT_EQ(n, c.rows) << c.query;
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.query << " -> " << e.what();
    }
  }
}

TEST(EvaluationBounds, ResultsPastTheBudgetFailNamingTheLimit) {
  sparql::Store s = small_store();
  sparql::ExecutionOptions tight;
  tight.max_values = 1 << 20;
  const char* queries[] = {
      "SELECT * { ?a ?b ?c . ?d ?e ?f . ?g ?h ?i }",
      "SELECT (COUNT(*) AS ?n) { ?a ?b ?c . ?d ?e ?f . ?g ?h ?i }",
      "SELECT * { ?a ?b ?c . ?d ?e ?f . ?g ?h ?i } ORDER BY ?a",
      "SELECT DISTINCT * { ?a ?b ?c . ?d ?e ?f . ?g ?h ?i }",
      "CONSTRUCT { ?a ?e ?i } { ?a ?b ?c . ?d ?e ?f . ?g ?h ?i }",
  };
  for (const char* q : queries) {
    try {
      run_with(s, q, tight);
      ADD_FAILURE() << "no error: " << q;
    } catch (const sparql::EvaluationError& e) {
      EXPECT_NE(std::string(e.what()).find("exceed the limit of 1048576 values"), std::string::npos)
          << q << " -> " << e.what();
    }
  }
  // The budget is released as evaluation goes: a query whose tables come and
  // go stays within it.
  auto r = run_with(s, "SELECT ?a (COUNT(*) AS ?n) { ?a ?b ?c . ?d :q ?f } GROUP BY ?a", tight);
  EXPECT_EQ(r.rows.size(), 100u);
}

// What an operator keeps beside the solutions themselves (sort keys, sets of
// rows seen, join indexes, the values of an aggregate, a path's ends) counts
// too: each query here holds few solutions but far more than its budget.
TEST(EvaluationBounds, WhatOperatorsKeepCountsAgainstTheBudget) {
  std::string data;
  for (int i = 0; i < 100; ++i)
    data += ":s" + std::to_string(i) + " :v \"" + std::string(1000, 'x') + std::to_string(i) + "\" ; :all :hub .\n";
  sparql::Store s = store_from(data);
  const char* pairs = "?a :v ?x . ?d :v ?y";  // 10^4 solutions
  struct Case {
    std::string query;
    std::size_t budget;
  } cases[] = {
      // 2000-character computed sort keys
      {std::string("SELECT (COUNT(*) AS ?n) { SELECT ?a { ") + pairs + " } ORDER BY (CONCAT(?x, ?y)) }", 1000000},
      {std::string("SELECT (MAX(CONCAT(?x, ?y)) AS ?m) { ") + pairs + " }", 1000000},
      // 10^4 rows of 5 ids and their slots: about 150000
      {std::string("ASK { { SELECT DISTINCT ?a ?d { ") + pairs + " } } FILTER(?a = :none) }", 100000},
      {std::string("ASK { ") + pairs + " { SELECT ?a ?d { ?a :v ?x2 . ?d :v ?y2 } } FILTER(?a = :none) }", 150000},
      // 100 x 100 ends before they are made a set
      {"ASK { :s0 ((:all/^:all)/(:all/^:all))? ?e FILTER(?e = :none) }", 4000},
      // 2000-character computed terms that an operator keeps: group keys,
      // the distinct values of an aggregate, BIND values in a DISTINCT set
      {std::string("ASK { { SELECT (COUNT(*) AS ?n) { ") + pairs + " } GROUP BY (CONCAT(?x, ?y)) } FILTER(?n = 0) }",
       1000000},
      {std::string("SELECT (COUNT(DISTINCT CONCAT(?x, ?y)) AS ?n) { ") + pairs + " }", 1000000},
      {std::string("ASK { { SELECT DISTINCT ?c { ") + pairs + " BIND(CONCAT(?x, ?y) AS ?c) } } FILTER(?c = 1) }",
       1000000},
  };
  for (auto& c : cases) {
    sparql::ExecutionOptions tight;
    tight.max_values = c.budget;
    try {
      run_with(s, c.query, tight);
      ADD_FAILURE() << "no error: " << c.query;
    } catch (const sparql::EvaluationError& e) {
      EXPECT_NE(std::string(e.what()).find("exceed the limit of " + std::to_string(c.budget) + " values"),
                std::string::npos)
          << c.query << " -> " << e.what();
    }
    EXPECT_NO_THROW(run_with(s, c.query, {})) << c.query;
  }
}

// Computed terms that nothing keeps are forgotten solution by solution and
// their ids given again; the ones that a table, an index, a set, a group or
// the result holds must stay what they were.
TEST(EvaluationBounds, ForgottenComputedTermsLeaveTheKeptOnesIntact) {
  sparql::Store s = small_store();
  // ?v is 0..99; its first digit ?k is shared by 1 ("0") or 11 values.
  const std::string digits = "?a :q ?v BIND(CONCAT(\"tmp\", STR(?v)) AS ?t) FILTER(STRLEN(?t) > 3) "
                             "BIND(SUBSTR(STR(?v), 1, 1) AS ?k)";
  std::vector<std::string> per_digit = {"\"0\" \"1\"^^xsd:integer"};
  for (int d = 1; d <= 9; ++d) per_digit.push_back("\"" + std::to_string(d) + "\" \"11\"^^xsd:integer");
  std::vector<std::string> max_per_digit = {"\"0\" \"m0\""};
  for (int d = 1; d <= 9; ++d) max_per_digit.push_back("\"" + std::to_string(d) + "\" \"m" + std::to_string(d) + "9\"");
  struct Case {
    std::string query;
    std::vector<std::string> rows;  // sorted
  } cases[] = {
      {"SELECT ?k (COUNT(*) AS ?n) { " + digits + " } GROUP BY ?k", per_digit},
      {"SELECT ?k (COUNT(DISTINCT CONCAT(\"d\", STR(?v))) AS ?n) { " + digits + " } GROUP BY ?k", per_digit},
      {"SELECT ?k (MAX(CONCAT(\"m\", STR(?v))) AS ?m) { " + digits + " } GROUP BY ?k", max_per_digit},
      {"SELECT (COUNT(*) AS ?n) { SELECT DISTINCT ?k { " + digits + " } }", {"\"10\"^^xsd:integer"}},
      {"SELECT ?s { ?a :q ?v BIND(CONCAT(\"v\", STR(?v)) AS ?t) BIND(CONCAT(?t, \"!\") AS ?s) } "
       "ORDER BY DESC(?s) LIMIT 3",
       {"\"v97!\"", "\"v98!\"", "\"v99!\""}},
      // Computed on both sides of a join and of a MINUS, the right side
      // built while the left one is computing.
      {"SELECT (COUNT(*) AS ?n) { ?a :q ?v BIND(CONCAT(\"t\", STR(?v)) AS ?t) BIND(STR(?v) AS ?s) "
       "{ SELECT ?a ?s { ?a :q ?w BIND(STR(?w) AS ?s) } } }",
       {"\"100\"^^xsd:integer"}},
      {"SELECT (COUNT(*) AS ?n) { ?a :q ?v BIND(CONCAT(\"t\", STR(?v)) AS ?t) BIND(STR(?v) AS ?s) "
       "MINUS { ?b :q ?w FILTER(?w < 50) BIND(STR(?w) AS ?s) } }",
       {"\"50\"^^xsd:integer"}},
  };
  for (auto& c : cases) EXPECT_EQ(sorted_rows(run(s, c.query)), c.rows) << c.query;
}

TEST(EvaluationBounds, TheHookInterruptsALongEvaluation) {
  sparql::Store s = small_store();
  std::atomic<int> calls = 0;
  sparql::ExecutionOptions o;
  o.interrupted = [&] { return ++calls >= 2; };
  // Four patterns: 8.1e9 candidate solutions, none of which passes the filter.
  const char* q = "ASK { ?a ?b ?c . ?d ?e ?f . ?g ?h ?i . ?j ?k ?l FILTER(?l = :nothing) }";
  EXPECT_THROW(run_with(s, q, o), sparql::Interrupted);
  EXPECT_EQ(calls.load(), 2);
  // A hook that never asks to stop changes nothing.
  o.interrupted = [] { return false; };
  EXPECT_EQ(rows(run_with(s, "SELECT (COUNT(*) AS ?n) { ?a :p ?b . ?b :p ?c }", o)),
            std::vector<std::string>{"\"99\"^^xsd:integer"});
}

// An RDF collection of n members is 2n triple patterns; ordering them must
// not rescan every pattern per candidate per step.
TEST(EvaluationBounds, LongCollectionsArePlannedAndMatched) {
  std::string list;
  for (int i = 0; i < 3000; ++i) list += " 1";
  sparql::Store s = store_from(":s :p (" + list + ") .");
  auto r = run(s, "SELECT ?s WHERE { ?s ?p (" + list + ") }");
  EXPECT_EQ(rows(r), std::vector<std::string>{":s"});
  auto none = run(s, "SELECT ?s WHERE { ?s ?p (" + list + " 2) }");
  EXPECT_TRUE(none.rows.empty());
}

// Path alternatives and closures inside a basic pattern bind and unbind
// their variables as the matcher backtracks; the same query with the
// alternatives as UNION groups outside the pattern must give the same bag.
TEST(EvaluationBounds, PathsInABasicPatternBacktrackLikeTheirUnions) {
  std::string data;
  for (int i = 0; i < 6; ++i) {
    std::string n = ":n" + std::to_string(i);
    data += n + " :p :n" + std::to_string((i + 1) % 6) + " ; :q :n" + std::to_string((i + 2) % 6) + " .\n";
    if (i % 2 == 0) data += n + " :r " + std::to_string(i) + " .\n";
  }
  sparql::Store s = store_from(data);
  struct Case {
    const char* in_pattern;
    const char* as_unions;
  } cases[] = {
      {"SELECT ?a ?b ?c ?d ?e { ?a :p|:q ?b . ?b :p* ?c . ?c :q/:p|:p ?d . ?d :r ?e }",
       "SELECT ?a ?b ?c ?d ?e { { ?a :p ?b } UNION { ?a :q ?b } { ?b :p* ?c } "
       "{ { ?c :q ?h . ?h :p ?d } UNION { ?c :p ?d } } ?d :r ?e }"},
      {"SELECT ?a ?d { ?a :r 0 . ?a (:p|:q)/(:q|:p/:p) ?d . ?d :r ?e }",
       "SELECT ?a ?d { ?a :r 0 { { ?a :p ?m } UNION { ?a :q ?m } } "
       "{ { ?m :q ?d } UNION { ?m :p ?h . ?h :p ?d } } ?d :r ?e }"},
      {"SELECT ?a ?b { ?a :p ?b . ?a :q+|:p ?b . ?b :p/:p/:p/:p/:p|:q* ?a }",
       "SELECT ?a ?b { ?a :p ?b { { ?a :q+ ?b } UNION { ?a :p ?b } } "
       "{ { ?b :p ?h1 . ?h1 :p ?h2 . ?h2 :p ?h3 . ?h3 :p ?h4 . ?h4 :p ?a } UNION { ?b :q* ?a } } }"},
  };
  for (auto& c : cases) {
    auto expected = sorted_rows(run(s, c.as_unions));
    EXPECT_FALSE(expected.empty()) << c.as_unions;
    EXPECT_EQ(sorted_rows(run(s, c.in_pattern)), expected) << c.in_pattern;
  }
}
