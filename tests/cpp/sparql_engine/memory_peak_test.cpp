// What a query really allocates, counted by this binary's operator new: a
// query ends with its answer or the limit error before its allocations pass
// one and a half times its budget, whatever it computes, keeps or grows.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine_test_support.hpp"

using namespace engine_test;

// A sanitizer allocates on its own terms: nothing to measure there.
#if defined(__SANITIZE_ADDRESS__)
#define COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef COUNTS_ALLOCATIONS
#define COUNTS_ALLOCATIONS 1
#endif

namespace {

std::atomic<std::size_t> live_bytes{0}, peak_bytes{0}, allocations{0};

#if COUNTS_ALLOCATIONS
void* counted_alloc(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  allocations.fetch_add(1);
  std::size_t now = live_bytes.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  for (std::size_t peak = peak_bytes.load(); now > peak && !peak_bytes.compare_exchange_weak(peak, now);) {
  }
  return p;
}

void counted_free(void* p) noexcept {
  if (!p) return;
  live_bytes.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
#endif

}  // namespace

#if COUNTS_ALLOCATIONS
void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
#endif

namespace {

struct Outcome {
  std::size_t peak_bytes = 0;  // above what was held before the query
  std::string answer;          // the rows, or "limit" for the limit error
};

Outcome measure(const sparql::Store& s, const std::string& q, std::size_t budget) {
  sparql::Query parsed = sparql::parse_query(q, kPrefixes);
  sparql::ExecutionOptions o;
  o.max_values = budget;
  Outcome out;
  std::size_t before = live_bytes.load();
  peak_bytes.store(before);
  try {
    auto r = sparql::execute(s, parsed, nullptr, o);
    out.peak_bytes = peak_bytes.load() - before;
    if (r.kind == sparql::QueryResult::Kind::Boolean) out.answer = r.boolean ? "true" : "false";
    for (auto& line : rows(r)) out.answer += line.substr(0, 40) + ";";
  } catch (const sparql::EvaluationError& e) {
    out.peak_bytes = peak_bytes.load() - before;
    out.answer = std::string(e.what()).find("exceed the limit of " + std::to_string(budget) + " values") !=
                         std::string::npos
                     ? "limit"
                     : e.what();
  }
  return out;
}

}  // namespace

TEST(MemoryPeak, QueriesEndBeforeTheyHoldMuchMoreThanTheirBudget) {
  if (!COUNTS_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under a sanitizer";
  // 100 subjects, each with a 1000-character text: pairs of texts make
  // 10^4 computed terms of 2000 characters, 20 MB in all.
  std::string data;
  for (int i = 0; i < 100; ++i)
    data += ":s" + std::to_string(i) + " :v \"" + std::string(1000, 'x') + std::to_string(i) + "\" ; :all :hub .\n";
  sparql::Store s = store_from(data);
  const std::string pairs = "?a :v ?x . ?d :v ?y";
  const std::string joined = pairs + " BIND(CONCAT(?x, ?y) AS ?c)";
  const std::string grouped = "SELECT ?a (COUNT(?b) AS ?k) { ?a :v ?x . ?b ?q ?r } GROUP BY ?a";
  struct Case {
    std::string query;
    std::size_t budget;  // in term ids (4 bytes)
    std::string answer;
  } cases[] = {
      // Computed terms that nothing keeps need no room.
      {"SELECT (COUNT(*) AS ?n) { " + joined + " }", 1000000, "\"10000\"^^xsd:integer;"},
      {"ASK { " + joined + " FILTER(STRLEN(?c) < 10) }", 1000000, "false"},
      {"SELECT ?a { " + joined + " FILTER(STRLEN(?c) < 10) }", 1000000, ""},
      {"SELECT (COUNT(*) AS ?n) { " + joined + " BIND(STRLEN(?c) AS ?l) FILTER(?l > 3000) }", 1000000,
       "\"0\"^^xsd:integer;"},
      // Computed terms that an operator keeps count.
      {"SELECT (COUNT(*) AS ?n) { SELECT (COUNT(*) AS ?k) { " + pairs + " } GROUP BY (CONCAT(?x, ?y)) }", 1000000,
       "limit"},
      {"SELECT (COUNT(DISTINCT CONCAT(?x, ?y)) AS ?n) { " + pairs + " }", 1000000, "limit"},
      {"SELECT (COUNT(*) AS ?n) { SELECT DISTINCT ?c { " + joined + " } }", 1000000, "limit"},
      {"SELECT (COUNT(*) AS ?n) { { SELECT ?c (COUNT(*) AS ?k) { " + joined + " } GROUP BY ?c } }", 1000000,
       "limit"},
      {"SELECT (COUNT(*) AS ?n) { SELECT ?c { " + joined + " } ORDER BY ?c }", 1000000, "limit"},
      {"SELECT (COUNT(*) AS ?n) { ?a :v ?x MINUS { " + joined + " } }", 1000000, "limit"},
      // Solutions that fit the budget answer: a table counts what it holds,
      // not the room it reserved ahead (2 or 4 x 10^4 rows of 8 to 10 ids and
      // the group's index of them: a cross product, with OPTIONAL, with
      // VALUES, grouped).
      {"SELECT (COUNT(*) AS ?n) { ?a :v ?x . ?b ?q ?r }", 300000, "\"20000\"^^xsd:integer;"},
      {"SELECT (COUNT(*) AS ?n) { ?a :v ?x OPTIONAL { ?b ?q ?r } }", 300000, "\"20000\"^^xsd:integer;"},
      {"SELECT (COUNT(*) AS ?n) { VALUES ?k { 0 1 } ?a :v ?x . ?b ?q ?r }", 700000, "\"40000\"^^xsd:integer;"},
      {"SELECT (COUNT(*) AS ?n) { SELECT ?a (COUNT(*) AS ?k) { ?a :v ?x . ?b ?q ?r } GROUP BY ?a }", 400000,
       "\"100\"^^xsd:integer;"},
      // An aggregate over those groups: the group holds the two columns it
      // reads (2 x 10^4 rows of 3 ids), not every variable of the query.
      {"SELECT (COUNT(*) AS ?g) { { " + grouped + " } }", 250000, "\"100\"^^xsd:integer;"},
      {"SELECT (SUM(?k) AS ?g) { { " + grouped + " } }", 250000, "\"20000\"^^xsd:integer;"},
      {"SELECT (MAX(?k) AS ?g) { { " + grouped + " } }", 250000, "\"200\"^^xsd:integer;"},
      {"SELECT (COUNT(*) AS ?g) { { SELECT ?a (COUNT(*) AS ?k) { ?a :v ?x . ?b ?q ?r } GROUP BY ?a } }", 250000,
       "\"100\"^^xsd:integer;"},
      // Tables that grow past the budget fail before they double.
      {"SELECT (COUNT(*) AS ?n) { ?a :v ?x MINUS { ?a ?p ?o . ?b ?q ?r } }", 250000, "limit"},
      {"SELECT (COUNT(*) AS ?n) { SELECT DISTINCT * { ?a ?p ?o . ?b ?q ?r } }", 250000, "limit"},
      {"SELECT (COUNT(*) AS ?n) { ?a ?p ?o . ?b ?q ?r } GROUP BY ?a ?o ?b ?r", 250000, "limit"},
      {"SELECT ?a { ?a ?p ?o . ?b ?q ?r } ORDER BY ?o ?r", 250000, "limit"},
  };
  for (auto& c : cases) {
    Outcome got = measure(s, c.query, c.budget);
    EXPECT_EQ(got.answer, c.answer) << c.query;
    EXPECT_LE(got.peak_bytes, c.budget * 4 * 3 / 2) << c.query;
  }
}

// A walk fills a list of nodes for every step it takes; lists that earlier
// steps are done with are filled again, so the walk allocates as its lists
// grow, not once or more per step (which cost the walk a sixth of its time).
TEST(MemoryPeak, APathWalkAllocatesAsItsListsGrowNotPerStep) {
  if (!COUNTS_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under a sanitizer";
  // A chain of 4000 links, and 1000 pairs apart from it.
  std::string data;
  for (int i = 0; i < 4000; ++i) data += ":n" + std::to_string(i) + " :p :n" + std::to_string(i + 1) + " .\n";
  for (int i = 0; i < 1000; ++i) data += ":a" + std::to_string(i) + " :q :b" + std::to_string(i) + " .\n";
  sparql::Store s = store_from(data);
  const std::pair<const char*, const char*> cases[] = {
      {":n0 (:p/:p)* ?x", "\"2001\"^^xsd:integer"},  // 2000 steps of two links
      {":n0 (:p/:p)+ ?x", "\"2000\"^^xsd:integer"},
      {"?s (:q|^:q)* ?x", "\"8001\"^^xsd:integer"},  // a walk from each of the 6001 nodes
  };
  for (auto& [where, count] : cases) {
    sparql::Query q = sparql::parse_query(std::string("SELECT (COUNT(*) AS ?n) { ") + where + " }", kPrefixes);
    std::size_t before = allocations.load();
    auto r = sparql::execute(s, q);
    EXPECT_LT(allocations.load() - before, 400u) << where;  // 2000 to 6000 steps
    EXPECT_EQ(rows(r), std::vector<std::string>{count}) << where;
  }
}
