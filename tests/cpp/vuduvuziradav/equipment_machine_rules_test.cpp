// Equipment rules on machines, generating units and control modes.
#include "rule_test_support.hpp"
#include "vuduvuziradav/sparql.hpp"

using namespace rule_test;
namespace eq = vuduvuziradav::sparql::equipment;

namespace {

// Runs small hand-built models through the equipment validator and compares its findings with
// exact expected texts, one rule ID at a time. The helpers here compose objects as text, and the
// fixed IDs tie them together: a machine `_M` points at unit `_U` or control `_C` by a `#`
// reference, so renaming an ID on one side alone would silently cut the link. Tables cover the
// object ID and message of a finding; where class, property, severity or name matter too, a test
// picks the finding out of the result and checks those fields directly.
Violations run(const CimDataset& d) { return eq::validate(d); }

std::string sm(std::string_view id, std::initializer_list<P> props) { return obj("SynchronousMachine", id, props); }
// The `#` is added here, so callers pass the bare ID. The default `_U` is the ID the tables give
// to their unit, which is why most rows can call this without an argument.
P unit_ref(std::string u = "_U") { return {"RotatingMachine.GeneratingUnit", "#" + u}; }
// `type("motor")` refers to `#SynchronousMachineKind.motor`; the expected messages quote the same
// text without the leading `#`.
P type(std::string t) { return {"SynchronousMachine.type", "#SynchronousMachineKind." + t}; }
// The class is a parameter because the rules tell a RegulatingControl from a TapChangerControl:
// the same mode can be reported on one and ignored on the other.
std::string control(std::string_view cls, std::string_view id, std::string_view mode) {
  return obj(cls, id, {{"RegulatingControl.mode", "#RegulatingControlModeKind." + std::string(mode)}});
}

}  // namespace

// A flag that is not given counts as false, so a machine without one agrees with a unit without
// one, while true against absent is reported as (true) versus (false). The comparison applies to a
// GeneratingUnit with a single machine of the class.
TEST(EquipmentMachineAggregate, Cases) {
  // Takes the machine's flag first and the unit's second, in the order the message prints them.
  auto msg = [](std::string m, std::string u) {
    return "_M | SynchronousMachine aggregate flag (" + m + ") is not consistent with associated GeneratingUnit (" + u + ").";
  };
  // The last three rows give `_M` a true flag that its unit does not share, yet expect nothing: a
  // second synchronous machine on the unit, a hydro unit, or a reference that finds no unit each
  // take the pair out of the rule.
  check_cases(run, "eq452:SynchronousMachine-aggregate",
              {
                  {"machine true, unit absent", sm("_M", {unit_ref(), {"Equipment.aggregate", "true"}}) + obj("GeneratingUnit", "_U"),
                   {msg("true", "false")}},
                  {"both absent", sm("_M", {unit_ref()}) + obj("GeneratingUnit", "_U"), {}},
                  {"false against absent", sm("_M", {unit_ref(), {"Equipment.aggregate", "false"}}) + obj("GeneratingUnit", "_U"), {}},
                  {"two machines of a unit",
                   sm("_M", {unit_ref(), {"Equipment.aggregate", "true"}}) + sm("_M2", {unit_ref(), {"Equipment.aggregate", "true"}}) +
                       obj("GeneratingUnit", "_U"),
                   {}},
                  {"hydro unit", sm("_M", {unit_ref(), {"Equipment.aggregate", "true"}}) + obj("HydroGeneratingUnit", "_U"), {}},
                  {"unit missing", sm("_M", {unit_ref(), {"Equipment.aggregate", "true"}}), {}},
              });
  // A synchronous and an asynchronous machine of one unit are each the only one of their class.
  Violations all = run(decode(sm("_M", {unit_ref()}) +
                              obj("AsynchronousMachine", "_A", {{"RotatingMachine.GeneratingUnit", "#_U"}}) +
                              obj("GeneratingUnit", "_U", {{"Equipment.aggregate", "true"}})));
  // The opposite mismatch to the first table row: here the machine has no flag and the unit says
  // true. If both machine classes were counted together, the unit would have two machines and this
  // finding would vanish.
  EXPECT_EQ(found(all, "eq452:SynchronousMachine-aggregate"), Expected{msg("false", "true")});
  auto a = of_rule(all, "eq452:AsynchronousMachine-aggregate");
  // Stops the test on a wrong count, so that `a[0]` below is not read from an empty result.
  ASSERT_EQ(a.size(), 1u);
  // Compares the whole record, which fixes the property, severity and rule name besides the ID and
  // message that the tables look at.
  EXPECT_EQ(a[0], (Violation{"_A", "eq452:AsynchronousMachine-aggregate", "AsynchronousMachine", "Equipment.aggregate",
                             "AsynchronousMachine aggregate flag (false) is not consistent with associated GeneratingUnit (true).",
                             "sh:Violation", "C:452:EQ:AsynchronousMachine:aggregate", ""}));
  CimDataset d = decode(obj("GeneratingUnit", "_U"));
  // The machine is put into the already decoded dataset, with its reference still written as
  // `#_U`. The result has to match the first table row, so the rule must find the unit for this
  // spelling as well.
  put_raw(d, "SynchronousMachine", "_M", {{"RotatingMachine.GeneratingUnit", ref("#_U")}, {"Equipment.aggregate", lit("true")}});
  EXPECT_EQ(found(run(d), "eq452:SynchronousMachine-aggregate"), Expected{msg("true", "false")});
}

