// The complex Equipment and Equipment-boundary sets as generated: run order,
// exact texts, and the two mended behaviours (busbar terminals, grounding
// phases), on hand-made EQ data.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cimdecoder/dataset.hpp"
#include "rule_test_support.hpp"
#include "cimstructs/terminal_mod.hpp"
#include "cimstructs/vs_converter_mod.hpp"
#include "vuduvuziradav/generated/p61970_301_equipment_ap_con_complex.hpp"
#include "vuduvuziradav/generated/p61970_301_equipmentboundary_ap_con_complex.hpp"
#include "vuduvuziradav/generated/p61970_452_equipment_ap_con_complex.hpp"
#include "vuduvuziradav/generated/p61970_600_1_equipment_ap_con_complex.hpp"
#include "vuduvuziradav/generated/p61970_600_2_equipment_ap_con_complex.hpp"

using namespace vuduvuziradav;

namespace {

using rule_test::decode;

// Wraps a body in one object of class cls. Nothing is escaped, so ids and bodies must already be
// valid inside XML. The id is written without a hash; ref() adds it on the referring side.
std::string element(const std::string& cls, const std::string& id, const std::string& body = "") {
  return "<cim:" + cls + " rdf:ID=\"" + id + "\">" + body + "</cim:" + cls + ">";
}
// The text goes in exactly as given, which lets the tests feed "NaN", "-0" or "abc" through the
// decoder instead of a number formatted by C++.
std::string value(const std::string& prop, const std::string& v) { return "<cim:" + prop + ">" + v + "</cim:" + prop + ">"; }
// Adds exactly one hash, so callers pass the bare id: ref("Terminal.phases", "PhaseCode.N") yields
// the resource "#PhaseCode.N". References with other hash counts have to be built without this
// helper.
std::string ref(const std::string& prop, const std::string& id) {
  return "<cim:" + prop + " rdf:resource=\"#" + id + "\"/>";
}
// The link runs from the terminal to its equipment, so the number of terminals on a device is the
// number of calls naming it. extra takes further properties, such as phases.
std::string terminal(const std::string& id, const std::string& equipment, const std::string& extra = "") {
  return element("Terminal", id, ref("Terminal.ConductingEquipment", equipment) + extra);
}

using Finding = std::pair<std::string, std::string>;  // rule id, object id

// Keeps order and duplicates, so comparing the result checks the run order and how often a rule
// fires, not just which rules fired.
std::vector<Finding> findings(const fam::Violations& v) {
  std::vector<Finding> out;
  for (const auto& f : v) out.emplace_back(f.rule_id, f.object_id);
  return out;
}

// Returns the first match, or null if there is none, so callers assert on the pointer before
// reading it. It points into v, which must outlive it and stay unmodified.
const Violation* find(const fam::Violations& v, const std::string& rule_id, const std::string& object) {
  for (const auto& f : v)
    if (f.rule_id == rule_id && f.object_id == object) return &f;
  return nullptr;
}

}  // namespace

