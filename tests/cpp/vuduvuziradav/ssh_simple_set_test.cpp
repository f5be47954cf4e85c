// The Steady-state-hypothesis simple constraint set on hand-made SSH data:
// each family with its texts, the run order and what counts as absent.
#include <gtest/gtest.h>

#include "generated_set_test_support.hpp"
#include "vuduvuziradav/generated/p61970_600_2_steadystatehypothesis_ap_con_simple.hpp"

using rule_test::obj;
using rule_test::P;
using set_test::Case;
using vuduvuziradav::Violation;

namespace {

// Both tests reach the generated validator through this one callable, which takes a decoded
// dataset and returns the findings as Violation records.
auto entry = [](const cimdecoder::CimDataset& d) {
  return vuduvuziradav::validate_p61970_600_2_steadystatehypothesis_ap_con_simple_shacl(d);
};

// A TapChangerControl with every required value but the multiplier, and more.
std::string tcc(const char* id, std::initializer_list<P> more) {
  std::string props = obj("TapChangerControl", id, more);
  // The search runs from the end because each property in more that is written as text has a
  // "</cim:" of its own, and a forward search would stop there and lose the rest. The last match
  // is the object's closing tag, cut off here so that more values fit in and written again below.
  props = props.substr(0, props.rfind("</cim:"));
  // With these three in place, a row gets findings only for what it passed in more. A caller must
  // not pass one of them again, or the object would carry that property twice.
  return props + "<cim:RegulatingControl.enabled>true</cim:RegulatingControl.enabled>"
                 "<cim:RegulatingControl.discrete>false</cim:RegulatingControl.discrete>"
                 "<cim:RegulatingControl.targetValue>1</cim:RegulatingControl.targetValue></cim:TapChangerControl>";
}

}  // namespace

// Each row holds a label, the XML of the objects and the findings expected for them, written as
// rule id, class and object id. In the row on order, b2 stands before b1 in the XML, and the
// expected list keeps that order inside each check.
TEST(SshSimpleSet, Cases) {
  // Presence depends on how a value is written. The text "abc" for EnergyConsumer.p is reported
  // like a missing value, "NaN" for EnergyConsumer.q is not. "UnitMultiplier.k" as text leaves the
  // multiplier missing, while "#UnitMultiplier.K" is there but outside the list. One pTolerance as
  // text plus one as a reference stays within the upper bound, whereas two targetDeadband texts
  // exceed it. Where x is used twice, the one pair of targetPpcc values gives two findings, one
  // for each class.
  set_test::check_cases(
      entry,
      {
          {"no object of the set's classes", obj("Substation", "s"), {}},
          {"a bare breaker misses its three values, in run order",
           obj("Breaker", "b"),
           {"ssh:Equipment.inService-cardinality Breaker b", "ssh:Switch.open-cardinality Breaker b",
            "ssh:Switch.locked-cardinality Breaker b"}},
          {"findings come grouped by check, then in type_index order",
           obj("Breaker", "b2", {{"Equipment.inService", "true"}}) +
               obj("Breaker", "b1", {{"Equipment.inService", "false"}}),
           {"ssh:Switch.open-cardinality Breaker b2", "ssh:Switch.open-cardinality Breaker b1",
            "ssh:Switch.locked-cardinality Breaker b2", "ssh:Switch.locked-cardinality Breaker b1"}},
          {"a subclass is visited only by its own checks",
           obj("DisconnectingCircuitBreaker", "d", {{"Equipment.inService", "yes"}, {"Switch.open", "false"}}),
           {"ssh:Switch.locked-cardinality DisconnectingCircuitBreaker d"}},
          {"a float that does not read is absent, NaN is present",
           obj("ConformLoad", "c", {{"Equipment.inService", "true"}, {"EnergyConsumer.p", "abc"},
                                    {"EnergyConsumer.q", "NaN"}}) +
               obj("EnergyConsumer", "e", {{"Equipment.inService", "true"}, {"EnergyConsumer.p", "1"},
                                           {"EnergyConsumer.q", "1"}}),
           {"ssh:EnergyConsumer.p-cardinality ConformLoad c"}},
          {"an enumeration outside the list, and a repeated upper-bound value",
           tcc("t1", {{"RegulatingControl.targetValueUnitMultiplier", "#UnitMultiplier.K"},
                      {"RegulatingControl.targetDeadband", "1"},
                      {"RegulatingControl.targetDeadband", "2"}}) +
               tcc("t2", {{"RegulatingControl.targetValueUnitMultiplier", "#UnitMultiplier.micro"}}),
           {"ssh:RegulatingControl.targetValueUnitMultiplier-datatype TapChangerControl t1",
            "ssh:RegulatingControl.targetDeadband-cardinality TapChangerControl t1"}},
          {"an enumeration given as text is absent: the cardinality check reports it, the datatype one does not",
           tcc("t", {{"RegulatingControl.targetValueUnitMultiplier", "UnitMultiplier.k"}}),
           {"ssh:RegulatingControl.targetValueUnitMultiplier-cardinality TapChangerControl t"}},
          {"a value given once as text and once as a reference is no repetition",
           obj("ControlArea", "a", {{"ControlArea.netInterchange", "0"}, {"ControlArea.pTolerance", "1"},
                                    {"ControlArea.pTolerance", "#x"}}),
           {}},
          {"an identifier reused by another class: only the upper bounds read the later object's block",
           obj("CsConverter", "x") +
               obj("VsConverter", "x",
                   {{"Equipment.inService", "true"}, {"ACDCConverter.p", "1"}, {"ACDCConverter.q", "1"},
                    {"VsConverter.pPccControl", "#VsPpccControlKind.pPcc"},
                    {"VsConverter.qPccControl", "#VsQpccControlKind.voltagePcc"},
                    {"ACDCConverter.targetPpcc", "1"}, {"ACDCConverter.targetPpcc", "2"}}),
           {"ssh:ACDCConverter.targetPpcc-cardinality CsConverter x",
            "ssh:ACDCConverter.targetPpcc-cardinality VsConverter x"}},
          {"the one mRID check of the set, on Equipment objects only",
           obj("Equipment", "q", {{"Equipment.inService", "true"}}) + obj("Substation", "s"),
           {"ido:IdentifiedObject.mRID-cardinality Equipment q"}},
      });
}