// The control's mode is judged through the reference held by the machine or shunt, and the finding
// is reported on that equipment, not on the control `_C`.
TEST(EquipmentControlModes, MachinesAndShunts) {
  // Fixes the control's class to RegulatingControl; the last table row builds its own pair because
  // it needs a TapChangerControl instead.
  auto machine = [](std::string_view mode) {
    return sm("_M", {{"RegulatingCondEq.RegulatingControl", "#_C"}}) + control("RegulatingControl", "_C", mode);
  };
  // Power factor and reactive power are accepted for a machine and active power is not. The final
  // row carries the refused mode too, so its empty result comes from the control's class and not
  // from the mode.
  check_cases(run, "eq452:SynchronousMachine-controlMode",
              {
                  {"active power", machine("activePower"),
                   {"_M | Unallowed regulating control mode 'RegulatingControlModeKind.activePower' for a SynchronousMachine."}},
                  {"power factor", machine("powerFactor"), {}},
                  {"reactive power", machine("reactivePower"), {}},
                  {"tap changer control not judged",
                   sm("_M", {{"RegulatingCondEq.RegulatingControl", "#_C"}}) + control("TapChangerControl", "_C", "activePower"), {}},
              });
  // Bare and empty mode texts.
  CimDataset d = decode(sm("_M", {{"RegulatingCondEq.RegulatingControl", "#_C"}}) + sm("_N", {{"RegulatingCondEq.RegulatingControl", "#_D"}}));
  // A mode without the `RegulatingControlModeKind.` prefix must still be recognised: `_M` uses
  // this control and does not appear in the expected findings.
  put_raw(d, "RegulatingControl", "_C", {{"RegulatingControl.mode", ref("voltage")}});
  put_raw(d, "RegulatingControl", "_D", {{"RegulatingControl.mode", ref("")}});
  EXPECT_EQ(found(run(d), "eq452:SynchronousMachine-controlMode"),
            Expected{"_N | Unallowed regulating control mode '' for a SynchronousMachine."});

  // Two shunt classes share one control with a refused mode, so a single control leads to two
  // findings under the same rule.
  auto shunts = run(decode(obj("NonlinearShuntCompensator", "_N", {{"RegulatingCondEq.RegulatingControl", "#_C"}}) +
                           obj("LinearShuntCompensator", "_L", {{"RegulatingCondEq.RegulatingControl", "#_C"}}) +
                           control("RegulatingControl", "_C", "activePower")));
  auto v = of_rule(shunts, "eq452:ShuntCompensator-controlMode");
  ASSERT_EQ(v.size(), 2u);
  // `_L` comes first although `_N` is written first in the model, so the order of findings does
  // not follow the order of the text.
  EXPECT_EQ(v[0].object_id + " " + v[0].class_, "_L LinearShuntCompensator");
  // The record keeps the concrete class NonlinearShuntCompensator, while the message and the rule
  // name speak of ShuntCompensator in general.
  EXPECT_EQ(v[1], (Violation{"_N", "eq452:ShuntCompensator-controlMode", "NonlinearShuntCompensator",
                             "RegulatingCondEq.RegulatingControl",
                             "Unallowed regulating control mode 'RegulatingControlModeKind.activePower' for a ShuntCompensator.",
                             "sh:Violation", "C:452:EQ:ShuntCompensator:controlMode", ""}));
}