// Two regions give one finding with an empty object id, because the count concerns the dataset and
// not a single object. A ratedS of "0" satisfies the required rule, which asks for presence and
// not for a positive value.
TEST(Eq600Sets, RegionCountAndRatedPowerAndConnectivityNodes) {
  auto d = decode(element("GeographicalRegion", "_g1") + element("GeographicalRegion", "_g2") +
                  element("SynchronousMachine", "_sm") + element("AsynchronousMachine", "_am") +
                  element("SynchronousMachine", "_ok", value("RotatingMachine.ratedS", "0")) +
                  element("Terminal", "_t1", ref("Terminal.TopologicalNode", "_tn")) +
                  element("Terminal", "_t2", ref("Terminal.ConnectivityNode", "_nowhere")));
  auto v = validate_p61970_600_2_equipment_ap_con_complex_shacl(d);
  EXPECT_EQ(findings(v), (std::vector<Finding>{{"eq600:GeographicalRegion-EQ__4", ""},
                                               {"eq600:RotatingMachine.ratedS-required", "_sm"},
                                               {"eq600:RotatingMachine.ratedS-required", "_am"}}));
  EXPECT_EQ(v[0].property, "C:600:EQ:GeographicalRegion:EQ__4");
  EXPECT_EQ(v[2].class_, "AsynchronousMachine");
  // _t1 has only a TopologicalNode and is reported. _t2 passes although its ConnectivityNode is
  // nowhere in the data, so the check looks at whether the reference is set, not at whether it
  // resolves.
  auto t = check_p61970_600_1_equipment_ap_con_complex_shacl_terminal_terminal_connectivity_node_required(d);
  ASSERT_EQ(findings(t), (std::vector<Finding>{{"eq6001:Terminal-EXCH8ConnectivityNode", "_t1"}}));
  EXPECT_EQ(t[0].name, "C:600:EQ:Terminal:EXCH8ConnectivityNode");
  // The double space belongs to the expected text and must survive any reformatting.
  EXPECT_NE(t[0].description.find("or both.  The association"), std::string::npos);
}

TEST(Eq301Set, RunOrderAndTexts) {
  // Objects in reverse of the run order: findings still follow it.
  auto d = decode(element("ACLineSegment", "_line", value("Conductor.length", "-1")) + terminal("_lt1", "_line") +
                  terminal("_lt2", "_line") + element("Disconnector", "_dis") + terminal("_d1", "_dis") +
                  terminal("_d2", "_dis") + terminal("_d3", "_dis") +
                  element("VsConverter", "_vs", ref("ACDCConverter.PccTerminal", "_pcc")) +
                  element("SeriesCompensator", "_sc") + terminal("_pcc", "_sc"));
  // One object can break several rules. _dis with three terminals fails both the two-terminal rule
  // and the switch rule; _sc, whose single terminal is _pcc, fails its two counting rules and also
  // makes _pcc a wrong coupling point for _vs. The line has two terminals, so only its length of
  // -1 is reported.
  auto v = validate_p61970_301_equipment_ap_con_complex_shacl(d);
  std::vector<std::string> rules;
  for (const auto& f : v) rules.push_back(f.rule_id + " " + f.object_id);
  // The numbers are positions in the run order. Findings are grouped by rule, which is why _vs
  // leads although it stands near the end of the data, and _dis and _sc each appear at two
  // separate places.
  const std::vector<std::string> expected = {
      "equ:ACDCConverter.DCTerminals-numberOfTerminals _vs",  // 1: no converter terminal
      "equ:ACDCConverter.PccTerminal-valueType _vs",          // 3: terminal of a series compensator
      "equ:Conductor.length-length _line",                    // 7
      "equ:ConductingEquipment-twoTerminals _dis",            // 62: three Terminals
      "equ:ConductingEquipment-twoTerminals _sc",             // 70: one Terminal
      "equ:Switch-numberOfTerminals _dis",                    // 106: the max 2 half
      "equ:SeriesCompensator-numberOfTerminals _sc",          // 169: the min 2 half
  };
  EXPECT_EQ(rules, expected);
  const Violation* pcc = find(v, "equ:ACDCConverter.PccTerminal-valueType", "_vs");
  ASSERT_NE(pcc, nullptr);
  EXPECT_EQ(pcc->severity, "sh:Warning");
  const Violation* sw = find(v, "equ:Switch-numberOfTerminals", "_dis");
  ASSERT_NE(sw, nullptr);
  EXPECT_EQ(sw->property, "C:301:EQ:Switch:numberOfTerminals");
  // The trailing space is part of the text being compared.
  EXPECT_EQ(sw->description, "All switches are two terminal devices including grounding switches. ");
  const Violation* two = find(v, "equ:ConductingEquipment-twoTerminals", "_dis");
  ASSERT_NE(two, nullptr);
  // Length and last character stand in for the long text here, so a change that keeps both would
  // pass. The size counts bytes, not characters.
  EXPECT_EQ(two->description.size(), 624u);
  EXPECT_EQ(two->description.back(), ' ');
  const Violation* len = find(v, "equ:Conductor.length-length", "_line");
  ASSERT_NE(len, nullptr);
  // The name ends in valueRange while the rule id ends in length; the two are separate strings and
  // neither can be derived from the other.
  EXPECT_EQ(len->name, "C:301:EQ:Length:valueRange");
}

