// Queries at the edges: deep nesting is refused as a syntax error instead of
// overflowing the stack, long flat chains evaluate, integers beyond 64 bits
// are exact or an error, huge years and limits do not overflow.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "engine_test_support.hpp"
#include "sparql/query.hpp"

using namespace engine_test;

namespace {

// Builds the long inputs used throughout. n must not be negative: the product in reserve is
// unsigned, so a negative count would turn into a huge size. Zero gives an empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() * n);
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// "ok: <first value>" or "syntax: <message>" or "eval: <message>".
std::string outcome(const sparql::Store& s, const std::string& query) {
  // The try spans parsing, evaluation and rendering, so a single string tells which stage ended
  // the query. Other exception types are not caught and escape to the caller.
  try {
    auto r = sparql::run_query(s, query, kPrefixes);
    if (r.kind == sparql::QueryResult::Kind::Boolean) return std::string("ok: ") + (r.boolean ? "true" : "false");
    // Must come before the line below, which reads rows[0].
    if (r.rows.empty()) return "ok: no rows";
    // Only the row count and the first column of the first row are kept, so a multi-row case needs
    // an order that fixes its first row. A row without columns is shown like an unbound value,
    // "-".
    return "ok: " + std::to_string(r.rows.size()) + " " + show(r.rows[0].empty() ? std::nullopt : r.rows[0][0]);
  } catch (const sparql::SyntaxError& e) {
    return std::string("syntax: ") + e.what();
  } catch (const sparql::EvaluationError& e) {
    return std::string("eval: ") + e.what();
  }
}

// Both parts are required: a syntax error for another reason, such as a malformed generated query,
// does not pass as a depth refusal. rfind with position 0 tests the prefix only.
bool refused_as_too_deep(const std::string& out) {
  return out.rfind("syntax: ", 0) == 0 && out.find("nested") != std::string::npos;
}

struct Shape {
  const char* name;
  // The text must be valid SPARQL for every n of at least 1, so that depth alone decides the
  // outcome. For n = 2 "parentheses" gives ASK { FILTER(((1))) }. At n = 0 "groups" would have no
  // braces left and be invalid.
  std::function<std::string(int)> query;  // nesting or chain length -> query text
};

// Each entry nests a different construct, and both nesting tests walk the whole table, so a new
// entry is tested on the normal and on the small stack.
const Shape kNested[] = {
    {"parentheses", [](int n) { return "ASK { FILTER(" + repeat("(", n) + "1" + repeat(")", n) + ") }"; }},
    {"function calls", [](int n) { return "ASK { FILTER(" + repeat("CONCAT(", n) + "\"a\"" + repeat(")", n) + ") }"; }},
    {"negations", [](int n) { return "ASK { FILTER(" + repeat("!", n) + "true) }"; }},
    {"unary minus", [](int n) { return "ASK { FILTER(" + repeat("-(", n) + "1" + repeat(")", n) + ") }"; }},
    {"groups", [](int n) { return "ASK " + repeat("{ ", n) + repeat("} ", n); }},
    {"optionals", [](int n) { return "ASK { " + repeat("OPTIONAL { ", n) + repeat("} ", n) + "}"; }},
    {"exists", [](int n) { return "ASK { " + repeat("FILTER EXISTS { ", n) + repeat("} ", n) + "}"; }},
    {"sub-selects", [](int n) { return "ASK { " + repeat("{ SELECT * WHERE { ", n) + repeat("} } ", n) + "}"; }},
    {"path brackets", [](int n) { return "ASK { ?s " + repeat("(", n) + ":p" + repeat(")", n) + " ?o }"; }},
    {"path modifiers", [](int n) { return "ASK { ?s " + repeat("(", n) + ":p" + repeat(")*", n) + " ?o }"; }},
    {"collections", [](int n) { return "ASK { ?s :p " + repeat("( ", n) + repeat(") ", n) + "}"; }},
    {"blank node lists", [](int n) { return "ASK { ?s :p " + repeat("[ :p ", n) + ":o" + repeat(" ]", n) + " }"; }},
};

}  // namespace

