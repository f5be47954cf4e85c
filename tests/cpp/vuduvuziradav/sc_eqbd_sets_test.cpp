// The Short-circuit sets (600-2 simple, 301 complex) and the
// Equipment-boundary simple set on hand-made SC and EQBD data.
#include <gtest/gtest.h>

#include "generated_set_test_support.hpp"
#include "vuduvuziradav/generated/p61970_301_shortcircuit_ap_con_complex.hpp"
#include "vuduvuziradav/generated/p61970_600_2_equipmentboundary_ap_con_simple.hpp"
#include "vuduvuziradav/generated/p61970_600_2_shortcircuit_ap_con_simple.hpp"

using rule_test::obj;
using set_test::Case;
using namespace vuduvuziradav;

namespace {

// Runs three generated rule sets on small hand-made fixtures and compares the findings they
// return. Each test hands set_test::check_cases a validator and a table of fixture text with
// expected lines, where a line holds the rule identifier, the class and the object identifier in
// the order the findings come. The petersen helper fills eight properties, so that a case can vary
// mode, position or offset while the rest of the coil stays complete. Two of the tests then run
// one more coil outside the table and compare a whole Violation, which pins the message and other
// texts that the short lines leave out.
std::string petersen(const char* id, const char* mode, const char* position = "0.1", const char* offset = "1") {
  return obj("PetersenCoil", id,
             {{"EarthFaultCompensator.r", "1"}, {"PetersenCoil.mode", mode}, {"PetersenCoil.nominalU", "1"},
              {"PetersenCoil.xGroundMax", "1"}, {"PetersenCoil.xGroundMin", "1"}, {"PetersenCoil.xGroundNominal", "1"},
              {"PetersenCoil.positionCurrent", position}, {"PetersenCoil.offsetCurrent", offset}});
}

// The named helper in EqbdSimpleSet reads entries 0 and 1 directly. An object without these two
// properties draws the ido cardinality findings, as Junction k shows there.
const char* kAllNamed[] = {"IdentifiedObject.mRID", "IdentifiedObject.name"};

}  // namespace

// Findings come grouped by rule, not by object: p1 stands before p2 in the second fixture, yet the
// cardinality line of p2 precedes the datatype line of p1.
TEST(ScSimpleSet, Cases) {
  // The leading '#' makes obj write a reference, so p1 has a mode that is present but outside the
  // list, while the literal of p2 does not count as a mode value. For EnergySource.x two equal
  // entries on e1 still exceed the upper bound. In the last case the text x cannot be read as a
  // number, so x2 counts as missing, whereas 0, -1 and NaN fill their places.
  set_test::check_cases(
      [](const auto& d) { return validate_p61970_600_2_shortcircuit_ap_con_simple_shacl(d); },
      {
          {"a complete coil", petersen("p", "#PetersenCoilModeKind.fixed"), {}},
          {"mode outside the list is the datatype finding only; given as text it is the cardinality one",
           petersen("p1", "#PetersenCoilModeKind.Fixed") + petersen("p2", "PetersenCoilModeKind.fixed"),
           {"sc:PetersenCoil.mode-cardinality PetersenCoil p2", "sc:PetersenCoil.mode-datatype PetersenCoil p1"}},
          {"upper bounds read the block; a missing value is no finding of them",
           obj("EnergySource", "e1", {{"EnergySource.x", "1"}, {"EnergySource.x", "1"}}) + obj("EnergySource", "e2"),
           {"sc:EnergySource.x-cardinality EnergySource e1"}},
          {"an unreadable number is missing; zero, negative and NaN are present",
           obj("EquivalentInjection", "i",
               {{"EquivalentInjection.r", "0"}, {"EquivalentInjection.r0", "-1"}, {"EquivalentInjection.r2", "NaN"},
                {"EquivalentInjection.x", "1"}, {"EquivalentInjection.x0", "1"}, {"EquivalentInjection.x2", "x"}}),
           {"sc:EquivalentInjection.x2-cardinality EquivalentInjection i"}},
      });
  auto found = validate_p61970_600_2_shortcircuit_ap_con_simple_shacl(
      rule_test::decode(petersen("p", "#PetersenCoilModeKind.auto")));
  // ASSERT_EQ ends the test on a wrong count, so found[0] below is not read from an empty list.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], (Violation{"p", "sc:PetersenCoil.mode-datatype", "PetersenCoil", "PetersenCoil.mode",
                                 "The datatype is not IRI (Internationalized Resource Identifier) or it is enumerated "
                                 "value not part of the profile.",
                                 "sh:Violation", "PetersenCoil.mode-datatype",
                                 "This constraint validates the datatype of the property (attribute)."}));
}

