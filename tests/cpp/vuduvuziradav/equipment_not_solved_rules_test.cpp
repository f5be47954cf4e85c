// Equipment rules for not-solved models.
#include "rule_test_support.hpp"
#include "vuduvuziradav/sparql.hpp"

using namespace rule_test;
namespace nsm = vuduvuziradav::sparql::equipment_not_solved_mas;

namespace {

// Drives the rules for not-solved models with small networks and checks line voltages, tap changer
// target values and boundary points. This wrapper runs the validator with its default settings;
// tests that narrow the work pass a DataGroups value to the validator themselves, either to switch
// off the topology or boundary rules or to keep to boundary points in use. The builders depend on
// fixed IDs to link terminals, nodes and base voltages, and several tests edit the finished text,
// so a change to a builder can affect those edits too.
Violations run(const CimDataset& d) { return nsm::validate(d); }

// Line _L whose terminals sit on topological nodes with the given voltages.
std::string line(std::string v1, std::string v2, std::string seq1 = "1", std::string seq2 = "2", bool same_node = false) {
  // With same_node set, both terminals sit on `_TN1`. `_TN2` and its voltage stay in the model,
  // but no terminal leads to them.
  std::string tn2 = same_node ? "_TN1" : "_TN2";
  return obj("ACLineSegment", "_L") +
         obj("Terminal", "_T1", {{"Terminal.ConductingEquipment", "#_L"}, {"ACDCTerminal.sequenceNumber", seq1}, {"Terminal.TopologicalNode", "#_TN1"}}) +
         obj("Terminal", "_T2", {{"Terminal.ConductingEquipment", "#_L"}, {"ACDCTerminal.sequenceNumber", seq2}, {"Terminal.TopologicalNode", "#" + tn2}}) +
         obj("TopologicalNode", "_TN1", {{"TopologicalNode.BaseVoltage", "#_BV1"}}) +
         obj("TopologicalNode", "_TN2", {{"TopologicalNode.BaseVoltage", "#_BV2"}}) +
         obj("BaseVoltage", "_BV1", {{"BaseVoltage.nominalVoltage", std::move(v1)}}) +
         obj("BaseVoltage", "_BV2", {{"BaseVoltage.nominalVoltage", std::move(v2)}});
}

// Reports any difference between the two end voltages, whereas the rule below wants more than 10
// %. A line can therefore break the first rule alone.
const char* kRule1 = "eqn301:ACLineSegment-baseVoltage";
const char* kRule3 = "eqn600:ACLineSegment-BaseVoltageDiff";

}  // namespace

// One run per model serves both voltage rules, so each row states what the two of them make of the
// same line.
TEST(NotSolvedLineVoltages, Cases) {
  struct Row {
    const char* label;
    std::string body;
    Expected rule1, rule3;
  };
  // The voltages are passed as text because the message prints them in their short form, such as
  // 110 and not 110.0.
  auto r1 = [](std::string a, std::string b) {
    return "_L | The ACLineSegment has different BaseVoltage.nominalVoltage at the two ends. Voltage at end 1 is: " + a +
           ". Voltage at end 2 is: " + b + ".";
  };
  auto r3 = [](std::string a, std::string b) {
    return "_L | More than 10% difference of BaseVoltage.nominalVoltage at the two ends (V1: " + a + ", V2: " + b + ").";
  };
  // 100 against 110 differs by 10 / 100 = 10 %, which is not more than 10 %, so the second rule
  // stays silent. Ends are found by the sequence numbers 1 and 2, so lines numbered 0/1 or 1/1 are
  // not judged even at 110/220. For 0/0 the relative difference is NaN, and no comparison with NaN
  // is true. NaN is also unequal to itself, which is why NaN/NaN breaks the first rule but not the
  // second.
  for (const Row& row : std::vector<Row>{
           {"110/220", line("110", "220"), {r1("110", "220")}, {r3("110", "220")}},
           {"110/120", line("110", "120"), {r1("110", "120")}, {}},
           {"100/110 is exactly 10 %", line("100", "110"), {r1("100", "110")}, {}},
           {"same topological node", line("110", "220", "1", "2", true), {}, {}},
           {"numbered 0 and 1", line("110", "220", "0", "1"), {}, {}},
           {"both numbered 1", line("110", "220", "1", "1"), {}, {}},
           {"0/0 NaN difference passes", line("0", "0"), {}, {}},
           {"NaN differs from itself", line("NaN", "NaN"), {r1("NaN", "NaN")}, {}},
       }) {
    SCOPED_TRACE(row.label);
    Violations all = run(decode(row.body));
    EXPECT_EQ(found(all, kRule1), row.rule1);
    EXPECT_EQ(found(all, kRule3), row.rule3);
  }
  auto v = run(decode(line("110", "220")));
  // Both rules fire for 110/220, the plain difference first; the indexes below rely on that count
  // and order.
  ASSERT_EQ(v.size(), 2u);
  // The plain difference is a warning, while the one above 10 % is a violation.
  EXPECT_EQ(v[0].severity, "sh:Warning");
  EXPECT_EQ(v[0].property, "ACLineSegment.BaseVoltage");
  EXPECT_EQ(v[1], (Violation{"_L", kRule3, "ACLineSegment", "rdf:type",
                             "More than 10% difference of BaseVoltage.nominalVoltage at the two ends (V1: 110, V2: 220).",
                             "sh:Violation", "C:600:EQ:ACLineSegment:BaseVoltageDiff", ""}));
}

