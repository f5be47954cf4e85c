// The Equipment simple constraint set on hand-made EQ data: every family
// fires with its exact texts, in run order and type_index order.
#include <gtest/gtest.h>

#include <algorithm>

#include "cimdecoder/dataset.hpp"
#include "rule_test_support.hpp"
#include "vuduvuziradav/generated/p61970_600_2_equipment_ap_con_simple.hpp"

using namespace vuduvuziradav;

namespace {

using rule_test::decode;

// Collects the object ids of one rule's findings in the order the validator returned them. Nothing
// is sorted and duplicates stay, so a caller can compare the result with an exact sequence.
std::vector<std::string> ids_of_rule(const fam::Violations& v, const std::string& rule_id) {
  std::vector<std::string> out;
  for (const auto& f : v)
    if (f.rule_id == rule_id) out.push_back(f.object_id);
  return out;
}

// Template of a line that satisfies the set once line() has put a value in place of each {n}. The
// base voltage reference points to _BV, which the template does not hold, so the test document has
// to add that object itself.
const char* kValidLine =
    "<cim:ACLineSegment rdf:ID=\"_L{n}\">"
    "<cim:IdentifiedObject.mRID>L{n}</cim:IdentifiedObject.mRID><cim:IdentifiedObject.name>L{n}</cim:IdentifiedObject.name>"
    "<cim:ACLineSegment.r>1</cim:ACLineSegment.r><cim:ACLineSegment.x>1</cim:ACLineSegment.x>"
    "<cim:ACLineSegment.bch>0</cim:ACLineSegment.bch>"
    "<cim:ConductingEquipment.BaseVoltage rdf:resource=\"#_BV\"/></cim:ACLineSegment>";

std::string line(const std::string& n) {
  std::string s = kValidLine;
  // The search restarts at the beginning after each replacement, so the loop ends only if n does
  // not itself contain the placeholder. The 3 is the length of "{n}"; it has to change together
  // with the placeholder text.
  for (auto pos = s.find("{n}"); pos != std::string::npos; pos = s.find("{n}")) s.replace(pos, 3, n);
  return s;
}

}  // namespace

TEST(EqSimpleSet, ValidDataGivesNothing) {
  auto d = decode(line("1") +
                  "<cim:BaseVoltage rdf:ID=\"_BV\"><cim:IdentifiedObject.mRID>BV</cim:IdentifiedObject.mRID>"
                  "<cim:IdentifiedObject.name>BV</cim:IdentifiedObject.name>"
                  "<cim:BaseVoltage.nominalVoltage>110</cim:BaseVoltage.nominalVoltage></cim:BaseVoltage>");
  // The whole result has to be empty, not just one rule's part of it, so a rule that fires wrongly
  // on a plain line or base voltage fails here.
  EXPECT_TRUE(validate_p61970_600_2_equipment_ap_con_simple_shacl(d).empty());
}