TEST(QueryLimits, DeepNestingIsRefusedNotAStackOverflow) {
  sparql::Store s = store_from(":a :p :b .");
  for (const Shape& shape : kNested) {
    // 120 levels must still be accepted, which together with the 300 below brackets the depth
    // limit from both sides. Only the prefix is compared, because ASK may rightly answer true or
    // false depending on the shape.
    EXPECT_EQ(outcome(s, shape.query(120)).rfind("ok: ", 0), 0u) << shape.name;
    for (int n : {300, 100000}) {
      std::string out = outcome(s, shape.query(n));
      EXPECT_TRUE(refused_as_too_deep(out)) << shape.name << " x" << n << ": " << out.substr(0, 200);
    }
  }
}

TEST(QueryLimits, LongFlatChainsEvaluate) {
  sparql::Store s = store_from(":a :p :b . :b :p :c .");
  // Expected values follow from the two triples and the repeat counts. 62 factors of 2 give 2^62,
  // which still fits a signed 64-bit integer. The UNION has 99999 branches yielding :b and one
  // yielding :c, hence 100000 rows. In the path of 200 optional steps, each step from :b stays or
  // moves on to :c, so DISTINCT leaves two nodes. The 1500 unmatched OPTIONALs keep the single
  // empty solution, with its variables unbound.
  const std::pair<std::string, std::string> cases[] = {
      {"SELECT (" + repeat("1 + ", 99999) + "1 AS ?v) {}", "ok: 1 \"100000\"^^xsd:integer"},
      {"SELECT (" + repeat("2 * ", 62) + "1 AS ?v) {}", "ok: 1 \"4611686018427387904\"^^xsd:integer"},
      // left to right: 10 - 1 - 1 - ... and 64 / 2 / 2 / 2
      {"SELECT (10" + repeat(" - 1", 50000) + repeat(" + 1", 50000) + " AS ?v) {}", "ok: 1 \"10\"^^xsd:integer"},
      {"SELECT (64 / 2 / 2 * 3 / 2 AS ?v) {}", "ok: 1 \"24.0\"^^xsd:decimal"},
      {"SELECT ((1 - 2) - 3 AS ?v) {}", "ok: 1 \"-4\"^^xsd:integer"},
      {"SELECT (1 - (2 - 3) AS ?v) {}", "ok: 1 \"2\"^^xsd:integer"},
      {"ASK { FILTER(" + repeat("false || ", 99999) + "true) }", "ok: true"},
      {"ASK { FILTER(" + repeat("true && ", 99999) + "false) }", "ok: false"},
      // an error operand is ignored by || once another is true, wherever it sits
      {"ASK { FILTER(" + repeat("1/0 || ", 1000) + "true" + repeat(" || 1/0", 1000) + ") }", "ok: true"},
      {"SELECT ?o WHERE {" + repeat(" { :a :p ?o } UNION", 99999) + " { :b :p ?o } }", "ok: 100000 :b"},
      {"SELECT ?o WHERE { :a " + repeat(":x|", 99999) + ":p ?o }", "ok: 1 :b"},
      {"SELECT DISTINCT ?o WHERE { :a :p" + repeat("/:p?", 200) + " ?o } ORDER BY ?o", "ok: 2 :b"},
      {"SELECT * WHERE {" + repeat(" OPTIONAL { ?s :q ?o }", 1500) + " }", "ok: 1 -"},
  };
  for (auto& [query, expected] : cases) EXPECT_EQ(outcome(s, query), expected) << query.substr(0, 120);

  // A group of more elements than the operator tree may nest is refused.
  std::string binds;
  // Every BIND needs a fresh variable, since rebinding one already in scope is a different syntax
  // error and would not mention nesting.
  for (int i = 0; i < 3000; ++i) binds += " BIND(" + std::to_string(i) + " AS ?v" + std::to_string(i) + ")";
  EXPECT_TRUE(refused_as_too_deep(outcome(s, "SELECT * WHERE {" + binds + " }")));
}

