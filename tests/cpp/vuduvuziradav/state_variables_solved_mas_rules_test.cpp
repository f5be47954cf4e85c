// The solved-model State-variables rules, judged on the merged model, and
// where the driver runs them.
#include "profile_rules_test_support.hpp"
#include "vuduvuziradav/sparql.hpp"

namespace {

using namespace profile_rules_test;
namespace sparql = vuduvuziradav::sparql;

// Calls validate without its second argument, which the test on parts further down passes to leave
// rules out.
Violations solved(const CimDataset& d) { return sparql::state_variables_solved_mas::validate(d); }

std::string tap_step(std::string_view position, std::string_view tap_changer = "#tc") {
  // The id "st" is fixed, and the default reference expects the row to name its tap changer "tc".
  // A row without such an object tests a reference that leads nowhere.
  return obj("SvTapStep", "st",
             {{"SvTapStep.position", std::string(position)}, {"SvTapStep.TapChanger", std::string(tap_changer)}});
}

TEST(StateVariablesSolvedRules, TapPositionRange) {
  const std::string rule = "svs301:SvTapStep.position-valueRange";
  auto tc = [](std::string_view cls, std::initializer_list<P> steps) { return obj(cls, "tc", steps); };
  const P low{"TapChanger.lowStep", "1"}, high{"TapChanger.highStep", "33"};
  // The range comes from the steps of the tap changer that the state refers to, and the low end
  // belongs to it: 1 passes, 0 and 34 do not. A range needs both ends and a known target, so
  // without lowStep, or without the tap changer, position 0 goes unreported. NaN is not reported
  // here either, unlike under the integer rule below. The message prints the position as a number,
  // 40.5 with its fraction and 0 without.
  check_cases(
      solved, rule,
      {
          {"on the low step", tap_step("1") + tc("RatioTapChanger", {low, high}), {}},
          {"below", tap_step("0") + tc("RatioTapChanger", {low, high}), {"st | The value (0) is out of range [1,33]."}},
          {"above",
           tap_step("34") + tc("PhaseTapChangerSymmetrical", {low, high}),
           {"st | The value (34) is out of range [1,33]."}},
          {"non-linear phase tap changer",
           tap_step("40.5") + tc("PhaseTapChangerNonLinear", {low, high}),
           {"st | The value (40.5) is out of range [1,33]."}},
          {"NaN", tap_step("NaN") + tc("RatioTapChanger", {low, high}), {}},
          {"target missing", tap_step("0"), {}},
          {"low step unset", tap_step("0") + tc("RatioTapChanger", {high}), {}},
          {"target of another class", tap_step("0") + tc("PowerTransformer", {}), {}},
      });
  expect_texts(solved(decode(tap_step("0") + tc("RatioTapChanger", {low, high}))),
               {rule, "SvTapStep", "SvTapStep.position", "sh:Violation", "C:301:SV:SvTapStep.position:valueRange"});
}

std::string control(std::string_view cls, std::string_view id, std::string_view discrete, std::string_view enabled) {
  // Built by hand so that an empty argument leaves its element out. This lets a row tell a flag
  // that is not given from one that is false.
  std::string body = "<cim:" + std::string(cls) + " rdf:ID=\"" + std::string(id) + "\">";
  if (!discrete.empty())
    body += "<cim:RegulatingControl.discrete>" + std::string(discrete) + "</cim:RegulatingControl.discrete>";
  if (!enabled.empty())
    body += "<cim:RegulatingControl.enabled>" + std::string(enabled) + "</cim:RegulatingControl.enabled>";
  return body + "</cim:" + std::string(cls) + ">";
}

TEST(StateVariablesSolvedRules, TapPositionUnderActiveDiscreteControl) {
  const std::string rule = "svs456:SvTapStep.position-value";
  // The tap changer carries its control but no steps, so the range rule has nothing to measure and
  // the position is judged only for being whole.
  const std::string tc = obj("RatioTapChanger", "tc", {{"TapChanger.TapChangerControl", "#ctl"}});
  // The control is found in two hops, from the state to the tap changer and from there to "ctl".
  // Its discrete and enabled flags must both be true: with enabled false or not given, 3.5 passes.
  // The control may be a TapChangerControl or a RegulatingControl. NaN counts as not whole and is
  // reported, though the range rule lets it pass.
  check_cases(solved, rule,
              {
                  {"3.5, active discrete",
                   tap_step("3.5") + tc + control("TapChangerControl", "ctl", "true", "true"),
                   {"st | The value (3.5) is not integer for an active discrete regulating control."}},
                  {"NaN",
                   tap_step("NaN") + tc + control("TapChangerControl", "ctl", "true", "true"),
                   {"st | The value (NaN) is not integer for an active discrete regulating control."}},
                  {"plain regulating control counts too",
                   tap_step("3.5") + tc + control("RegulatingControl", "ctl", "true", "true"),
                   {"st | The value (3.5) is not integer for an active discrete regulating control."}},
                  {"enabled unset", tap_step("3.5") + tc + control("TapChangerControl", "ctl", "true", ""), {}},
                  {"disabled", tap_step("3.5") + tc + control("TapChangerControl", "ctl", "true", "false"), {}},
                  {"integral", tap_step("3") + tc + control("TapChangerControl", "ctl", "true", "true"), {}},
                  {"no control", tap_step("3.5") + obj("RatioTapChanger", "tc"), {}},
              });
  expect_texts(solved(decode(tap_step("3.5") + tc + control("TapChangerControl", "ctl", "true", "true"))),
               {rule, "SvTapStep", "SvTapStep.position", "sh:Violation", "C:456:SV:SvTapStep.position:value"});
}

TEST(StateVariablesSolvedRules, ShuntSectionsUnderActiveDiscreteControl) {
  const std::string rule = "svs456:SvShuntCompensatorSections.sections-value";
  // Fixed ids link the objects: the state "ss" refers to "sc", which the next helper creates, and
  // that refers to "ctl".
  auto sections = [](std::string_view v) {
    return obj("SvShuntCompensatorSections", "ss",
               {{"SvShuntCompensatorSections.sections", std::string(v)},
                {"SvShuntCompensatorSections.ShuntCompensator", "#sc"}});
  };
  auto sc = [](std::string_view cls) { return obj(cls, "sc", {{"RegulatingCondEq.RegulatingControl", "#ctl"}}); };
  // The condition is the same as for tap steps, but the control is reached through
  // RegulatingCondEq.RegulatingControl: 1.5 and 0.25 are reported, 2 is not, and 1.5 passes once
  // discrete is false. The last row has a state and an active control but no compensator to
  // connect them, so nothing is found.
  check_cases(
      solved, rule,
      {
          {"linear",
           sections("1.5") + sc("LinearShuntCompensator") + control("RegulatingControl", "ctl", "true", "true"),
           {"ss | The value (1.5) is not integer for an active discrete regulating control."}},
          {"non-linear under a tap changer control",
           sections("0.25") + sc("NonlinearShuntCompensator") + control("TapChangerControl", "ctl", "true", "true"),
           {"ss | The value (0.25) is not integer for an active discrete regulating control."}},
          {"integral",
           sections("2") + sc("LinearShuntCompensator") + control("RegulatingControl", "ctl", "true", "true"),
           {}},
          {"continuous",
           sections("1.5") + sc("LinearShuntCompensator") + control("RegulatingControl", "ctl", "false", "true"),
           {}},
          {"compensator missing", sections("1.5") + control("RegulatingControl", "ctl", "true", "true"), {}},
      });
  expect_texts(solved(decode(sections("1.5") + sc("LinearShuntCompensator") +
                             control("RegulatingControl", "ctl", "true", "true"))),
               {rule, "SvShuntCompensatorSections", "SvShuntCompensatorSections.sections", "sh:Violation",
                "C:456:SV:SvShuntCompensatorSections.sections:value"});
}

TEST(StateVariablesSolvedRules, SwitchStatePresent) {
  const std::string rule = "svs456:SvSwitch-instance";
  // The objects are written in an order that differs from the expected one, so that the test can
  // tell class order from document order.
  const std::string switches = obj("Disconnector", "d1") + obj("Breaker", "b1") + obj("ProtectedSwitch", "ps") +
                               obj("Switch", "s1") + obj("Cut", "c1");
  // The findings come as s1, b1, d1, c1 although d1 is first in the XML. The ProtectedSwitch ps
  // has no state either, yet it is not expected, so that class is outside the rule. A state covers
  // just the switch it refers to: v1 and v2 take out b1 and s1 and leave the other two.
  check_cases(solved, rule,
              {
                  {"no state: every switch in class order",
                   switches,
                   {"s1 | SvSwitch not instantiated.", "b1 | SvSwitch not instantiated.",
                    "d1 | SvSwitch not instantiated.", "c1 | SvSwitch not instantiated."}},
                  {"states for some",
                   switches + obj("SvSwitch", "v1", {{"SvSwitch.Switch", "#b1"}}) +
                       obj("SvSwitch", "v2", {{"SvSwitch.Switch", "#s1"}}),
                   {"d1 | SvSwitch not instantiated.", "c1 | SvSwitch not instantiated."}},
              });
  CimDataset d = decode(obj("Breaker", "b1"));
  // The reference is put into the dataset directly instead of through XML, with a doubled "#". It
  // must still lead to b1; otherwise the breaker would be reported as having no state.
  put_raw(d, "SvSwitch", "v1", {{"SvSwitch.Switch", ref("##b1")}});
  EXPECT_EQ(found(solved(d), rule), Expected{});
  const auto all = solved(decode(obj("LoadBreakSwitch", "l1")));
  expect_texts(all, {rule, "LoadBreakSwitch", "rdf:type", "sh:Violation", "C:456:SV:SvSwitch:instance"});
}

// A machine with two terminals on nodes of an island, in service.
std::string energized_machine(std::string_view cls) {
  // The island lists n1 but not n2, so t1 alone ties the equipment to it. No power flow is
  // included: a row that expects silence for covered equipment has to add one.
  return obj(cls, "m") +
         obj("SvStatus", "status", {{"SvStatus.ConductingEquipment", "#m"}, {"SvStatus.inService", "true"}}) +
         obj("Terminal", "t1", {{"Terminal.ConductingEquipment", "#m"}, {"Terminal.TopologicalNode", "#n1"}}) +
         obj("Terminal", "t2", {{"Terminal.ConductingEquipment", "#m"}, {"Terminal.TopologicalNode", "#n2"}}) +
         obj("TopologicalIsland", "ti", {{"TopologicalIsland.TopologicalNodes", "#n1"}});
}

TEST(StateVariablesSolvedRules, PowerFlowOfEnergizedEquipment) {
  const std::string rule = "svs456:SvPowerFlow-instance";
  const std::string msg = "m | SvPowerFlow is not instantiated for energized equipment.";
  // A finding needs all of these: a class the rule covers, SvStatus.inService true, a terminal
  // whose node the island lists, and no SvPowerFlow at a terminal of the equipment. Each quiet row
  // takes one of them away. The flow at t2 is enough although t2 sits on n2, which the island does
  // not list. The row with n9 keeps the equipment in service, so only the node mismatch silences
  // it.
  check_cases(
      solved, rule,
      {
          {"energized without flow", energized_machine("SynchronousMachine"), {msg}},
          {"flow at the other terminal",
           energized_machine("ConformLoad") + obj("SvPowerFlow", "f", {{"SvPowerFlow.Terminal", "#t2"}}),
           {}},
          {"not in service",
           obj("EnergyConsumer", "m") +
               obj("SvStatus", "status", {{"SvStatus.ConductingEquipment", "#m"}, {"SvStatus.inService", "false"}}) +
               obj("Terminal", "t1", {{"Terminal.ConductingEquipment", "#m"}, {"Terminal.TopologicalNode", "#n1"}}) +
               obj("TopologicalIsland", "ti", {{"TopologicalIsland.TopologicalNodes", "#n1"}}),
           {}},
          {"no terminal on an island",
           obj("EnergyConsumer", "m") +
               obj("SvStatus", "status", {{"SvStatus.ConductingEquipment", "#m"}, {"SvStatus.inService", "true"}}) +
               obj("Terminal", "t1", {{"Terminal.ConductingEquipment", "#m"}, {"Terminal.TopologicalNode", "#n9"}}) +
               obj("TopologicalIsland", "ti", {{"TopologicalIsland.TopologicalNodes", "#n1"}}),
           {}},
          {"class outside the list", energized_machine("ACLineSegment"), {}},
      });
  expect_texts(solved(decode(energized_machine("EquivalentInjection"))),
               {rule, "EquivalentInjection", "rdf:type", "sh:Violation", "R:456:SV:SvPowerFlow:instance"});
}

// A power flow at the terminal of a synchronous machine of a unit.
std::string machine_flow(std::initializer_list<P> flow, std::initializer_list<P> machine, std::string_view unit_cls,
                         std::initializer_list<P> unit) {
  // An initializer_list cannot grow, so both are copied into vectors before the links are added.
  // The path is fixed: flow f to terminal t, to machine sm, to unit gu.
  std::vector<P> flow_props(flow), machine_props(machine);
  flow_props.push_back({"SvPowerFlow.Terminal", "#t"});
  machine_props.push_back({"RotatingMachine.GeneratingUnit", "#gu"});
  std::string body = "<cim:SvPowerFlow rdf:ID=\"f\">";
  // A leading "#" marks a reference, which is written as rdf:resource; other values, such as
  // "-120", become element text.
  for (const auto& p : flow_props)
    body += p.value[0] == '#' ? "<cim:" + p.name + " rdf:resource=\"" + p.value + "\"/>"
                              : "<cim:" + p.name + ">" + p.value + "</cim:" + p.name + ">";
  body += "</cim:SvPowerFlow><cim:SynchronousMachine rdf:ID=\"sm\">";
  for (const auto& p : machine_props)
    body += p.value[0] == '#' ? "<cim:" + p.name + " rdf:resource=\"" + p.value + "\"/>"
                              : "<cim:" + p.name + ">" + p.value + "</cim:" + p.name + ">";
  body += "</cim:SynchronousMachine>";
  return body + obj("Terminal", "t", {{"Terminal.ConductingEquipment", "#sm"}}) + obj(unit_cls, "gu", unit);
}

TEST(StateVariablesSolvedRules, MachineActivePower) {
  const std::string rule = "svs456:SvPowerFlow.p-synchronousMachine";
  // The sign is turned before comparing, so -120 becomes 120 and exceeds 100, and -20 becomes 20,
  // below 50. The minimum itself is allowed, as -50 shows. Without maxOperatingP there is no range
  // to judge, and NaN is not reported. A ThermalGeneratingUnit with the same limits gives no
  // finding for 120, so limits alone do not bring a unit under the rule.
  const P lo{"GeneratingUnit.minOperatingP", "50"}, hi{"GeneratingUnit.maxOperatingP", "100"};
  // Flows are measured into the equipment: a machine generating 120 has p -120.
  check_cases(
      solved, rule,
      {
          {"generating beyond the maximum",
           machine_flow({{"SvPowerFlow.p", "-120"}}, {}, "GeneratingUnit", {lo, hi}),
           {"f | Active power (120) is outside of the range [Min:50, Max:100] for SynchronousMachine sm."}},
          {"generating below the minimum",
           machine_flow({{"SvPowerFlow.p", "-20"}}, {}, "GeneratingUnit", {lo, hi}),
           {"f | Active power (20) is outside of the range [Min:50, Max:100] for SynchronousMachine sm."}},
          {"within", machine_flow({{"SvPowerFlow.p", "-80"}}, {}, "GeneratingUnit", {lo, hi}), {}},
          {"on the minimum", machine_flow({{"SvPowerFlow.p", "-50"}}, {}, "GeneratingUnit", {lo, hi}), {}},
          {"NaN", machine_flow({{"SvPowerFlow.p", "NaN"}}, {}, "GeneratingUnit", {lo, hi}), {}},
          {"thermal unit", machine_flow({{"SvPowerFlow.p", "-120"}}, {}, "ThermalGeneratingUnit", {lo, hi}), {}},
          {"unit without a maximum", machine_flow({{"SvPowerFlow.p", "-120"}}, {}, "GeneratingUnit", {lo}), {}},
      });
  expect_texts(solved(decode(machine_flow({{"SvPowerFlow.p", "-120"}}, {}, "GeneratingUnit", {lo, hi}))),
               {rule, "SvPowerFlow", "SvPowerFlow.p", "sh:Warning", "C:456:SV:SvPowerFlow.p:synchronousMachine"});
}

TEST(StateVariablesSolvedRules, MachineReactivePower) {
  const std::string rule = "svs456:SvPowerFlow.q-synchronousMachine";
  // This is the machine's own band, used where no curve points apply. Both ends must be set: with
  // maxQ left out, 150 is not reported.
  const P lo{"SynchronousMachine.minQ", "-100"}, hi{"SynchronousMachine.maxQ", "100"};
  const P curve_ref{"SynchronousMachine.InitialReactiveCapabilityCurve", "#cv"};
  // The band of a curve runs from its smallest y1value to its largest y2value: min(-30, -20) = -30
  // and max(40, 60) = 60. d3 belongs to another curve; if it were mixed in, the band would grow to
  // -900 to 900 and the row with 70 would find nothing.
  const std::string curve =
      obj("CurveData", "d1", {{"CurveData.Curve", "#cv"}, {"CurveData.y1value", "-30"}, {"CurveData.y2value", "40"}}) +
      obj("CurveData", "d2", {{"CurveData.Curve", "#cv"}, {"CurveData.y1value", "-20"}, {"CurveData.y2value", "60"}}) +
      obj("CurveData", "d3",
          {{"CurveData.Curve", "#other"}, {"CurveData.y1value", "-900"}, {"CurveData.y2value", "900"}});
  // With no y2value to read, the upper end stays at minus infinity, as the expected message shows,
  // so even 0 lies above it.
  const std::string y1_only = obj("CurveData", "d1", {{"CurveData.Curve", "#cv"}, {"CurveData.y1value", "-30"}});
  // Curve points take the place of the machine's limits: 70 fits -100 to 100 but not -30 to 60. A
  // q of 50 is above the 40 of d1 and still passes, because the highest y2value counts. A curve
  // reference without points falls back to the own limits. With neither there is no band, and
  // 1000000000 is not reported.
  check_cases(
      solved, rule,
      {
          {"generating beyond maxQ",
           machine_flow({{"SvPowerFlow.q", "-150"}}, {lo, hi}, "GeneratingUnit", {}),
           {"f | Reactive power (150) is outside of the capability range [Min:-100, Max:100] for SynchronousMachine "
            "sm."}},
          {"within", machine_flow({{"SvPowerFlow.q", "90"}}, {lo, hi}, "GeneratingUnit", {}), {}},
          {"maxQ unset", machine_flow({{"SvPowerFlow.q", "-150"}}, {lo}, "GeneratingUnit", {}), {}},
          {"no limits at all", machine_flow({{"SvPowerFlow.q", "-1000000000"}}, {}, "GeneratingUnit", {}), {}},
          {"the curve replaces the own limits",
           machine_flow({{"SvPowerFlow.q", "-70"}}, {lo, hi, curve_ref}, "GeneratingUnit", {}) + curve,
           {"f | Reactive power (70) is outside of the capability range [Min:-30, Max:60] for SynchronousMachine sm."}},
          {"within the curve", machine_flow({{"SvPowerFlow.q", "-50"}}, {curve_ref}, "GeneratingUnit", {}) + curve, {}},
          {"points without y2: every finite q",
           machine_flow({{"SvPowerFlow.q", "0"}}, {curve_ref}, "GeneratingUnit", {}) + y1_only,
           {"f | Reactive power (0) is outside of the capability range [Min:-30, Max:-inf] for SynchronousMachine "
            "sm."}},
          {"curve without points keeps the own limits",
           machine_flow({{"SvPowerFlow.q", "-150"}}, {lo, hi, curve_ref}, "GeneratingUnit", {}),
           {"f | Reactive power (150) is outside of the capability range [Min:-100, Max:100] for SynchronousMachine "
            "sm."}},
      });
  expect_texts(solved(decode(machine_flow({{"SvPowerFlow.q", "-150"}}, {lo, hi}, "GeneratingUnit", {}))),
               {rule, "SvPowerFlow", "SvPowerFlow.q", "sh:Warning", "C:456:SV:SvPowerFlow.q:synchronousMachine"});
}

TEST(StateVariablesSolvedRules, ManyMachinesEachReadTheirOwnCurve) {
  // Machine i has the band [-i, i]; odd machines generate i + 1 Mvar, even
  // ones exactly i.
  std::string body;
  Expected expected;
  // Each machine has a curve, a terminal and a flow of its own, all numbered alike, so a lookup
  // that slipped to a neighbour would show. Machine 4 generates 4, which fits its own band but not
  // that of curve 3; machine 3 also generates 4, which is outside its own band but fits that of
  // curve 4.
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    body += obj("CurveData", "d" + n,
                {{"CurveData.Curve", "#cv" + n}, {"CurveData.y1value", "-" + n}, {"CurveData.y2value", n}});
    body += obj("SynchronousMachine", "sm" + n, {{"SynchronousMachine.InitialReactiveCapabilityCurve", "#cv" + n}});
    body += obj("Terminal", "t" + n, {{"Terminal.ConductingEquipment", "#sm" + n}});
    // i = 3 gives 4 against [-3, 3], a finding; i = 4 gives 4 against [-4, 4], which is on the
    // bound and accepted.
    const std::string q = std::to_string(i % 2 ? i + 1 : i);
    body += obj("SvPowerFlow", "f" + n, {{"SvPowerFlow.Terminal", "#t" + n}, {"SvPowerFlow.q", "-" + q}});
    if (i % 2)
      expected.push_back("f" + n + " | Reactive power (" + q + ") is outside of the capability range [Min:-" + n +
                         ", Max:" + n + "] for SynchronousMachine sm" + n + ".");
  }
  EXPECT_EQ(found(solved(decode(body)), "svs456:SvPowerFlow.q-synchronousMachine"), expected);
}