// One compensator can break this rule in three ways at once: through the mode of its control and
// through two attributes of its own. Each gives a separate finding under the same rule ID.
TEST(EquipmentControlModes, StaticVarCompensator) {
  Violations all = run(decode(obj("StaticVarCompensator", "_S",
                                  {{"RegulatingCondEq.RegulatingControl", "#_C"},
                                   {"StaticVarCompensator.sVCControlMode", "#SVCControlMode.voltage"},
                                   {"StaticVarCompensator.voltageSetPoint", "1"}}) +
                              control("RegulatingControl", "_C", "powerFactor")));
  auto v = of_rule(all, "eq452:StaticVarCompensator-controlMode");
  // The checks below index up to `v[2]`, so a shorter result has to end the test here.
  ASSERT_EQ(v.size(), 3u);
  // The control's mode is reported first, then sVCControlMode, then voltageSetPoint. The property
  // field tells the three apart, since the rule ID is the same.
  EXPECT_EQ(v[0].property + " | " + v[0].message,
            "RegulatingCondEq.RegulatingControl | Unallowed regulating control mode 'RegulatingControlModeKind.powerFactor' for a "
            "StaticVarCompensator.");
  EXPECT_EQ(v[1].property + " | " + v[1].message,
            "StaticVarCompensator.sVCControlMode | StaticVarCompensator.sVCControlMode attribute is not allowed.");
  EXPECT_EQ(v[2].property + " | " + v[2].message,
            "StaticVarCompensator.voltageSetPoint | StaticVarCompensator.voltageSetPoint attribute is not allowed.");
  EXPECT_EQ(v[2].name, "C:452:EQ:StaticVarCompensator:controlMode");
  // A set point of 0 is accepted while the 1 above was reported, so it is the value and not the
  // mere presence of the attribute that counts. With no control reference there is no mode to
  // judge either.
  EXPECT_TRUE(found(run(decode(obj("StaticVarCompensator", "_S", {{"StaticVarCompensator.voltageSetPoint", "0"}}))),
                    "eq452:StaticVarCompensator-controlMode")
                  .empty());
}

// Phase and ratio tap changers are judged by opposite standards: active power is what a phase tap
// changer may regulate, and it is refused for a ratio tap changer.
TEST(EquipmentControlModes, TapChangers) {
  // The object is `_P` whatever its class, so the linear and tabular variants can share one
  // expected message form.
  auto phase = [](std::string_view cls, std::string_view mode) {
    return obj(cls, "_P", {{"TapChanger.TapChangerControl", "#_C"}}) + control("TapChangerControl", "_C", mode);
  };
  // The text `reactivePower` is `re` followed by `activePower`, so it passes a comparison of
  // endings. The second row holds the rule to that behaviour; a comparison of the full mode name
  // would make it fail.
  check_cases(run, "eq452:PhaseTapChanger-controlModeP",
              {
                  {"active power", phase("PhaseTapChangerLinear", "activePower"), {}},
                  {"reactive power ends with activePower", phase("PhaseTapChangerLinear", "reactivePower"), {}},
                  {"power factor", phase("PhaseTapChangerTabular", "powerFactor"),
                   {"_P | Unallowed regulating control mode 'RegulatingControlModeKind.powerFactor' for a PhaseTapChanger."}},
              });
  // Runs the last row's model again for the fields the table does not cover: the class stays
  // PhaseTapChangerTabular although the message says PhaseTapChanger.
  auto v = of_rule(run(decode(phase("PhaseTapChangerTabular", "powerFactor"))), "eq452:PhaseTapChanger-controlModeP");
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].class_, "PhaseTapChangerTabular");
  EXPECT_EQ(v[0].property, "TapChanger.TapChangerControl");

  // The mirror image of the machine rule: a TapChangerControl is judged here and a plain
  // RegulatingControl is passed over, even with the refused mode.
  check_cases(run, "eq452:RatioTapChanger-controlMode",
              {
                  {"active power", obj("RatioTapChanger", "_R", {{"TapChanger.TapChangerControl", "#_C"}}) + control("TapChangerControl", "_C", "activePower"),
                   {"_R | Unallowed regulating control mode 'RegulatingControlModeKind.activePower' for a RatioTapChanger."}},
                  {"plain regulating control not judged",
                   obj("RatioTapChanger", "_R", {{"TapChanger.TapChangerControl", "#_C"}}) + control("RegulatingControl", "_C", "activePower"), {}},
              });
}

