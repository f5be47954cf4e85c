// Which objects and properties a profile document holds, and in what form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cimconvert/tables.hpp"
#include "cimconvert/writer.hpp"
#include "cimstructs/profile_meta.hpp"
#include "writer_support.hpp"

using namespace cimconvert;
using namespace writer_test;
using cimstructs::FieldValue;
using cimstructs::Literal;
using cimstructs::LiteralList;
using cimstructs::Resource;
using cimstructs::ResourceList;

namespace {

// The namespace expected in front of enumeration values and of references such as
// "ACLineSegment.y", whose first part names a known class.
const std::string kCim = "http://iec.ch/TC57/CIM100#";

// A Terminal holding properties of several profiles.
const std::string kTerminal =
    "<cim:Terminal rdf:ID=\"_T\">"
    "<cim:IdentifiedObject.name>t &amp; &lt;1&gt;</cim:IdentifiedObject.name>"
    "<cim:ACDCTerminal.connected>true</cim:ACDCTerminal.connected>"
    "<cim:ACDCTerminal.sequenceNumber>1</cim:ACDCTerminal.sequenceNumber>"
    "<cim:Terminal.phases rdf:resource=\"http://iec.ch/TC57/CIM100#PhaseCode.ABC\"/>"
    "<cim:Terminal.TopologicalNode rdf:resource=\"#_TN\"/>"
    "<cim:Terminal.ConductingEquipment rdf:resource=\"#_BR\"/>"
    "<cim:Terminal.TieFlow rdf:resource=\"#_TF\"/>"
    "<cim:Unknown.thing>x</cim:Unknown.thing>"
    "</cim:Terminal>";

}  // namespace

TEST(Tables, Content) {
  const Tables& t = tables();
  // Both calls must return the same object: the tables are shared, and references into them can be
  // compared by address.
  EXPECT_EQ(&t, &tables());
  EXPECT_EQ(t.non_owning_profiles, (std::unordered_set<std::string_view>{"EQBD"}));
  // These first entries agree with the TerminalPerProfile test below: EQ writes the Terminal in
  // the rdf:ID form, and the connected property turns up under SSH and not under EQ.
  EXPECT_EQ(t.type_origins.at("Terminal").front(), "EQ");
  EXPECT_EQ(t.attr_origins.at("ACDCTerminal.connected").front(), "SSH");
  EXPECT_EQ(prefix_for_type("FullModel"), "md");
  EXPECT_EQ(prefix_for_type("DifferenceModel"), "dm");
  EXPECT_EQ(prefix_for_type("Terminal"), "cim");
  // An unknown class gets the cim prefix instead of an error.
  EXPECT_EQ(prefix_for_type("NoSuchClass"), "cim");
  EXPECT_EQ(t.type_ns.at("FullModel"), "http://iec.ch/TC57/61970-552/ModelDescription/1#");
  // The full property name is found whatever class is passed, here the unknown "X". A short name
  // is joined to the class first, so "shortName" with "IdentifiedObject" reaches the same kind of
  // entry. The null checks are ASSERTs where the pointer is used on the following line.
  ASSERT_NE(attr_meta("IdentifiedObject.shortName", "X"), nullptr);
  EXPECT_EQ(attr_meta("IdentifiedObject.shortName", "X")->prefix, "eu");
  ASSERT_NE(attr_meta("shortName", "IdentifiedObject"), nullptr) << "falls back to class, '.', name";
  EXPECT_EQ(attr_meta("Model.created", "FullModel")->prefix, "md");
  EXPECT_EQ(attr_meta("Model.created", "FullModel")->datatype, "http://www.w3.org/2001/XMLSchema#dateTime");
  EXPECT_TRUE(attr_meta("Terminal.phases", "Terminal")->is_enum);
  // For an enumeration the datatype field holds the namespace that goes before the value, as in
  // the PhaseCode rows of ReferenceForms.
  EXPECT_EQ(attr_meta("Terminal.phases", "Terminal")->datatype, kCim);
  // An unknown property gives a null pointer, so callers must test the result before using it.
  EXPECT_EQ(attr_meta("nope", "Nothing"), nullptr);
}

