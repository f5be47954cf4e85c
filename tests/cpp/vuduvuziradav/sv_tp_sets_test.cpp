// The State-variables and Topology constraint sets (simple and complex) on
// hand-made SV and TP data: each family with its texts and the run order.
#include <gtest/gtest.h>

#include "generated_set_test_support.hpp"
#include "vuduvuziradav/generated/p61970_301_statevariables_ap_con_complex.hpp"
#include "vuduvuziradav/generated/p61970_456_topology_ap_con_complex.hpp"
#include "vuduvuziradav/generated/p61970_600_2_statevariables_ap_con_simple.hpp"
#include "vuduvuziradav/generated/p61970_600_2_topology_ap_con_simple.hpp"

using rule_test::obj;
using set_test::Case;
using namespace vuduvuziradav;

namespace {

// The index matters: [0] is the mRID and [1] the name. The cases below repeat or leave out one of
// them by index, so swapping the two would change which cardinality finding they get.
const char* kNamed[] = {"IdentifiedObject.mRID", "IdentifiedObject.name"};

// Builds an SvVoltage with all three properties, so that only v decides the outcome. The value is
// passed as text because the cases also need "-INF", "NaN" and "abc". No case defines the node
// "#tn", so the reference stays unresolved, and the simple set accepts that.
std::string sv_voltage(const char* id, const char* v) {
  return obj("SvVoltage", id, {{"SvVoltage.TopologicalNode", "#tn"}, {"SvVoltage.angle", "0"}, {"SvVoltage.v", v}});
}

}  // namespace

// Covers the presence, count and reference checks on state variables. An expected text holds the
// rule id, the class and the object id, so "sv:SvVoltage.angle-cardinality SvVoltage v" means that
// object v breaks the angle count.
TEST(SvSimpleSet, Cases) {
  // A reference is judged by class only when its target is in the data. Status s2 names
  // CsConverter cs and passes, s3 names "#elsewhere" and passes, but a status naming the SvVoltage
  // v gets a valueType finding. A status with no reference at all gets the cardinality finding and
  // no valueType finding beside it. The converter is filled in with six values and adds no finding
  // of its own.
  set_test::check_cases(
      [](const auto& d) { return validate_p61970_600_2_statevariables_ap_con_simple_shacl(d); },
      {
          {"valid voltages and switches", sv_voltage("v", "110") + obj("SvSwitch", "s", {{"SvSwitch.open", "false"},
                                                                                       {"SvSwitch.Switch", "#b"}}),
           {}},
          {"required attribute and association",
           obj("SvVoltage", "v", {{"SvVoltage.v", "1"}}),
           {"sv:SvVoltage.TopologicalNode-cardinality SvVoltage v", "sv:SvVoltage.angle-cardinality SvVoltage v"}},
          {"a status without equipment is only missing it; a status naming a converter of the file passes",
           obj("SvStatus", "s1", {{"SvStatus.inService", "false"}}) +
               obj("SvStatus", "s2", {{"SvStatus.inService", "true"}, {"SvStatus.ConductingEquipment", "#cs"}}) +
               obj("SvStatus", "s3", {{"SvStatus.inService", "true"}, {"SvStatus.ConductingEquipment", "#elsewhere"}}) +
               obj("CsConverter", "cs", {{"CsConverter.alpha", "1"}, {"CsConverter.gamma", "1"},
                                         {"ACDCConverter.udc", "1"}, {"ACDCConverter.uc", "1"},
                                         {"ACDCConverter.poleLossP", "1"}, {"ACDCConverter.idc", "1"}}),
           {"sv:SvStatus.ConductingEquipment-cardinality SvStatus s1"}},
          {"a status naming equipment of another class in the same file",
           obj("SvStatus", "s", {{"SvStatus.inService", "true"}, {"SvStatus.ConductingEquipment", "#v"}}) +
               sv_voltage("v", "1"),
           {"sv:SvStatus.ConductingEquipment-valueType SvStatus s"}},
          {"repeated injection, and islands without nodes",
           obj("SvInjection", "i", {{"SvInjection.TopologicalNode", "#tn"}, {"SvInjection.pInjection", "1"},
                                    {"SvInjection.pInjection", "2"}, {"SvInjection.qInjection", "1"},
                                    {"SvInjection.qInjection", "2"}}) +
               obj("TopologicalIsland", "ti", {{kNamed[0], "ti"}, {kNamed[1], "ti"}}),
           {"sv:SvInjection.qInjection-cardinality SvInjection i",
            "sv:TopologicalIsland.TopologicalNodes-cardinality TopologicalIsland ti",
            "sv:TopologicalIsland.AngleRefTopologicalNode-cardinality TopologicalIsland ti"}},
      });
}