// A thread with a small stack refuses what it cannot hold instead of crashing.
TEST(QueryLimits, SmallStackThreadRefusesInsteadOfCrashing) {
  sparql::Store s = store_from(":a :p :b .");
  // A pthread body receives one void pointer, so input and results travel together. The lambda
  // below captures nothing, which is what lets it convert to a plain function pointer.
  struct Job {
    const sparql::Store* store;
    std::vector<std::string> outcomes;
  } job{&s, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 192 * 1024);
  pthread_t thread;
  auto body = [](void* p) -> void* {
    auto* j = static_cast<Job*>(p);
    // 250 lies between the depths 120 and 300 tested above, so here the stack size may decide, and
    // either answer is accepted per shape.
    for (const Shape& shape : kNested) j->outcomes.push_back(outcome(*j->store, shape.query(250)));
    return nullptr;
  };
  // ASSERT leaves the test on failure, so the join never sees an unset thread handle.
  ASSERT_EQ(pthread_create(&thread, &attr, body, &job), 0);
  // job and s live in this frame, so the thread must end before the function returns. The join
  // also makes the outcomes visible to this thread.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(job.outcomes.size(), std::size(kNested));
  int refused = 0;
  for (const std::string& out : job.outcomes) {
    EXPECT_TRUE(out.rfind("ok: ", 0) == 0 || refused_as_too_deep(out)) << out;
    refused += refused_as_too_deep(out);
  }
  // Without this check the test would also pass if every shape fitted, and no refusal would have
  // been exercised.
  EXPECT_GT(refused, 0);  // 250 levels of brackets need more than this stack
}

TEST(QueryLimits, IntegersBeyond64BitsAreExactOrAnError) {
  sparql::Store s = store_from("");
  // "-" marks an expression that failed and left ?v unbound. Positive results are exact up to
  // 18446744073709551615, which is 2^64 - 1: 4294967296 * 4294967295 is 2^64 - 2^32 and fits,
  // while 4294967296 squared is 2^64 and fails. Comparisons go further than arithmetic: the
  // 24-digit pairs differ by one, which a double could not tell apart.
  const std::pair<const char*, const char*> cases[] = {
      {"-(-9223372036854775808)", "\"9223372036854775808\"^^xsd:integer"},
      {"ABS(-9223372036854775808)", "\"9223372036854775808\"^^xsd:integer"},
      {"ABS(\"-9223372036854775808\"^^xsd:integer)", "\"9223372036854775808\"^^xsd:integer"},
      {"ABS(-5)", "\"5\"^^xsd:integer"},
      {"-(9223372036854775808)", "\"-9223372036854775808\"^^xsd:integer"},
      {"9223372036854775807 + 1", "\"9223372036854775808\"^^xsd:integer"},
      {"-9223372036854775808 - 1", "\"-9223372036854775809\"^^xsd:integer"},
      {"9223372036854775807 + 1 - 1", "\"9223372036854775807\"^^xsd:integer"},
      {"18446744073709551614 + 1", "\"18446744073709551615\"^^xsd:integer"},
      {"18446744073709551615 + 1", "-"},
      {"18446744073709551616 - 1", "-"},
      {"9223372036854775807 * 9223372036854775807", "-"},
      {"4294967296 * 4294967295", "\"18446744069414584320\"^^xsd:integer"},
      {"4294967296 * 4294967296", "-"},
      {"-(-(\"99999999999999999999999\"^^xsd:integer))", "-"},
      {"100000000000000000000000 > 99999999999999999999999", "\"true\"^^xsd:boolean"},
      {"100000000000000000000001 = 100000000000000000000000", "\"false\"^^xsd:boolean"},
      {"\"+0012\"^^xsd:integer = 12", "\"true\"^^xsd:boolean"},
      {"-100000000000000000000000 < -99999999999999999999999", "\"true\"^^xsd:boolean"},
  };
  for (auto& [expr, expected] : cases) {
    // The empty group has exactly one solution, so a failing expression still yields a row, with
    // ?v unbound, and the size check below holds for it too.
    auto r = sparql::run_query(s, std::string("SELECT (") + expr + " AS ?v) WHERE {}", kPrefixes);
    ASSERT_EQ(r.rows.size(), 1u) << expr;
    EXPECT_EQ(show(r.rows[0][0]), expected) << expr;
  }
}