// Profile names match exactly, with no trimming and no case folding. An unlisted name is not an
// error: the call succeeds and returns declaration, root tag and end tag, without even a header.
TEST(Writer, UnlistedProfileNamesGiveThreeLines) {
  auto d = decode(kTerminal);
  for (const char* name : {"eq", "XX", "", " EQ", "EQ ", "Eq"})
    EXPECT_EQ(write(d, name), kDecl + kRoot + kEnd) << '"' << name << '"';
}

TEST(Writer, TerminalPerProfile) {
  struct Case {
    const char* profile;
    std::string objects;
  };
  // Each profile picks its own share of the one Terminal. Lines are sorted by property name, so
  // Terminal.ConductingEquipment precedes Terminal.phases, with the capital first. The enumeration
  // value keeps its full IRI while object references get "#". Terminal.TieFlow and Unknown.thing
  // are in the source but appear in none of these results.
  const std::vector<Case> cases = {
      {"EQ",
       "  <cim:Terminal rdf:ID=\"_T\">\n"
       "    <cim:ACDCTerminal.sequenceNumber>1</cim:ACDCTerminal.sequenceNumber>\n"
       "    <cim:IdentifiedObject.name>t &amp; &lt;1&gt;</cim:IdentifiedObject.name>\n"
       "    <cim:Terminal.ConductingEquipment rdf:resource=\"#_BR\"/>\n"
       "    <cim:Terminal.phases rdf:resource=\"http://iec.ch/TC57/CIM100#PhaseCode.ABC\"/>\n"
       "  </cim:Terminal>\n"},
      {"SSH",
       "  <cim:Terminal rdf:about=\"#_T\">\n"
       "    <cim:ACDCTerminal.connected>true</cim:ACDCTerminal.connected>\n"
       "  </cim:Terminal>\n"},
      {"TP",
       "  <cim:Terminal rdf:about=\"#_T\">\n"
       "    <cim:Terminal.TopologicalNode rdf:resource=\"#_TN\"/>\n"
       "  </cim:Terminal>\n"},
      // Every property listing the boundary profile anywhere, in the rdf:ID form.
      {"EQBD",
       "  <cim:Terminal rdf:ID=\"_T\">\n"
       "    <cim:IdentifiedObject.name>t &amp; &lt;1&gt;</cim:IdentifiedObject.name>\n"
       "    <cim:Terminal.ConductingEquipment rdf:resource=\"#_BR\"/>\n"
       "  </cim:Terminal>\n"},
      {"DY", ""},  // lists Terminal, owns none of its properties here
      {"SV", ""},  // lists Terminal, owns none of its properties here
      {"DL", ""},  // does not list Terminal, carries none of them
  };
  // One dataset serves all rows; write takes it as const, so the order of the profiles does not
  // matter.
  auto d = decode(kTerminal);
  for (const auto& c : cases) {
    EXPECT_EQ(objects_of(write(d, c.profile)), c.objects) << c.profile;
  }
}

TEST(Writer, CarriedPropertiesOfAClassTheProfileDoesNotList) {
  // BaseVoltage is not exchanged by SSH; Equipment and Switch are, and own
  // these properties alone.
  auto d = decode(
      "<cim:BaseVoltage rdf:ID=\"_B\">"
      "<cim:Switch.open>false</cim:Switch.open>"
      "<cim:Equipment.inService>true</cim:Equipment.inService>"
      "<cim:Switch.locked>false</cim:Switch.locked>"
      "<cim:BaseVoltage.nominalVoltage>110</cim:BaseVoltage.nominalVoltage>"
      "<cim:IdentifiedObject.mRID>b</cim:IdentifiedObject.mRID>"
      "</cim:BaseVoltage>");
  // One object becomes two elements with the same rdf:about. Each carried property goes under the
  // class named before its dot, and the elements are sorted by that class, Equipment before
  // Switch. Within Switch, "locked" precedes "open". The voltage and the mRID are left out, as SSH
  // does not carry them.
  EXPECT_EQ(objects_of(write(d, "SSH")),
            "  <cim:Equipment rdf:about=\"#_B\">\n"
            "    <cim:Equipment.inService>true</cim:Equipment.inService>\n"
            "  </cim:Equipment>\n"
            "  <cim:Switch rdf:about=\"#_B\">\n"
            "    <cim:Switch.locked>false</cim:Switch.locked>\n"
            "    <cim:Switch.open>false</cim:Switch.open>\n"
            "  </cim:Switch>\n");
  // EQ lists BaseVoltage, so the object appears once under its own class, and the three properties
  // that SSH wrote are absent.
  EXPECT_EQ(objects_of(write(d, "EQ")),
            "  <cim:BaseVoltage rdf:ID=\"_B\">\n"
            "    <cim:BaseVoltage.nominalVoltage>110</cim:BaseVoltage.nominalVoltage>\n"
            "    <cim:IdentifiedObject.mRID>b</cim:IdentifiedObject.mRID>\n"
            "  </cim:BaseVoltage>\n");
}

