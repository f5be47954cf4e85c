// Modelling-quality warnings and the boundary base-voltage warning.
#include "rule_test_support.hpp"
#include "vuduvuziradav/sparql.hpp"

using namespace rule_test;
namespace quality = vuduvuziradav::sparql::quality;

namespace {

Violations run(const CimDataset& d) { return quality::validate(d); }

// Builds n bare objects with ids such as "_PowerTransformer0". The class name is part of the id,
// so fragments for different classes can be joined without clashing, and n of 0 gives an empty
// string.
std::string many(std::string_view cls, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += obj(cls, "_" + std::string(cls) + std::to_string(i));
  return out;
}

}  // namespace

// Guards the checks for something absent: they need an object that makes the absence matter, so a
// model with nothing in it must not be told that it lacks controls or compensators.
TEST(QualityRules, EmptyDatasetGivesNothing) { EXPECT_TRUE(run(CimDataset{}).empty()); }

// Each of these checks pairs a trigger class with a class that must exist somewhere in the model.
// The finding belongs to no single object, so its id is "global".
TEST(QualityRules, ModelWidePresence) {
  const char* tcc = "quality:PowerTransformer.noTapChangerControl";
  // front() requires a non-empty result and takes the very first finding. That works because the
  // tap changer check reports before the others, an order that the CheckOrder test pins.
  EXPECT_EQ(run(decode(many("PowerTransformer", 2))).front(),
            (Violation{"global", tcc, "PowerTransformer", "RegulatingControl",
                       "No TapChangerControls are found. None of the PowerTransformers are used for voltage regulation.",
                       "sh:Warning", "No TapChangerControls found", ""}));
  EXPECT_TRUE(of_rule(run(decode(many("PowerTransformer", 2) + many("TapChangerControl", 1))), tcc).empty());

  const char* rc = "quality:RegulatingControl.noRegulatingControl";
  EXPECT_EQ(found(run(decode(many("SynchronousMachine", 1))), rc),
            Expected{"global | No RegulatingControls are found. None of the RegulatingCondEqs (SynchronousMachine, "
                     "ShuntCompensator, StaticVarCompensator) are used for voltage regulation."});
  // A TapChangerControl is enough to satisfy the regulating control check, with no plain
  // RegulatingControl in the model.
  EXPECT_TRUE(of_rule(run(decode(many("SynchronousMachine", 1) + many("TapChangerControl", 1))), rc).empty());

  const char* sc = "quality:ShuntCompensator.notFound";
  // One line segment is enough to make the check expect a compensator.
  EXPECT_EQ(found(run(decode(many("ACLineSegment", 1))), sc),
            Expected{"global | No ShuntCompensator objects (LinearShuntCompensator, NonlinearShuntCompensator) are found; at "
                     "least one is expected."});
  // Either of the two classes named in the message would do; the nonlinear one is used here.
  EXPECT_TRUE(of_rule(run(decode(many("ACLineSegment", 1) + many("NonlinearShuntCompensator", 1))), sc).empty());
}

// A substation counts as used when a voltage level belongs to it or when another object refers to
// it. _S2 is held by the connectivity node and _S3 by the voltage level, which leaves _S1.
TEST(QualityRules, EmptyContainers) {
  const std::string sub = "The Substation has no child VoltageLevels and is not referenced by any instance.";
  CimDataset d = decode(obj("Substation", "_S1") + obj("Substation", "_S2") + obj("Substation", "_S3") +
                        obj("ConnectivityNode", "_N", {{"ConnectivityNode.ConnectivityNodeContainer", "#_S2"}}));
  // Stored without XML decoding so that both marks remain. _S3 is spared only if "##_S3" is
  // reduced to "_S3".
  put_raw(d, "VoltageLevel", "_V", {{"VoltageLevel.Substation", ref("##_S3")}});
  EXPECT_EQ(found(run(d), "quality:Substation.noVoltageLevel"), Expected{"_S1 | " + sub});

  const std::string area = "The ControlArea has no child instances (no ControlAreaGeneratingUnits and no TieFlows reference it).";
  // The tie flow alone saves _B; no generating unit is needed as well.
  EXPECT_EQ(found(run(decode(obj("ControlArea", "_A") + obj("ControlArea", "_B") + obj("TieFlow", "_T", {{"TieFlow.ControlArea", "#_B"}}))),
                  "quality:ControlArea.noChildren"),
            Expected{"_A | " + area});
}