TEST(QueryLimits, HugeYearsAndSlicesDoNotOverflow) {
  sparql::Store s = store_from(":a :p 1 . :b :p 2 . :c :p 3 .");
  // Counted in seconds, a 17-digit year is about 3 x 10^24, far past 64 bits, yet two instants one
  // second apart must still be ordered. In the slices, LIMIT plus OFFSET would overflow a signed
  // 64-bit sum: with OFFSET 1, three subjects must leave two, starting at :b.
  const std::pair<std::string, std::string> cases[] = {
      {"SELECT (YEAR(\"999999999999999999-01-01T00:00:00Z\"^^xsd:dateTime) AS ?y) {}",
       "ok: 1 \"999999999999999999\"^^xsd:integer"},
      {"SELECT (YEAR(\"-999999999999999999-01-01T00:00:00Z\"^^xsd:dateTime) AS ?y) {}",
       "ok: 1 \"-999999999999999999\"^^xsd:integer"},
      // beyond 18 digits the literal has no dateTime value here: an error
      {"SELECT (YEAR(\"99999999999999999999-01-01T00:00:00Z\"^^xsd:dateTime) AS ?y) {}", "ok: 1 -"},
      {"ASK { FILTER(\"9999999999999999999-01-01T00:00:00Z\"^^xsd:dateTime < \"2000-01-01T00:00:00Z\"^^xsd:dateTime) }",
       "ok: false"},
      {"ASK { FILTER(\"99999999999999999-01-01T00:00:00Z\"^^xsd:dateTime > \"2000-01-01T00:00:00Z\"^^xsd:dateTime) }",
       "ok: true"},
      {"ASK { FILTER(\"-99999999999999999-01-01T00:00:00Z\"^^xsd:dateTime < \"-99999999999999999-01-01T00:00:01Z\"^^"
       "xsd:dateTime) }",
       "ok: true"},
      {"SELECT ?x WHERE { VALUES ?x { \"999999999999999999-01-01T00:00:00Z\"^^xsd:dateTime "
       "\"2000-01-01T00:00:00Z\"^^xsd:dateTime \"-999999999999999999-01-01T00:00:00Z\"^^xsd:dateTime } } ORDER BY ?x",
       "ok: 3 \"-999999999999999999-01-01T00:00:00Z\"^^xsd:dateTime"},
      {"SELECT ?s WHERE { ?s :p ?o } ORDER BY ?s LIMIT 9223372036854775807 OFFSET 9223372036854775807", "ok: no rows"},
      {"SELECT ?s WHERE { ?s :p ?o } ORDER BY ?s LIMIT 9223372036854775807 OFFSET 1", "ok: 2 :b"},
      {"SELECT ?s WHERE { ?s :p ?o } LIMIT 9223372036854775807 OFFSET 9223372036854775807", "ok: no rows"},
      {"SELECT ?s WHERE { ?s :p ?o } ORDER BY DESC(?s) LIMIT 1 OFFSET 9223372036854775807", "ok: no rows"},
  };
  for (auto& [query, expected] : cases) EXPECT_EQ(outcome(s, query), expected) << query;
}

TEST(QueryLimits, IriEscapesMustBeUnicodeScalarValues) {
  sparql::Store s = store_from("");
  // The doubled backslashes leave the escape for the SPARQL parser to decode. U+10FFFF is the last
  // code point, 110000 the first value past it, and D800 a surrogate. A null second member means
  // the query must succeed.
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT (<http://a/\\U00110000> AS ?x) {}", "not a Unicode code point"},
      {"SELECT (<http://a/\\uD800> AS ?x) {}", "not a Unicode code point"},
      {"SELECT (<http://a/\\UFFFFFFFF> AS ?x) {}", "not a Unicode code point"},
      {"SELECT (<http://a/\\u00E9\\U0010FFFF> AS ?x) {}", nullptr},
  };
  for (auto& [query, error] : cases) {
    std::string out = outcome(s, query);
    // The accepted IRI is compared as UTF-8 bytes: U+00E9 becomes C3 A9 and U+10FFFF becomes F4 8F
    // BF BF.
    if (error) EXPECT_NE(out.find(error), std::string::npos) << query << ": " << out;
    else EXPECT_EQ(out, "ok: 1 <http://a/\xC3\xA9\xF4\x8F\xBF\xBF>") << query;
  }
}
