// Solved-case rules across Equipment, Steady-state-hypothesis, Topology and
// State-variables data.
#include "rule_test_support.hpp"
#include "vuduvuziradav/sparql.hpp"

using namespace rule_test;
namespace solved = vuduvuziradav::sparql::common_solved_mas;

namespace {

Violations run(const CimDataset& d) { return solved::validate(d); }

// An island of node _TN (angle reference _TN when ref is set) and a terminal
// _T<equipment> of the equipment on that node.
std::string island(bool ref = false, std::string nodes = "_TN") {
  std::string out = "<cim:TopologicalIsland rdf:ID=\"_I\">";
  // The reference node is _TN whatever is passed as nodes, so an island can be built whose angle
  // reference is not the node it lists.
  if (ref) out += "<cim:TopologicalIsland.AngleRefTopologicalNode rdf:resource=\"#_TN\"/>";
  // The '#' is added here, so callers pass a bare identifier. Despite the plural name, the
  // parameter fills a single reference.
  out += "<cim:TopologicalIsland.TopologicalNodes rdf:resource=\"#" + nodes + "\"/>";
  return out + "</cim:TopologicalIsland>";
}
// For "_A" this makes the terminal "_T_A". Only the terminal is written: the equipment object must
// be added by the caller, and some cases leave it out on purpose.
std::string on_node(std::string equipment, std::string node = "_TN") {
  return obj("Terminal", "_T" + equipment, {{"Terminal.ConductingEquipment", "#" + equipment}, {"Terminal.TopologicalNode", "#" + node}});
}
std::string machine(std::string id, std::string priority) {
  return obj("SynchronousMachine", id, {{"SynchronousMachine.referencePriority", std::move(priority)}});
}

}  // namespace

TEST(SolvedRules, AngleReference) {
  const char* rule = "sm456:Model-angleReference";
  const std::string not_connected = " | The SynchronousMachine with highest priority is not connected to a TopologicalIsland.AngleRefTopologicalNode.";
  // The smallest positive number is the highest priority. With 1, 1, 2 the two machines at 1 tie,
  // which gives one global finding, and each is then reported as unconnected because there is no
  // island; _C at 2 is not looked at. Values of 0 and below take no part. The last two cases
  // follow the path machine, terminal, node, angle reference, and show that a terminal without a
  // node breaks it.
  check_cases(run, rule,
              {
                  {"1, 1, 2", machine("_A", "1") + machine("_B", "1") + machine("_C", "2"),
                   {"global | Multiple machines with highest SynchronousMachine.referencePriority found.", "_A" + not_connected,
                    "_B" + not_connected}},
                  {"0 and -3 only", machine("_A", "0") + machine("_B", "-3"), {}},
                  {"connected", island(true) + machine("_A", "2") + on_node("_A"), {}},
                  {"terminal without node", island(true) + machine("_A", "2") + obj("Terminal", "_T", {{"Terminal.ConductingEquipment", "#_A"}}),
                   {"_A" + not_connected}},
              });
  auto v = of_rule(run(decode(machine("_A", "1"))), rule);
  // A single machine cannot tie, so the global finding is absent and just the missing connection
  // remains.
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].name, "C:456:SSH:NA:angleReference");
  // This rule gives the property without its class prefix, unlike the dangling-reference findings,
  // which say "Terminal.ConductingEquipment".
  EXPECT_EQ(v[0].property, "referencePriority");
}