TEST(QualityRules, LineLocations) {
  const char* rule = "quality:Conductor.noLocation";
  // Five lines without a location give nothing, because the model has no Location object at all.
  // The check starts to apply once at least one exists.
  EXPECT_TRUE(found(run(decode(many("ACLineSegment", 5))), rule).empty());  // no Location at all
  // The single Location points to _A1, which both switches the check on and exempts that line. _D
  // is written first in the data, yet the result lists _A2 ahead of it.
  Violations all = run(decode(obj("DCLineSegment", "_D") + obj("ACLineSegment", "_A1") + obj("ACLineSegment", "_A2") +
                              obj("Location", "_L", {{"Location.PowerSystemResources", "#_A1"}})));
  EXPECT_EQ(found(all, rule), (Expected{"_A2 | No Location is associated with this ACLineSegment.",
                                        "_D | No Location is associated with this DCLineSegment."}));
  auto v = of_rule(all, rule);
  // The name and class follow the concrete line class, although the rule id speaks of Conductor.
  EXPECT_EQ(v[1].name, "No Location for DCLineSegment");
  EXPECT_EQ(v[1].class_, "DCLineSegment");
}

// The ratio must be strictly above 50: 60/1 is reported and 50/1 is not. Two negative values give
// -60/-1 = 60 and are reported too. A zero or missing r leaves no usable ratio and passes.
TEST(QualityRules, LineRatio) {
  auto line = [](std::string x, std::string r) {
    return obj("ACLineSegment", "_L", {{"ACLineSegment.x", std::move(x)}, {"ACLineSegment.r", std::move(r)}});
  };
  const std::string msg = "_L | ACLineSegment.x/ACLineSegment.r ratio (60.0000) exceeds the threshold of 50.";
  check_cases(run, "quality:ACLineSegment.xrRatioTooLarge",
              {
                  {"60", line("60", "1"), {msg}},
                  {"50", line("50", "1"), {}},
                  {"r zero", line("60", "0"), {}},
                  {"both negative", line("-60", "-1"), {msg}},
                  {"no r", obj("ACLineSegment", "_L", {{"ACLineSegment.x", "60"}}), {}},
              });
}

// Voltages are grouped by number, so "110" and "110.0" fall together, and each member gets its own
// finding with the group size. An unset voltage counts as 0 and joins a written "0". "0" and "-0"
// stay apart although they compare equal as floating-point numbers, so plain equality would not do
// as the grouping key.
TEST(QualityRules, DuplicateNominalVoltages) {
  auto bv = [](std::string id, std::string v) {
    // An empty text leaves the property out instead of writing an empty value.
    return v.empty() ? obj("BaseVoltage", id) : obj("BaseVoltage", id, {{"BaseVoltage.nominalVoltage", std::move(v)}});
  };
  const char* rule = "quality:BaseVoltage.duplicateNominalVoltage";
  check_cases(run, rule,
              {
                  {"two of 110", bv("_A", "110") + bv("_B", "110.0") + bv("_C", "220"),
                   {"_A | BaseVoltage.nominalVoltage (110.0000 kV) is shared by 2 BaseVoltage instances.",
                    "_B | BaseVoltage.nominalVoltage (110.0000 kV) is shared by 2 BaseVoltage instances."}},
                  {"unset share 0", bv("_A", "") + bv("_B", "0"),
                   {"_A | BaseVoltage.nominalVoltage (0.0000 kV) is shared by 2 BaseVoltage instances.",
                    "_B | BaseVoltage.nominalVoltage (0.0000 kV) is shared by 2 BaseVoltage instances."}},
                  {"0 and -0 apart", bv("_A", "0") + bv("_B", "-0"), {}},
              });
}

// The ends are grouped by the transformer they refer to. No PowerTransformer object exists in
// these cases, yet the finding is placed on _PT, so the id comes from the ends.
TEST(QualityRules, TransformerEndsSameVoltage) {
  auto end = [](std::string id, std::string u) {
    return obj("PowerTransformerEnd", id, {{"PowerTransformerEnd.PowerTransformer", "#_PT"}, {"PowerTransformerEnd.ratedU", std::move(u)}});
  };
  const char* rule = "quality:PowerTransformer.endsSameNominalVoltage";
  // At least two ends with one equal, non-zero voltage are needed. A single end has nothing to be
  // compared with, and two zeros are not taken as a shared rating.
  check_cases(run, rule,
              {
                  {"110/110", end("_E1", "110") + end("_E2", "110"),
                   {"_PT | All PowerTransformerEnds have the same ratedU (110.0000 kV); no voltage transformation occurs."}},
                  {"110/220", end("_E1", "110") + end("_E2", "220"), {}},
                  {"single end", end("_E1", "110"), {}},
                  {"zeros", end("_E1", "0") + end("_E2", "0"), {}},
              });
}