std::string voltage(std::string_view v, std::string_view node = "#tn") {
  return obj("SvVoltage", "sv", {{"SvVoltage.v", std::string(v)}, {"SvVoltage.TopologicalNode", std::string(node)}});
}

TEST(StateVariablesSolvedRules, VoltageAbsoluteFloor) {
  const std::string rule = "svs456:SvVoltage.v-absoluteLimit";
  // The nominal voltage is two references away from the voltage: first the node, then its base
  // voltage.
  auto node = [](std::string_view nominal) {
    return obj("TopologicalNode", "tn", {{"TopologicalNode.BaseVoltage", "#bv"}}) +
           obj("BaseVoltage", "bv", {{"BaseVoltage.nominalVoltage", std::string(nominal)}});
  };
  // The floor is 0.4 times the nominal voltage and is itself reported: for 400 it is 160, so 160
  // gives a finding and 200 does not. Negative values fall below it too. A nominal voltage of 0, a
  // missing node or a NaN voltage yields no finding.
  check_cases(
      solved, rule,
      {
          {"0.25 pu", voltage("100") + node("400"), {"sv | The value (100) is <=0.4 pu of nominal voltage (400)."}},
          {"exactly 0.4 pu",
           voltage("160") + node("400"),
           {"sv | The value (160) is <=0.4 pu of nominal voltage (400)."}},
          {"0.5 pu", voltage("200") + node("400"), {}},
          {"negative", voltage("-1") + node("400"), {"sv | The value (-1) is <=0.4 pu of nominal voltage (400)."}},
          {"nominal 0", voltage("100") + node("0"), {}},
          {"node missing", voltage("100"), {}},
          {"NaN", voltage("NaN") + node("400"), {}},
      });
  expect_texts(solved(decode(voltage("100") + node("400"))),
               {rule, "SvVoltage", "SvVoltage.v", "sh:Violation", "C:456:SV:SvVoltage.v:absoluteLimit"});
}