// A bounded value is checked in two steps over the whole dataset, first against the lower bound
// and then against the upper one. Expected lines must follow that order rather than the order of
// objects in the fixture.
TEST(ScComplexSet, Cases) {
  // Offsets show the order: -5 on d breaks the lower bound and is listed first, then 100 on a and
  // b breaks the upper one, although d is last in the fixture. The clock does the same, with -1 on
  // em before 12 on e12. For lengths, -0 compares equal to zero and passes, -INF fails, and NaN
  // gives no finding. The rated current of 0 is reported, so zero is outside that range.
  set_test::check_cases(
      [](const auto& d) { return validate_p61970_301_shortcircuit_ap_con_complex_shacl(d); },
      {
          {"lengths may be zero, not negative",
           obj("MutualCoupling", "m0", {{"MutualCoupling.distance11", "-0"}}) +
               obj("MutualCoupling", "m1", {{"MutualCoupling.distance11", "-0.001"}}) +
               obj("MutualCoupling", "m2", {{"MutualCoupling.distance11", "-INF"}, {"MutualCoupling.distance22", "NaN"}}),
           {"scu:MutualCoupling.distance11-lengthValueRange MutualCoupling m1",
            "scu:MutualCoupling.distance11-lengthValueRange MutualCoupling m2"}},
          {"typical ranges: both ends pass, the lower bound runs first, checks grouped",
           petersen("a", "#x", "0.01", "100") + petersen("b", "#x", "0.01", "100") + petersen("c", "#x", "0.2", "60") +
               petersen("d", "#x", "20", "-5"),
           {"scu:PetersenCoil.positionCurrent-valueRangeTypical PetersenCoil a",
            "scu:PetersenCoil.positionCurrent-valueRangeTypical PetersenCoil b",
            "scu:PetersenCoil.positionCurrent-valueRangeTypical PetersenCoil d",
            "scu:PetersenCoil.offsetCurrent-valueRangeTypical PetersenCoil d",
            "scu:PetersenCoil.offsetCurrent-valueRangeTypical PetersenCoil a",
            "scu:PetersenCoil.offsetCurrent-valueRangeTypical PetersenCoil b"}},
          {"integer clock 0 to 11; 11.0 is no integer and passes",
           obj("PowerTransformerEnd", "e0", {{"PowerTransformerEnd.phaseAngleClock", "0"}}) +
               obj("PowerTransformerEnd", "e11", {{"PowerTransformerEnd.phaseAngleClock", "11.0"}}) +
               obj("PowerTransformerEnd", "e12", {{"PowerTransformerEnd.phaseAngleClock", "12"}}) +
               obj("PowerTransformerEnd", "em", {{"PowerTransformerEnd.phaseAngleClock", "-1"}}) +
               obj("SeriesCompensator", "s", {{"SeriesCompensator.varistorRatedCurrent", "0"}}),
           {"scu:PowerTransformerEnd.phaseAngleClock-valueRange PowerTransformerEnd em",
            "scu:PowerTransformerEnd.phaseAngleClock-valueRange PowerTransformerEnd e12",
            "scu:SeriesCompensator.varistorRatedCurrent-valueRange SeriesCompensator s"}},
      });
  // Position 1 is out of range as well: coil c above passes with 0.2 and differs from this one
  // just in position and offset. That gives two findings, and since position findings come before
  // offset ones, the offset of 61 is at index 1.
  auto found = validate_p61970_301_shortcircuit_ap_con_complex_shacl(rule_test::decode(petersen("p", "#x", "1", "61")));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1], (Violation{"p", "scu:PetersenCoil.offsetCurrent-valueRangeTypical", "PetersenCoil",
                                 "PetersenCoil.offsetCurrent", "The value is outside the range: 0-60 A.", "sh:Warning",
                                 "C:301:SC:PetersenCoil.offsetCurrent:valueRangeTypical",
                                 "This is normally a fixed amount for which the controller is configured and could be "
                                 "positive or negative.  Typically 0 to 60 A depending on voltage and resonance "
                                 "conditions."}));
}

