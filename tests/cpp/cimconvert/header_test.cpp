// The header of a profile document: taken from a declaring FullModel or
// synthesized with a name-based identifier.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cimconvert/header.hpp"
#include "writer_support.hpp"

using namespace cimconvert;
using namespace writer_test;

namespace {

// Pastes both arguments into the markup unchanged, so callers must pass text that is already
// escaped, for example "a &lt; b" for a value with an angle bracket.
std::string full_model(const std::string& id, const std::string& props) {
  return "<md:FullModel rdf:about=\"" + id + "\">" + props + "</md:FullModel>";
}

std::string prop(const std::string& name, const std::string& value) {
  return "<md:Model." + name + ">" + value + "</md:Model." + name + ">";
}

// Builds the expected header byte for byte, with indentation and final newline, so it can be
// compared directly with what header_of returns. The properties stand in name order, which is not
// the order of the parameters: the profile IRI comes last in the call but is printed before the
// scenario time. The version is 1 in every synthesized header.
std::string synthesized(const std::string& urn, const std::string& created, const std::string& profile,
                        const std::string& authority, const std::string& scenario, const std::string& iri) {
  return "  <md:FullModel rdf:about=\"" + urn + "\">\n" +
         "    <md:Model.created>" + created + "</md:Model.created>\n" +
         "    <md:Model.description>" + profile + " profile, header synthesized by velmarin</md:Model.description>\n" +
         "    <md:Model.modelingAuthoritySet>" + authority + "</md:Model.modelingAuthoritySet>\n" +
         "    <md:Model.profile>" + iri + "</md:Model.profile>\n" +
         "    <md:Model.scenarioTime>" + scenario + "</md:Model.scenarioTime>\n" +
         "    <md:Model.version>1</md:Model.version>\n" +
         "  </md:FullModel>\n";
}

// The authority and the time expected when no FullModel in the dataset supplies a value.
const std::string kDefaultAuthority = "urn:velmarin:unknown-modeling-authority-set";
const std::string kEpoch = "1970-01-01T00:00:00Z";

}  // namespace

TEST(Uuid, Version5KnownValues) {
  // The published example: DNS namespace, "www.example.com".
  const Uuid dns = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  EXPECT_EQ(format_uuid(uuid_v5(dns, "www.example.com")), "2ed6657d-e927-568b-95e1-2665a8aea6a2");
  // Pins the namespace constant. It goes into the hash of every synthesized identifier, so
  // changing it would change all the hard-coded URNs below.
  EXPECT_EQ(format_uuid(kHeaderNamespace), "a2f26cf2-4ef4-4c77-b522-e2c6f46c988a");
}

TEST(HeaderUrn, NameIsShortNameThenZeroSeparatedIdentifiers) {
  // The object _b comes before _a in the source, yet the expected name lists _a first, so the
  // identifiers must be sorted before hashing.
  auto d = decode("<cim:Terminal rdf:ID=\"_b\"/><cim:BaseVoltage rdf:ID=\"_a\">"
                  "<cim:BaseVoltage.nominalVoltage>1</cim:BaseVoltage.nominalVoltage></cim:BaseVoltage>");
  const std::string expected = "urn:uuid:83b85457-e12b-5fad-a7c3-640432063e19";  // uuid5(ns, "EQ\0_a\0_b")
  EXPECT_EQ(header_urn("EQ", d), expected);
  // The name holds zero bytes, so its length is given: 2 for "EQ", then 3 for each zero byte with
  // its identifier, makes 8. The substr(9) drops the "urn:uuid:" prefix to leave the bare UUID.
  EXPECT_EQ(format_uuid(uuid_v5(kHeaderNamespace, std::string("EQ\0_a\0_b", 8))), expected.substr(9));
  // Without any objects the profile's short name still enters the hash, so EQ and SSH get
  // different identifiers.
  EXPECT_EQ(header_urn("EQ", cimdecoder::CimDataset{}), "urn:uuid:deddd0a6-7c4f-5f1d-9bf2-e8c8bfcb8886");
  EXPECT_EQ(header_urn("SSH", cimdecoder::CimDataset{}), "urn:uuid:01652cb8-2100-5f11-bda3-68eee5027166");

  // The same two identifiers with another class and an added property must give the same URN. A
  // third identifier, in the next dataset, must change it.
  auto changed = decode("<cim:Terminal rdf:ID=\"_b\"><cim:IdentifiedObject.name>x</cim:IdentifiedObject.name>"
                        "</cim:Terminal><cim:Breaker rdf:ID=\"_a\"/>");
  EXPECT_EQ(header_urn("EQ", changed), expected) << "values and classes do not enter the name";
  auto more = decode("<cim:Terminal rdf:ID=\"_b\"/><cim:Terminal rdf:ID=\"_a\"/><cim:Terminal rdf:ID=\"_c\"/>");
  EXPECT_NE(header_urn("EQ", more), expected);
}