// The order is by raw bytes, not by number or alphabet: "A" is 0x41, "_" is 0x5F and "a" is 0x61.
// So "_10" comes before "_9" because "1" is less than "9", and "_a" comes before "_a1" because a
// prefix sorts first.
TEST(Writer, ObjectsInByteOrderOfIdentifiers) {
  std::string body;
  for (const char* id : {"_9", "a", "_10", "A", "_a1", "_a"})
    body += std::string("<cim:BaseVoltage rdf:ID=\"") + id +
            "\"><cim:BaseVoltage.nominalVoltage>1</cim:BaseVoltage.nominalVoltage></cim:BaseVoltage>";
  std::string objects = objects_of(write(decode(body), "EQ"));
  std::vector<std::string> order;
  // The searched marker is 8 characters long, so an identifier starts at at + 8 and runs to the
  // next quote. The search resumes one character further on, which keeps it from finding the same
  // marker again.
  for (std::size_t at = objects.find("rdf:ID=\""); at != std::string::npos; at = objects.find("rdf:ID=\"", at + 1))
    order.push_back(objects.substr(at + 8, objects.find('"', at + 8) - at - 8));
  EXPECT_EQ(order, (std::vector<std::string>{"A", "_10", "_9", "_a", "_a1", "a"}));
}

TEST(Writer, IdentifierForms) {
  struct Case {
    std::string id;       // as the dataset holds it
    std::string primary;  // start tag attribute in EQ
    // The start tag attribute in SSH, which is rdf:about in every row, even for plain identifiers.
    std::string secondary;
  };
  // Three outcomes in EQ. A plain identifier such as "_T" gets rdf:ID. An absolute IRI without "#"
  // is written as it stands in rdf:about. Everything else goes into rdf:about after a "#", escaped
  // as an attribute value, so the held text "_a&amp;b" comes out with its ampersand escaped once
  // more.
  const std::vector<Case> cases = {
      {"_T", "rdf:ID=\"_T\"", "rdf:about=\"#_T\""},
      {"urn:uuid:0b1c", "rdf:about=\"urn:uuid:0b1c\"", "rdf:about=\"urn:uuid:0b1c\""},
      {"_a&amp;b", "rdf:about=\"#_a&amp;amp;b\"", "rdf:about=\"#_a&amp;amp;b\""},
      {"a&b", "rdf:about=\"#a&amp;b\"", "rdf:about=\"#a&amp;b\""},
      {"a<b", "rdf:about=\"#a&lt;b\"", "rdf:about=\"#a&lt;b\""},
      {"a\"b", "rdf:about=\"#a&quot;b\"", "rdf:about=\"#a&quot;b\""},
      {"it's", "rdf:about=\"#it's\"", "rdf:about=\"#it's\""},
      {"1abc", "rdf:about=\"#1abc\"", "rdf:about=\"#1abc\""},
      {"_\xC3\xA4", "rdf:about=\"#_\xC3\xA4\"", "rdf:about=\"#_\xC3\xA4\""},
      // A "#" in the text: always after a "#", so that all of it is read back.
      {"a#b", "rdf:about=\"#a#b\"", "rdf:about=\"#a#b\""},
      {"#lead", "rdf:about=\"##lead\"", "rdf:about=\"##lead\""},
      {"http://example.org/x#y", "rdf:about=\"#http://example.org/x#y\"", "rdf:about=\"#http://example.org/x#y\""},
      {"http://example.org/x", "rdf:about=\"http://example.org/x\"", "rdf:about=\"http://example.org/x\""},
  };
  for (const auto& c : cases) {
    cimdecoder::CimDataset d;
    // The identifier is stored directly, without passing through markup, so the dataset holds
    // exactly the text of the row. There is one property for each profile, the name for EQ and
    // connected for SSH, so both have something to write.
    add_object(d, "Terminal", c.id,
               {{"IdentifiedObject.name", Literal{"n"}}, {"ACDCTerminal.connected", Literal{"true"}}});
    EXPECT_EQ(objects_of(write(d, "EQ")),
              "  <cim:Terminal " + c.primary + ">\n    <cim:IdentifiedObject.name>n</cim:IdentifiedObject.name>\n  "
              "</cim:Terminal>\n") << c.id;
    EXPECT_EQ(objects_of(write(d, "SSH")),
              "  <cim:Terminal " + c.secondary +
                  ">\n    <cim:ACDCTerminal.connected>true</cim:ACDCTerminal.connected>\n  </cim:Terminal>\n")
        << c.id;
  }
}

