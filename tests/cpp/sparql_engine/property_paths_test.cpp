// Property paths: every operator, duplicates kept for sequences and
// alternatives, none for * + ? (the ALP sets), cycles, zero-length matches.
#include <gtest/gtest.h>

#include "engine_test_support.hpp"

using namespace engine_test;

namespace {

// a -p-> b -p-> c -p-> a (a cycle), c -q-> d, a -q-> d, b -r-> d, d -p-> e
const char* kGraph = R"(
  :a :p :b . :b :p :c . :c :p :a .
  :c :q :d . :a :q :d . :b :r :d .
  :d :p :e .
  :x :p :x .
)";

struct PathCase {
  const char* where;
  std::vector<std::string> expected;  // sorted rows of the projected ?o (or ?s)
};

}  // namespace

TEST(PropertyPaths, OperatorsFromABoundStart) {
  sparql::Store s = store_from(kGraph);
  const PathCase cases[] = {
      {":a :p ?o", {":b"}},
      {":a :p/:p ?o", {":c"}},
      {":a ^:p ?o", {":c"}},
      {":a :p|:q ?o", {":b", ":d"}},
      {":a :p* ?o", {":a", ":b", ":c"}},                     // start included once, cycle walked once
      {":a :p+ ?o", {":a", ":b", ":c"}},                     // back to :a through the cycle
      {":d :p+ ?o", {":e"}},
      {":d :p* ?o", {":d", ":e"}},
      {":a :p? ?o", {":a", ":b"}},
      {":e :p? ?o", {":e"}},
      {":a (:p/:q)* ?o", {":a"}},                            // :a :p :b, and :b has no :q
      {":c (:p/:q)* ?o", {":c", ":d"}},                      // :c :p :a :q :d
      {":b (:p|:r)+ ?o", {":a", ":b", ":c", ":d", ":e"}},
      {":a !:p ?o", {":d"}},
      {":a !(:p|:q) ?o", {}},
      {":a !^:p ?o", {}},                                    // only :c points at :a, and by :p
      {":a !^:q ?o", {":c"}},                                // inverse member: subjects pointing at :a
      {":a !(:q|^:q) ?o", {":b", ":c"}},                     // forward non-:q plus inverse non-:q
      {":a ^(:p/:p) ?o", {":b"}},
      {":a :p/^:p ?o", {":a"}},
      {":nowhere :p* ?o", {":nowhere"}},                     // zero length from a constant
      {":a :p*/:q ?o", {":d", ":d"}},                        // sequence: one row per path (a and c reach d)
      {":a :q|:p/:p/:q ?o", {":d", ":d"}},                   // alternation keeps both
      {":x :p+ ?o", {":x"}},
  };
  for (auto& c : cases) {
    auto r = run(s, std::string("SELECT ?o WHERE { ") + c.where + " }");
    EXPECT_EQ(sorted_rows(r), c.expected) << c.where;
  }
}

TEST(PropertyPaths, OperatorsWithBothEndsOpenOrFixed) {
  sparql::Store s = store_from(kGraph);
  const PathCase cases[] = {
      {"?s :q ?o", {":a :d", ":c :d"}},
      {"?s :p+ :a", {":a -", ":b -", ":c -"}},
      {"?s :p/:q ?o", {":b :d", ":c :d"}},                    // through :c and through :a
      {"?s ^:q ?o", {":d :a", ":d :c"}},
      {"?s (:q|:r)+ ?o", {":a :d", ":b :d", ":c :d"}},
      {"?s :p* ?s", {":a -", ":b -", ":c -", ":d -", ":e -", ":x -"}},  // every node of the graph
      {"?s :p+ ?s", {":a -", ":b -", ":c -", ":x -"}},
      {"?s :p? :e", {":d -", ":e -"}},
  };
  for (auto& c : cases) {
    auto r = run(s, std::string("SELECT ?s ?o WHERE { ") + c.where + " }");
    EXPECT_EQ(sorted_rows(r), c.expected) << c.where;
  }
}