// A listed profile gets a complete document even from an empty dataset: declaration, root,
// synthesized header and end tag, with the epoch standing in for both times.
TEST(Header, EmptyDatasetGetsTheWholeSynthesizedDocument) {
  EXPECT_EQ(write(cimdecoder::CimDataset{}, "EQ"),
            kDecl + kRoot +
                synthesized("urn:uuid:deddd0a6-7c4f-5f1d-9bf2-e8c8bfcb8886", kEpoch, "EQ", kDefaultAuthority, kEpoch,
                            kEqIri) +
                kEnd);
}

TEST(Header, ExistingHeaderIsWrittenWithAllPropertiesSorted) {
  // Sorting is by property name in byte order and ignores the prefix: "Model.DependentOn" precedes
  // "Model.description" because "D" sorts before "d", and cim:Other.thing comes last. The two
  // DependentOn values keep their source order, and the local one is written as "_bv", without the
  // "#" that references in ordinary objects carry.
  auto d = decode(full_model("urn:uuid:h1", prop("version", "3") + prop("profile", kEqIri) +
                                                prop("description", "a &lt; b &amp; c") +
                                                "<md:Model.DependentOn rdf:resource=\"urn:uuid:elsewhere\"/>"
                                                "<md:Model.DependentOn rdf:resource=\"#_bv\"/>"
                                                "<cim:Other.thing>kept</cim:Other.thing>") +
                  "<cim:BaseVoltage rdf:ID=\"_bv\"/>");
  EXPECT_EQ(header_of(write(d, "EQ")),
            "  <md:FullModel rdf:about=\"urn:uuid:h1\">\n"
            "    <md:Model.DependentOn rdf:resource=\"urn:uuid:elsewhere\"/>\n"
            "    <md:Model.DependentOn rdf:resource=\"_bv\"/>\n"
            "    <md:Model.description>a &lt; b &amp; c</md:Model.description>\n"
            "    <md:Model.profile>" + kEqIri + "</md:Model.profile>\n"
            "    <md:Model.version>3</md:Model.version>\n"
            "    <cim:Other.thing>kept</cim:Other.thing>\n"
            "  </md:FullModel>\n");
}

TEST(Header, ChoiceOfTheDeclaringFullModel) {
  struct Case {
    const char* what;
    std::string body;
    std::string chosen;  // empty: synthesized
  };
  // A FullModel is taken as the header only if one of its Model.profile literals equals the
  // profile's IRI byte for byte. Among several that qualify, the smallest identifier wins,
  // whatever the document order: "urn:uuid:a" beats "urn:uuid:b" although it comes second.
  const std::vector<Case> cases = {
      {"smallest identifier wins",
       full_model("urn:uuid:b", prop("profile", kEqIri)) + full_model("urn:uuid:a", prop("profile", kEqIri)),
       "urn:uuid:a"},
      {"one of a repeated profile list",
       full_model("urn:uuid:m", prop("profile", kSshIri) + prop("profile", kEqIri)), "urn:uuid:m"},
      {"another profile only", full_model("urn:uuid:m", prop("profile", kSshIri)), ""},
      {"a longer IRI does not count", full_model("urn:uuid:m", prop("profile", kEqIri + "x")), ""},
      {"a reference does not count",
       full_model("urn:uuid:m", "<md:Model.profile rdf:resource=\"" + kEqIri + "\"/>"), ""},
      {"case matters", full_model("urn:uuid:m", prop("profile", "HTTP://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0")),
       ""},
  };
  for (const auto& c : cases) {
    auto d = decode(c.body);
    std::string header = header_of(write(d, "EQ"));
    // The fixed description text marks a synthesized header, and the start tag identifies a chosen
    // one. If the document has no header at all, header_of returns a placeholder that fails either
    // check.
    if (c.chosen.empty())
      EXPECT_NE(header.find("header synthesized by velmarin"), std::string::npos) << c.what;
    else
      EXPECT_TRUE(header.starts_with("  <md:FullModel rdf:about=\"" + c.chosen + "\">\n")) << c.what << "\n" << header;
  }
}

TEST(Header, BlanksAroundTheProfileIriDoNotCount) {
  // The decoder trims literals, so the block is made by hand.
  cimdecoder::CimDataset d;
  add_object(d, "FullModel", "urn:uuid:m", {{"Model.profile", cimstructs::Literal{" " + kEqIri}}});
  EXPECT_NE(header_of(write(d, "EQ")).find("header synthesized by velmarin"), std::string::npos);
  // The list holds one value with a trailing blank and one exact value, and the exact one is
  // enough. The earlier object m stays out although its identifier sorts first, so n becomes the
  // header.
  add_object(d, "FullModel", "urn:uuid:n", {{"Model.profile", cimstructs::LiteralList{{kEqIri + " ", kEqIri}}}});
  EXPECT_TRUE(header_of(write(d, "EQ")).starts_with("  <md:FullModel rdf:about=\"urn:uuid:n\">"));
}

