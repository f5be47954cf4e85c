// Queries through the bridge: bound prefixes, result kinds, and the error
// texts by kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cimsparql/cim_store.hpp"
#include "store_support.hpp"

namespace {

using namespace cimsparql;
using Kind = CimSparqlError::Kind;

// Gives five triples: type, resistance and voltage reference for the line, then type and nominal
// voltage for the base voltage. The counts expected below rest on this.
const char* kDoc =
    "<cim:ACLineSegment rdf:ID=\"_L1\">"
    "  <cim:ACLineSegment.r>1.5</cim:ACLineSegment.r>"
    "  <cim:ConductingEquipment.BaseVoltage rdf:resource=\"#_BV\"/>"
    "</cim:ACLineSegment>"
    "<cim:BaseVoltage rdf:ID=\"_BV\">"
    "  <cim:BaseVoltage.nominalVoltage>400</cim:BaseVoltage.nominalVoltage>"
    "</cim:BaseVoltage>";

struct TextCase {
  Kind kind;
  std::string text;
};

// The message is the fixed text of the kind followed by the detail, so StoreFailed with "cause"
// reads "store error: cause". The detail alone stays available without the fixed text.
TEST(CimSparqlError, FixedTextThenDetail) {
  const std::vector<TextCase> cases = {
      {Kind::StoreFailed, "store error: "},
      {Kind::InvalidSparql, "invalid SPARQL: "},
      {Kind::EvaluationFailed, "query evaluation failed: "},
      {Kind::WriteFailed, "could not write results: "},
      {Kind::InvalidNamespaceIri, "invalid namespace IRI: "},
  };
  for (const auto& c : cases) {
    CimSparqlError e(c.kind, "cause");
    EXPECT_EQ(std::string(e.what()), c.text + "cause");
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_EQ(e.detail(), "cause");
    EXPECT_EQ(CimSparqlError::text_of(c.kind), c.text);
  }
}

// Runs a query that has to fail and hands back its error. Without a map the text goes through
// query() and its built-in prefixes; with one, evaluate() gets exactly that map. If nothing is
// thrown, the failure is recorded and a WriteFailed error returned, a kind no caller expects, so
// the caller's check fails as well.
CimSparqlError error_of(const CimStore& store, const std::string& text, const sparql::PrefixMap* prefixes = nullptr) {
  try {
    if (prefixes) store.evaluate(text, *prefixes);
    else store.query(text);
  } catch (const CimSparqlError& e) {
    return e;
  }
  ADD_FAILURE() << "no error for " << text;
  return CimSparqlError(Kind::WriteFailed, "");
}

// Only the start of the message is compared, which leaves the parser's own wording free to change.
struct SyntaxCase {
  std::string query;
  std::string starts_with;
};

TEST(CimStoreQuery, SyntaxErrorsCarryLineAndColumn) {
  auto store = CimStore::from_dataset(bridge_test::decode(kDoc));
  const std::vector<SyntaxCase> cases = {
      {"SELEC ?x WHERE { ?x ?p ?o }", "invalid SPARQL: line 1, column 1: "},
      {"SELECT ?x WHERE {\n  ?x ?p ", "invalid SPARQL: line 2, column "},
      {"SELECT ?x WHERE { ?x nope:p ?o }", "invalid SPARQL: line 1, column "},  // undeclared prefix
      {"SELECT ?x FROM <http://x.org/g> WHERE { ?x ?p ?o }", "invalid SPARQL: line 1, column "},
      {"", "invalid SPARQL: line 1, column 1: "},
  };
  for (const auto& c : cases) {
    CimSparqlError e = error_of(store, c.query);
    EXPECT_EQ(e.kind(), Kind::InvalidSparql) << c.query;
    // Searching backwards from position 0 can match only at the start, so a result of 0 means
    // "starts with".
    EXPECT_EQ(std::string(e.what()).rfind(c.starts_with, 0), 0u) << e.what();
  }
}

TEST(CimStoreQuery, RefusedPrefixIri) {
  auto store = CimStore::from_dataset(bridge_test::decode(kDoc));
  // One good and one bad entry: a single bad IRI refuses the whole map, even though "ASK {}" uses
  // neither prefix.
  const sparql::PrefixMap bad = {{"cim", "http://iec.ch/TC57/CIM100#"}, {"x", "no scheme"}};
  CimSparqlError e = error_of(store, "ASK {}", &bad);
  EXPECT_EQ(e.kind(), Kind::InvalidNamespaceIri);
  EXPECT_EQ(std::string(e.what()).rfind("invalid namespace IRI: ", 0), 0u) << e.what();
  // Refused before the text is read: a bad text gives the same error.
  EXPECT_EQ(error_of(store, "not sparql", &bad).kind(), Kind::InvalidNamespaceIri);
}

TEST(CimStoreQuery, PrefixesNeedNoDeclaration) {
  auto store = CimStore::from_dataset(bridge_test::decode(kDoc));
  // Uses rdf, cim, xsd, eu, md and dm without declaring them. The three NOT EXISTS patterns match
  // nothing in the data and so hold; they are there because an unknown prefix would throw. The
  // stored double 400 equals the integer 400 by numeric value.
  auto r = store.query(
      "ASK { ?l rdf:type cim:ACLineSegment ; cim:ACLineSegment.r ?r ; cim:ConductingEquipment.BaseVoltage ?b . "
      "?b cim:BaseVoltage.nominalVoltage ?v FILTER(datatype(?r) = xsd:double && ?v = 400) "
      "FILTER NOT EXISTS { ?b eu:x ?y } FILTER NOT EXISTS { ?b md:x ?y } FILTER NOT EXISTS { ?b dm:x ?y } }");
  EXPECT_EQ(r.kind, sparql::QueryResult::Kind::Boolean);
  EXPECT_TRUE(r.boolean);
  // The text may rebind a prefix.
  auto rebound = store.query("PREFIX cim: <http://x.org/> ASK { ?l a cim:ACLineSegment }");
  EXPECT_FALSE(rebound.boolean);
}

TEST(CimStoreQuery, ResultKinds) {
  auto store = CimStore::from_dataset(bridge_test::decode(kDoc));
  auto select = store.query(
      "SELECT ?l ?d WHERE { ?l a cim:ACLineSegment OPTIONAL { ?l cim:IdentifiedObject.description ?d } }");
  ASSERT_EQ(select.kind, sparql::QueryResult::Kind::Solutions);
  // Columns follow the order of the SELECT clause, not the alphabet.
  EXPECT_EQ(select.variables, (std::vector<std::string>{"l", "d"}));
  ASSERT_EQ(select.rows.size(), 1u);
  EXPECT_EQ(select.rows[0][0]->value, std::string(iri::kIdentifierBase) + "L1");
  // An OPTIONAL that found nothing leaves an empty slot in the row, so the column positions stay
  // fixed.
  EXPECT_FALSE(select.rows[0][1].has_value());

  auto construct = store.query("CONSTRUCT { ?b cim:x ?l } WHERE { ?l cim:ConductingEquipment.BaseVoltage ?b }");
  ASSERT_EQ(construct.kind, sparql::QueryResult::Kind::Triples);
  // There is one line with one base voltage, hence one triple, with subject and object swapped by
  // the template.
  ASSERT_EQ(construct.triples.size(), 1u);
  EXPECT_EQ(bridge_test::line(construct.triples[0][0], construct.triples[0][1], construct.triples[0][2]),
            "id:BV cim:x id:L1");

  auto describe = store.query("DESCRIBE ?b WHERE { ?b a cim:BaseVoltage }");
  ASSERT_EQ(describe.kind, sparql::QueryResult::Kind::Triples);
  // Only triples with the base voltage as subject count. The line's reference to it would make a
  // third.
  EXPECT_EQ(describe.triples.size(), 2u);  // rdf:type and nominalVoltage
}

}  // namespace