TEST(PropertyPaths, AskWithBothEndsBound) {
  sparql::Store s = store_from(kGraph);
  const std::pair<const char*, bool> cases[] = {
      {":a :p+ :a", true}, {":a :p* :a", true},  {":d :p+ :d", false}, {":d :p* :d", true},
      {":a :p/:q :d", false}, {":b :p/:q :d", true}, {":e ^:p+ :d", true}, {":e :p* :a", false},
      {":zz :p* :zz", true}, {":zz :p+ :zz", false},
  };
  for (auto& [where, expected] : cases) {
    auto r = run(s, std::string("ASK { ") + where + " }");
    ASSERT_EQ(r.kind, sparql::QueryResult::Kind::Boolean);
    EXPECT_EQ(r.boolean, expected) << where;
  }
}

TEST(PropertyPaths, ValuesBoundOutsideTheGraphDoNotMatchZeroLength) {
  // Evaluated on its own, the path only yields graph nodes for a variable.
  sparql::Store s = store_from(kGraph);
  EXPECT_TRUE(rows(run(s, "SELECT ?v WHERE { VALUES ?v { :nowhere } ?v :p* ?v }")).empty());
  EXPECT_EQ(rows(run(s, "SELECT ?v WHERE { VALUES ?v { :e } ?v :p* ?v }")), std::vector<std::string>{":e"});
}

TEST(PropertyPaths, JoinedWithPatternsStartsFromTheirBindings) {
  sparql::Store s = store_from(std::string(kGraph) + ":b :name \"bee\" .");
  auto r = run(s, "SELECT ?o WHERE { ?s :name \"bee\" . ?s :p+/:q ?o }");
  EXPECT_EQ(sorted_rows(r), (std::vector<std::string>{":d", ":d"}));  // via :c and via :a
}

// A negated property set matches triples: two predicates outside the set
// between the same nodes give two solutions, as the FILTER form does.
TEST(PropertyPaths, NegatedSetGivesOneSolutionPerTriple) {
  sparql::Store s = store_from(std::string(kGraph) + ":a :r :b . :a :s :b . :b :s :a .");
  struct Case {
    const char* path;
    const char* filter_form;
  } cases[] = {
      {"?x !:p ?y", "?x ?q ?y FILTER(?q != :p)"},
      {"?x !(:p|:q) ?y", "?x ?q ?y FILTER(?q NOT IN (:p, :q))"},
      {":a !:p ?y", ":a ?q ?y FILTER(?q != :p)"},
      {"?x !:p :b", "?x ?q :b FILTER(?q != :p)"},
      {"?x !^:p ?y", "?y ?q ?x FILTER(?q != :p)"},
      {"?x !(:r|^:s) ?y", "{ ?x ?q ?y FILTER(?q != :r) } UNION { ?y ?q ?x FILTER(?q != :s) }"},
  };
  for (auto& c : cases) {
    auto via_path = run(s, std::string("SELECT ?x ?y WHERE { ") + c.path + " }");
    auto via_filter = run(s, std::string("SELECT ?x ?y WHERE { ") + c.filter_form + " }");
    EXPECT_EQ(sorted_rows(via_path), sorted_rows(via_filter)) << c.path;
  }
  EXPECT_EQ(rows(run(s, "SELECT (COUNT(*) AS ?n) WHERE { :a !:p :b }")), std::vector<std::string>{"\"2\"^^xsd:integer"});
}

