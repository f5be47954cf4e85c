// The store: dictionary encoding, deduplication on freeze, and that every
// triple pattern shape is answered by one index range equal to a brute-force
// filter of all triples (and by candidates that hold it).
#include <gtest/gtest.h>

#include <thread>

#include "engine_test_support.hpp"
#include "sparql/store.hpp"

using namespace sparql;

namespace {

// Builds a small, uneven set of triples. Subjects and objects share r0 to r5, so one id can occur
// in both positions, while predicates use r100 to r102.
Store sample() {
  Store s;
  auto I = [](int i) { return Term::iri("http://example.org/r" + std::to_string(i)); };
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 3; ++b)
      for (int c = 0; c < 5; ++c)
        if ((a * 7 + b * 3 + c) % 4 != 0) s.add(I(a), I(100 + b), I((a + c) % 6));
  s.add(I(1), I(100), Term::literal("x"));
  s.freeze();
  return s;
}

}  // namespace

TEST(StoreIndex, EveryPatternShapeMatchesBruteForce) {
  Store s = sample();
  // The no-term id acts as the wildcard. With ten terms there are 11 choices per position and 1331
  // patterns, including ids in positions where they never occur, which must give an empty range.
  std::vector<TermId> ids = {kNoTerm};
  for (TermId id = 1; id <= s.dictionary().size(); ++id) ids.push_back(id);
  for (TermId a : ids)
    for (TermId b : ids)
      for (TermId c : ids) {
        std::vector<Triple> expected;
        for (const Triple& t : s.all())
          if ((!a || t.s == a) && (!b || t.p == b) && (!c || t.o == c)) expected.push_back(t);
        auto got = s.match(a, b, c);
        std::vector<Triple> actual(got.begin(), got.end());
        // The order of a range depends on the index that answered, so both sides are sorted by the
        // same key. Comparing vectors rather than sets also catches a triple returned twice.
        auto key = [](const Triple& x, const Triple& y) {
          return std::tie(x.s, x.p, x.o) < std::tie(y.s, y.p, y.o);
        };
        std::sort(expected.begin(), expected.end(), key);
        std::sort(actual.begin(), actual.end(), key);
        ASSERT_EQ(expected, actual) << "pattern " << a << " " << b << " " << c;
        // Candidates hold every match (and maybe more), each triple once.
        std::vector<Triple> kept;
        for (const Triple& t : s.candidates(a, b, c))
          if ((!a || t.s == a) && (!b || t.p == b) && (!c || t.o == c)) kept.push_back(t);
        std::sort(kept.begin(), kept.end(), key);
        ASSERT_EQ(expected, kept) << "candidates of " << a << " " << b << " " << c;
      }
}

TEST(StoreIndex, FreezeDropsDuplicatesAndTermsAreInternedOnce) {
  Store s;
  Term a = Term::iri("http://example.org/a"), p = Term::iri("http://example.org/p");
  s.add(a, p, Term::literal("1", vocab::xsd_integer));
  s.add(a, p, Term::literal("1", vocab::xsd_integer));
  s.add(a, p, Term::literal("1"));
  s.add(a, p, Term::literal("1", vocab::xsd_string));  // same term as the plain literal
  s.freeze();
  // Four additions leave two triples: the integer 1 and the plain string "1".
  EXPECT_EQ(s.size(), 2u);
  // The four terms are the subject, the predicate and the two distinct literals.
  EXPECT_EQ(s.dictionary().size(), 4u);
  EXPECT_EQ(s.dictionary().find(Term::literal("1")), s.dictionary().find(Term::literal("1", vocab::xsd_string)));
  // Looking up an unknown term reports the no-term id.
  EXPECT_EQ(s.dictionary().find(Term::iri("http://example.org/none")), kNoTerm);
}

TEST(StoreIndex, RefusesWritesAfterFreezeAndMalformedTriples) {
  Store s;
  Term a = Term::iri("http://example.org/a");
  EXPECT_THROW(s.add(Term::literal("x"), a, a), StoreError);
  EXPECT_THROW(s.add(a, Term::blank("b"), a), StoreError);
  // One IRI may fill all three positions; the rule concerns the kind of term.
  s.add(a, a, a);
  s.freeze();
  EXPECT_THROW(s.add(a, a, Term::literal("y")), StoreError);
  // Neither the malformed triples nor the late write left anything behind.
  EXPECT_EQ(s.size(), 1u);
}