// References are examined when they start with '#' or "urn:uuid:". Of the four terminals, _T1 and
// _T4 are reported, _T2 finds its breaker, and _T3 is passed over for lack of either prefix.
TEST(SolvedRules, DanglingReferences) {
  const char* rule = "sm600:All-DanglingReferences";
  CimDataset d = decode(obj("Breaker", "_B"));
  // put_raw stores the reference as given, which lets the test tell "_gone" from "#_gone".
  put_raw(d, "Terminal", "_T1", {{"Terminal.ConductingEquipment", ref("urn:uuid:gone")}});
  put_raw(d, "Terminal", "_T2", {{"Terminal.ConductingEquipment", ref("#_B")}});
  put_raw(d, "Terminal", "_T3", {{"Terminal.ConductingEquipment", ref("_gone")}});  // not examined
  put_raw(d, "Terminal", "_T4", {{"Terminal.ConductingEquipment", ref("#_gone")}});
  // The same missing target is named twice to show that findings are made per reference and not
  // per distinct target: two from here and two from the terminals make the 4 expected below.
  put_raw(d, "FullModel", "urn:uuid:m", {{"Model.DependentOn", cimstructs::ResourceList{{"urn:uuid:other", "urn:uuid:other"}}}});
  auto v = of_rule(run(d), rule);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0], (Violation{"_T1", rule, "Terminal", "Terminal.ConductingEquipment", "Dangling reference to 'urn:uuid:gone'.",
                             "sh:Violation", "C:600:ALL:NA:FBOD4", ""}));
  // The message drops the '#', whereas a urn:uuid reference is quoted whole.
  EXPECT_EQ(v[1].object_id + " " + v[1].message, "_T4 Dangling reference to '_gone'.");
  EXPECT_EQ(v[2].object_id + " " + v[2].class_ + " " + v[2].property, "urn:uuid:m FullModel Model.DependentOn");
  EXPECT_EQ(v[3].message, "Dangling reference to 'urn:uuid:other'.");
}

TEST(SolvedRules, TapStepAndShuntSections) {
  // An empty enabled leaves the controlEnabled element out altogether, which differs from writing
  // "false". extra is XML spliced into the tap changer. The state variable is fixed at position 3,
  // so a step of 4 is a mismatch and a step of 3 is not.
  auto tap = [](std::string enabled, std::string step, std::string extra = "") {
    std::string props = "<cim:RatioTapChanger rdf:ID=\"_R\">";
    if (!enabled.empty()) props += "<cim:TapChanger.controlEnabled>" + enabled + "</cim:TapChanger.controlEnabled>";
    props += "<cim:TapChanger.step>" + step + "</cim:TapChanger.step>" + extra + "</cim:RatioTapChanger>";
    return props + obj("SvTapStep", "_S", {{"SvTapStep.TapChanger", "#_R"}, {"SvTapStep.position", "3"}});
  };
  const char* rule = "sm600:SvTapStep.position-SV__4";
  const std::string msg = "_R | SvTapStep.position (3) is not the same as TapChanger.step (4) for non-regulating TapChanger.";
  // The mismatch counts only when the changer does not regulate. With controlEnabled true, a
  // control that is named but not in the data still passes for regulating, so nothing is reported;
  // a control that is present with enabled false does not, and the finding returns. It is the tap
  // changer _R that is blamed, not the SvTapStep.
  check_cases(run, rule,
              {
                  {"not regulating", tap("", "4"), {msg}},
                  {"same step", tap("", "3"), {}},
                  {"regulating, control missing", tap("true", "4", "<cim:TapChanger.TapChangerControl rdf:resource=\"#_C\"/>"), {}},
                  {"control disabled", tap("true", "4", "<cim:TapChanger.TapChangerControl rdf:resource=\"#_C\"/>") +
                                           obj("TapChangerControl", "_C", {{"RegulatingControl.enabled", "false"}}),
                   {msg}},
              });
  // The finding carries the concrete class of the changer, although the rule's message speaks of
  // TapChanger.
  EXPECT_EQ(of_rule(run(decode(tap("", "4"))), rule)[0].class_, "RatioTapChanger");

  // Sections differ in every case, 1 against 2, so the status alone decides. An empty status
  // leaves out the SvStatus object.
  auto shunt = [](std::string status) {
    return obj("LinearShuntCompensator", "_SC", {{"ShuntCompensator.sections", "2"}}) +
           obj("SvShuntCompensatorSections", "_S", {{"SvShuntCompensatorSections.ShuntCompensator", "#_SC"}, {"SvShuntCompensatorSections.sections", "1"}}) +
           (status.empty() ? "" : obj("SvStatus", "_ST", {{"SvStatus.ConductingEquipment", "#_SC"}, {"SvStatus.inService", status}}));
  };
  const char* srule = "sm600:SvShuntCompensatorSections.sections-SV__4";
  // Only a status that says true lets the mismatch through; a missing SvStatus has the same effect
  // as one that says false.
  check_cases(run, srule,
              {
                  {"in service", shunt("true"),
                   {"_SC | SvShuntCompensatorSections.sections (1) is not the same as ShuntCompensator.sections (2) for "
                    "non-regulating ShuntCompensator."}},
                  {"no status", shunt(""), {}},
                  {"out of service", shunt("false"), {}},
              });
}

