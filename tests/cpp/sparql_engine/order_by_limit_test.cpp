// ORDER BY with LIMIT keeps only the leading solutions it needs, yet gives
// exactly the rows, in exactly the order, that the full sort gives, ties and
// all; over a cross product it answers in little memory.
#include <gtest/gtest.h>

#include "engine_test_support.hpp"

using namespace engine_test;

namespace {

// 30 subjects: :k from a few values of mixed kinds (many ties), missing on
// some; :m 0..2; :n unique.
sparql::Store tied_store() {
  std::string data;
  const char* k[] = {"1", "\"a\"", ":x", "2", "1.0"};
  for (int i = 0; i < 30; ++i) {
    std::string s = ":s" + std::to_string(i);
    data += s + " :n " + std::to_string(i) + " ; :m " + std::to_string(i % 3) + " .\n";
    if (i % 7 != 3) data += s + " :k " + k[(i * 7) % 5] + " .\n";
  }
  return store_from(data);
}

sparql::QueryResult run_with_budget(const sparql::Store& s, const std::string& q, std::size_t values) {
  sparql::ExecutionOptions o;
  o.max_values = values;
  return sparql::execute(s, sparql::parse_query(q, kPrefixes), nullptr, o);
}

}  // namespace

TEST(OrderByLimit, KeepsTheRowsAndOrderOfTheFullSort) {
  sparql::Store s = tied_store();
  const std::string where = "SELECT ?s ?k ?m WHERE { ?s :n ?n OPTIONAL { ?s :k ?k } OPTIONAL { ?s :m ?m } } ORDER BY ";
  const char* orders[] = {
      "?k",              // ties, unbound first
      "DESC(?k)",        // unbound last
      "?m DESC(?k)",     // several keys
      "DESC(?m) ?k ?s",  // no ties left
      "STR(?k)",         // an expression; an error sorts as unbound
      "?m (?n * 0)",     // an expression that ties everything within ?m
  };
  const std::pair<long, long> slices[] = {{0, 1}, {0, 5}, {3, 4}, {0, 30}, {0, 1000}, {28, 10}, {29, 1}, {100, 1}};
  for (const char* order : orders) {
    auto full = rows(run(s, where + order));
    ASSERT_EQ(full.size(), 30u) << order;
    for (auto [offset, limit] : slices) {
      std::string q = where + order + " LIMIT " + std::to_string(limit);
      if (offset) q += " OFFSET " + std::to_string(offset);
      std::vector<std::string> expected;
      for (long i = offset; i < offset + limit && i < 30; ++i) expected.push_back(full[i]);
      EXPECT_EQ(rows(run(s, q)), expected) << q;
    }
    EXPECT_TRUE(rows(run(s, where + order + " LIMIT 0")).empty()) << order;
  }
  // Equal keys keep the order the pattern gives its solutions.
  auto unordered = rows(run(s, "SELECT ?s WHERE { ?s :n ?n }"));
  auto tied = rows(run(s, "SELECT ?s WHERE { ?s :n ?n } ORDER BY (?n * 0)"));
  EXPECT_EQ(tied, unordered);
  EXPECT_EQ(rows(run(s, "SELECT ?s WHERE { ?s :n ?n } ORDER BY (?n * 0) LIMIT 4 OFFSET 7")),
            std::vector<std::string>(unordered.begin() + 7, unordered.begin() + 11));
  // Without a projection (CONSTRUCT) the limit applies the same way.
  auto triples = run(s, "CONSTRUCT { ?s :k ?k } WHERE { ?s :k ?k } ORDER BY DESC(?k) ?s LIMIT 3");
  auto top = rows(run(s, "SELECT ?s ?k WHERE { ?s :k ?k } ORDER BY DESC(?k) ?s LIMIT 3"));
  ASSERT_EQ(triples.triples.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(show(triples.triples[i][0]) + " " + show(triples.triples[i][2]), top[i]);
}

// A cross product far larger than the budget, sorted for its first rows.
TEST(OrderByLimit, ACrossProductSortedForItsFirstRowsAnswersWithinASmallBudget) {
  std::string data;
  for (int i = 100; i < 400; ++i) {
    std::string n = std::to_string(i);
    data += ":t" + n + " a :Terminal .\n:e" + n + " a :Equipment .\n";
  }
  sparql::Store s = store_from(data);
  // 300 x 600 solutions of 4 ids: 720000 ids, against a budget of 20000.
  const std::string q = "SELECT ?a ?b WHERE { ?a a :Terminal . ?b a ?t } ORDER BY ";
  struct Case {
    std::string tail;
    std::vector<std::string> rows;
  } cases[] = {
      {"?b ?a LIMIT 1", {":t100 :e100"}},
      {"?b ?a LIMIT 2 OFFSET 299", {":t399 :e100", ":t100 :e101"}},
      {"DESC(?b) DESC(?a) LIMIT 2", {":t399 :t399", ":t398 :t399"}},
      {"(STR(?b)) ?a LIMIT 1", {":t100 :e100"}},
  };
  for (auto& c : cases) {
    try {
      EXPECT_EQ(rows(run_with_budget(s, q + c.tail, 20000)), c.rows) << c.tail;
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.tail << " -> " << e.what();
    }
  }
  // Sorting all of them still has to hold them all.
  EXPECT_THROW(run_with_budget(s, q + "?b ?a", 20000), sparql::EvaluationError);
}