// A path that links two parts of a basic pattern is planned with it: each
// part is reached through the path's bound end instead of being matched on
// its own and joined afterwards as a cross product.
TEST(PropertyPaths, PathsArePlannedWithTheTriplesTheyLink) {
  std::string data;
  for (int i = 0; i < 2000; ++i) {
    std::string n = std::to_string(i);
    data += ":t" + n + " :eq :e" + n + " .\n:e" + n + " :in :v" + n + " .\n:v" + n + " :in :s" + n + " ; :name \"v" + n +
            "\" .\n:s" + n + " :name \"s" + n + "\" ; :alias :e" + n + " .\n";
  }
  sparql::Store s = store_from(data);
  struct Case {
    const char* where;
    std::size_t rows;
  } cases[] = {
      {"?t :eq ?e . ?e :in+ ?c . ?c :name ?n", 4000},
      {"?t :eq ?e . ?e :in* ?c . ?c :name ?n", 4000},
      {"?t :eq ?e . ?e (:in|:alias) ?c . ?c :name ?n", 2000},
      {"?t :eq ?e . ?e :in/(:in|:alias)/:name ?n", 2000},
      {"?c :name ?n . ?c ^:in+ ?e . ?t :eq ?e", 4000},
      {":t7 :eq ?e . ?e :in+ ?c . ?c :name ?n", 2},
  };
  for (auto& c : cases) {
    sparql::ExecutionStats stats;
    auto r = sparql::execute(s, sparql::parse_query(std::string("SELECT * WHERE { ") + c.where + " }", kPrefixes), &stats);
    EXPECT_EQ(r.rows.size(), c.rows) << c.where;
    // Linear in the data: a handful of triples per solution, not per pair.
    EXPECT_LE(stats.triples_visited, 20 * s.size()) << c.where;
  }
}

// One walk makes a closure from every node, large ones and small ones in
// turn, nested ones too: each sees only the nodes it reaches itself, as a
// search over the same edges finds them.
TEST(PropertyPaths, ClosuresFromEveryNodeReachWhatASearchReaches) {
  // Chains of 1 to 40 nodes, some ending in a cycle of 30 that leads on to
  // a chain of 25: closures of 1 to about 70 nodes, mixed.
  std::vector<std::vector<int>> next(300);
  auto edge = [&](int a, int b) { next[a].push_back(b); };
  int n = 0;
  for (int len = 1; n + len <= 200; len += 3) {
    for (int i = 0; i + 1 < len; ++i) edge(n + i, n + i + 1);
    if (len % 2 == 0) edge(n + len - 1, 200 + len % 30);
    n += len;
  }
  for (int i = 0; i < 30; ++i) edge(200 + i, 200 + (i + 1) % 30);
  edge(229, 230);
  for (int i = 230; i < 254; ++i) edge(i, i + 1);
  std::string data;
  for (int a = 0; a < 300; ++a)
    for (int b : next[a]) data += ":n" + std::to_string(a) + " :p :n" + std::to_string(b) + " .\n";
  sparql::Store s = store_from(data);
  std::vector<std::string> star, plus;
  for (int a = 0; a < 300; ++a) {
    if (next[a].empty() && std::none_of(next.begin(), next.end(), [&](auto& v) {
          return std::find(v.begin(), v.end(), a) != v.end();
        }))
      continue;  // not a node of the graph
    std::vector<bool> seen(300, false);
    std::vector<int> todo(next[a]);
    while (!todo.empty()) {
      int x = todo.back();
      todo.pop_back();
      if (seen[x]) continue;
      seen[x] = true;
      todo.insert(todo.end(), next[x].begin(), next[x].end());
    }
    for (int b = 0; b < 300; ++b) {
      std::string row = ":n" + std::to_string(a) + " :n" + std::to_string(b);
      if (seen[b]) plus.push_back(row);
      if (seen[b] || b == a) star.push_back(row);
    }
  }
  std::sort(star.begin(), star.end());
  std::sort(plus.begin(), plus.end());
  ASSERT_GT(plus.size(), 1000u);
  EXPECT_EQ(sorted_rows(run(s, "SELECT ?s ?o WHERE { ?s :p* ?o }")), star);
  EXPECT_EQ(sorted_rows(run(s, "SELECT ?s ?o WHERE { ?s :p+ ?o }")), plus);
  EXPECT_EQ(sorted_rows(run(s, "SELECT ?s ?o WHERE { ?s (:p/:p*)+ ?o }")), plus);  // a closure in a closure
}