TEST(SolvedRules, StateVariablesOfEnergizedEquipment) {
  // The line counts as energized through its terminal _T_L, node _TN and island _I. Neither an
  // SvVoltage nor an SvStatus is given, so both rules must speak.
  const std::string base = island() + on_node("_L") + obj("ACLineSegment", "_L");
  Violations all = run(decode(base));
  EXPECT_EQ(found(all, "sm600:SvVoltage-SV__4"), Expected{"_TN | SvVoltage is not instantiated for energized TopologicalNode part of island _I."});
  auto status = of_rule(all, "sm600:SvStatus-SV__4");
  // One missing SvStatus yields two findings under the same rule, first for the equipment being
  // energized, then for its node being named by an island. They differ in message alone.
  ASSERT_EQ(status.size(), 2u);
  EXPECT_EQ(status[0].class_ + " | " + status[0].message, "ACLineSegment | SvStatus is not instantiated for energized ConductingEquipment.");
  EXPECT_EQ(status[1].class_ + " | " + status[1].message,
            "ACLineSegment | SvStatus is not instantiated for a ConductingEquipment connected to a TopologicalNode which is "
            "referenced by a TopologicalIsland.");
  // Adding the two state variables silences every rule, not just the two above. The SvStatus needs
  // no inService value for this; its existence is enough.
  EXPECT_TRUE(run(decode(base + obj("SvStatus", "_S", {{"SvStatus.ConductingEquipment", "#_L"}}) +
                         obj("SvVoltage", "_V", {{"SvVoltage.TopologicalNode", "#_TN"}})))
                  .empty());
  // Equipment on a node outside every island is not energized.
  EXPECT_EQ(of_rule(run(decode(island() + on_node("_X", "_OTHER"))), "sm600:SvStatus-SV__4").size(), 0u);

  // Status and inService are supplied so that retained is the one thing that varies between the
  // two checks.
  auto sw = [](std::string retained) {
    return island() + on_node("_SW") + obj("Switch", "_SW", {{"Switch.retained", retained}, {"Equipment.inService", "true"}}) +
           obj("SvStatus", "_S", {{"SvStatus.ConductingEquipment", "#_SW"}});
  };
  EXPECT_EQ(found(run(decode(sw("true"))), "sm600:SvSwitch-SV__4"), Expected{"_SW | SvSwitch not instantiated for energized retained Switch."});
  EXPECT_TRUE(found(run(decode(sw("false"))), "sm600:SvSwitch-SV__4").empty());

  EXPECT_EQ(found(run(decode(island() + on_node("_SC") + obj("LinearShuntCompensator", "_SC"))), "sm600:SvShuntCompensatorSections-SV__4"),
            Expected{"_SC | SvShuntCompensatorSections is not instantiated for an energized ShuntCompensator."});
  // A tap changer is energized by way of its winding: _P names the end _E, which names the
  // terminal _TE on node _TN. The terminal names no equipment, so the result cannot come from the
  // route used for lines and switches.
  const std::string tap = island() + obj("Terminal", "_TE", {{"Terminal.TopologicalNode", "#_TN"}}) +
                          obj("PowerTransformerEnd", "_E", {{"TransformerEnd.Terminal", "#_TE"}}) +
                          obj("PhaseTapChangerTabular", "_P", {{"PhaseTapChanger.TransformerEnd", "#_E"}});
  EXPECT_EQ(found(run(decode(tap)), "sm600:SvTapStep-SV__4"), Expected{"_P | SvTapStep is not instantiated for an energized TapChanger."});
  EXPECT_TRUE(found(run(decode(tap + obj("SvTapStep", "_S", {{"SvTapStep.TapChanger", "#_P"}}))), "sm600:SvTapStep-SV__4").empty());
}