// Covers both sides of the exact count: zero and two terminals are reported, one passes.
TEST(Eq301Set, BusbarSectionsHaveExactlyOneTerminal) {
  auto d = decode(element("BusbarSection", "_none") + element("BusbarSection", "_one") + terminal("_t1", "_one") +
                  element("BusbarSection", "_two") + terminal("_t2", "_two") + terminal("_t3", "_two"));
  auto v = check_p61970_301_equipment_ap_con_complex_shacl_busbar_section_terminal_conducting_equipment_requ_etc(d);
  EXPECT_EQ(findings(v), (std::vector<Finding>{{"equ:Terminal.ConductingEquipmentBusbarSection-valueType", "_none"},
                                               {"equ:Terminal.ConductingEquipmentBusbarSection-valueType", "_two"}}));
  // v[0] is _none, so the case without a terminal carries this same text, double space included.
  EXPECT_EQ(v[0].message, "The BusbarSection has more than one  terminal.");
}

// One terminal with phases other than N is enough to report the device, and it is reported once:
// _pc_mixed has N and ABC. ABCN on _g also fails, since containing N is not the same as being N. A
// terminal without phases (_pc_bare) and a device without terminals (_pc_alone) bring no finding
// from this rule.
TEST(Eq301Set, GroundingDevicesWithTerminalsOutOfPhaseN) {
  auto phases = [](const char* p) { return ref("Terminal.phases", std::string("PhaseCode.") + p); };
  auto d = decode(element("PetersenCoil", "_pc_n") + terminal("_t1", "_pc_n", phases("N")) +
                  element("PetersenCoil", "_pc_mixed") + terminal("_t2", "_pc_mixed", phases("N")) +
                  terminal("_t3", "_pc_mixed", phases("ABC")) + element("PetersenCoil", "_pc_bare") +
                  terminal("_t4", "_pc_bare") + element("PetersenCoil", "_pc_alone") + element("Ground", "_g") +
                  terminal("_t5", "_g", phases("ABCN")));
  auto v = validate_p61970_301_equipment_ap_con_complex_shacl(d);
  // The whole set runs, so other rules may report these same objects; only the phase rule is kept.
  // The class is recorded to show that both PetersenCoil and Ground are covered, in that order.
  std::vector<std::string> reported;
  for (const auto& f : v)
    if (f.rule_id == "equ:Terminal.phases-phaseCodeN") reported.push_back(f.class_ + " " + f.object_id);
  EXPECT_EQ(reported, (std::vector<std::string>{"PetersenCoil _pc_mixed", "Ground _g"}));
}