TEST(SshSimpleSet, TextsOfEachFamily) {
  // v fills in its required values and then breaks two rules: an enumeration value outside the
  // list and a second droop. m is bare, so it supplies the missing-value family. One call judges
  // both objects.
  auto found = entry(rule_test::decode(
      obj("VsConverter", "v",
          {{"Equipment.inService", "true"}, {"ACDCConverter.p", "1"}, {"ACDCConverter.q", "1"},
           {"VsConverter.pPccControl", "#VsPpccControlKind.pPcc"}, {"VsConverter.qPccControl", "#VsQpccControlKind.x"},
           {"VsConverter.droop", "1"}, {"VsConverter.droop", "2"}}) +
      obj("SynchronousMachine", "m")));
  // The fields are positional: object id, rule id, class, property, message, severity, name and
  // description. The two cardinality entries share their description but not their message, since
  // one breaks the upper bound and the other the lower, so whole records are compared.
  const Violation expected[] = {
      {"v", "ssh:VsConverter.qPccControl-datatype", "VsConverter", "VsConverter.qPccControl",
       "The datatype is not IRI (Internationalized Resource Identifier) or it is enumerated value not part of the "
       "profile.",
       "sh:Violation", "VsConverter.qPccControl-datatype",
       "This constraint validates the datatype of the property (attribute)."},
      {"v", "ssh:VsConverter.droop-cardinality", "VsConverter", "VsConverter.droop",
       "Cardinality violation. Upper bound shall be 1", "sh:Violation", "VsConverter.droop-cardinality",
       "This constraint validates the cardinality of the property (attribute)."},
      {"m", "ssh:SynchronousMachine.referencePriority-cardinality", "SynchronousMachine",
       "SynchronousMachine.referencePriority", "Missing required property (attribute).", "sh:Violation",
       "SynchronousMachine.referencePriority-cardinality",
       "This constraint validates the cardinality of the property (attribute)."},
  };
  // The table names one of the machine's six findings. The total after the loop, 2 + 6 = 8,
  // accounts for the other five and would expose an unexpected extra one.
  for (const auto& e : expected) {
    const Violation* v = set_test::first(found, e.rule_id, e.object_id);
    // ASSERT leaves the test on a null pointer, so the dereference below is not reached; EXPECT
    // would carry on into it.
    ASSERT_NE(v, nullptr) << e.rule_id;
    EXPECT_EQ(*v, e);
  }
  // The machine misses its six required values; the converter only breaks the two above.
  EXPECT_EQ(found.size(), 8u);
}
