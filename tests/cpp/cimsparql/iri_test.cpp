// Identifier and reference IRIs, the table indexes and the query prefixes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cimsparql/iri.hpp"
#include "cimstructs/profile_meta.hpp"

namespace {

using namespace cimsparql;

// Held as a std::string so that the tests can build expected IRIs with +, as in kBase + "abc".
const std::string kBase(iri::kIdentifierBase);
const std::string kCim = "http://iec.ch/TC57/CIM100#";

// Wraps the given elements in an rdf:RDF root that declares rdf and cim, and moves the dataset out
// of the result. The error text is read only when decoding failed.
cimdecoder::CimDataset decode(const std::string& body) {
  auto r = cimdecoder::CimDataset::decode_str(
      "<?xml version=\"1.0\"?><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
      "xmlns:cim=\"http://iec.ch/TC57/CIM100#\">" +
      body + "</rdf:RDF>");
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return std::move(r).value();
}

TEST(IdentifierBase, IsAnAbsoluteHttpIriEndingInSlash) {
  EXPECT_EQ(kBase.rfind("http://", 0), 0u);
  EXPECT_EQ(kBase.back(), '/');
}

// One input identifier and the IRI expected for it, used for plain identifiers and for references.
struct MridCase {
  std::string id, iri;
};

// Three outcomes are covered. Text that already starts with a scheme stays as it is. Otherwise one
// leading '_' is dropped, and 36 characters of hex digits in groups of 8-4-4-4-12 become a
// urn:uuid with their letter case kept. The rest is appended to the base, so "__abc" loses one
// underscore and gives kBase + "_abc", and both "" and "_" give the bare base.
TEST(MridToIri, Forms) {
  const std::vector<MridCase> cases = {
      {"_1a2b3c4d-0000-1111-2222-333344445555", "urn:uuid:1a2b3c4d-0000-1111-2222-333344445555"},
      {"1a2b3c4d-0000-1111-2222-333344445555", "urn:uuid:1a2b3c4d-0000-1111-2222-333344445555"},
      {"_1A2B3C4D-AAAA-bbbb-CcCc-DDDDEEEEFFFF", "urn:uuid:1A2B3C4D-AAAA-bbbb-CcCc-DDDDEEEEFFFF"},
      {"urn:uuid:1a2b3c4d-0000-1111-2222-333344445555", "urn:uuid:1a2b3c4d-0000-1111-2222-333344445555"},
      {"http://example.org/x#y", "http://example.org/x#y"},
      {"a+b.c-9:rest", "a+b.c-9:rest"},
      {"x:", "x:"},
      {"_abc", kBase + "abc"},
      {"__abc", kBase + "_abc"},
      {"abc", kBase + "abc"},
      {"1abc:def", kBase + "1abc:def"},  // a scheme starts with a letter
      {"_urn:uuid:x", kBase + "urn:uuid:x"},  // the scheme test sees the '_'
      {"+abc:x", kBase + "+abc:x"},
      {"a_b:c", kBase + "a_b:c"},  // '_' is no scheme character
      {":abc", kBase + ":abc"},
      {"", kBase},
      {"_", kBase},
      {"_1a2b3c4d-0000-1111-2222-33334444555", kBase + "1a2b3c4d-0000-1111-2222-33334444555"},     // 35
      {"_1a2b3c4d-0000-1111-2222-3333444455556", kBase + "1a2b3c4d-0000-1111-2222-3333444455556"}, // 37
      {"_1a2b3c4d-0000-1111-2222-33334444555g", kBase + "1a2b3c4d-0000-1111-2222-33334444555g"},   // not hex
      {"_1a2b3c4d0-000-1111-2222-333344445555", kBase + "1a2b3c4d0-000-1111-2222-333344445555"},   // dash moved
  };
  for (const auto& c : cases) EXPECT_EQ(iri::mrid_to_iri(c.id), c.iri) << c.id;
}

// The order matters because one text can match several rules. "ACLineSegment.r" is an identifier
// here and gets the base, while "ACLineSegment.x" is none, so its class part picks the CIM
// namespace. Text that matches neither rule ends up as mrid_to_iri() would give it: "_missing"
// becomes kBase + "missing".
TEST(ReferenceIri, RulesInOrder) {
  // The second identifier has the shape of a class member on purpose, so that both the identifier
  // rule and the class rule could claim it.
  auto ds = decode(
      "<cim:BaseVoltage rdf:ID=\"_BV\"/>"
      "<cim:BaseVoltage rdf:ID=\"ACLineSegment.r\"/>"
      "<cim:BaseVoltage rdf:ID=\"_1a2b3c4d-0000-1111-2222-333344445555\"/>");
  const std::vector<MridCase> cases = {
      {"_BV", kBase + "BV"},
      {"_1a2b3c4d-0000-1111-2222-333344445555", "urn:uuid:1a2b3c4d-0000-1111-2222-333344445555"},
      {"ACLineSegment.r", kBase + "ACLineSegment.r"},  // an identifier wins over the class rule
      {"ACLineSegment.x", kCim + "ACLineSegment.x"},
      {"FullModel.x", "http://iec.ch/TC57/61970-552/ModelDescription/1#FullModel.x"},
      {"PhaseCode.N", kBase + "PhaseCode.N"},  // no class row
      {"Nope.a.b", kBase + "Nope.a.b"},
      {"_missing", kBase + "missing"},
      {"urn:uuid:abc", "urn:uuid:abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(iri::reference_iri(c.id, ds), c.iri) << c.id;
}

TEST(Indexes, TypeNamespace) {
  EXPECT_EQ(iri::type_namespace("ACLineSegment"), kCim);
  EXPECT_EQ(iri::type_namespace("FullModel"), "http://iec.ch/TC57/61970-552/ModelDescription/1#");
  EXPECT_EQ(iri::type_namespace("Nope"), std::nullopt);
  EXPECT_EQ(iri::type_namespace(""), std::nullopt);
  // Walks the whole table, so a row that never reached the index fails. Two rows with the same key
  // but different namespaces would fail too, since a lookup has one answer.
  for (const auto& row : cimstructs::TYPE_NS) EXPECT_EQ(iri::type_namespace(row.key), row.ns) << row.key;
}

TEST(Indexes, OneAttributeEntryPerRow) {
  for (const auto& row : cimstructs::ATTR_RDF) {
    const AttrRdf* attr = iri::attr_rdf(row.key);
    // A missing entry ends the test here, because the next lines read through the pointer.
    ASSERT_NE(attr, nullptr) << row.key;
    EXPECT_EQ(attr->ns, row.ns);
    EXPECT_EQ(attr->datatype, row.datatype);
    // The table stores the kind as a number: 0 is a literal, 2 an enumeration, and any other
    // number counts as a reference.
    AttrKind want = row.kind == 0 ? AttrKind::Literal : row.kind == 2 ? AttrKind::Enumeration : AttrKind::Reference;
    EXPECT_EQ(attr->kind, want) << row.key;
  }
  EXPECT_EQ(iri::attr_rdf("Nope.x"), nullptr);
  // A class name without a member is no attribute key.
  EXPECT_EQ(iri::attr_rdf("IdentifiedObject"), nullptr);
}

TEST(Indexes, PrefixesAreTheCimTableThenXsd) {
  const sparql::PrefixMap want = {
      {"cim", "http://iec.ch/TC57/CIM100#"},
      {"dm", "http://iec.ch/TC57/61970-552/DifferenceModel/1#"},
      {"eu", "http://iec.ch/TC57/CIM100-European#"},
      {"md", "http://iec.ch/TC57/61970-552/ModelDescription/1#"},
      {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
      {"xsd", "http://www.w3.org/2001/XMLSchema#"},
  };
  // The maps are compared whole, so an extra prefix fails just as a missing one does.
  EXPECT_EQ(iri::sparql_prefixes(), want);
  EXPECT_EQ(iri::cim_namespace(), kCim);
  EXPECT_EQ(iri::rdf_type(), "http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
}

// In a fresh process, so that the threads really are the first users.
TEST(IndexesDeathTest, ConcurrentFirstUseBuildsOnce) {
  // This style runs the test binary again for this one test. Indexes built by earlier tests in the
  // parent process are therefore not there yet, which a plain fork would have inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in the child process, so its verdict travels back as the exit code: 0 when all
  // 16 threads saw the same objects.
  EXPECT_EXIT(
      {
        std::vector<const AttrRdf*> attrs(16);
        std::vector<std::optional<std::string_view>> types(16);
        std::vector<const sparql::PrefixMap*> prefixes(16);
        std::vector<std::thread> threads;
        for (int i = 0; i < 16; ++i)
          threads.emplace_back([&, i] {
            // Each thread writes only to its own slot, so the vectors need no lock. The index is
            // captured by value because the loop goes on changing it.
            attrs[i] = iri::attr_rdf("Terminal.phases");
            types[i] = iri::type_namespace("Terminal");
            // The address is kept rather than a copy, so that a second map with equal content
            // would still show up as a difference.
            prefixes[i] = &iri::sparql_prefixes();
          });
        for (auto& t : threads) t.join();
        bool same = true;
        for (int i = 0; i < 16; ++i)
          same = same && attrs[i] == attrs[0] && attrs[i] != nullptr && types[i] == kCim && prefixes[i] == prefixes[0];
        std::exit(same ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