TEST(Eq301Set, CountryCodesAndPairsWithUnsetValues) {
  // "D" is too short and also fails the validity rule, while "RU" at the other end brings no
  // finding. _rtc has lowStep 5 above normalStep 4 and is reported; _unset has no normalStep to
  // compare with, so it is not.
  auto d = decode(element("BoundaryPoint", "_bp", value("BoundaryPoint.fromEndIsoCode", "D") +
                                                      value("BoundaryPoint.toEndIsoCode", "RU")) +
                  element("RatioTapChanger", "_rtc",
                          value("TapChanger.lowStep", "5") + value("TapChanger.normalStep", "4")) +
                  element("RatioTapChanger", "_unset", value("TapChanger.lowStep", "5")));
  auto v = validate_p61970_301_equipment_ap_con_complex_shacl(d);
  // The repeated validity entry is intended: two separate checks share that rule id, and both
  // reject "D".
  EXPECT_EQ(findings(v), (std::vector<Finding>{{"equ:BoundaryPoint.fromEndIsoCode-stringLength", "_bp"},     // 16
                                               {"equ:BoundaryPoint.fromEndIsoCode-valueValidity", "_bp"},    // 23
                                               {"equ:BoundaryPoint.fromEndIsoCode-valueValidity", "_bp"},    // 24
                                               {"equ:TapChanger.normalStep-valueRangePairFrom", "_rtc"}}));  // 163
  // The pair finding gives the low side as its property, while its name is built on normalStep.
  EXPECT_EQ(v[3].property, "TapChanger.lowStep");
  EXPECT_EQ(v[3].name, "C:301:EQ:TapChanger.normalStep:valueRangePairFrom");
}

TEST(Eq452Set, LineValuesBaseVoltageAndContainment) {
  // Containers are set where containment is not the subject: the segment sits in a Line and both
  // generating units in a Substation, so no containment findings appear for them. _cs has no
  // container and is reported twice, once by each half of the converter rule.
  auto d = decode(element("ACLineSegment", "_l",
                          value("ACLineSegment.x", "0") + value("ACLineSegment.r", "-1") +
                              ref("Equipment.EquipmentContainer", "_line")) +
                  element("Line", "_line") +
                  element("ThermalGeneratingUnit", "_nan",
                          value("GeneratingUnit.minOperatingP", "1") + value("GeneratingUnit.maxOperatingP", "NaN") +
                              ref("Equipment.EquipmentContainer", "_sub")) +
                  element("ThermalGeneratingUnit", "_half",
                          value("GeneratingUnit.minOperatingP", "100") + ref("Equipment.EquipmentContainer", "_sub")) +
                  element("Substation", "_sub") + element("RegulatingControl", "_rc") +
                  element("CsConverter", "_cs") + element("DayType", "_day", value("IdentifiedObject.name", "weekend")));
  auto v = validate_p61970_452_equipment_ap_con_complex_shacl(d);
  // An x of 0 is already out of range. _nan is reported because its maximum is NaN, whereas _half,
  // with no maximum at all, passes: unset and NaN are different cases for a pair.
  EXPECT_EQ(findings(v), (std::vector<Finding>{{"eq452:ACDCConverter-containment", "_cs"},
                                               {"eq452:DCConverterUnit.Substation-containment", "_cs"},
                                               {"eq452:ACLineSegment.x-valueRange", "_l"},
                                               {"eq452:ACLineSegment.r-valueRange", "_l"},
                                               {"eq452:ConductingEquipment.BaseVoltage-whereRequired", "_l"},
                                               {"eq452:IdentifiedObject.name-validValues", "_day"},
                                               {"eq452:RegulatingControl-RegulatingEquipment", "_rc"},
                                               {"eq452:GeneratingUnit.minOperatingP-valueRangePair", "_nan"}}));
  const Violation* rc = find(v, "eq452:RegulatingControl-RegulatingEquipment", "_rc");
  ASSERT_NE(rc, nullptr);
  EXPECT_EQ(rc->property, rc->name);
  EXPECT_EQ(v.front().name, v[1].name);  // the substation half shares the converter group's name
}

// A Substation is accepted as container for the generating units in the test above but not for a
// switch, so the permitted classes depend on the class of the contained object.
TEST(Eq452Set, ContainerClassesAreExactNames) {
  auto d = decode(element("Breaker", "_b", ref("Equipment.EquipmentContainer", "_vl")) + element("VoltageLevel", "_vl") +
                  element("DisconnectingCircuitBreaker", "_dcb", ref("Equipment.EquipmentContainer", "_sub")) +
                  element("Substation", "_sub"));
  auto v = validate_p61970_452_equipment_ap_con_complex_shacl(d);
  // An assertion that stops the test, because v[0] is read next and must exist.
  ASSERT_EQ(findings(v), (std::vector<Finding>{{"eq452:ProtectedSwitch-containment", "_dcb"}}));
  EXPECT_EQ(v[0].message, "The containment is either missing or it is not Bay, VoltageLevel or DCConverterUnit.");
}