TEST(SolvedRules, ControlsAtOnePoint) {
  // All controls name the same terminal and are enabled; target and mode vary. The mode argument
  // is just the last part of the kind, so "voltage" becomes "#RegulatingControlModeKind.voltage".
  auto control = [](std::string id, std::string target, std::string mode = "voltage") {
    return obj("RegulatingControl", id, {{"RegulatingControl.enabled", "true"}, {"RegulatingControl.Terminal", "#_T"},
                                         {"RegulatingControl.mode", "#RegulatingControlModeKind." + mode}, {"RegulatingControl.targetValue", target}});
  };
  const char* rule = "sm6002:RegulatingControl-samePoint";
  auto msg = [](std::string id) {
    return id + " | Enabled RegulatingControl-s of the same type associated with the same TopologicalNode have different "
                "target values. RegulatingControl ID: " + id + ".";
  };
  // Controls of one mode are taken in the order of their identifiers, and the first one's target
  // is the measure for the others. That is why 6, 5, 5 reports _B and _C although they agree with
  // each other and outnumber _A, and why writing _B before _A in the first case changes nothing.
  check_cases(run, rule,
              {
                  {"110 and 111", control("_B", "111") + control("_A", "110"), {msg("_B")}},
                  {"different modes", control("_A", "110") + control("_B", "111", "reactivePower"), {}},
                  {"5, 5, 6", control("_C", "6") + control("_A", "5") + control("_B", "5"), {msg("_C")}},
                  {"6, 5, 5", control("_A", "6") + control("_B", "5") + control("_C", "5"), {msg("_B"), msg("_C")}},
              });
}

TEST(SolvedRules, ControlAndEquipmentInOneIsland) {
  const std::string islands = "<cim:TopologicalIsland rdf:ID=\"_I1\"><cim:TopologicalIsland.TopologicalNodes rdf:resource=\"#_TN1\"/></cim:TopologicalIsland>"
                              "<cim:TopologicalIsland rdf:ID=\"_I2\"><cim:TopologicalIsland.TopologicalNodes rdf:resource=\"#_TN2\"/></cim:TopologicalIsland>";
  // The controlled point lies on _TN1, hence in island _I1.
  const std::string control = obj("RegulatingControl", "_C", {{"RegulatingControl.enabled", "true"}, {"RegulatingControl.Terminal", "#_TC"}}) +
                              obj("Terminal", "_TC", {{"Terminal.TopologicalNode", "#_TN1"}});
  // The machine has one terminal in each island. Sharing _I1 with the control does not excuse it:
  // the terminal in _I2 is enough for a finding.
  const std::string machine = obj("SynchronousMachine", "_M", {{"RegulatingCondEq.RegulatingControl", "#_C"}}) +
                              obj("Terminal", "_TM1", {{"Terminal.ConductingEquipment", "#_M"}, {"Terminal.TopologicalNode", "#_TN1"}}) +
                              obj("Terminal", "_TM2", {{"Terminal.ConductingEquipment", "#_M"}, {"Terminal.TopologicalNode", "#_TN2"}});
  // The tap changer has no terminal of its own; its place is found through the transformer end,
  // which lies on _TN2 and so in the other island.
  const std::string tap = obj("RatioTapChanger", "_R", {{"TapChanger.TapChangerControl", "#_C"}, {"RatioTapChanger.TransformerEnd", "#_E"}}) +
                          obj("PowerTransformerEnd", "_E", {{"TransformerEnd.Terminal", "#_TE"}}) +
                          obj("Terminal", "_TE", {{"Terminal.TopologicalNode", "#_TN2"}});
  const char* rule = "sm6002:RegulatingControl-point";
  // Findings are filed under the control _C, with the equipment named in the message, and machines
  // come before tap changers. In the second case the control's terminal _TX does not exist, so the
  // control has no island to compare with and is not judged.
  check_cases(run, rule,
              {
                  {"machine and tap changer elsewhere", islands + control + machine + tap,
                   {"_C | The controlled point and the controlling equipment (SynchronousMachine _M) are not located in the same TopologicalIsland.",
                    "_C | The controlled point and the controlling equipment (RatioTapChanger _R) are not located in the same TopologicalIsland."}},
                  {"control outside islands", islands + obj("RegulatingControl", "_C", {{"RegulatingControl.enabled", "true"}, {"RegulatingControl.Terminal", "#_TX"}}) + machine, {}},
              });
}

TEST(SolvedRules, StepOrder) {
  // One dataset that breaks three rules at once, to show the order in which the steps report. The
  // two SvStatus findings for _L stand next to each other and appear as a single entry in the list
  // of runs.
  Violations all = run(decode(machine("_A", "1") + island() + on_node("_L") + obj("ACLineSegment", "_L")));
  EXPECT_EQ(rule_runs(all), (std::vector<std::string>{"sm456:Model-angleReference", "sm600:SvVoltage-SV__4", "sm600:SvStatus-SV__4"}));
}
