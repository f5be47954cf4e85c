// Runs the W3C SPARQL 1.0 and 1.1 query test suites (../shared/sparql-tests
// from the project root): every test must pass, except those of what the
// engine leaves out by design (named graphs, FROM, GRAPH, SERVICE), which are
// skipped with their reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <set>

#include "result_formats.hpp"
#include "sparql/engine.hpp"
#include "sparql/turtle.hpp"

namespace fs = std::filesystem;
using namespace sparql_test;
using sparql::Term;

namespace {

// Terms read from a manifest hold whole IRIs, so each prefix is joined with a local name before
// comparing, as in kMf + "entries".
const std::string kMf = "http://www.w3.org/2001/sw/DataAccess/tests/test-manifest#";
const std::string kQt = "http://www.w3.org/2001/sw/DataAccess/tests/test-query#";
const std::string kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// The suites' location comes from the build (the shared folder beside the
// project root); a missing shared folder skips the test, a shared folder
// without the suites fails it.
const fs::path kShared = VELMARIN_SHARED_DIR;
// kShared has to be defined above this line: constants at namespace scope in one source file are
// initialised in the order they are written.
const fs::path kSuites = kShared / "sparql-tests" / "sparql";

// The triples of one manifest.ttl, each read as t[0] subject, t[1] predicate, t[2] object. Lookups
// scan the whole graph, which is enough for files of this size.
struct Manifest {
  Graph g;
  // Values come back in the order in which the graph yields its triples. The subject is compared
  // as a whole Term, the predicate by its text alone; no match gives an empty vector.
  std::vector<Term> objects(const Term& s, const std::string& p) const {
    std::vector<Term> out;
    for (auto& t : g)
      if (t[0] == s && t[1].value == p) out.push_back(t[2]);
    return out;
  }
  // For properties expected once: if there are several values, the first one found wins and the
  // rest are ignored.
  std::optional<Term> object(const Term& s, const std::string& p) const {
    auto v = objects(s, p);
    if (v.empty()) return std::nullopt;
    return v[0];
  }
  // Follows an RDF collection: for (a b), the first node gives a and a link to the second, which
  // gives b and a link to rdf:nil. A node lacking either link ends the walk, and what was
  // collected so far is returned. The links must not form a circle, since nothing else stops the
  // loop.
  std::vector<Term> list(Term node) const {
    std::vector<Term> out;
    while (node.value != kRdf + "nil") {
      auto first = object(node, kRdf + "first");
      auto rest = object(node, kRdf + "rest");
      if (!first || !rest) break;
      out.push_back(*first);
      node = *rest;
    }
    return out;
  }
};

std::string path_of(const Term& iri) {
  const std::string prefix = "file://";
  return iri.value.rfind(prefix, 0) == 0 ? iri.value.substr(prefix.size()) : iri.value;
}

enum class Outcome { Pass, Fail, Skip };
// For a failure, the reason is printed beside the test's label; for a skip, it is the key under
// which skips are counted, so it should hold nothing peculiar to one test.
struct Verdict {
  Outcome outcome;
  std::string reason;
};

// The refusal without its position, so that equal reasons group together.
std::string reason_of(const sparql::SyntaxError& e) {
  // Cuts after the first ": " only, so a message "P: a: b" becomes "a: b". A message without that
  // mark is kept whole.
  std::string m = e.what();
  auto colon = m.find(": ");
  return colon == std::string::npos ? m : m.substr(colon + 2);
}

// Only parsing is tried here; nothing is evaluated. Exceptions other than the two handled below go
// up to the caller, which counts them as a failure of this one test.
Verdict syntax_test(const std::string& query_file, bool positive) {
  std::string text = read_file(query_file);
  // Unsupported must be caught before SyntaxError: reason_of takes it as a SyntaxError, so with
  // the handlers swapped every query using an omitted feature would count as a syntax error, and
  // negative tests would pass for the wrong reason.
  try {
    sparql::parse_query(text, {}, file_url(query_file));
  } catch (const sparql::Unsupported& e) {
    if (positive) return {Outcome::Skip, "by design: " + reason_of(e)};
    // Refused for what the engine leaves out, before the fault the test is
    // about was reached: no verdict on that fault.
    return {Outcome::Skip, "by design, before its syntax fault was reached: " + reason_of(e)};
  } catch (const sparql::SyntaxError& e) {
    // A failure keeps the full message with its position, since it is listed singly and not
    // grouped.
    if (positive) return {Outcome::Fail, std::string("rejected: ") + e.what()};
    return {Outcome::Pass, ""};
  }
  if (!positive) return {Outcome::Fail, "accepted a bad query"};
  return {Outcome::Pass, ""};
}

// The projected variables, in any order (result formats list them freely).
bool same_variables(std::vector<std::string> expected, std::vector<std::string> actual, std::string& why) {
  // Both vectors are copies, so sorting them leaves the caller's column order alone. Repeated
  // names still count, as the sorted vectors must match element by element.
  std::sort(expected.begin(), expected.end());
  std::sort(actual.begin(), actual.end());
  if (expected == actual) return true;
  why = "projected variables differ:";
  for (auto& v : actual) why += " ?" + v;
  return false;
}

// The steps run from cheapest refusal to comparison: named graphs, parsing, loading, evaluation,
// then the expected file. The first step that cannot go on decides the verdict.
Verdict evaluation_test(const Manifest& m, const Term& action, const std::optional<Term>& result, bool csv_test) {
  // Checked before any file is read, so a test with named graphs is skipped even if its query
  // would not parse.
  if (!m.objects(action, kQt + "graphData").empty())
    return {Outcome::Skip, "by design: named graphs (qt:graphData)"};
  auto query = m.object(action, kQt + "query");
  if (!query) return {Outcome::Fail, "no query in the manifest entry"};
  std::string qfile = path_of(*query);
  std::string text = read_file(qfile);
  sparql::Query parsed;
  try {
    parsed = sparql::parse_query(text, {}, file_url(qfile));
  } catch (const sparql::Unsupported& e) {
    return {Outcome::Skip, "by design: " + reason_of(e)};
  } catch (const sparql::SyntaxError& e) {
    return {Outcome::Fail, std::string("parse: ") + e.what()};
  }
  sparql::Store store;
  // Several qt:data files are merged into one store; an entry with none is evaluated on an empty
  // store, which is a legitimate case.
  for (auto& d : m.objects(action, kQt + "data")) {
    std::string dfile = path_of(d);
    std::string data = read_file(dfile);
    // The length check keeps size() - 4 from wrapping around on a shorter path, where substr would
    // throw.
    if (dfile.size() > 4 && dfile.substr(dfile.size() - 4) == ".rdf") {
      for (auto& t : read_rdfxml(data, file_url(dfile))) store.add(t[0], t[1], t[2]);
    } else {
      sparql::load_turtle(store, data, file_url(dfile));
    }
  }
  // Stands after the last add and before execute, so the query sees the data of all files.
  store.freeze();
  sparql::QueryResult got;
  try {
    got = sparql::execute(store, parsed);
  } catch (const std::exception& e) {
    return {Outcome::Fail, std::string("evaluation: ") + e.what()};
  }
  // Looked at only after evaluation, so an engine error is reported in preference to a missing
  // result file.
  if (!result) return {Outcome::Fail, "no expected result"};
  std::string rfile = path_of(*result);
  std::string ext = fs::path(rfile).extension().string();
  std::string rtext = read_file(rfile);
  std::string why;
  bool ok;
  // A result made of triples is compared as a graph, without row order or variables; all other
  // kinds go through the solution formats below.
  if (got.kind == sparql::QueryResult::Kind::Triples) {
    Graph actual(got.triples.begin(), got.triples.end());
    ok = same_graph(read_turtle(rtext, file_url(rfile)), actual, why);
  } else {
    // ORDER BY on plain variables: their values must come in the expected
    // sequence. On expressions, whose keys the results do not show, the whole
    // rows must.
    std::vector<std::string> ordered;
    bool by_expression = false;
    for (auto& k : parsed.order_by) {
      if (k.expr->kind == sparql::Expr::Kind::Var) ordered.push_back(parsed.vars->names[k.expr->var]);
      else by_expression = true;
    }
    Solutions actual = to_solutions(got);
    // Replaces the variables gathered so far by all projected ones. With ORDER BY ?a (?b + 1),
    // ordered held just a, and now every column has to follow the expected sequence.
    if (by_expression) ordered = actual.variables;
    // CSV drops the difference between IRIs, literals and datatypes, so the actual result is
    // compared with the text of the file and not with terms rebuilt from it.
    if (csv_test || ext == ".csv") {
      ok = same_csv(rtext, actual, why);
    } else {
      Solutions expected;
      // The file extension picks the reader. Anything not named here is read as Turtle, where the
      // solutions are described by a result-set graph.
      if (ext == ".srx") expected = read_srx(rtext);
      else if (ext == ".srj") expected = read_srj(rtext);
      else if (ext == ".tsv") expected = read_tsv(rtext);
      else if (ext == ".rdf") expected = solutions_from_graph(read_rdfxml(rtext, file_url(rfile)));
      else expected = solutions_from_graph(read_turtle(rtext, file_url(rfile)));
      ok = same_solutions(expected, actual, ordered, why);
      // Runs only once the rows agree, so that it does not overwrite the reason for a row
      // mismatch. Boolean results have no projected variables to compare.
      if (ok && !expected.is_boolean && !same_variables(expected.variables, actual.variables, why)) ok = false;
    }
  }
  return {ok ? Outcome::Pass : Outcome::Fail, why};
}

struct FolderStats {
  int pass = 0, fail = 0, skip = 0;
};

}  // namespace