// Covers the value ranges, which come in two kinds: strictly positive (v, udc, uc, poleLossP, uv)
// and not negative (sections, delta). A missing attribute is no finding here: VsConverter v
// carries only uv and gets just the uv finding.
TEST(SvComplexSet, Cases) {
  // The first case pins how numbers are read and compared. "-0" equals 0 and so is reported, while
  // each ordered comparison with NaN is false, so a check turned round to "not greater than 0"
  // would wrongly report it. "1e-300" needs double precision, since as a float it would become 0
  // and fail. In the last case the data lists VsConverter first and poleLossP before udc, the
  // reverse of the expected list, so the order comes from the set and not from the file.
  set_test::check_cases(
      [](const auto& d) { return validate_p61970_301_statevariables_ap_con_complex_shacl(d); },
      {
          {"zero, negative zero and negative infinity are not positive; NaN, unreadable and tiny values pass",
           sv_voltage("zero", "0") + sv_voltage("negzero", "-0") + sv_voltage("neginf", "-INF") +
               sv_voltage("nan", "NaN") + sv_voltage("text", "abc") + sv_voltage("tiny", "1e-300"),
           {"svu:SvVoltage.v-valueRange SvVoltage zero", "svu:SvVoltage.v-valueRange SvVoltage negzero",
            "svu:SvVoltage.v-valueRange SvVoltage neginf"}},
          {"sections and delta may be zero but not negative",
           obj("SvShuntCompensatorSections", "s0", {{"SvShuntCompensatorSections.sections", "0"}}) +
               obj("SvShuntCompensatorSections", "sn", {{"SvShuntCompensatorSections.sections", "-0.5"}}) +
               obj("VsConverter", "v0", {{"VsConverter.delta", "0"}}) +
               obj("VsConverter", "vn", {{"VsConverter.delta", "-0.001"}}),
           {"svu:SvShuntCompensatorSections.sections-valueRange SvShuntCompensatorSections sn",
            "svu:VsConverter.delta-valueRange VsConverter vn"}},
          {"converter checks run udc, uc, pole loss; CsConverter before VsConverter",
           obj("VsConverter", "v", {{"VsConverter.uv", "0"}}) +
               obj("CsConverter", "c", {{"ACDCConverter.poleLossP", "0"}, {"ACDCConverter.uc", "0"},
                                        {"ACDCConverter.udc", "0"}}),
           {"svu:ACDCConverter.udc-valueRange CsConverter c", "svu:ACDCConverter.uc-valueRange CsConverter c",
            "svu:ACDCConverter.poleLossP-valueRange CsConverter c", "svu:VsConverter.uv-valueRange VsConverter v"}},
      });
  // The case table compares only rule, class and id. This run compares the remaining fields, with
  // one object for each kind of range: v = 0 breaks the strict one, delta = -1 the one that allows
  // zero.
  auto found = validate_p61970_301_statevariables_ap_con_complex_shacl(rule_test::decode(
      sv_voltage("z", "0") + obj("VsConverter", "v", {{"VsConverter.delta", "-1"}})));
  // This has to be an ASSERT, because the lines below index found[0] and found[1] and would read
  // past the end of a shorter result.
  ASSERT_EQ(found.size(), 2u);
  // The fields go by position: object id, rule id, class, property, message, severity, constraint
  // code and description. Several neighbours are plain texts, so a swapped pair would show up only
  // as a failed comparison.
  EXPECT_EQ(found[0], (Violation{"z", "svu:SvVoltage.v-valueRange", "SvVoltage", "SvVoltage.v",
                                 "The value is negative or zero.", "sh:Violation", "C:301:SV:SvVoltage.v:valueRange",
                                 "The attribute shall be a positive value."}));
  // For a value that may be zero, both texts differ from those of the strict check above: the
  // message drops "or zero" and the description adds it.
  EXPECT_EQ(found[1].message, "The value is negative.");
  EXPECT_EQ(found[1].description, "The attribute shall be a positive value or zero.");
}