// The unit reference alone is enough for a finding: the first row has no object `_U` at all. The
// kind has to be condenser itself, so generatorOrCondenser passes.
TEST(EquipmentMachineCondenser, Cases) {
  const std::string msg = "_M | SynchronousMachine of type condenser with associated GeneratingUnit.";
  check_cases(run, "eq452:SynchronousMachine.type-condenser",
              {
                  {"condenser with unresolved unit", sm("_M", {type("condenser"), unit_ref()}), {msg}},
                  {"condenser without unit", sm("_M", {type("condenser")}), {}},
                  {"generatorOrCondenser", sm("_M", {type("generatorOrCondenser"), unit_ref()}), {}},
              });
  // Same model as the first row, checked for its severity: this is information and not a
  // violation.
  EXPECT_EQ(of_rule(run(decode(sm("_M", {type("condenser"), unit_ref()}))), "eq452:SynchronousMachine.type-condenser")[0].severity, "sh:Info");
}

// Each machine kind demands its own signs for the unit's minimum and maximum operating power. A
// limit that is not given counts as 0, which is enough for a condenser but fails a generator,
// whose maximum has to be above 0.
TEST(EquipmentUnitTypeDependency, Cases) {
  auto gu = [](std::string_view cls, std::initializer_list<P> props) { return obj(cls, "_U", props); };
  const P min_m50{"GeneratingUnit.minOperatingP", "-50"};
  const P max_0{"GeneratingUnit.maxOperatingP", "0"};
  const P max_100{"GeneratingUnit.maxOperatingP", "100"};
  // For -50..0 a motor passes, but generatorOrMotor fails because 0 is not above 0. NaN cuts both
  // ways: it is not equal to 0, so the condenser is reported, yet it is not at or below 0 either,
  // so the generator with a NaN maximum is let through. Rewriting a condition in its negated form
  // would change these rows.
  check_cases(run, "eq452:GeneratingUnit-typeDependency",
              {
                  {"generator 0..100", sm("_M", {type("generator"), unit_ref()}) + gu("GeneratingUnit", {max_100}), {}},
                  {"generator without limits", sm("_M", {type("generator"), unit_ref()}) + gu("GeneratingUnit", {}),
                   {"_M | For SynchronousMachineKind.generator type, minP >= 0 and maxP > 0 (found min: 0, max: 0)."}},
                  {"motor -50..0", sm("_M", {type("motor"), unit_ref()}) + gu("GeneratingUnit", {min_m50, max_0}), {}},
                  {"generatorOrMotor -50..0", sm("_M", {type("generatorOrMotor"), unit_ref()}) + gu("GeneratingUnit", {min_m50, max_0}),
                   {"_M | For SynchronousMachineKind.generatorOrMotor type, minP < 0 and maxP > 0 (found min: -50, max: 0)."}},
                  {"motorOrCondenser 0..100", sm("_M", {type("motorOrCondenser"), unit_ref()}) + gu("GeneratingUnit", {max_100}),
                   {"_M | For SynchronousMachineKind.motorOrCondenser type, minP < 0 and maxP <= 0 (found min: 0, max: 100)."}},
                  {"condenser without limits", sm("_M", {type("condenser"), unit_ref()}) + gu("GeneratingUnit", {}), {}},
                  {"condenser NaN", sm("_M", {type("condenser"), unit_ref()}) + gu("GeneratingUnit", {{"GeneratingUnit.minOperatingP", "NaN"}}),
                   {"_M | For condenser type, min/max operating P must be 0 (found min: NaN, max: 0)."}},
                  {"generator NaN max", sm("_M", {type("generator"), unit_ref()}) + gu("GeneratingUnit", {{"GeneratingUnit.maxOperatingP", "NaN"}}), {}},
                  {"hydro unit", sm("_M", {type("generator"), unit_ref()}) + gu("HydroGeneratingUnit", {}), {}},
                  {"no type", sm("_M", {unit_ref()}) + gu("GeneratingUnit", {}), {}},
                  {"unknown kind", sm("_M", {type("other"), unit_ref()}) + gu("GeneratingUnit", {}), {}},
              });
}