// The target is divided by the nominal voltage and held against the range the tap changer can
// reach. Steps -16 to 16 at 1.25 % around neutral 0 reach 20 % either way, which gives the limits
// 0.8 and 1.2.
TEST(NotSolvedTargetValue, Cases) {
  // Control at a 110 kV node; tap changer with 1.25 % steps, neutral 0.
  auto model = [](std::string control_cls, std::string target, std::string low, std::string high, std::string extra = "") {
    std::string control = "<cim:" + control_cls + " rdf:ID=\"_C\"><cim:RegulatingControl.mode rdf:resource=\"#RegulatingControlModeKind.voltage\"/>"
                          "<cim:RegulatingControl.Terminal rdf:resource=\"#_T\"/><cim:RegulatingControl.enabled>true</cim:RegulatingControl.enabled>";
    // An empty target leaves the element out altogether, which is how the row with the unset
    // target is made.
    if (!target.empty()) control += "<cim:RegulatingControl.targetValue>" + target + "</cim:RegulatingControl.targetValue>";
    control += "</cim:" + control_cls + ">";
    // The nominal voltage is reached in steps: control, terminal `_T`, node `_N`, voltage level
    // `_VL`, base voltage `_BV`. The tap changer is found from the other side, by its own
    // reference to `_C`.
    return control + obj("Terminal", "_T", {{"Terminal.ConnectivityNode", "#_N"}}) +
           obj("ConnectivityNode", "_N", {{"ConnectivityNode.ConnectivityNodeContainer", "#_VL"}}) +
           obj("VoltageLevel", "_VL", {{"VoltageLevel.BaseVoltage", "#_BV"}}) +
           obj("BaseVoltage", "_BV", {{"BaseVoltage.nominalVoltage", "110"}}) +
           obj("RatioTapChanger", "_R", {{"TapChanger.TapChangerControl", "#_C"}, {"TapChanger.controlEnabled", "true"},
                                         {"RatioTapChanger.stepVoltageIncrement", "1.25"}, {"TapChanger.lowStep", std::move(low)},
                                         {"TapChanger.highStep", std::move(high)}, {"TapChanger.neutralStep", "0"}}) +
           extra;
  };
  const char* rule = "eqn452:RegulatingControl.targetValue-tapChanger";
  // 110 / 110 is 1 and lies inside the limits. An unset target counts as 0 and falls below 0.8,
  // and 135 / 110 = 1.2272727272727273 lies above 1.2. With the extreme steps the range is so wide
  // that 0 falls inside it.
  check_cases(run, rule,
              {
                  {"inside", model("RegulatingControl", "110", "-16", "16"), {}},
                  {"target unset", model("RegulatingControl", "", "-16", "16"),
                   {"_C | Target value PU (0) is outside TapChanger capability limits [0.8, 1.2]."}},
                  {"above", model("TapChangerControl", "135", "-16", "16"),
                   {"_C | Target value PU (1.2272727272727273) is outside TapChanger capability limits [0.8, 1.2]."}},
                  // Steps near the 64-bit limits: their difference is taken without overflow.
                  {"extreme steps", model("RegulatingControl", "0", "-9223372036854775808", "9223372036854775807"), {}},
              });
  auto v = of_rule(run(decode(model("TapChangerControl", "135", "-16", "16"))), rule);
  ASSERT_EQ(v.size(), 1u);
  // The finding is filed under RegulatingControl although the object in the model is a
  // TapChangerControl.
  EXPECT_EQ(v[0].class_, "RegulatingControl");
  // A node in a bay, or a zero nominal voltage, ends the check.
  std::string in_bay = model("RegulatingControl", "", "-16", "16");
  // Redirects the node's container to a bay. The text `#_VL` occurs as a reference there, while
  // the voltage level's own ID has no `#`. The base model leaves the target unset and would be
  // reported, so an empty result shows that the check really ended early.
  in_bay.replace(in_bay.find("#_VL"), 4, "#_BAY");
  EXPECT_TRUE(found(run(decode(in_bay + obj("Bay", "_BAY"))), rule).empty());
  std::string zero = model("RegulatingControl", "", "-16", "16");
  // The search takes the first `>110<` in the text. That is the nominal voltage only because this
  // model has no target value; with a target of 110 the edit would hit the control instead. A
  // nominal voltage of 0 leaves nothing to divide by.
  zero.replace(zero.find(">110<"), 5, ">0<");
  EXPECT_TRUE(found(run(decode(zero)), rule).empty());
}