// None of these FullModels declares SSH, so the SSH header is synthesized and each value is looked
// up among the FullModels present.
TEST(Header, SynthesizedValuesComeFromOtherFullModels) {
  struct Case {
    const char* what;
    std::string body;
    std::string created, authority, scenario;
  };
  // The fallback runs one way: created takes the scenario time when no created value is found, but
  // the scenario time goes straight to the epoch. In the repeated-created row, for instance,
  // created is 2022-01-01 and the scenario time is still the epoch. The authority is expected in
  // escaped form because the decoder resolves the entity and the writer escapes it again.
  const std::vector<Case> cases = {
      {"all three from an EQ header",
       full_model("urn:uuid:e", prop("profile", kEqIri) + prop("created", "2021-01-01T00:00:00Z") +
                                    prop("scenarioTime", "2021-02-02T00:00:00Z") +
                                    prop("modelingAuthoritySet", "http://a.example/&amp;x")),
       "2021-01-01T00:00:00Z", "http://a.example/&amp;x", "2021-02-02T00:00:00Z"},
      {"created falls back to scenarioTime", full_model("urn:uuid:e", prop("scenarioTime", "2021-02-02T00:00:00Z")),
       "2021-02-02T00:00:00Z", kDefaultAuthority, "2021-02-02T00:00:00Z"},
      {"a repeated created gives no value; the next candidate does",
       full_model("urn:uuid:a", prop("created", "X") + prop("created", "Y")) +
           full_model("urn:uuid:b", prop("created", "2022-01-01T00:00:00Z")),
       "2022-01-01T00:00:00Z", kDefaultAuthority, kEpoch},
      {"candidates in identifier order",
       full_model("urn:uuid:b", prop("created", "B")) + full_model("urn:uuid:a", prop("created", "A")), "A",
       kDefaultAuthority, kEpoch},
      {"nothing found", full_model("urn:uuid:a", prop("version", "4")), kEpoch, kDefaultAuthority, kEpoch},
  };
  for (const auto& c : cases) {
    auto d = decode(c.body);
    // The identifier is computed with header_urn from the same dataset, so this comparison is
    // about the property values; the hash itself is pinned in the HeaderUrn test.
    EXPECT_EQ(header_of(write(d, "SSH")),
              synthesized(header_urn("SSH", d), c.created, "SSH", c.authority, c.scenario, kSshIri))
        << c.what;
  }
}

TEST(Header, SameContentSameIdentifierAcrossCalls) {
  auto d = decode("<cim:Terminal rdf:ID=\"_b\"/><cim:Terminal rdf:ID=\"_a\"/>");
  const std::string first = write(d, "EQ");
  EXPECT_EQ(write(d, "EQ"), first);
  EXPECT_NE(header_of(write(d, "SSH")).find(header_urn("SSH", d)), std::string::npos);
  // The same literal as in the HeaderUrn test, where the objects had other classes: only the
  // profile name and the identifiers _a and _b count.
  EXPECT_EQ(header_urn("EQ", d), "urn:uuid:83b85457-e12b-5fad-a7c3-640432063e19");
}

TEST(Header, UnwritableValueNamesTheFullModelAndProperty) {
  // The character reference decodes to U+0001, which the dataset can hold but XML 1.0 cannot. The
  // synthesized header borrows this scenario time, and the error names the FullModel it came from,
  // not the header being built. FH writes FullModels as objects too, yet the message has to be the
  // same.
  auto d = decode(full_model("urn:uuid:e", prop("scenarioTime", "bad&#1;time")));
  for (const char* profile : {"SSH", "FH"}) {
    auto r = dataset_to_xml_for_profile(d, profile);
    ASSERT_FALSE(r.ok()) << profile;
    EXPECT_EQ(r.error(),
              "cannot write object \"urn:uuid:e\", property \"Model.scenarioTime\": character U+0001 cannot be "
              "written in XML 1.0")
        << profile;
  }
}

TEST(Header, ExistingHeaderPropertyNamesMustBeElementNames) {
  // Names that cannot be element names: one starting with a digit, one with a blank, one with
  // markup and one with a broken UTF-8 byte.
  for (const char* name : {"1st", "a b", "a<b", "Model.x\xFF"}) {
    cimdecoder::CimDataset d;
    cimstructs::RdfBlock b;
    b.class_name = "FullModel";
    b.id = "urn:uuid:h";
    // The matching profile makes this FullModel the EQ header, so its other property is written
    // out and its name gets checked.
    b.fields.add("Model.profile", cimstructs::Literal{kEqIri});
    b.fields.add(name, cimstructs::Literal{"v"});
    // The element is made from the block before the block is moved away on the next line; the two
    // steps cannot be swapped.
    auto element = cimstructs::registry().at("FullModel")(b);
    d.store_decoded(std::move(b), std::move(element));
    auto r = dataset_to_xml_for_profile(d, "EQ");
    ASSERT_FALSE(r.ok()) << name;
    // Only the start is compared, because the rest of the message changes with the name under
    // test.
    EXPECT_TRUE(r.error().starts_with("cannot write object \"urn:uuid:h\", property \"")) << r.error();
  }
}