// The unit's maximum is held against the summed ratedS of its machines, and a unit without
// machines has a sum of 0, so 100 is reported.
TEST(EquipmentUnitMaxOperatingP, Cases) {
  auto machine = [](std::string_view id, std::string rated) {
    return sm(id, {unit_ref(), {"RotatingMachine.ratedS", std::move(rated)}});
  };
  // Two machines of 60 add up to 120, which covers 100, although neither would do so alone; the
  // row fails if the rule compares machine by machine. The hydro row uses a huge value with no
  // machine, so its silence can come from nothing but the class.
  check_cases(run, "eq452:GeneratingUnit.maxOperatingP-ratedS",
              {
                  {"no machine", obj("GeneratingUnit", "_U", {{"GeneratingUnit.maxOperatingP", "100"}}),
                   {"_U | GeneratingUnit.maxOperatingP (100) is greater than sum of RotatingMachine.ratedS (0)."}},
                  {"two machines of 60", obj("GeneratingUnit", "_U", {{"GeneratingUnit.maxOperatingP", "100"}}) + machine("_M1", "60") + machine("_M2", "60"), {}},
                  {"hydro never judged", obj("HydroGeneratingUnit", "_U", {{"GeneratingUnit.maxOperatingP", "1e9"}}), {}},
              });
}

// The finding belongs to the hydro unit `_U`, but its message quotes the type of the machine. A
// generator unit accepts the combined kind generatorOrCondenser, and pumpAndGenerator accepts
// generatorOrCondenserOrMotor.
TEST(EquipmentHydroCapability, Cases) {
  auto hydro = [](std::string capability) {
    return obj("HydroGeneratingUnit", "_U", {{"HydroGeneratingUnit.energyConversionCapability", "#HydroEnergyConversionKind." + capability}});
  };
  // In the last row `_M1` is a motor, which the second row shows to be a conflict, but `_M2` comes
  // later with a fitting type and no finding remains. Stopping at the first machine, or reporting
  // for each one, would break this row.
  check_cases(run, "eq452:HydroGeneratingUnit.energyConversionCapability-typeConsistency",
              {
                  {"generator / generatorOrCondenser", hydro("generator") + sm("_M", {unit_ref(), type("generatorOrCondenser")}), {}},
                  {"generator / motor", hydro("generator") + sm("_M", {unit_ref(), type("motor")}),
                   {"_U | HydroGeneratingUnit as generator but associated SynchronousMachine type is 'SynchronousMachineKind.motor'."}},
                  {"pump / generatorOrCondenserOrMotor", hydro("pumpAndGenerator") + sm("_M", {unit_ref(), type("generatorOrCondenserOrMotor")}), {}},
                  {"pump / condenser", hydro("pumpAndGenerator") + sm("_M", {unit_ref(), type("condenser")}),
                   {"_U | HydroGeneratingUnit as pumpAndGenerator but associated SynchronousMachine type is 'SynchronousMachineKind.condenser'."}},
                  {"last machine decides", hydro("generator") + sm("_M1", {unit_ref(), type("motor")}) + sm("_M2", {unit_ref(), type("generator")}), {}},
              });
}