// Covers three checks that walk from equipment through Terminal and ConnectivityNode to a
// container.
TEST(QualityRules, TopologyAndContainment) {
  auto terminal = [](std::string id, std::string equipment, std::string node) {
    return obj("Terminal", id, {{"Terminal.ConductingEquipment", "#" + equipment}, {"Terminal.ConnectivityNode", "#" + node}});
  };
  auto node = [](std::string id, std::string container) {
    return obj("ConnectivityNode", id, {{"ConnectivityNode.ConnectivityNodeContainer", "#" + container}});
  };
  // _N1 has one terminal, _N2 has two and _N3 has none. Exactly one is the condition, so the
  // unconnected _N3 is not called open-ended.
  EXPECT_EQ(found(run(decode(node("_N1", "_V") + node("_N2", "_V") + node("_N3", "_V") + terminal("_T1", "_E", "_N1") +
                             terminal("_T2", "_E", "_N2") + terminal("_T3", "_F", "_N2"))),
                  "quality:ConnectivityNode.openEnded"),
            Expected{"_N1 | The ConnectivityNode is open-ended: only one Terminal is connected to it."});

  // Shared by the two tables below: _N1 and _N3 lie in _V1, _N2 lies in _V2, and _NB lies in a bay
  // instead of a voltage level.
  const std::string levels = obj("VoltageLevel", "_V1") + obj("VoltageLevel", "_V2") + obj("Bay", "_B") + node("_N1", "_V1") +
                             node("_N2", "_V2") + node("_N3", "_V1") + node("_NB", "_B");
  const char* disc = "quality:Disconnector.crossVoltageLevel";
  const std::string disc_msg = "_D | The two ConnectivityNodes the Disconnector connects are in different VoltageLevels.";
  // A finding needs two nodes that are both directly in voltage levels, and these must differ. _NB
  // is in the bay _B, so that pair is not compared, and a single terminal gives no pair.
  check_cases(run, disc,
              {
                  {"two levels", levels + obj("Disconnector", "_D") + terminal("_T1", "_D", "_N1") + terminal("_T2", "_D", "_N2"), {disc_msg}},
                  {"one level", levels + obj("Disconnector", "_D") + terminal("_T1", "_D", "_N1") + terminal("_T2", "_D", "_N3"), {}},
                  {"bay", levels + obj("Disconnector", "_D") + terminal("_T1", "_D", "_N1") + terminal("_T2", "_D", "_NB"), {}},
                  {"one terminal", levels + obj("Disconnector", "_D") + terminal("_T1", "_D", "_N1"), {}},
              });

  const char* load = "quality:ConformLoad.crossContainer";
  const std::string load_msg = "_L | The ConformLoad and its connected TopologicalNodes are not contained by the same EquipmentContainer.";
  // The load is in _V1 and its node _N2 in _V2, so the containers differ. Both of its terminals
  // lead to that node, yet one finding is expected for the load. A load without a container is not
  // judged.
  check_cases(run, load,
              {
                  {"other container", levels + obj("ConformLoad", "_L", {{"Equipment.EquipmentContainer", "#_V1"}}) +
                                          terminal("_T1", "_L", "_N2") + terminal("_T2", "_L", "_N2"),
                   {load_msg}},
                  {"same container", levels + obj("ConformLoad", "_L", {{"Equipment.EquipmentContainer", "#_V1"}}) + terminal("_T1", "_L", "_N1"), {}},
                  {"no container", levels + obj("ConformLoad", "_L") + terminal("_T1", "_L", "_N2"), {}},
              });
}