// One document breaks each family of the set once or more, while the rest of each object is filled
// in so that it adds no further findings. An edit to the data can therefore change the number of
// findings checked at the end.
TEST(EqSimpleSet, EachFamilyWithItsTexts) {
  auto d = decode(
      // required attribute (name, r missing), value type one class (BaseVoltage names a Substation)
      "<cim:ACLineSegment rdf:ID=\"_L\"><cim:IdentifiedObject.mRID>L</cim:IdentifiedObject.mRID>"
      "<cim:ACLineSegment.x>1</cim:ACLineSegment.x><cim:ACLineSegment.bch>0</cim:ACLineSegment.bch>"
      "<cim:IdentifiedObject.description>a</cim:IdentifiedObject.description>"
      "<cim:IdentifiedObject.description>b</cim:IdentifiedObject.description>"
      "<cim:ConductingEquipment.BaseVoltage rdf:resource=\"#_S\"/></cim:ACLineSegment>"
      "<cim:Substation rdf:ID=\"_S\"/>"
      // enumeration datatype, required association (ConductingEquipment missing)
      "<cim:Terminal rdf:ID=\"_T\"><cim:IdentifiedObject.mRID>T</cim:IdentifiedObject.mRID>"
      "<cim:IdentifiedObject.name>T</cim:IdentifiedObject.name>"
      "<cim:ACDCTerminal.sequenceNumber>1</cim:ACDCTerminal.sequenceNumber>"
      "<cim:Terminal.phases rdf:resource=\"#PhaseCode.XYZ\"/></cim:Terminal>"
      // value type class list (container names a Terminal), literal datatype (gMonthDay)
      "<cim:BusbarSection rdf:ID=\"_B\"><cim:IdentifiedObject.mRID>B</cim:IdentifiedObject.mRID>"
      "<cim:IdentifiedObject.name>B</cim:IdentifiedObject.name>"
      "<cim:Equipment.EquipmentContainer rdf:resource=\"#_T\"/></cim:BusbarSection>"
      "<cim:Season rdf:ID=\"_SE\"><cim:IdentifiedObject.mRID>SE</cim:IdentifiedObject.mRID>"
      "<cim:IdentifiedObject.name>SE</cim:IdentifiedObject.name>"
      "<cim:Season.startDate>--01-01</cim:Season.startDate><cim:Season.endDate>12-31</cim:Season.endDate></cim:Season>");
  auto v = validate_p61970_600_2_equipment_ap_con_simple_shacl(d);
  // Returns the first finding for a rule and object pair, or null when there is none. The pointer
  // leads into v, so v must not change while a result is in use.
  auto find = [&](const std::string& rule_id, const std::string& object) -> const Violation* {
    for (const auto& f : v)
      if (f.rule_id == rule_id && f.object_id == object) return &f;
    return nullptr;
  };
  struct Expect {
    const char* rule_id;
    const char* object;
    const char* class_;
    const char* message;
  };
  // Rows are looked up one by one, so their order does not matter, but the table must be complete.
  // The last check compares its size, 8, with the number of findings on objects other than _S, so
  // an extra finding fails just as a missing one does.
  const Expect expected[] = {
      {"ido:IdentifiedObject.name-cardinality", "_L", "ACLineSegment", "Missing required property (attribute)."},
      {"eq:ACLineSegment.r-cardinality", "_L", "ACLineSegment", "Missing required property (attribute)."},
      {"ido:IdentifiedObject.description-cardinality", "_L", "ACLineSegment",
       "Cardinality violation. Upper bound shall be 1"},
      {"eq:ConductingEquipment.BaseVoltage-valueType", "_L", "ACLineSegment",
       "One of the following does not conform: 1) The value type shall be IRI; 2) The value type shall be an "
       "instance of the class: cim:BaseVoltage"},
      {"eq:Terminal.phases-datatype", "_T", "Terminal",
       "The datatype is not IRI (Internationalized Resource Identifier) or it is enumerated value not part of the "
       "profile."},
      {"eq:Terminal.ConductingEquipment-cardinality", "_T", "Terminal", "Missing required association."},
      {"eq:Equipment.EquipmentContainer-valueType", "_B", "BusbarSection",
       "One of the following occurs: 1) The value type is not IRI; 2) The value type is not the right class."},
      {"eq:Season.endDate-datatype", "_SE", "Season", "The datatype is not literal or it violates the xsd datatype."},
  };
  for (const auto& e : expected) {
    const Violation* f = find(e.rule_id, e.object);
    // The assertion leaves the test on a null result, which keeps the lines below from
    // dereferencing it. The rule id is streamed because the loop would otherwise not tell which
    // row failed.
    ASSERT_NE(f, nullptr) << e.rule_id;
    EXPECT_EQ(f->class_, e.class_);
    EXPECT_EQ(f->message, e.message);
    EXPECT_EQ(f->severity, "sh:Violation");
    // The expected name is the rule id after its first colon: "eq:Season.endDate-datatype" gives
    // "Season.endDate-datatype".
    EXPECT_EQ(f->name, std::string(e.rule_id).substr(std::string(e.rule_id).find(':') + 1));
  }
  // The counterpart to the endDate row: "--01-01" has the leading dashes that gMonthDay asks for,
  // while "12-31" lacks them. Only the second may be reported.
  EXPECT_EQ(find("eq:Season.startDate-datatype", "_SE"), nullptr);
  // The Substation only serves as a wrong target; its own findings are not counted.
  EXPECT_EQ(std::count_if(v.begin(), v.end(), [](const Violation& f) { return f.object_id != "_S"; }),
            static_cast<long>(std::size(expected)));
}

// _L2 stands before _L1 in the document on purpose. Output sorted by object id would give the
// opposite order and fail.
TEST(EqSimpleSet, FindingsInRunOrderThenTypeIndexOrder) {
  // Both lines miss r and x; the set's order puts ACLineSegment.r before .x.
  auto d = decode("<cim:ACLineSegment rdf:ID=\"_L2\"><cim:IdentifiedObject.mRID>a</cim:IdentifiedObject.mRID>"
                  "<cim:IdentifiedObject.name>a</cim:IdentifiedObject.name><cim:ACLineSegment.bch>0</cim:ACLineSegment.bch>"
                  "</cim:ACLineSegment>"
                  "<cim:ACLineSegment rdf:ID=\"_L1\"><cim:IdentifiedObject.mRID>b</cim:IdentifiedObject.mRID>"
                  "<cim:IdentifiedObject.name>b</cim:IdentifiedObject.name><cim:ACLineSegment.bch>0</cim:ACLineSegment.bch>"
                  "</cim:ACLineSegment>");
  auto v = validate_p61970_600_2_equipment_ap_con_simple_shacl(d);
  std::vector<std::string> seen;
  // Rule and object are joined into one text so that a single comparison covers both orders. The
  // expected list has the rule as the outer order and the object as the inner one: r for _L2 and
  // _L1, then x for _L2 and _L1. Being the full list, it also shows that the absent base voltage
  // reference gives no finding in this set.
  for (const auto& f : v) seen.push_back(f.rule_id + "@" + f.object_id);
  EXPECT_EQ(seen, (std::vector<std::string>{"eq:ACLineSegment.r-cardinality@_L2", "eq:ACLineSegment.r-cardinality@_L1",
                                            "eq:ACLineSegment.x-cardinality@_L2", "eq:ACLineSegment.x-cardinality@_L1"}));
  EXPECT_EQ(ids_of_rule(v, "eq:ACLineSegment.r-cardinality"), (std::vector<std::string>{"_L2", "_L1"}));
}