TEST(StateVariablesSolvedRules, VoltageWithinTerminalLimits) {
  const std::string rule = "svs456:SvVoltage.v-limits";
  // Terminals made here share the node tn with the voltage, which is how a limit set on a terminal
  // reaches that voltage.
  auto terminal = [](std::string_view id) { return obj("Terminal", id, {{"Terminal.TopologicalNode", "#tn"}}); };
  auto limits = [](std::string_view terminal_id, std::string_view low, std::string_view high) {
    const std::string t(terminal_id);
    // Ids are built from the terminal id, so t1 gets the set lst1 and the limits lot1 and hit1. A
    // later row relies on this to hang a further limit on "#lst1".
    std::string body = obj("OperationalLimitSet", "ls" + t, {{"OperationalLimitSet.Terminal", "#" + t}});
    // An empty bound leaves the limit object out, whereas "NaN" creates one whose value bounds
    // nothing.
    if (!low.empty())
      body += obj("VoltageLimit", "lo" + t,
                  {{"OperationalLimit.OperationalLimitSet", "#ls" + t},
                   {"OperationalLimit.OperationalLimitType", "#low"},
                   {"VoltageLimit.value", std::string(low)}});
    if (!high.empty())
      body += obj("VoltageLimit", "hi" + t,
                  {{"OperationalLimit.OperationalLimitSet", "#ls" + t},
                   {"OperationalLimit.OperationalLimitType", "#high"},
                   {"VoltageLimit.value", std::string(high)}});
    return body;
  };
  // A VoltageLimit here does not say which side it bounds; that comes from the direction of the
  // type it refers to, so these two objects go into each dataset with limits.
  const std::string types =
      obj("OperationalLimitType", "low", {en("OperationalLimitType.direction", "OperationalLimitDirectionKind.low")}) +
      obj("OperationalLimitType", "high", {en("OperationalLimitType.direction", "OperationalLimitDirectionKind.high")});
  const std::string base = types + terminal("t1") + limits("t1", "360", "420");
  const std::string msg430 = "sv | The value (430) is outside the defined OperationalLimit (VoltageLimit) bounds.";
  // Against 360 to 420, ends included, 430 and 350 are reported. With t2 at 300 to 400, a voltage
  // must fit both bands: 410 is above 400, 350 is below 360, and 380 fits. A voltage outside the
  // bands of two terminals is still reported once. Two high limits on one set, 420 and 440, count
  // as 440, so 430 passes. A terminal with only a high limit is not tested, even at 430 against
  // 420.
  check_cases(
      solved, rule,
      {
          {"above", voltage("430") + base, {msg430}},
          {"below",
           voltage("350") + base,
           {"sv | The value (350) is outside the defined OperationalLimit (VoltageLimit) bounds."}},
          {"on the bounds",
           voltage("360") + base +
               obj("SvVoltage", "sv2", {{"SvVoltage.v", "420"}, {"SvVoltage.TopologicalNode", "#tn"}}),
           {}},
          {"two terminals outside: one finding",
           voltage("430") + base + terminal("t2") + limits("t2", "300", "400"),
           {msg430}},
          {"voltages sharing a node: each against every terminal there, a NaN bound bounding nothing",
           voltage("410") + base + terminal("t2") + limits("t2", "300", "400") + terminal("t3") +
               limits("t3", "NaN", "NaN") +
               obj("SvVoltage", "sv2", {{"SvVoltage.v", "380"}, {"SvVoltage.TopologicalNode", "#tn"}}) +
               obj("SvVoltage", "sv3", {{"SvVoltage.v", "350"}, {"SvVoltage.TopologicalNode", "#tn"}}),
           {"sv | The value (410) is outside the defined OperationalLimit (VoltageLimit) bounds.",
            "sv3 | The value (350) is outside the defined OperationalLimit (VoltageLimit) bounds."}},
          {"only a high limit is never tested", voltage("430") + types + terminal("t1") + limits("t1", "", "420"), {}},
          {"the widest of several high limits",
           voltage("430") + base +
               obj("VoltageLimit", "hi2",
                   {{"OperationalLimit.OperationalLimitSet", "#lst1"},
                    {"OperationalLimit.OperationalLimitType", "#high"},
                    {"VoltageLimit.value", "440"}}),
           {}},
          {"NaN", voltage("NaN") + base, {}},
      });
  expect_texts(solved(decode(voltage("430") + base)),
               {rule, "SvVoltage", "SvVoltage.v", "sh:Violation", "C:456:SV:SvVoltage.v:limits"});
}