TEST(TpSimpleSet, Cases) {
  // Builds a node that passes all checks of the simple set, using the id as mRID and name too. In
  // a case that starts with it, the findings therefore come from the other objects. "#bv" and
  // "#vl" are never defined and pass as unresolved references.
  auto node = [](const char* id) {
    return obj("TopologicalNode", id, {{kNamed[0], id}, {kNamed[1], id}, {"TopologicalNode.BaseVoltage", "#bv"},
                                        {"TopologicalNode.ConnectivityNodeContainer", "#vl"}});
  };
  // In the value type case "#tn" resolves to a TopologicalNode where a DCTopologicalNode is
  // wanted, so d1 is reported, while d2 points nowhere and passes. In the last case the second
  // value "#x" counts towards the cardinality although it resolves to nothing. Node dn has neither
  // mRID nor name, yet only the mRID is reported: here a name may be absent but not repeated, and
  // the complex set is the one that requires it.
  set_test::check_cases(
      [](const auto& d) { return validate_p61970_600_2_topology_ap_con_simple_shacl(d); },
      {
          {"a complete node and a terminal on it", node("tn") + obj("Terminal", "t", {{"Terminal.TopologicalNode", "#tn"}}),
           {}},
          {"a bare node: its two associations come last of the node's checks",
           obj("TopologicalNode", "tn", {{kNamed[0], "tn"}, {kNamed[1], "a"}, {kNamed[1], "b"}}),
           {"tp:TopologicalNode.BaseVoltage-cardinality TopologicalNode tn",
            "tp:TopologicalNode.ConnectivityNodeContainer-cardinality TopologicalNode tn",
            "ido:IdentifiedObject.name-cardinality TopologicalNode tn"}},
          {"value type of one class, and an unresolved reference that passes",
           node("tn") + obj("DCTerminal", "d1", {{"DCBaseTerminal.DCTopologicalNode", "#tn"}}) +
               obj("DCTerminal", "d2", {{"DCBaseTerminal.DCTopologicalNode", "#elsewhere"}}) +
               obj("ConnectivityNode", "cn", {{"ConnectivityNode.TopologicalNode", "#cn"}}),
           {"tp:ConnectivityNode.TopologicalNode-valueType ConnectivityNode cn",
            "tp:DCBaseTerminal.DCTopologicalNode-valueType DCTerminal d1"}},
          {"a repeated association end, and a DC node without mRID",
           node("tn") + obj("Terminal", "t", {{"Terminal.TopologicalNode", "#tn"}, {"Terminal.TopologicalNode", "#x"}}) +
               obj("DCTopologicalNode", "dn", {{"DCTopologicalNode.DCEquipmentContainer", "#c"}}),
           {"ido:IdentifiedObject.mRID-cardinality DCTopologicalNode dn",
            "tp:Terminal.TopologicalNode-cardinality Terminal t"}},
      });
  // The node refers to itself, which is the shortest way to get a reference that resolves to the
  // wrong class: "#n" is a DCNode, not a DCTopologicalNode.
  auto found = validate_p61970_600_2_topology_ap_con_simple_shacl(
      rule_test::decode(obj("DCNode", "n", {{"DCNode.DCTopologicalNode", "#n"}})));
  ASSERT_EQ(found.size(), 1u);
  // One message covers both conditions of the value type check, so it doesn't tell which one
  // failed. Unlike in the complex sets, the constraint code has no "C:" prefix.
  EXPECT_EQ(found[0],
            (Violation{"n", "tp:DCNode.DCTopologicalNode-valueType", "DCNode", "DCNode.DCTopologicalNode",
                       "One of the following does not conform: 1) The value type shall be IRI; 2) The value type "
                       "shall be an instance of the class: cim:DCTopologicalNode",
                       "sh:Violation", "DCNode.DCTopologicalNode-valueType",
                       "This constraint validates the value type of the association at the used direction."}));
}

// Covers the required name, which this set asks of TopologicalNode and DCTopologicalNode but not
// of a ConnectivityNode.
TEST(TpComplexSet, Cases) {
  // A name made of two spaces counts as missing, so node t is reported although the attribute is
  // there. An unnamed ConnectivityNode c gives nothing.
  set_test::check_cases(
      [](const auto& d) { return validate_p61970_456_topology_ap_con_complex_shacl(d); },
      {
          {"named nodes pass, other classes are not visited",
           obj("TopologicalNode", "t", {{kNamed[1], "x"}}) + obj("ConnectivityNode", "c"), {}},
          {"TopologicalNode findings first, whatever the file order",
           obj("DCTopologicalNode", "d") + obj("TopologicalNode", "t", {{kNamed[1], "  "}}),
           {"tp456:IdentifiedObject.name-cardinality TopologicalNode t",
            "tp456:IdentifiedObject.name-cardinality DCTopologicalNode d"}},
      });
  auto found = validate_p61970_456_topology_ap_con_complex_shacl(rule_test::decode(obj("TopologicalNode", "t")));
  ASSERT_EQ(found.size(), 1u);
  // The message ends in a space after the full stop. The comparison is exact, so trimming that
  // space on either side would fail the test.
  EXPECT_EQ(found[0], (Violation{"t", "tp456:IdentifiedObject.name-cardinality", "TopologicalNode",
                                 "IdentifiedObject.name", "Missing required property (attribute). ", "sh:Violation",
                                 "C:456:TP:IdentifiedObject.name:instance",
                                 "Name is required for all classes in the profile except ACDCTerminal."}));
}