// The connection findings are reported on the node `_N`, not on the boundary point `_BP` that
// leads to it.
TEST(NotSolvedBoundaryPoints, ConnectionsAndRegulation) {
  // The point carries no direct-current flag, and the regulation rule further down treats it as an
  // AC point.
  const std::string bp = obj("BoundaryPoint", "_BP", {{"BoundaryPoint.ConnectivityNode", "#_N"}});
  // Gives the equipment one terminal at `_N`, with a terminal ID derived from the equipment's own,
  // so several pieces can be joined to the node without clashing.
  auto at_node = [](std::string_view cls, std::string_view id) {
    return obj(cls, id) + obj("Terminal", "_T" + std::string(id), {{"Terminal.ConductingEquipment", "#" + std::string(id)}, {"Terminal.ConnectivityNode", "#_N"}});
  };
  const std::string no_injection = "_N | Boundary Point ConnectivityNode does not have an EquivalentInjection connected.";
  const std::string no_branch = "_N | Boundary Point ConnectivityNode does not have a two-terminal ConductingEquipment connected.";
  // The node exists merely as a reference here, with no object and no terminal, and both
  // connection rules still report it.
  Violations bare = run(decode(bp));
  EXPECT_EQ(found(bare, "eqn600:BoundaryPoint-bppl1Bppl2"), Expected{no_injection});
  EXPECT_EQ(found(bare, "eqn600:BoundaryPoint-bppl3"), Expected{no_branch});
  EXPECT_EQ(rule_runs(bare), (std::vector<std::string>{"eqn600:BoundaryPoint-bppl1Bppl2", "eqn600:BoundaryPoint-bppl3"}));
  EXPECT_EQ(of_rule(bare, "eqn600:BoundaryPoint-bppl3")[0].severity, "sh:Info");
  // The injection satisfies the first rule and the breaker the second, so the two together leave
  // no findings.
  EXPECT_TRUE(run(decode(bp + at_node("EquivalentInjection", "_EI") + at_node("Breaker", "_B"))).empty());
  // An injection does not count as two-terminal equipment, so the second rule still reports the
  // node.
  EXPECT_EQ(found(run(decode(bp + at_node("EquivalentInjection", "_EI"))), "eqn600:BoundaryPoint-bppl3"), Expected{no_branch});
  // Only boundary points some terminal reaches, when the merged model asks for it.
  nsm::DataGroups used_only;
  // The bare point is now skipped because no terminal reaches its node. Adding a breaker brings a
  // terminal to `_N`, the point counts as used, and the lack of an injection is reported again.
  used_only.used_boundary_points_only = true;
  EXPECT_TRUE(nsm::validate(decode(bp), used_only).empty());
  EXPECT_EQ(found(nsm::validate(decode(bp + at_node("Breaker", "_B")), used_only), "eqn600:BoundaryPoint-bppl1Bppl2"),
            Expected{no_injection});

  auto injection = [](std::initializer_list<P> props) {
    return obj("EquivalentInjection", "_EI", props) +
           obj("Terminal", "_TEI", {{"Terminal.ConductingEquipment", "#_EI"}, {"Terminal.ConnectivityNode", "#_N"}});
  };
  // Takes the point's ID and its flag, so that two points with different flags can be placed on
  // the same node.
  auto dc_point = [](std::string_view id, std::string flag) {
    return obj("BoundaryPoint", id, {{"BoundaryPoint.ConnectivityNode", "#_N"}, {"BoundaryPoint.isDirectCurrent", std::move(flag)}});
  };
  const char* rule6 = "eqn600:EquivalentInjection.regulationCapability-notHVDC";
  const std::string msg6 = "_EI | EquivalentInjection at non-HVDC BoundaryPoint has regulationCapability=true or a ReactiveCapabilityCurve.";
  // Either regulationCapability=true or a reference to a curve is enough, and the curve `_C`
  // itself need not exist. In the last row `_A` says AC and `_B` says DC for one node; the later
  // point wins, so the injection is treated as standing at a DC point.
  check_cases(run, rule6,
              {
                  {"regulating at AC point", bp + injection({{"EquivalentInjection.regulationCapability", "true"}}), {msg6}},
                  {"curve at AC point", bp + injection({{"EquivalentInjection.ReactiveCapabilityCurve", "#_C"}}), {msg6}},
                  {"not regulating", bp + injection({{"EquivalentInjection.regulationCapability", "false"}}), {}},
                  {"DC point", dc_point("_BP", "true") + injection({{"EquivalentInjection.regulationCapability", "true"}}), {}},
                  {"later point decides", dc_point("_A", "false") + dc_point("_B", "true") + injection({{"EquivalentInjection.regulationCapability", "true"}}), {}},
              });
}