TEST(StateVariablesSolvedRules, PartsLeaveOutRulesWhoseDataIsMissing) {
  // The model breaks three rules at once: the machine has no flow, breaker b has no state, and tap
  // position 0 lies below the range 1 to 3.
  const std::string body = energized_machine("SynchronousMachine") + obj("Breaker", "b") + tap_step("0") +
                           obj("RatioTapChanger", "tc", {{"TapChanger.lowStep", "1"}, {"TapChanger.highStep", "3"}});
  auto rules = [&](sparql::state_variables_solved_mas::DataGroups parts) {
    return rule_runs(sparql::state_variables_solved_mas::validate(decode(body), parts));
  };
  // With an empty DataGroups the three findings appear, and the list fixes their order. Setting
  // its first member to false drops the power-flow rule and leaves the other two in the same
  // order.
  EXPECT_EQ(rules({}), (std::vector<std::string>{"svs301:SvTapStep.position-valueRange", "svs456:SvSwitch-instance",
                                                 "svs456:SvPowerFlow-instance"}));
  EXPECT_EQ(rules({false, true}),
            (std::vector<std::string>{"svs301:SvTapStep.position-valueRange", "svs456:SvSwitch-instance"}));
}

TEST(StateVariablesSolvedDriver, JudgesTheMergedModelOfSolvedRuns) {
  // Equipment, topology and solved state each in a file of their own.
  const File eq{{kEQ},
                obj("SynchronousMachine", "sm", {{"RotatingMachine.GeneratingUnit", "#gu"}}) +
                    obj("GeneratingUnit", "gu",
                        {{"GeneratingUnit.minOperatingP", "50"}, {"GeneratingUnit.maxOperatingP", "100"}}) +
                    obj("Terminal", "t", {{"Terminal.ConductingEquipment", "#sm"}}) + obj("Breaker", "b")};
  // The terminal has the same id t as in the equipment file: the merge has to join its equipment
  // from there with its node from here.
  const File tp{{kTP}, obj("Terminal", "t", {{"Terminal.TopologicalNode", "#tn"}}) + obj("TopologicalNode", "tn")};
  // The state file varies only in p. It also gives breaker b a state, which the check on SvSwitch
  // below relies on.
  auto sv = [](std::string_view p) {
    return File{{kSV},
                obj("SvPowerFlow", "f", {{"SvPowerFlow.Terminal", "#t"}, {"SvPowerFlow.p", std::string(p)}}) +
                    obj("SvSwitch", "ss", {{"SvSwitch.Switch", "#b"}}) +
                    obj("TopologicalIsland", "ti", {{"TopologicalIsland.TopologicalNodes", "#tn"}})};
  };
  const std::string rule = "svs456:SvPowerFlow.p-synchronousMachine";
  EXPECT_EQ(count(run_files({eq, tp, sv("-80")}, true), rule), 0u);
  EXPECT_EQ(found(run_files({eq, tp, sv("-120")}, true), rule),
            Expected{"f | Active power (120) is outside of the range [Min:50, Max:100] for SynchronousMachine sm."});
  // The breaker comes from the equipment file and its state from the state file, so this holds
  // only if the two are judged together.
  EXPECT_EQ(count(run_files({eq, tp, sv("-80")}, true), "svs456:SvSwitch-instance"), 0u);
  // Not a solved run, or no Equipment data: not judged.
  EXPECT_EQ(count(run_files({eq, tp, sv("-120")}, false), rule), 0u);
  EXPECT_EQ(count(run_files({tp, sv("-120")}, true), rule), 0u);
}

}  // namespace