TEST(Writer, ReferenceForms) {
  // These objects decide some of the rows below. Once decoded, their identifiers are _T,
  // urn:uuid:u1, ACLineSegment.x, "_a&b" and "_c&amp;d"; the last keeps an entity as plain text
  // because its ampersand was escaped twice in the source.
  auto d = decode(
      "<cim:Terminal rdf:ID=\"_T\"/><cim:Terminal rdf:about=\"urn:uuid:u1\"/>"
      "<cim:Terminal rdf:ID=\"ACLineSegment.x\"/><cim:Terminal rdf:about=\"#_a&amp;b\"/>"
      "<cim:Terminal rdf:about=\"#_c&amp;amp;d\"/>");
  struct Case {
    // The base is what goes before a local identifier: "#" for ordinary objects and empty for
    // header references, which is why DependentOn shows a bare "_T". The form is the finished
    // attribute text, already escaped.
    std::string text, name, cls, base, form;
  };
  // The order of the decisions matters. An existing identifier beats the class reading:
  // "ACLineSegment.x" is an object here and becomes a local reference, while "ACLineSegment.y" is
  // not and gets the namespace of its class. "Nope.y" has no known class and stays local. An
  // absolute IRI is kept whether or not its object exists, as u1 and u2 show.
  const std::vector<Case> cases = {
      {"PhaseCode.N", "Terminal.phases", "Terminal", "#", kCim + "PhaseCode.N"},
      {"PhaseCode.N", "phases", "Terminal", "#", kCim + "PhaseCode.N"},
      {"_T", "Terminal.phases", "Terminal", "#", kCim + "_T"},  // an enumeration wins over an identifier
      {"_T", "Terminal.TopologicalNode", "Terminal", "#", "#_T"},
      {"_T", "Model.DependentOn", "FullModel", "", "_T"},
      {"_missing", "Terminal.TopologicalNode", "Terminal", "#", "#_missing"},
      {"ACLineSegment.x", "Terminal.TopologicalNode", "Terminal", "#", "#ACLineSegment.x"},
      {"ACLineSegment.y", "Terminal.TopologicalNode", "Terminal", "#", kCim + "ACLineSegment.y"},
      {"FullModel.y", "No.meta", "X", "#", "http://iec.ch/TC57/61970-552/ModelDescription/1#FullModel.y"},
      {"Nope.y", "Terminal.TopologicalNode", "Terminal", "#", "#Nope.y"},
      {"urn:uuid:u1", "Terminal.TopologicalNode", "Terminal", "#", "urn:uuid:u1"},
      {"urn:uuid:u2", "Terminal.TopologicalNode", "Terminal", "#", "urn:uuid:u2"},
      {"urn:uuid:u2", "Model.DependentOn", "FullModel", "", "urn:uuid:u2"},
      {"_a&b", "Terminal.TopologicalNode", "Terminal", "#", "#_a&amp;b"},
      {"_c&amp;d", "Terminal.TopologicalNode", "Terminal", "#", "#_c&amp;amp;d"},
      {"a&b<c\"", "Terminal.TopologicalNode", "Terminal", "#", "#a&amp;b&lt;c&quot;"},
      {"_x&#8;", "Terminal.TopologicalNode", "Terminal", "#", "#_x&amp;#8;"},
      // A text holding "#" goes after a "#" whatever it would have taken.
      {"a#b", "Terminal.TopologicalNode", "Terminal", "#", "#a#b"},
      {"a#b", "Model.DependentOn", "FullModel", "", "#a#b"},
      {"PhaseCode.A#B", "Terminal.phases", "Terminal", "#", "#PhaseCode.A#B"},
      {"ACLineSegment.y#z", "Terminal.TopologicalNode", "Terminal", "#", "#ACLineSegment.y#z"},
      {"http://example.org/x#y", "Terminal.TopologicalNode", "Terminal", "#", "#http://example.org/x#y"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(reference_form(c.text, c.name, c.cls, c.base, d), c.form) << c.text << " " << c.name;
}

TEST(Writer, ListsAndEmptyBodies) {
  cimdecoder::CimDataset d;
  // An empty list still counts as having the property, so EQ writes the object, but as a
  // self-closing tag because there are no values to print.
  add_object(d, "BaseVoltage", "_E", {{"BaseVoltage.nominalVoltage", LiteralList{}}});
  // A list gives one element for each value in stored order; it is not sorted, so "_x" stays
  // before "_E".
  add_object(d, "Terminal", "_L",
             {{"IdentifiedObject.name", LiteralList{{"one", "two"}}},
              {"Terminal.ConductingEquipment", ResourceList{{"_x", "_E"}}},
              {"ACDCTerminal.connected", ResourceList{}}});
  EXPECT_EQ(objects_of(write(d, "EQ")),
            "  <cim:BaseVoltage rdf:ID=\"_E\"/>\n"
            "  <cim:Terminal rdf:ID=\"_L\">\n"
            "    <cim:IdentifiedObject.name>one</cim:IdentifiedObject.name>\n"
            "    <cim:IdentifiedObject.name>two</cim:IdentifiedObject.name>\n"
            "    <cim:Terminal.ConductingEquipment rdf:resource=\"#_x\"/>\n"
            "    <cim:Terminal.ConductingEquipment rdf:resource=\"#_E\"/>\n"
            "  </cim:Terminal>\n");
  // The empty connected list alone brings the Terminal into SSH. Compare DY in TerminalPerProfile,
  // where no property of the object belongs to the profile and nothing is written.
  EXPECT_EQ(objects_of(write(d, "SSH")), "  <cim:Terminal rdf:about=\"#_L\"/>\n");
}

TEST(Writer, FhWritesFullModelsAsObjectsToo) {
  auto d = decode(
      "<md:FullModel rdf:about=\"urn:uuid:a\"><md:Model.profile>" + kEqIri +
      "</md:Model.profile><md:Model.version>2</md:Model.version></md:FullModel>"
      "<dm:DifferenceModel rdf:about=\"urn:uuid:d\"><md:Model.version>3</md:Model.version></dm:DifferenceModel>");
  // The FullModel declares EQ, not FH, so the FH header is synthesized and the FullModel then
  // follows as an ordinary object. DifferenceModel is written the same way, with its own dm
  // prefix.
  const std::string doc = write(d, "FH");
  EXPECT_NE(doc.find("header synthesized by velmarin"), std::string::npos);
  EXPECT_EQ(objects_of(doc),
            "  <md:FullModel rdf:about=\"urn:uuid:a\">\n"
            "    <md:Model.profile>" + kEqIri + "</md:Model.profile>\n"
            "    <md:Model.version>2</md:Model.version>\n"
            "  </md:FullModel>\n"
            "  <dm:DifferenceModel rdf:about=\"urn:uuid:d\">\n"
            "    <md:Model.version>3</md:Model.version>\n"
            "  </dm:DifferenceModel>\n");
  // In EQ the declaring FullModel is the header and nothing else.
  EXPECT_EQ(objects_of(write(d, "EQ")), "");
}

TEST(Writer, AfterDropBlocksOnlyHeaders) {
  auto d = decode(kTerminal + "<md:FullModel rdf:about=\"urn:uuid:a\"><md:Model.profile>" + kEqIri +
                  "</md:Model.profile></md:FullModel>");
  // After this call the writer no longer finds the declaring FullModel's block either, so even EQ
  // gets a synthesized header.
  d.drop_blocks();
  // Runs over the whole profile table, so a profile added there is covered without a change here.
  for (const auto& row : cimstructs::PROFILE_URIS) {
    const std::string doc = write(d, std::string(row.short_name));
    EXPECT_EQ(objects_of(doc), "") << row.short_name;
    EXPECT_NE(doc.find("header synthesized by velmarin"), std::string::npos) << row.short_name;
  }
}

TEST(Writer, UnwritableCharactersNameObjectAndProperty) {
  struct Case {
    const char* what;
    std::string id;
    const char* property;
    FieldValue value;
    std::string error;
  };
  // In the list row the first value is fine and the second fails; the message names the property,
  // not the position in the list. When the identifier itself is at fault, no property is named and
  // the control character is shown as the visible escape \x02, which keeps the message printable.
  const std::vector<Case> cases = {
      {"literal", "_T", "IdentifiedObject.name", Literal{"a\x01"},
       "cannot write object \"_T\", property \"IdentifiedObject.name\": character U+0001 cannot be written in XML 1.0"},
      {"literal list", "_T", "IdentifiedObject.name", LiteralList{{"ok", "\xEF\xBF\xBF"}},
       "cannot write object \"_T\", property \"IdentifiedObject.name\": character U+FFFF cannot be written in XML "
       "1.0"},
      {"reference", "_T", "Terminal.ConductingEquipment", Resource{"_x\x1B"},
       "cannot write object \"_T\", property \"Terminal.ConductingEquipment\": character U+001B cannot be written "
       "in XML 1.0"},
      {"identifier", "_T\x02", "IdentifiedObject.name", Literal{"fine"},
       "cannot write object \"_T\\x02\" (its identifier): character U+0002 cannot be written in XML 1.0"},
  };
  for (const auto& c : cases) {
    cimdecoder::CimDataset d;
    // The block is filled by hand, so the bad bytes reach the writer just as the row gives them,
    // without passing through the decoder.
    cimstructs::RdfBlock b;
    b.class_name = "Terminal";
    b.id = c.id;
    b.fields.add(c.property, c.value);
    auto element = cimstructs::registry().at("Terminal")(b);
    d.store_decoded(std::move(b), std::move(element));
    // The failure comes back as an error result, not as an exception, with the object and property
    // put before the message of the escaping functions.
    auto r = dataset_to_xml_for_profile(d, "EQ");
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
    // A profile that writes nothing of the object does not fail.
    EXPECT_TRUE(dataset_to_xml_for_profile(d, "GL").ok()) << c.what;
  }
}

TEST(Writer, DecodeWriteDecodeKeepsIdentifiersAndTexts) {
  // The source mixes the hard cases: an ampersand and a quote in identifiers, character
  // references, absolute IRIs and a plain identifier. The carriage return shows why the writer
  // needs "&#13;": written raw, it would be read back as a newline and the name would differ.
  const std::string source =
      "<cim:Terminal rdf:ID=\"_a&amp;b\"><cim:IdentifiedObject.name>x &lt; y &amp; \xC3\xA9 \"q\" 'a'"
      "</cim:IdentifiedObject.name>"
      "<cim:Terminal.ConductingEquipment rdf:resource=\"#_c&#233;&lt;\"/></cim:Terminal>"
      "<cim:Terminal rdf:about='#_q\"x'><cim:IdentifiedObject.name>cr&#13;lf&#10;tab&#9;end"
      "</cim:IdentifiedObject.name>"
      "<cim:Terminal.ConductingEquipment rdf:resource=\"#_a&amp;b\"/></cim:Terminal>"
      "<cim:Terminal rdf:about=\"urn:uuid:77\"><cim:IdentifiedObject.name>u</cim:IdentifiedObject.name>"
      "<cim:Terminal.ConductingEquipment rdf:resource=\"urn:uuid:88\"/></cim:Terminal>"
      "<cim:Terminal rdf:ID=\"_plain\"><cim:Terminal.ConductingEquipment rdf:resource=\"#urn:uuid:77\"/>"
      "</cim:Terminal>";
  auto first = decode(source);
  auto again = cimdecoder::CimDataset::decode_str(write(first, "EQ"));
  ASSERT_TRUE(again.ok()) << again.error();
  const auto& second = again.value();
  // The source has no FullModel, so EQ adds a synthesized header, and on reading back that header
  // counts as one more object.
  ASSERT_EQ(second.size(), first.size() + 1) << "the objects and the synthesized header";
  // Walks the first dataset's entries, so the added header is not compared. The lookup by
  // identifier shows that the identifiers survived, and the field comparison does the same for
  // texts and references.
  for (const auto& [id, entry] : first.entries) {
    auto it = second.entries.find(id);
    // Stops the test before the iterator is used on the next line.
    ASSERT_NE(it, second.entries.end()) << id;
    EXPECT_EQ(it->second.block.fields, entry.block.fields) << id;
  }
}
