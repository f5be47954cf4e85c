// What the store holds for a dataset: subjects, rdf:type, predicates and
// object terms by attribute kind, lists, released blocks and load options.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cimsparql/cim_store.hpp"
#include "cimsparql/triples.hpp"
#include "store_support.hpp"

namespace {

using namespace cimsparql;
using bridge_test::decode;
using bridge_test::lines;

// Six objects that between them cover the kinds of value a property can have: plain and typed
// literals, references, an enumeration value, properties without a table row, and repeated
// properties. "ACLineSegment.x" is referenced though no object has that identifier, and "bad id"
// holds a space, so no IRI can be made from it.
const char* kDoc =
    "<cim:ACLineSegment rdf:ID=\"_L1\">"
    "  <cim:IdentifiedObject.name>Line 1</cim:IdentifiedObject.name>"
    "  <eu:IdentifiedObject.shortName>L1</eu:IdentifiedObject.shortName>"
    "  <cim:ACLineSegment.r>1.5</cim:ACLineSegment.r>"
    "  <cim:ACLineSegment.x>abc</cim:ACLineSegment.x>"
    "  <cim:ConductingEquipment.BaseVoltage rdf:resource=\"#_BV\"/>"
    "  <cim:Equipment.EquipmentContainer rdf:resource=\"#ACLineSegment.x\"/>"
    "  <cim:ACLineSegment.unlisted>free text</cim:ACLineSegment.unlisted>"
    "  <cim:Foo.bar rdf:resource=\"#_BV\"/>"
    "  <cim:IdentifiedObject.description rdf:resource=\"#_BV\"/>"
    "</cim:ACLineSegment>"
    "<cim:BaseVoltage rdf:about=\"urn:uuid:1a2b3c4d-0000-1111-2222-333344445555\">"
    "  <cim:BaseVoltage.nominalVoltage>400</cim:BaseVoltage.nominalVoltage>"
    "  <cim:IdentifiedObject.name>a</cim:IdentifiedObject.name>"
    "  <cim:IdentifiedObject.name>b</cim:IdentifiedObject.name>"
    "</cim:BaseVoltage>"
    "<cim:BaseVoltage rdf:ID=\"_BV\"/>"
    "<cim:Terminal rdf:ID=\"_9A2B3C4D-0000-1111-2222-3333444455AA\">"
    "  <cim:Terminal.phases rdf:resource=\"http://iec.ch/TC57/CIM100#PhaseCode.N\"/>"
    "  <cim:Terminal.ConductingEquipment>_L1</cim:Terminal.ConductingEquipment>"
    "  <cim:ACDCTerminal.sequenceNumber>1</cim:ACDCTerminal.sequenceNumber>"
    "  <cim:ACDCTerminal.connected>true</cim:ACDCTerminal.connected>"
    "  <cim:Terminal.TopologicalNode rdf:resource=\"#bad id\"/>"
    "</cim:Terminal>"
    "<cim:ConnectivityNode rdf:ID=\"bad id\">"
    "  <cim:IdentifiedObject.name>unreachable</cim:IdentifiedObject.name>"
    "</cim:ConnectivityNode>"
    "<cim:ConnectivityNodeContainer rdf:ID=\"_C\">"
    "  <cim:ConnectivityNodeContainer.ConnectivityNodes rdf:resource=\"#_N1\"/>"
    "  <cim:ConnectivityNodeContainer.ConnectivityNodes rdf:resource=\"#_N2\"/>"
    "</cim:ConnectivityNodeContainer>";

// The identifier in the document starts with '_' and mixes digits with capitals; the underscore
// goes and the capitals stay.
const std::string kT = "urn:uuid:9A2B3C4D-0000-1111-2222-3333444455AA";
const std::string kBv2 = "urn:uuid:1a2b3c4d-0000-1111-2222-333344445555";

// A line together with whether the store should hold it, so that one table can also state what
// must be absent.
struct Expectation {
  std::string line;
  bool present;
};

void expect_lines(const std::set<std::string>& got, const std::vector<Expectation>& cases) {
  // A set counts a line as 0 or 1, which compares directly with the flag.
  for (const auto& c : cases) EXPECT_EQ(got.count(c.line) == 1, c.present) << c.line;
}

// Each attribute's table row decides the predicate's namespace and the form of the object. "1.5"
// for ACLineSegment.r becomes a double, while the same kind of text under the unlisted
// ACLineSegment.unlisted stays a plain literal. Values are not checked against their datatype, so
// "abc" is typed as a double too.
TEST(StoreTriples, TermsFollowTheAttributeTable) {
  auto ds = decode(kDoc);
  auto got = lines(CimStore::from_dataset(ds));
  expect_lines(got, {
      // rdf:type in the class's namespace
      {"id:L1 rdf:type cim:ACLineSegment", true},
      {"<" + kBv2 + "> rdf:type cim:BaseVoltage", true},
      {"<" + kT + "> rdf:type cim:Terminal", true},
      // xsd:string is a plain literal; the predicate takes the row's namespace
      {"id:L1 cim:IdentifiedObject.name \"Line 1\"", true},
      {"id:L1 eu:IdentifiedObject.shortName \"L1\"", true},
      {"id:L1 cim:IdentifiedObject.shortName \"L1\"", false},
      // Float texts are double-typed as they stand, numbers or not
      {"id:L1 cim:ACLineSegment.r \"1.5\"^^xsd:double", true},
      {"id:L1 cim:ACLineSegment.x \"abc\"^^xsd:double", true},
      {"<" + kBv2 + "> cim:BaseVoltage.nominalVoltage \"400\"^^xsd:double", true},
      {"<" + kT + "> cim:ACDCTerminal.sequenceNumber \"1\"^^xsd:integer", true},
      {"<" + kT + "> cim:ACDCTerminal.connected \"true\"^^xsd:boolean", true},
      // references: to an object, to a "Class.member" text, given as a literal
      {"id:L1 cim:ConductingEquipment.BaseVoltage id:BV", true},
      {"id:L1 cim:Equipment.EquipmentContainer cim:ACLineSegment.x", true},
      {"<" + kT + "> cim:Terminal.ConductingEquipment id:L1", true},
      // enumeration value in the table's namespace
      {"<" + kT + "> cim:Terminal.phases cim:PhaseCode.N", true},
      // unlisted properties: CIM namespace, plain literal even for a reference
      {"id:L1 cim:ACLineSegment.unlisted \"free text\"", true},
      {"id:L1 cim:Foo.bar \"_BV\"", true},
      // a reference value of a literal attribute stays a literal
      {"id:L1 cim:IdentifiedObject.description \"_BV\"", true},
      // lists give one triple per value
      {"<" + kBv2 + "> cim:IdentifiedObject.name \"a\"", true},
      {"<" + kBv2 + "> cim:IdentifiedObject.name \"b\"", true},
      {"id:C cim:ConnectivityNodeContainer.ConnectivityNodes id:N1", true},
      {"id:C cim:ConnectivityNodeContainer.ConnectivityNodes id:N2", true},
  });
  // The refused subject drops its object; a reference to it gives nothing.
  for (const auto& l : got) {
    // This text is the name of the object whose identifier is refused, so finding it would mean
    // that the object's properties were loaded without a valid subject.
    EXPECT_EQ(l.find("unreachable"), std::string::npos) << l;
    // The predicate occurs only on the terminal's link to "bad id". Its absence shows that the
    // whole triple is dropped and not written with some other object.
    EXPECT_EQ(l.find("TopologicalNode"), std::string::npos) << l;
  }
  // One type per loaded object (five of six; "bad id" is refused).
  std::size_t types = 0;
  // The comparison adds 1 for a match and 0 otherwise. The spaces around the predicate tie the
  // match to the middle of a line.
  for (const auto& l : got) types += l.find(" rdf:type ") != std::string::npos;
  EXPECT_EQ(types, 5u);
}

// Builds the expected content straight from quads(), whose first three terms are subject,
// predicate and object. Equality of the sets works both ways: the store may neither lose a triple
// nor add one of its own.
TEST(StoreTriples, StoreHoldsExactlyTheEntriesQuads) {
  auto ds = decode(kDoc);
  std::set<std::string> want;
  for (const auto& [id, entry] : ds.entries)
    for (const auto& q : triples::quads(id, entry, ds)) want.insert(bridge_test::line(q[0], q[1], q[2]));
  EXPECT_EQ(lines(CimStore::from_dataset(ds)), want);
}

TEST(StoreTriples, ReleasedBlocksAreRebuiltFromTheObjects) {
  auto ds = decode(kDoc);
  // Taken before the blocks are released, since the raw properties cannot be read afterwards.
  auto before = lines(CimStore::from_dataset(ds));
  // From here on the typed objects are the only source of triples. Properties known to the class
  // survive, while "unlisted" and "Foo.bar" had their place only in the block.
  ds.drop_blocks();
  auto after = lines(CimStore::from_dataset(ds));
  expect_lines(after, {
      {"id:L1 rdf:type cim:ACLineSegment", true},
      {"id:L1 cim:IdentifiedObject.name \"Line 1\"", true},
      {"id:L1 cim:ConductingEquipment.BaseVoltage id:BV", true},
      {"<" + kT + "> cim:Terminal.phases cim:PhaseCode.N", true},
      // what the typed record does not keep is gone
      {"id:L1 cim:ACLineSegment.unlisted \"free text\"", false},
      {"id:L1 cim:Foo.bar \"_BV\"", false},
  });
  // Proves that the free text was there at first, so its absence above comes from releasing the
  // blocks.
  EXPECT_TRUE(before.count("id:L1 cim:ACLineSegment.unlisted \"free text\""));
}

TEST(StoreTriples, LoadOptions) {
  auto ds = decode(kDoc);
  LoadOptions only_lines;
  // The filter picks which objects become subjects. The base voltage gives no triples of its own
  // here, yet the line may still point to it.
  only_lines.classes = std::unordered_set<std::string>{"ACLineSegment"};
  auto got = lines(CimStore::from_dataset_with(ds, only_lines));
  // The space after "id:L1" keeps a longer identifier that merely begins the same way from
  // passing.
  for (const auto& l : got) EXPECT_EQ(l.rfind("id:L1 ", 0), 0u) << l;
  // References still resolve against every identifier of the dataset.
  EXPECT_TRUE(got.count("id:L1 cim:ConductingEquipment.BaseVoltage id:BV"));

  LoadOptions no_types;
  // Switching types off removes only the rdf:type triples; all other triples have to stay.
  no_types.add_types = false;
  auto untyped = lines(CimStore::from_dataset_with(ds, no_types));
  for (const auto& l : untyped) EXPECT_EQ(l.find(" rdf:type "), std::string::npos) << l;
  auto full = lines(CimStore::from_dataset(ds));
  // The five loaded objects have one type triple each, so the two stores must differ by exactly 5.
  EXPECT_EQ(untyped.size() + 5, full.size());
}

// A dataset without entries is valid input: the store holds nothing, and a query against it
// answers false instead of failing.
TEST(StoreTriples, EmptyDataset) {
  cimdecoder::CimDataset ds;
  auto store = CimStore::from_dataset(ds);
  EXPECT_EQ(store.size(), 0u);
  EXPECT_FALSE(store.query("ASK { ?s ?p ?o }").boolean);
}

// One call of object_term(). When has_row is false the attribute is ignored and a null row is
// passed, as for a property that is not in the table.
struct ObjectCase {
  const char* what;
  AttrRdf attr;
  bool has_row;
  std::string value;
  std::optional<std::string> term;  // shown form; none: no term
};

// The second member of the row has two uses: for a literal it is the datatype, for an enumeration
// the namespace put before the value. So {cim, cim, Enumeration} turns "PhaseCode.N" into
// cim:PhaseCode.N, and an empty namespace gives no term. Whatever would make an invalid IRI, such
// as "Phase Code" or the datatype "not an iri", gives no term either.
TEST(ObjectTerm, ByKindAndDatatype) {
  auto ds = decode("<cim:BaseVoltage rdf:ID=\"_BV\"/>");
  // The rows hold views, so these point at string literals, which outlive every case.
  const std::string_view cim = "http://iec.ch/TC57/CIM100#";
  const std::string_view dbl = "http://www.w3.org/2001/XMLSchema#double";
  const std::string_view str = "http://www.w3.org/2001/XMLSchema#string";
  const std::vector<ObjectCase> cases = {
      {"no row", {}, false, "_BV", "\"_BV\""},
      {"literal without datatype", {cim, "", AttrKind::Literal}, true, "x", "\"x\""},
      {"xsd:string", {cim, str, AttrKind::Literal}, true, "x", "\"x\""},
      {"double", {cim, dbl, AttrKind::Literal}, true, "1e3", "\"1e3\"^^xsd:double"},
      {"datatype refused", {cim, "not an iri", AttrKind::Literal}, true, "x", std::nullopt},
      {"enumeration", {cim, cim, AttrKind::Enumeration}, true, "PhaseCode.N", "cim:PhaseCode.N"},
      {"enumeration refused", {cim, cim, AttrKind::Enumeration}, true, "Phase Code", std::nullopt},
      {"enumeration without namespace", {cim, "", AttrKind::Enumeration}, true, "PhaseCode.N", std::nullopt},
      {"reference to an object", {cim, "", AttrKind::Reference}, true, "_BV", "id:BV"},
      {"reference to a member", {cim, "", AttrKind::Reference}, true, "ACLineSegment.x", "cim:ACLineSegment.x"},
      {"reference to an IRI", {cim, "", AttrKind::Reference}, true, "http://x.org/a", "<http://x.org/a>"},
      {"reference refused", {cim, "", AttrKind::Reference}, true, "a b", std::nullopt},
  };
  for (const auto& c : cases) {
    // A null row means an unlisted property, whose value becomes a plain literal even when it
    // names an object, as "_BV" does here.
    auto term = triples::object_term(c.has_row ? &c.attr : nullptr, c.value, ds);
    if (c.term) {
      // Stops before the empty optional would be read on the next line.
      ASSERT_TRUE(term.has_value()) << c.what;
      EXPECT_EQ(bridge_test::show(*term), *c.term) << c.what;
    } else {
      EXPECT_FALSE(term.has_value()) << c.what;
    }
  }
}

// The namespace belongs to the attribute and not to its class: IdentifiedObject.name lies in the
// CIM namespace, IdentifiedObject.shortName in the European one. Unlisted names fall back to the
// CIM namespace, for predicates and types alike.
TEST(Predicates, NamespaceFromTheTable) {
  EXPECT_EQ(triples::predicate_iri("IdentifiedObject.name"), "http://iec.ch/TC57/CIM100#IdentifiedObject.name");
  EXPECT_EQ(triples::predicate_iri("IdentifiedObject.shortName"),
            "http://iec.ch/TC57/CIM100-European#IdentifiedObject.shortName");
  EXPECT_EQ(triples::predicate_iri("Model.created"), "http://iec.ch/TC57/61970-552/ModelDescription/1#Model.created");
  EXPECT_EQ(triples::predicate_iri("Foo.bar"), "http://iec.ch/TC57/CIM100#Foo.bar");
  EXPECT_EQ(triples::type_iri("FullModel"), "http://iec.ch/TC57/61970-552/ModelDescription/1#FullModel");
  EXPECT_EQ(triples::type_iri("Unlisted"), "http://iec.ch/TC57/CIM100#Unlisted");
}

}  // namespace