// Boundary points sharing nodes: each point still gives its own findings, in
// the points' order, whether its node was met before or not.
TEST(NotSolvedBoundaryPoints, PointsSharingNodes) {
  auto point = [](std::string_view id, std::string_view node) {
    return obj("BoundaryPoint", id, {{"BoundaryPoint.ConnectivityNode", "#" + std::string(node)}});
  };
  auto at = [](std::string_view cls, std::string_view id, std::string_view node) {
    return obj(cls, id) + obj("Terminal", "_T" + std::string(id),
                              {{"Terminal.ConductingEquipment", "#" + std::string(id)},
                               {"Terminal.ConnectivityNode", "#" + std::string(node)}});
  };
  // Node `_N` has two breakers but no injection, `_M` has an injection but no two-terminal
  // equipment, and `_E` has nothing. Each node is shared by two points, with other points in
  // between.
  const std::string body = point("_P1", "_N") + point("_P2", "_M") + point("_P3", "_N") + point("_P4", "_E") +
                           point("_P5", "_M") + point("_P6", "_E") + at("Breaker", "_B1", "_N") +
                           at("Breaker", "_B2", "_N") + at("EquivalentInjection", "_EI", "_M");
  // Keeps the order of the findings while dropping other rules, so the comparison below tests
  // sequence as well as content.
  auto texts = [](const Violations& v) {
    std::vector<std::string> out;
    for (const auto& f : v)
      if (f.rule_id == "eqn600:BoundaryPoint-bppl1Bppl2" || f.rule_id == "eqn600:BoundaryPoint-bppl3")
        out.push_back(f.object_id + " " + f.rule_id);
    return out;
  };
  const std::string injection = " eqn600:BoundaryPoint-bppl1Bppl2", branch = " eqn600:BoundaryPoint-bppl3";
  // Both rules are applied point by point: `_E` gives its injection and branch findings together
  // for `_P4`, then again for `_P6`. The second breaker on `_N` adds no finding, and a repeated
  // node is not merged with its first appearance.
  EXPECT_EQ(texts(run(decode(body))),
            (std::vector<std::string>{"_N" + injection, "_M" + branch, "_N" + injection, "_E" + injection, "_E" + branch,
                                      "_M" + branch, "_E" + injection, "_E" + branch}));
  nsm::DataGroups used_only;
  used_only.used_boundary_points_only = true;
  // No terminal reaches `_E`, so `_P4` and `_P6` drop out with their four findings; the other four
  // keep their order.
  EXPECT_EQ(texts(nsm::validate(decode(body), used_only)),
            (std::vector<std::string>{"_N" + injection, "_M" + branch, "_N" + injection, "_M" + branch}));
}

TEST(NotSolvedModule, PartsSelectRuleGroups) {
  // Contains one fault for each group, a line with unequal voltages and a bare boundary point, so
  // switching a group off visibly removes its findings.
  const std::string body = line("110", "220") + obj("BoundaryPoint", "_BP", {{"BoundaryPoint.ConnectivityNode", "#_N"}});
  // With the default settings both groups run, the line rules ahead of the boundary rules.
  EXPECT_EQ(rule_runs(run(decode(body))),
            (std::vector<std::string>{kRule1, kRule3, "eqn600:BoundaryPoint-bppl1Bppl2", "eqn600:BoundaryPoint-bppl3"}));
  nsm::DataGroups no_topology;
  // Drops the line rules and leaves the boundary findings as they were; the other flag keeps its
  // default.
  no_topology.topology = false;
  EXPECT_EQ(rule_runs(nsm::validate(decode(body), no_topology)),
            (std::vector<std::string>{"eqn600:BoundaryPoint-bppl1Bppl2", "eqn600:BoundaryPoint-bppl3"}));
  nsm::DataGroups no_boundary;
  // The reverse case: the line findings remain without the boundary group, so neither group
  // depends on the other having run.
  no_boundary.boundary = false;
  EXPECT_EQ(rule_runs(nsm::validate(decode(body), no_boundary)), (std::vector<std::string>{kRule1, kRule3}));
}