// Verdicts are gathered and not asserted one by one, so that the whole table, the skip reasons and
// the failures are printed before the two checks at the end.
TEST(W3cSparqlSuites, EveryQueryAndSyntaxTestPassesOrIsSkippedForAReason) {
  if (!fs::is_directory(kShared)) GTEST_SKIP() << "no shared folder at " << kShared;
  ASSERT_TRUE(fs::is_directory(kSuites)) << "W3C SPARQL test suites missing at " << kSuites;
  const fs::path* root = &kSuites;

  std::map<std::string, FolderStats> stats;
  std::vector<std::string> failures;
  std::map<std::string, int> skip_reasons;
  std::vector<fs::path> folders;
  for (auto& suite : {"sparql10", "sparql11"})
    for (auto& e : fs::directory_iterator(*root / suite))
      if (e.is_directory() && fs::exists(e.path() / "manifest.ttl")) folders.push_back(e.path());
  // Directory iteration has no defined order; sorting keeps the list of failures the same from run
  // to run.
  std::sort(folders.begin(), folders.end());

  for (auto& folder : folders) {
    // The suite's name is part of the key, so folders of equal name in sparql10 and sparql11 keep
    // separate counts.
    std::string name = folder.parent_path().filename().string() + "/" + folder.filename().string();
    fs::path mpath = folder / "manifest.ttl";
    Manifest m;
    m.g = read_turtle(read_file(mpath.string()), file_url(mpath.string()));
    // Creates the row even when the manifest turns out to have no entries. The reference stays
    // valid, since a std::map does not move its elements.
    FolderStats& st = stats[name];
    std::vector<Term> entries;
    for (auto& t : m.g)
      if (t[1].value == kMf + "entries")
        for (auto& e : m.list(t[2])) entries.push_back(e);
    for (auto& entry : entries) {
      auto type = m.object(entry, kRdf + "type");
      auto test_name = m.object(entry, kMf + "name");
      std::string label = name + "/" + (test_name ? test_name->value : entry.value);
      std::string t = type ? type->value : "";
      // Stands unless a branch below replaces it, so entries of a type not handled here show up
      // among the skip reasons instead of vanishing.
      Verdict v{Outcome::Skip, "unknown test type " + t};
      // Confines an exception, for example from reading a data file, to the entry at hand; the
      // remaining entries still run.
      try {
        auto action = m.object(entry, kMf + "action");
        if (t == kMf + "PositiveSyntaxTest" || t == kMf + "PositiveSyntaxTest11") {
          v = syntax_test(path_of(*action), true);
        } else if (t == kMf + "NegativeSyntaxTest" || t == kMf + "NegativeSyntaxTest11") {
          v = syntax_test(path_of(*action), false);
        } else if (t == kMf + "QueryEvaluationTest" || t == kMf + "CSVResultFormatTest") {
          v = evaluation_test(m, *action, m.object(entry, kMf + "result"), t == kMf + "CSVResultFormatTest");
        }
      } catch (const std::exception& e) {
        v = {Outcome::Fail, std::string("error: ") + e.what()};
      }
      switch (v.outcome) {
        case Outcome::Pass: ++st.pass; break;
        case Outcome::Fail:
          ++st.fail;
          failures.push_back(label + ": " + v.reason);
          break;
        case Outcome::Skip:
          ++st.skip;
          ++skip_reasons[v.reason];
          break;
      }
    }
  }

  int pass = 0, fail = 0, skip = 0;
  std::cout << "\nW3C SPARQL query suites (pass / fail / skipped):\n";
  for (auto& [folder, st] : stats) {
    std::printf("  %-40s %4d %4d %4d\n", folder.c_str(), st.pass, st.fail, st.skip);
    pass += st.pass;
    fail += st.fail;
    skip += st.skip;
  }
  std::printf("  %-40s %4d %4d %4d\n", "total", pass, fail, skip);
  std::cout << "Skipped, by reason:\n";
  for (auto& [reason, n] : skip_reasons) std::cout << "  " << n << "  " << reason << "\n";
  std::cout << "Failures:\n";
  for (auto& f : failures) std::cout << "  " << f << "\n";
  EXPECT_EQ(fail, 0) << fail << " of " << pass + fail << " W3C tests failed (listed above)";
  // Without this floor, empty folders or a mass of skips would leave fail at 0 and the test green.
  // The bound is strict: 700 passes are too few, 701 are enough.
  EXPECT_GT(pass, 700) << "fewer W3C tests ran than the suites hold";
}