// The nominal voltage is reached from the control through its terminal, connectivity node and
// voltage level to the base voltage. The control is in voltage mode and enabled.
TEST(QualityRules, TargetVoltage) {
  // Builds that whole chain around a nominal voltage of 110. The target and any extra properties
  // are the parts that vary.
  auto model = [](std::string target, std::initializer_list<P> extra = {}) {
    std::string control = "<cim:RegulatingControl rdf:ID=\"_C\"><cim:RegulatingControl.mode rdf:resource=\"#RegulatingControlModeKind.voltage\"/>"
                          "<cim:RegulatingControl.enabled>true</cim:RegulatingControl.enabled><cim:RegulatingControl.Terminal rdf:resource=\"#_T\"/>"
                          "<cim:RegulatingControl.targetValue>" + target + "</cim:RegulatingControl.targetValue>";
    // Extra properties are written as references, so their values need the leading '#'.
    for (const auto& p : extra) control += "<cim:" + p.name + " rdf:resource=\"" + p.value + "\"/>";
    return control + "</cim:RegulatingControl>" + obj("Terminal", "_T", {{"Terminal.ConnectivityNode", "#_N"}}) +
           obj("ConnectivityNode", "_N", {{"ConnectivityNode.ConnectivityNodeContainer", "#_VL"}}) +
           obj("VoltageLevel", "_VL", {{"VoltageLevel.BaseVoltage", "#_BV"}}) + obj("BaseVoltage", "_BV", {{"BaseVoltage.nominalVoltage", "110"}});
  };
  const char* rule = "quality:RegulatingControl.targetVoltageMismatch";
  // The deviation is relative to the nominal voltage: (121 - 110) / 110 = 10.0%.
  const std::string msg121 = "_C | RegulatingControl target voltage (121.0000 kV) deviates 10.0% from the nominal voltage (110.0000 kV) of the regulated node.";
  // 120 deviates by about 9.1% and passes, while 121 at 10% is reported. The multiplier converts
  // the target to kV first: 0.121 with M is 0.121 * 1000 = 121, and 132000000 with m is 132000000
  // / 1000000 = 132, or 20% off. Without a multiplier the value is taken as kV already. A zero
  // target is skipped, although it would be 100% off.
  check_cases(run, rule,
              {
                  {"121 at 110", model("121"), {msg121}},
                  {"120 at 110", model("120"), {}},
                  {"0.121 MV", model("0.121", {{"RegulatingControl.targetValueUnitMultiplier", "#UnitMultiplier.M"}}), {msg121}},
                  {"132000000 mV", model("132000000", {{"RegulatingControl.targetValueUnitMultiplier", "#UnitMultiplier.m"}}),
                   {"_C | RegulatingControl target voltage (132.0000 kV) deviates 20.0% from the nominal voltage (110.0000 kV) of the regulated node."}},
                  {"k leaves it", model("121", {{"RegulatingControl.targetValueUnitMultiplier", "#UnitMultiplier.k"}}), {msg121}},
                  {"zero target", model("0"), {}},
              });
  std::string disabled = model("121");
  // The 6 is the length of ">true<". The angle brackets tie the match to element text, and enabled
  // is the one element here with that value.
  disabled.replace(disabled.find(">true<"), 6, ">false<");
  // The target of 121 is reported when enabled, so the empty result comes from the flag alone.
  EXPECT_TRUE(found(run(decode(disabled)), rule).empty());
}

// Fixes the order between checks, which other tests such as the one using front() lean on.
TEST(QualityRules, CheckOrder) {
  // This model sets off four checks at once: no tap changer control, no compensator, an unused
  // substation and a ratio of 60. The line also has no location, but without any Location object
  // that check stays silent.
  Violations all = run(decode(many("PowerTransformer", 1) + obj("Substation", "_S") +
                              obj("ACLineSegment", "_L", {{"ACLineSegment.x", "60"}, {"ACLineSegment.r", "1"}})));
  EXPECT_EQ(rule_runs(all), (std::vector<std::string>{"quality:PowerTransformer.noTapChangerControl", "quality:ShuntCompensator.notFound",
                                                      "quality:Substation.noVoltageLevel", "quality:ACLineSegment.xrRatioTooLarge"}));
}

// Compares base voltages with a given set of boundary ids. The id decides and not the voltage
// value: _A is in the set and passes, _B is not and is reported with its 220 kV.
TEST(BoundaryBaseVoltageWarning, ReportsVoltagesOutsideTheSet) {
  CimDataset d = decode(obj("BaseVoltage", "_A", {{"BaseVoltage.nominalVoltage", "380"}}) + obj("BaseVoltage", "_B", {{"BaseVoltage.nominalVoltage", "220"}}));
  EXPECT_EQ(quality::check_base_voltage_in_eqbd_impl(d, {"_A"}),
            (Violations{{"_B", "eqbd2:EQBD2", "BaseVoltage", "rdf:type", "BaseVoltage (220.0000 kV) is not defined in Boundary EQ.",
                         "sh:Warning", "EQBD2", "The BaseVoltage is not defined in Boundary EQ."}}));
  // An empty set is taken literally: neither voltage is in it, so both are reported. A caller with
  // no boundary data would get a finding for each base voltage.
  EXPECT_EQ(quality::check_base_voltage_in_eqbd_impl(d, {}).size(), 2u);
}