// References are resolved within the decoded fixture, so a case has to include the target object
// whenever the class of the target decides the result.
TEST(EqbdSimpleSet, Cases) {
  // Wraps obj and adds an mRID and a name, both set to the id, so that a case shows just the
  // findings it is about.
  auto named = [](const char* cls, const char* id, std::initializer_list<rule_test::P> more = {}) {
    std::string out = obj(cls, id, more);
    // The first '>' closes the opening tag, because the class names and ids used here contain
    // none. Inserting one past it puts the two elements inside the object, ahead of its other
    // properties.
    return out.insert(out.find('>') + 1, "<cim:" + std::string(kAllNamed[0]) + ">" + id + "</cim:" + kAllNamed[0] +
                                             "><cim:" + kAllNamed[1] + ">" + id + "</cim:" + kAllNamed[1] + ">");
  };
  // In the second case c1 points to c2, which exists but is a ConnectivityNode, so the value type
  // fails, while c2 has no container and fails the cardinality. In the third, t1 on Junction j
  // passes and t2 on Line l does not; the targets #x, #r1 and #r2 are absent from the fixture and
  // draw no finding. In the last, j has a Terminal as container, and k without a container is
  // reported just for its missing mRID and name.
  set_test::check_cases(
      [](const auto& d) { return validate_p61970_600_2_equipmentboundary_ap_con_simple_shacl(d); },
      {
          {"a node in a line of the file", named("ConnectivityNode", "cn", {{"ConnectivityNode.ConnectivityNodeContainer",
                                                                           "#l"}}) +
                                              named("Line", "l"),
           {}},
          {"container of a wrong class, and a missing one",
           named("ConnectivityNode", "c1", {{"ConnectivityNode.ConnectivityNodeContainer", "#c2"}}) +
               named("ConnectivityNode", "c2"),
           {"eqbd:ConnectivityNode.ConnectivityNodeContainer-cardinality ConnectivityNode c2",
            "eqbd:ConnectivityNode.ConnectivityNodeContainer-valueType ConnectivityNode c1"}},
          {"a boundary terminal only on a junction; a line's region repeated",
           named("Terminal", "t1", {{"Terminal.ConductingEquipment", "#j"}, {"Terminal.ConnectivityNode", "#x"}}) +
               named("Terminal", "t2", {{"Terminal.ConductingEquipment", "#l"}, {"Terminal.ConnectivityNode", "#x"}}) +
               named("Junction", "j", {{"Equipment.EquipmentContainer", "#l"}}) +
               named("Line", "l", {{"Line.Region", "#r1"}, {"Line.Region", "#r2"}}),
           {"eqbd:Line.Region-cardinality Line l", "eqbd:Terminal.ConductingEquipment-valueType Terminal t2"}},
          {"a junction's container sorts under Equipment, before the junction's own checks",
           named("Junction", "j", {{"Equipment.EquipmentContainer", "#t"}}) + obj("Junction", "k") +
               named("Terminal", "t", {{"Terminal.ConductingEquipment", "#j"}, {"Terminal.ConnectivityNode", "#x"}}),
           {"eqbd:Equipment.EquipmentContainer-valueType Junction j",
            "ido:IdentifiedObject.mRID-cardinality Junction k", "ido:IdentifiedObject.name-cardinality Junction k"}},
      });
}