TEST(EqbdComplexSet, CountryCodeEndsInRunOrder) {
  // Each bad code fails one length check and two validity checks, giving six findings for "D" and
  // "XYZ" together. The voltage "-0" adds the seventh, as negative zero equals zero and is
  // therefore not above it.
  auto d = decode(element("BoundaryPoint", "_bp",
                          value("BoundaryPoint.fromEndIsoCode", "D") + value("BoundaryPoint.toEndIsoCode", "XYZ")) +
                  element("BaseVoltage", "_bv", value("BaseVoltage.nominalVoltage", "-0")));
  auto v = validate_p61970_301_equipmentboundary_ap_con_complex_shacl(d);
  // Both length findings come before the first validity finding, so the run does not finish one
  // end before starting the other.
  EXPECT_EQ(findings(v), (std::vector<Finding>{{"eqbdu:BaseVoltage.nominalVoltage-valueRange", "_bv"},
                                               {"eqbdu:BoundaryPoint.fromEndIsoCode-stringLength", "_bp"},
                                               {"eqbdu:BoundaryPoint.toEndIsoCode-stringLength", "_bp"},
                                               {"eqbdu:BoundaryPoint.fromEndIsoCode-valueValidity", "_bp"},
                                               {"eqbdu:BoundaryPoint.fromEndIsoCode-valueValidity", "_bp"},
                                               {"eqbdu:BoundaryPoint.toEndIsoCode-valueValidity", "_bp"},
                                               {"eqbdu:BoundaryPoint.toEndIsoCode-valueValidity", "_bp"}}));
  EXPECT_EQ(v[3].description,
            "The ISO code is a two-character country code as defined by ISO 3166 "
            "(https://www.iso.org/iso-3166-country-codes.html).");
}