TEST(StoreIndex, NodesAreSubjectsAndObjectsOnly) {
  // :b is an object in one triple and a subject in the other and must be listed once, while the
  // predicates :p and :q must not appear.
  Store s = engine_test::store_from(":a :p :b . :b :q \"lit\" .");
  std::vector<std::string> nodes;
  for (TermId id : s.nodes()) nodes.push_back(engine_test::show(s.dictionary().term(id)));
  std::sort(nodes.begin(), nodes.end());
  EXPECT_EQ(nodes, (std::vector<std::string>{"\"lit\"", ":a", ":b"}));
}

TEST(StoreIndex, LanguageTagsCompareCaseInsensitively) {
  EXPECT_EQ(Term::lang_literal("a", "EN-gb"), Term::lang_literal("a", "en-GB"));
  // A language-tagged literal is a different term from the plain literal with the same text.
  EXPECT_NE(Term::lang_literal("a", "en"), Term::literal("a"));
}

TEST(StoreIndex, ConcurrentQueriesOnOneFrozenStoreAgree) {
  std::string data;
  // Forms a chain of 300 links, with values that cycle from 0 to 6 so that grouping and filtering
  // have several rows to work on.
  for (int i = 0; i < 300; ++i)
    data += ":n" + std::to_string(i) + " :next :n" + std::to_string(i + 1) + " ; :v " + std::to_string(i % 7) + " .\n";
  Store s = engine_test::store_from(data);
  const std::vector<std::string> queries = {
      "SELECT ?x WHERE { :n3 :next+ ?x }",
      "SELECT ?v (COUNT(*) AS ?c) WHERE { ?x :v ?v } GROUP BY ?v ORDER BY ?v",
      "SELECT ?x ?s WHERE { ?x :v ?v BIND(CONCAT(STR(?v), \"!\") AS ?s) FILTER(?v > 3) }",
  };
  std::vector<std::vector<std::string>> expected;
  // The reference answers are computed on one thread before the others start.
  for (auto& q : queries) expected.push_back(engine_test::sorted_rows(engine_test::run(s, q)));
  std::vector<std::thread> threads;
  // Each thread writes to its own slot and the vector is never resized while they run, so the
  // counters need no lock. They are read after the joins.
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < 20; ++k)
        for (std::size_t q = 0; q < queries.size(); ++q)
          if (engine_test::sorted_rows(engine_test::run(s, queries[q])) != expected[q]) ++mismatches[t];
    });
  for (auto& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

TEST(StoreIndex, SelectiveQueriesReadOnlyTheirIndexRanges) {
  std::string data;
  // Three triples per node make 15000 in all, so a full scan would exceed each limit below.
  for (int i = 0; i < 5000; ++i)
    data += ":n" + std::to_string(i) + " a :Node ; :next :n" + std::to_string(i + 1) + " ; :name \"n" +
            std::to_string(i) + "\" .\n";
  Store s = engine_test::store_from(data);
  struct Case {
    const char* query;
    // An upper bound with some slack, not an exact count. Two :next steps from :n10 need 2 triples
    // against a limit of 4, and the chain from :n100 to :n5000 has 4900 links against 6000.
    std::size_t max_visited;
  } cases[] = {
      {"SELECT ?x WHERE { :n10 :next/:next ?x }", 4},
      {"SELECT ?x WHERE { ?x :name \"n7\" ; a :Node }", 4},
      {"SELECT ?x WHERE { :n100 :next* ?x } LIMIT 1", 6000},  // the chain itself, not the store
      {"SELECT ?x WHERE { ?x :next+ :n5 }", 10},
      {"SELECT ?n WHERE { ?x :name \"n42\" OPTIONAL { ?x :next ?y . ?y :name ?n } }", 4},
      {"ASK { :n1 ^:next :n0 }", 2},
  };
  for (auto& c : cases) {
    // Created anew for each case, so the counts of earlier queries do not add up.
    ExecutionStats stats;
    execute(s, parse_query(c.query, engine_test::kPrefixes), &stats);
    EXPECT_LE(stats.triples_visited, c.max_visited) << c.query;
  }
}