// Ranges pass unset values and NaN; pairs pass an unset side and report NaN;
// integer steps are compared as doubles.
TEST(EqComplexValues, RangesAndPairsWithUnsetAndNaN) {
  using Check = fam::Violations (*)(const cimdecoder::CimDataset&);
  // reported means exactly one finding, not at least one. what is printed when a case fails, since
  // the cases share one object id and one assertion.
  struct Case {
    const char* what;
    std::string object;
    Check check;
    bool reported;
  };
  const std::string cls_bus = "DCBusbar", cls_tcl = "PhaseTapChangerLinear", cls_gu = "ThermalGeneratingUnit";
  // An empty argument leaves the property out altogether instead of writing an empty tag;
  // operating() below treats each of its sides the same way.
  auto udc = [&](const std::string& v) {
    return element(cls_bus, "_x", v.empty() ? "" : value("DCConductingEquipment.ratedUdc", v));
  };
  auto steps = [&](const std::string& normal, const std::string& high) {
    return element(cls_tcl, "_x", value("TapChanger.normalStep", normal) + value("TapChanger.highStep", high));
  };
  auto operating = [&](const std::string& min, const std::string& max) {
    return element(cls_gu, "_x", (min.empty() ? "" : value("GeneratingUnit.minOperatingP", min)) +
                                     (max.empty() ? "" : value("GeneratingUnit.maxOperatingP", max)));
  };
  // One check for each kind of comparison: a lower bound that excludes 0, an integer pair and a
  // floating-point pair.
  Check rated_udc = check_p61970_301_equipment_ap_con_complex_shacl_dc_busbar_dc_conducting_equipment_rated_udc_min_excl;
  Check normal_high = check_p61970_301_equipment_ap_con_complex_shacl_phase_tap_changer_linear_tap_changer_normal_step_etc;
  Check min_max = check_p61970_452_equipment_ap_con_complex_shacl_thermal_generating_unit_generating_unit_min_opera_etc;
  // NaN fails every ordered comparison, so the two kinds differ: a range passes it, as "value <=
  // 0" would be false, while a pair reports it, as "min <= max" is false too. 2^53 + 1 has no
  // exact double and rounds to 2^53, so that pair counts as equal; 2^53 + 2 is exact and stays
  // greater.
  const Case cases[] = {
      {"range: unset", udc(""), rated_udc, false},
      {"range: not a number text", udc("abc"), rated_udc, false},
      {"range: NaN", udc("NaN"), rated_udc, false},
      {"range: INF", udc("INF"), rated_udc, false},
      {"range: 0", udc("0"), rated_udc, true},
      {"range: -0", udc("-0"), rated_udc, true},
      {"range: -INF", udc("-INF"), rated_udc, true},
      {"pair: equal steps", steps("3", "3"), normal_high, false},
      {"pair: 2^53 + 1 against 2^53, equal as doubles", steps("9007199254740993", "9007199254740992"), normal_high,
       false},
      {"pair: 2^53 + 2 against 2^53", steps("9007199254740994", "9007199254740992"), normal_high, true},
      {"pair: max unset", operating("100", ""), min_max, false},
      {"pair: min unset", operating("", "-5"), min_max, false},
      {"pair: NaN max", operating("1", "NaN"), min_max, true},
      {"pair: NaN min", operating("NaN", "1"), min_max, true},
      {"pair: min above max", operating("100", "50"), min_max, true},
  };
  for (const auto& c : cases) {
    // A fresh dataset for each case, so the shared id "_x" never meets an object from an earlier
    // one.
    auto d = decode(c.object);
    EXPECT_EQ(c.check(d).size(), c.reported ? 1u : 0u) << c.what;
  }
}

// The objects are built as structs because ref() can only write a single hash. The hash counts
// under test reach the dataset exactly as typed here.
TEST(EqComplexValues, CouplingTerminalReferencesWithHashes) {
  auto d = decode(element("PowerTransformer", "_tr") + element("SeriesCompensator", "_sc"));
  auto put_terminal = [&](const std::string& id, const std::string& equipment) {
    cimstructs::Terminal t;
    t.id = id;
    t.conducting_equipment = cimstructs::UriRef{equipment};
    // The key is the bare id and matches t.id; only references carry hashes. The terminal is moved
    // into the element, so t must not be used afterwards.
    d.set(id, std::make_unique<cimstructs::Element<cimstructs::Terminal>>(std::move(t)));
  };
  auto put_converter = [&](const std::string& id, const std::string& pcc) {
    cimstructs::VsConverter c;
    c.id = id;
    c.pcc_terminal = cimstructs::UriRef{pcc};
    d.set(id, std::make_unique<cimstructs::Element<cimstructs::VsConverter>>(std::move(c)));
  };
  put_terminal("_t_tr", "##_tr");
  put_terminal("_t_sc", "#_sc");
  put_converter("_vs_ok", "#_t_tr");
  // Reaches the series compensator in two steps, "##_t_sc" and then "#_sc". Being reported shows
  // that the doubled hash was resolved, because a reference that finds nothing, as in
  // _vs_dangling, brings no finding.
  put_converter("_vs_bad", "##_t_sc");
  put_converter("_vs_dangling", "#_nowhere");
  auto v = check_p61970_301_equipment_ap_con_complex_shacl_vs_converter_acdc_converter_pcc_terminal_or_class(d);
  EXPECT_EQ(findings(v), (std::vector<Finding>{{"equ:ACDCConverter.PccTerminal-valueType", "_vs_bad"}}));
}
