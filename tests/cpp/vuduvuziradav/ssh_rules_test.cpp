// The Steady-state-hypothesis rules: those judged on the steady-state file
// alone (validate), those that also read Equipment data and are judged once
// on the merged model (validate_merged), and where the driver runs them.
#include <limits>

#include "profile_rules_test_support.hpp"
#include "vuduvuziradav/sparql.hpp"

namespace {

using namespace profile_rules_test;
namespace sparql = vuduvuziradav::sparql;

// Both entry points take the dataset and return violations, so these wrappers give them one
// signature and check_cases can be handed either as the function under test.
Violations local(const CimDataset& d) { return sparql::ssh::validate(d); }
Violations merged(const CimDataset& d) { return sparql::ssh::validate_merged(d); }

// ---------------------------------------------------------------- file-local rules

TEST(SshRules, EnergySourceConsumer) {
  // Expected findings are written as object id, a bar and the message. The message is kept here
  // once and joined with the id in the row that should fire.
  const std::string msg = "EnergySource that is a consumer (activePower > 0).";
  // The comparison with zero is strict: 0.5 is reported, 0 and -3 are not. NaN compares false with
  // any number and so stays silent, and an unset power is not reported either.
  check_cases(local, "sshu:EnergySource.activePower-consumer",
              {
                  {"consumer", obj("EnergySource", "es", {{"EnergySource.activePower", "0.5"}}), {"es | " + msg}},
                  {"zero", obj("EnergySource", "es", {{"EnergySource.activePower", "0"}}), {}},
                  {"NaN", obj("EnergySource", "es", {{"EnergySource.activePower", "NaN"}}), {}},
                  {"producer", obj("EnergySource", "es", {{"EnergySource.activePower", "-3"}}), {}},
                  {"unset", obj("EnergySource", "es"), {}},
              });
  // The rows above carry just the object id and message. The other texts of a finding (rule id,
  // class, property, severity and rule name) are checked here on one firing example, a pattern
  // repeated in the tests below. This rule is a warning, whereas the other file-local rules give
  // violations.
  expect_texts(local(decode(obj("EnergySource", "es", {{"EnergySource.activePower", "1"}}))),
               {"sshu:EnergySource.activePower-consumer", "EnergySource", "EnergySource.activePower", "sh:Warning",
                "C:301:SSH:EnergySource.activePower:consumer"});
}

// The rule sets two facts against each other: whether discrete is true and whether a deadband is
// given. It fires when a discrete control has no deadband and when a control that is not discrete
// has one. The message describes these two failing situations, not the requirement, so it reads
// the wrong way round if taken as an instruction.
TEST(SshRules, TargetDeadbandApplicability) {
  const std::string msg =
      "Either RegulatingControl.targetDeadband is provided for a continuous control or it is not provided for a "
      "discrete control.";
  const std::string rule = "sshu:RegulatingControl.targetDeadband-applicability";
  // Zero and NaN fall on opposite sides. A deadband of 0 counts as not given, so a discrete
  // control with 0 is reported; NaN counts as given, so a continuous control with NaN is reported.
  // An unset discrete flag behaves like false once a deadband of 0.5 is present. The last row puts
  // the tap changer control first in the body and still expects rc first: findings follow the
  // class order of the rule, not the document order.
  check_cases(local, rule,
              {
                  {"discrete without deadband",
                   obj("RegulatingControl", "rc", {{"RegulatingControl.discrete", "true"}}),
                   {"rc | " + msg}},
                  {"discrete with deadband",
                   obj("RegulatingControl", "rc",
                       {{"RegulatingControl.discrete", "true"}, {"RegulatingControl.targetDeadband", "0.5"}}),
                   {}},
                  {"discrete with zero deadband",
                   obj("RegulatingControl", "rc",
                       {{"RegulatingControl.discrete", "true"}, {"RegulatingControl.targetDeadband", "0"}}),
                   {"rc | " + msg}},
                  {"discrete unset, deadband given",
                   obj("RegulatingControl", "rc", {{"RegulatingControl.targetDeadband", "0.5"}}),
                   {"rc | " + msg}},
                  {"continuous, NaN deadband",
                   obj("RegulatingControl", "rc",
                       {{"RegulatingControl.discrete", "false"}, {"RegulatingControl.targetDeadband", "NaN"}}),
                   {"rc | " + msg}},
                  {"continuous without deadband",
                   obj("RegulatingControl", "rc", {{"RegulatingControl.discrete", "false"}}),
                   {}},
                  {"plain controls come before tap changer controls",
                   obj("TapChangerControl", "tcc", {{"RegulatingControl.discrete", "true"}}) +
                       obj("RegulatingControl", "rc", {{"RegulatingControl.discrete", "true"}}),
                   {"rc | " + msg, "tcc | " + msg}},
              });
  // The class text is that of the object found, TapChangerControl, while the property keeps the
  // RegulatingControl prefix under which it is stored. The property reported is discrete, although
  // the rule id names targetDeadband.
  const auto found = local(decode(obj("TapChangerControl", "tcc", {{"RegulatingControl.discrete", "true"}})));
  expect_texts(found, {rule, "TapChangerControl", "RegulatingControl.discrete", "sh:Violation",
                       "C:301:SSH:RegulatingControl.targetDeadband:applicability"});
}

// Shorthand for a CsConverter element, used by the file-local tests here and again by the
// merged-model tests further down.
std::string cs(std::string_view id, std::initializer_list<P> props) { return obj("CsConverter", id, props); }

TEST(SshRules, CsConverterControlTargets) {
  const std::string ppcc =
      "ACDCConverter.targetPpcc is not provided for a converter with CsPpccControlKind.activePower.";
  const std::string udc = "ACDCConverter.targetUdc is not provided for a converter with CsPpccControlKind.dcVoltage.";
  const std::string idc = "CsConverter.targetIdc is not provided for a converter with CsPpccControlKind.dcCurrent.";
  // Unlike the tables given to check_cases, which test one rule throughout, this one needs a rule
  // per row, because the control kind decides which of three target rules applies.
  struct Row {
    const char* label;
    std::string body;
    const char* rule;
    Expected expected;
  };
  // A target of 0 counts as missing and NaN counts as given: activePower with targetPpcc 0 is
  // reported, with NaN it is not. The kind CsPpccControlKind.other asks for no targetPpcc, so a
  // converter without any target passes there.
  const std::vector<Row> rows = {
      {"active power, zero target",
       cs("c", {en("CsConverter.pPccControl", "CsPpccControlKind.activePower"), {"ACDCConverter.targetPpcc", "0"}}),
       "sshu:CsConverter.pPccControl-targetValuePpcc",
       {"c | " + ppcc}},
      {"active power, NaN target",
       cs("c", {en("CsConverter.pPccControl", "CsPpccControlKind.activePower"), {"ACDCConverter.targetPpcc", "NaN"}}),
       "sshu:CsConverter.pPccControl-targetValuePpcc",
       {}},
      {"dc voltage, no target",
       cs("c", {en("CsConverter.pPccControl", "CsPpccControlKind.dcVoltage")}),
       "sshu:CsConverter.pPccControl-targetValueUdc",
       {"c | " + udc}},
      {"dc voltage, target",
       cs("c", {en("CsConverter.pPccControl", "CsPpccControlKind.dcVoltage"), {"ACDCConverter.targetUdc", "400"}}),
       "sshu:CsConverter.pPccControl-targetValueUdc",
       {}},
      {"dc current, no target",
       cs("c", {en("CsConverter.pPccControl", "CsPpccControlKind.dcCurrent")}),
       "sshu:CsConverter.pPccControl-targetValueIdc",
       {"c | " + idc}},
      {"dc current, target",
       cs("c", {en("CsConverter.pPccControl", "CsPpccControlKind.dcCurrent"), {"CsConverter.targetIdc", "2"}}),
       "sshu:CsConverter.pPccControl-targetValueIdc",
       {}},
      {"other control kind",
       cs("c", {en("CsConverter.pPccControl", "CsPpccControlKind.other")}),
       "sshu:CsConverter.pPccControl-targetValuePpcc",
       {}},
  };
  for (const auto& r : rows) {
    // An assertion inside the loop would report the same source line for whichever row failed; the
    // trace adds the row's label to the failure output.
    SCOPED_TRACE(r.label);
    // Findings are filtered by the row's rule before the comparison, so a row makes no statement
    // about what other rules report on the same converter.
    EXPECT_EQ(found(local(decode(r.body)), r.rule), r.expected);
  }
  // The rule name is built around the control kind, CsPpccControlKind.dcCurrent, whereas the
  // property text is the one that holds the kind, CsConverter.pPccControl.
  const auto all = local(decode(cs("c", {en("CsConverter.pPccControl", "CsPpccControlKind.dcCurrent")})));
  expect_texts(all, {"sshu:CsConverter.pPccControl-targetValueIdc", "CsConverter", "CsConverter.pPccControl",
                     "sh:Violation", "C:301:SSH:CsPpccControlKind.dcCurrent:targetValueIdc"});
}

// Builds the converter element by hand because the targets arrive as a vector picked per table
// row. The control argument selects pPccControl or qPccControl, so one helper serves both
// VsConverter tests. Values are pasted in without XML escaping, so they must be plain text.
std::string vs(std::string_view control, std::string_view kind_literal, const std::vector<P>& targets) {
  // The id is fixed as v, and the expected findings below rely on it. The kind goes in as a
  // reference behind '#', not as element text, since it is an enumeration value.
  std::string body = "<cim:VsConverter rdf:ID=\"v\"><cim:VsConverter." + std::string(control) + " rdf:resource=\"#" +
                     std::string(kind_literal) + "\"/>";
  for (const auto& t : targets) body += "<cim:" + t.name + ">" + t.value + "</cim:" + t.name + ">";
  return body + "</cim:VsConverter>";
}

TEST(SshRules, VsConverterActivePowerTargets) {
  // Named once so that the rows can combine them into complete and incomplete sets. The numbers
  // have no meaning for the rules beyond being neither missing nor zero.
  const P ppcc{"ACDCConverter.targetPpcc", "10"}, udc{"ACDCConverter.targetUdc", "320"},
      droop{"VsConverter.droop", "0.1"}, comp{"VsConverter.droopCompensation", "0.2"},
      phase{"VsConverter.targetPhasePcc", "5"};
  // The complete set holds the targets the kind requires and must stay silent. The incomplete set
  // leaves out at least one of them and must give exactly one finding.
  struct Row {
    std::string kind, rule, message;
    std::vector<P> complete, incomplete;
  };
  // The droop rows drop different members: the plain and compensated kinds lack their last target,
  // the pilot kind lacks targetPpcc. The udc and pPcc rows each supply the other's target, which
  // shows that a target belonging to another kind does not satisfy the rule. For udc, giving
  // targetPpcc 10 without targetUdc is still reported.
  const std::vector<Row> rows = {
      {"VsPpccControlKind.pPccAndUdcDroop",
       "sshu:VsConverter.pPccControl-targetValuepPccAndUdcDroop",
       "One or all among ACDCConverter.targetPpcc, ACDCConverter.targetUdc and VsConverter.droop are not provided for "
       "VsPpccControlKind.pPccAndUdcDroop.",
       {ppcc, udc, droop},
       {ppcc, udc}},
      {"VsPpccControlKind.pPccAndUdcDroopWithCompensation",
       "sshu:VsConverter.pPccControl-targetValuepPccAndUdcDroopWithCompensation",
       "One or all among ACDCConverter.targetPpcc, ACDCConverter.targetUdc, VsConverter.droop and "
       "VsConverter.droopCompensation are not provided for VsPpccControlKind.pPccAndUdcDroopWithCompensation.",
       {ppcc, udc, droop, comp},
       {ppcc, udc, droop}},
      {"VsPpccControlKind.pPccAndUdcDroopPilot",
       "sshu:VsConverter.pPccControl-targetValuepPccAndUdcDroopPilot",
       "One or all among ACDCConverter.targetPpcc, ACDCConverter.targetUdc and VsConverter.droop are not provided for "
       "VsPpccControlKind.pPccAndUdcDroopPilot.",
       {ppcc, udc, droop},
       {udc, droop}},
      {"VsPpccControlKind.udc",
       "sshu:VsConverter.pPccControl-targetValueUdc",
       "ACDCConverter.targetUdc is not provided for VsPpccControlKind.udc.",
       {udc},
       {ppcc}},
      {"VsPpccControlKind.pPcc",
       "sshu:VsConverter.pPccControl-targetValuePpcc",
       "ACDCConverter.targetPpcc is not provided for VsPpccControlKind.pPcc.",
       {ppcc},
       {udc}},
      {"VsPpccControlKind.phasePcc",
       "sshu:VsConverter.pPccControl-targetValuephasePcc",
       "VsConverter.targetPhasePcc is not provided for VsPpccControlKind.phasePcc.",
       {phase},
       {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.kind);
    EXPECT_EQ(found(local(decode(vs("pPccControl", r.kind, r.complete))), r.rule), Expected{});
    // The result is kept whole, not filtered at once, because the next checks need the matching
    // finding, the total count and the remaining texts.
    const auto all = local(decode(vs("pPccControl", r.kind, r.incomplete)));
    EXPECT_EQ(found(all, r.rule), Expected{"v | " + r.message});
    EXPECT_EQ(all.size(), 1u);  // one finding per converter, whatever is missing
    // The last part of the rule name is whatever follows the first '-' in the rule id. For
    // sshu:VsConverter.pPccControl-targetValueUdc that is targetValueUdc, giving
    // C:301:SSH:VsPpccControlKind.udc:targetValueUdc. A rule id without a hyphen would be taken
    // whole, since npos + 1 wraps to 0, so new rows must keep the hyphen.
    const std::string name = "C:301:SSH:" + r.kind + ":" + r.rule.substr(r.rule.find('-') + 1);
    expect_texts(all, {r.rule, "VsConverter", "VsConverter.pPccControl", "sh:Violation", name});
  }
  // Zero counts as missing, NaN as given.
  EXPECT_EQ(local(decode(vs("pPccControl", "VsPpccControlKind.udc", {{"ACDCConverter.targetUdc", "0"}}))).size(), 1u);
  EXPECT_EQ(local(decode(vs("pPccControl", "VsPpccControlKind.udc", {{"ACDCConverter.targetUdc", "NaN"}}))).size(), 0u);
}

TEST(SshRules, VsConverterReactivePowerTargets) {
  // The targetPhasePcc property is shared between the two controls: here it is needed by
  // pulseWidthModulation, in the active power test by phasePcc.
  const P pf{"VsConverter.targetPowerFactorPcc", "0.95"}, pwm{"VsConverter.targetPWMfactor", "0.8"},
      phase{"VsConverter.targetPhasePcc", "5"}, qpcc{"VsConverter.targetQpcc", "20"},
      upcc{"VsConverter.targetUpcc", "400"};
  struct Row {
    std::string kind, rule, message;
    std::vector<P> complete, incomplete;
  };
  // Pulse width modulation is the one kind here that needs two targets, and giving targetPWMfactor
  // alone is reported with the and/or message. The reactivePcc and voltagePcc rows swap targets,
  // so targetUpcc does not stand in for targetQpcc, nor the reverse.
  const std::vector<Row> rows = {
      {"VsQpccControlKind.powerFactorPcc",
       "sshu:VsConverter.qPccControl-targetValuepowerFactorPcc",
       "VsConverter.targetPowerFactorPcc is not provided for VsQpccControlKind.powerFactorPcc.",
       {pf},
       {}},
      {"VsQpccControlKind.pulseWidthModulation",
       "sshu:VsConverter.qPccControl-targetValuepulseWidthModulation",
       "VsConverter.targetPWMfactor and/or VsConverter.targetPhasePcc are not provided for "
       "VsQpccControlKind.pulseWidthModulation.",
       {pwm, phase},
       {pwm}},
      {"VsQpccControlKind.reactivePcc",
       "sshu:VsConverter.qPccControl-targetValuereactivePcc",
       "VsConverter.targetQpcc is not provided for VsQpccControlKind.reactivePcc.",
       {qpcc},
       {upcc}},
      {"VsQpccControlKind.voltagePcc",
       "sshu:VsConverter.qPccControl-targetValuevoltagePcc",
       "VsConverter.targetUpcc is not provided for VsQpccControlKind.voltagePcc.",
       {upcc},
       {qpcc}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.kind);
    // The whole result is compared with an empty one, without filtering by rule. A converter that
    // sets just qPccControl with its targets must therefore also leave the active power rules
    // silent, even though pPccControl is unset.
    EXPECT_EQ(local(decode(vs("qPccControl", r.kind, r.complete))), Violations{});
    const auto all = local(decode(vs("qPccControl", r.kind, r.incomplete)));
    EXPECT_EQ(found(all, r.rule), Expected{"v | " + r.message});
    const std::string name = "C:301:SSH:" + r.kind + ":" + r.rule.substr(r.rule.find('-') + 1);
    expect_texts(all, {r.rule, "VsConverter", "VsConverter.qPccControl", "sh:Violation", name});
  }
}

TEST(SshRules, LocalRulesComeInStepOrder) {
  // The objects are chosen so that each step has something to report: an active power of 1, a
  // discrete control without deadband, and two converters lacking their target. The voltageAngle
  // on the energy source adds no entry to the expected list.
  const std::string body =
      obj("EnergySource", "es", {{"EnergySource.activePower", "1"}, {"EnergySource.voltageAngle", "1"}}) +
      obj("RegulatingControl", "rc", {{"RegulatingControl.discrete", "true"}}) +
      cs("c", {en("CsConverter.pPccControl", "CsPpccControlKind.dcCurrent")}) +
      vs("pPccControl", "VsPpccControlKind.udc", {});
  // The order is part of the contract: energy sources, regulating controls, CsConverter, then
  // VsConverter. Moving a step in validate changes the order of the report and fails here.
  EXPECT_EQ(rule_runs(local(decode(body))),
            (std::vector<std::string>{
                "sshu:EnergySource.activePower-consumer", "sshu:RegulatingControl.targetDeadband-applicability",
                "sshu:CsConverter.pPccControl-targetValueIdc", "sshu:VsConverter.pPccControl-targetValueUdc"}));
}

// ------------------------------------------------- rules on the merged model

TEST(SshMergedRules, CsConverterTypicalAngles) {
  // The operating mode decides which pair of angles is judged: gamma for an inverter, alpha for a
  // rectifier. Both helpers set the mode and then append whatever angles are given, so an empty
  // list leaves the angles unset instead of zero.
  auto inverter = [](std::initializer_list<P> angles) {
    std::string body =
        "<cim:CsConverter rdf:ID=\"c\"><cim:CsConverter.operatingMode rdf:resource=\"#CsOperatingModeKind.inverter\"/>";
    for (const auto& a : angles) body += "<cim:" + a.name + ">" + a.value + "</cim:" + a.name + ">";
    return body + "</cim:CsConverter>";
  };
  auto rectifier = [](std::initializer_list<P> angles) {
    std::string body =
        "<cim:CsConverter rdf:ID=\"c\"><cim:CsConverter.operatingMode "
        "rdf:resource=\"#CsOperatingModeKind.rectifier\"/>";
    for (const auto& a : angles) body += "<cim:" + a.name + ">" + a.value + "</cim:" + a.name + ">";
    return body + "</cim:CsConverter>";
  };
  const std::string max_alpha = "sshu:CsConverter.maxAlpha-valueRangeTypical",
                    min_alpha = "sshu:CsConverter.minAlpha-valueRangeTypical",
                    max_gamma = "sshu:CsConverter.maxGamma-valueRangeTypical",
                    min_gamma = "sshu:CsConverter.minGamma-valueRangeTypical";
  // This column lists the complete sequence of rule ids expected from the converter, not the
  // outcome of one rule.
  struct Row {
    const char* label;
    std::string body;
    std::vector<std::string> rules;
  };
  // The bounds are inclusive. A rectifier needs maxAlpha up to 18 and minAlpha from 10 up to
  // maxAlpha; an inverter needs maxGamma up to 20 and minGamma from 17 up to maxGamma. So 18 with
  // 10 passes, and 17 with 17 passes. With 11 and 12 the minimum is above 10 but exceeds the
  // maximum, so the minimum rule fires. With no angles, 0 is below 10 but not above 18, so again
  // just the minimum rule fires. The mode literal is matched with its case: Inverter selects
  // nothing.
  const std::vector<Row> rows = {
      {"rectifier without angles: the minimum counts as 0", rectifier({}), {min_alpha}},
      {"rectifier maxAlpha 20 minAlpha 12",
       rectifier({{"CsConverter.maxAlpha", "20"}, {"CsConverter.minAlpha", "12"}}),
       {max_alpha}},
      {"rectifier maxAlpha 11 minAlpha 12",
       rectifier({{"CsConverter.maxAlpha", "11"}, {"CsConverter.minAlpha", "12"}}),
       {min_alpha}},
      {"rectifier typical", rectifier({{"CsConverter.maxAlpha", "18"}, {"CsConverter.minAlpha", "10"}}), {}},
      {"inverter 17/17", inverter({{"CsConverter.maxGamma", "17"}, {"CsConverter.minGamma", "17"}}), {}},
      {"inverter min 16.5", inverter({{"CsConverter.maxGamma", "17"}, {"CsConverter.minGamma", "16.5"}}), {min_gamma}},
      {"inverter max 21 min 18",
       inverter({{"CsConverter.maxGamma", "21"}, {"CsConverter.minGamma", "18"}}),
       {max_gamma}},
      {"no mode", cs("c", {{"CsConverter.maxAlpha", "30"}}), {}},
      {"other mode text", cs("c", {en("CsConverter.operatingMode", "CsOperatingModeKind.Inverter")}), {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    std::vector<std::string> got;
    // Ids are collected without a filter and in order, so an extra finding from another merged
    // rule fails the row as well.
    for (const auto& v : merged(decode(r.body))) got.push_back(v.rule_id);
    EXPECT_EQ(got, r.rules);
  }
  // One converter breaks both gamma rules: 25 exceeds 20, and 30 exceeds the given maximum of 25.
  // The minimum is compared with maxGamma as given, not with the typical limit of 20.
  const auto both = merged(decode(inverter({{"CsConverter.maxGamma", "25"}, {"CsConverter.minGamma", "30"}})));
  EXPECT_EQ(found(both, max_gamma), Expected{"c | The maxGamma value is greater than 20 for an inverter."});
  EXPECT_EQ(found(both, min_gamma),
            Expected{"c | The minGamma value is less than 17 or greater than CsConverter.maxGamma for an inverter."});
  // The range rules are warnings, because they describe typical values. Their names differ in the
  // middle part, EQ for a maximum and SV for a minimum, so the text of one cannot be derived from
  // the other by swapping the property.
  expect_texts(both, {max_gamma, "CsConverter", "CsConverter.maxGamma", "sh:Warning",
                      "C:301:EQ:CsConverter.maxGamma:valueRangeTypical"});
  expect_texts(both, {min_gamma, "CsConverter", "CsConverter.minGamma", "sh:Warning",
                      "C:301:SV:CsConverter.minGamma:valueRangeTypical"});
  // A single angle is enough for two findings: maxAlpha 19 exceeds 18, and the absent minAlpha
  // counts as 0, which is below 10.
  const auto alpha = merged(decode(rectifier({{"CsConverter.maxAlpha", "19"}})));
  EXPECT_EQ(found(alpha, max_alpha), Expected{"c | The maxAlpha value is greater than 18 for a rectifier."});
  EXPECT_EQ(found(alpha, min_alpha),
            Expected{"c | The minAlpha value is less than 10 or greater than CsConverter.maxAlpha for a rectifier."});
  expect_texts(alpha, {max_alpha, "CsConverter", "CsConverter.maxAlpha", "sh:Warning",
                       "C:301:EQ:CsConverter.maxAlpha:valueRangeTypical"});
  expect_texts(alpha, {min_alpha, "CsConverter", "CsConverter.minAlpha", "sh:Warning",
                       "C:301:SV:CsConverter.minAlpha:valueRangeTypical"});
}

// Both values are enumeration references and are passed in full, with their class part, because
// the message of the rule repeats them as given.
std::string machine(std::string_view mode, std::string_view type) {
  return obj("SynchronousMachine", "sm",
             {en("SynchronousMachine.operatingMode", mode), en("SynchronousMachine.type", type)});
}

TEST(SshMergedRules, OperatingModeMatchesType) {
  const std::string rule = "sshn456:SynchronousMachine.operatingMode-matchType";
  // A mode is accepted when the type names it among its alternatives: condenser passes with
  // generatorOrCondenserOrMotor, generator fails with motorOrCondenser. A mode that matches no
  // type, such as idle, is reported, not skipped. An unset type leaves nothing to compare and
  // gives no finding.
  check_cases(
      merged, rule,
      {
          {"generator / generatorOrCondenser",
           machine("SynchronousMachineOperatingMode.generator", "SynchronousMachineKind.generatorOrCondenser"),
           {}},
          {"generator / motorOrCondenser",
           machine("SynchronousMachineOperatingMode.generator", "SynchronousMachineKind.motorOrCondenser"),
           {"sm | SynchronousMachine.operatingMode (SynchronousMachineOperatingMode.generator) is not consistent "
            "with SynchronousMachine.type (SynchronousMachineKind.motorOrCondenser)."}},
          {"condenser / generatorOrCondenserOrMotor",
           machine("SynchronousMachineOperatingMode.condenser", "SynchronousMachineKind.generatorOrCondenserOrMotor"),
           {}},
          {"motor / generatorOrMotor",
           machine("SynchronousMachineOperatingMode.motor", "SynchronousMachineKind.generatorOrMotor"),
           {}},
          {"unknown mode",
           machine("SynchronousMachineOperatingMode.idle", "SynchronousMachineKind.generator"),
           {"sm | SynchronousMachine.operatingMode (SynchronousMachineOperatingMode.idle) is not consistent with "
            "SynchronousMachine.type (SynchronousMachineKind.generator)."}},
          {"type unset", obj("SynchronousMachine", "sm", {en("SynchronousMachine.operatingMode", "X.generator")}), {}},
      });
  // The short class parts M and K do not keep the finding from being made: motor against generator
  // is still judged inconsistent.
  expect_texts(merged(decode(machine("M.motor", "K.generator"))),
               {rule, "SynchronousMachine", "SynchronousMachine.operatingMode", "sh:Violation",
                "C:456:SSH:SynchronousMachine.operatingMode:matchType"});
}

TEST(SshMergedRules, SingleActivePowerSlack) {
  const std::string rule = "sshn456:GeneratingUnit-singleActivePowerSlack";
  // A link object ties a unit to a control area, and the area is known from these references
  // alone; the test data holds no ControlArea object. The finding can still name the area and its
  // class. The unit id is turned into a std::string first because a literal and a string_view
  // cannot be joined with +.
  auto link = [](std::string_view id, std::string_view unit) {
    return obj("ControlAreaGeneratingUnit", id,
               {{"ControlAreaGeneratingUnit.ControlArea", "#area"},
                {"ControlAreaGeneratingUnit.GeneratingUnit", "#" + std::string(unit)}});
  };
  const std::string two_links = link("l1", "u1") + link("l2", "u2");
  // What is counted per area is links to a GeneratingUnit with a non-zero normalPF, and two or
  // more give one finding on the area. The 0.6 and 0.4 units are both listed. A
  // ThermalGeneratingUnit is not counted, nor is a unit with 0, which leaves one in those rows.
  // Distinct units are not what matters: one unit linked twice counts twice and appears as (u1,
  // u1).
  check_cases(
      merged, rule,
      {
          {"two participating units",
           two_links + obj("GeneratingUnit", "u1", {{"GeneratingUnit.normalPF", "0.6"}}) +
               obj("GeneratingUnit", "u2", {{"GeneratingUnit.normalPF", "0.4"}}),
           {"area | Multiple generating units (u1, u2) in ControlArea area have non-zero normalPF."}},
          {"one is a thermal unit",
           two_links + obj("GeneratingUnit", "u1", {{"GeneratingUnit.normalPF", "0.6"}}) +
               obj("ThermalGeneratingUnit", "u2", {{"GeneratingUnit.normalPF", "0.4"}}),
           {}},
          {"one has normalPF 0",
           two_links + obj("GeneratingUnit", "u1", {{"GeneratingUnit.normalPF", "0.6"}}) +
               obj("GeneratingUnit", "u2", {{"GeneratingUnit.normalPF", "0"}}),
           {}},
          {"one unit linked twice",
           link("l1", "u1") + link("l2", "u1") + obj("GeneratingUnit", "u1", {{"GeneratingUnit.normalPF", "1"}}),
           {"area | Multiple generating units (u1, u1) in ControlArea area have non-zero normalPF."}},
      });
  // No single property of the area is at fault, so the finding gives rdf:type as its property and
  // the rule name has NA in that place.
  expect_texts(merged(decode(link("l1", "u1") + link("l2", "u1") +
                             obj("GeneratingUnit", "u1", {{"GeneratingUnit.normalPF", "1"}}))),
               {rule, "ControlArea", "rdf:type", "sh:Violation", "C:456:SSH:NA:singleActivePowerSlack"});
}

TEST(SshMergedRules, InjectionLimits) {
  // Two expectations per row, as active and reactive power are judged by separate rules on the
  // same object; a fault in one must leave the other silent.
  struct Row {
    const char* label;
    std::string cls;
    std::vector<P> props;
    Expected p, q;
  };
  // The value is negated before it is compared: p -150 becomes 150 and exceeds maxP 100, q 40
  // becomes -40 and falls below minQ -30. Absent limits act as minus and plus infinity and are
  // printed as -inf and inf. An absent p acts as 0, so minP 10 is violated. Negating a
  // floating-point 0 gives -0, yet the message must show 0. NaN is never outside, and nothing is
  // judged unless inService is true.
  const std::vector<Row> rows = {
      {"in service, p -50, limits -100..100",
       "EquivalentInjection",
       {{"Equipment.inService", "true"},
        {"EquivalentInjection.p", "-50"},
        {"EquivalentInjection.minP", "-100"},
        {"EquivalentInjection.maxP", "100"}},
       {},
       {}},
      {"in service, p -150 beyond maxP",
       "EquivalentInjection",
       {{"Equipment.inService", "true"},
        {"EquivalentInjection.p", "-150"},
        {"EquivalentInjection.minP", "-100"},
        {"EquivalentInjection.maxP", "100"}},
       {"inj | Negated active power (150) is outside of the range [Min:-100, Max:100]."},
       {}},
      {"limits absent: nothing is bounded",
       "EquivalentInjection",
       {{"Equipment.inService", "true"}, {"EquivalentInjection.p", "-50"}, {"EquivalentInjection.q", "20"}},
       {},
       {}},
      {"only a maximum",
       "EquivalentInjection",
       {{"Equipment.inService", "true"}, {"EquivalentInjection.q", "-30"}, {"EquivalentInjection.maxQ", "10"}},
       {},
       {"inj | Negated reactive power (30) is outside of the range [Min:-inf, Max:10]."}},
      {"out of service",
       "EquivalentInjection",
       {{"Equipment.inService", "false"}, {"EquivalentInjection.p", "-150"}, {"EquivalentInjection.maxP", "100"}},
       {},
       {}},
      {"in service unset",
       "EquivalentInjection",
       {{"EquivalentInjection.p", "-150"}, {"EquivalentInjection.maxP", "100"}},
       {},
       {}},
      {"no p, minP 10: zero shown unsigned",
       "ExternalNetworkInjection",
       {{"Equipment.inService", "true"}, {"ExternalNetworkInjection.minP", "10"}},
       {"inj | Negated active power (0) is outside of the range [Min:10, Max:inf]."},
       {}},
      {"p 0 is +0",
       "ExternalNetworkInjection",
       {{"Equipment.inService", "true"},
        {"ExternalNetworkInjection.p", "0"},
        {"ExternalNetworkInjection.minP", "5"},
        {"ExternalNetworkInjection.maxP", "9"}},
       {"inj | Negated active power (0) is outside of the range [Min:5, Max:9]."},
       {}},
      {"p NaN",
       "ExternalNetworkInjection",
       {{"Equipment.inService", "true"},
        {"ExternalNetworkInjection.p", "NaN"},
        {"ExternalNetworkInjection.minP", "10"}},
       {},
       {}},
      {"q beyond minQ",
       "ExternalNetworkInjection",
       {{"Equipment.inService", "true"},
        {"ExternalNetworkInjection.q", "40"},
        {"ExternalNetworkInjection.minQ", "-30"},
        {"ExternalNetworkInjection.maxQ", "30"}},
       {},
       {"inj | Negated reactive power (-40) is outside of the range [Min:-30, Max:30]."}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    // The element is put together here because both the class and the property list come from the
    // row.
    std::string body = "<cim:" + r.cls + " rdf:ID=\"inj\">";
    for (const auto& p : r.props) body += "<cim:" + p.name + ">" + p.value + "</cim:" + p.name + ">";
    body += "</cim:" + r.cls + ">";
    const auto all = merged(decode(body));
    // The rule ids contain the class name, so one table can serve both injection classes. Both
    // rules are read from the same run.
    EXPECT_EQ(found(all, "sshn456:" + r.cls + ".p-limits"), r.p);
    EXPECT_EQ(found(all, "sshn456:" + r.cls + ".q-limits"), r.q);
  }
  // The literals become std::string per iteration, which lets the property names be built with +.
  // A value of 5 is negated to -5 and lies below the minimum 0, so p and q both fire for either
  // class.
  for (std::string cls : {"EquivalentInjection", "ExternalNetworkInjection"}) {
    const auto all = merged(decode(obj(cls, "inj",
                                       {{"Equipment.inService", "true"},
                                        {cls + ".p", "5"},
                                        {cls + ".q", "5"},
                                        {cls + ".minP", "0"},
                                        {cls + ".minQ", "0"}})));
    // The property text is the bare p or q, while the rule name carries the class as prefix. Code
    // that looks up findings by property must not expect the qualified form here.
    expect_texts(all, {"sshn456:" + cls + ".p-limits", cls, "p", "sh:Violation", "C:456:SSH:" + cls + ".p:limits"});
    expect_texts(all, {"sshn456:" + cls + ".q-limits", cls, "q", "sh:Violation", "C:456:SSH:" + cls + ".q:limits"});
  }
}

TEST(SshMergedRules, CapabilityCurveLimits) {
  // The two points of cv give an x range of 0 to 100. The y range takes the lowest y1value and the
  // highest y2value over the points, -30 from d1 and 40 from d2, and is not interpolated at the
  // machine's operating point. Point d3 belongs to another curve and would widen the ranges to 500
  // and 900 if points were not selected by curve.
  const std::string curve =
      obj("CurveData", "d1",
          {{"CurveData.Curve", "#cv"},
           {"CurveData.xvalue", "0"},
           {"CurveData.y1value", "-30"},
           {"CurveData.y2value", "20"}}) +
      obj("CurveData", "d2",
          {{"CurveData.Curve", "#cv"},
           {"CurveData.xvalue", "100"},
           {"CurveData.y1value", "-10"},
           {"CurveData.y2value", "40"}}) +
      obj("CurveData", "d3",
          {{"CurveData.Curve", "#other"}, {"CurveData.xvalue", "500"}, {"CurveData.y2value", "900"}});
  // An empty curve_ref leaves the reference out altogether, which is a different case from
  // "#none", a reference to a curve that has no points.
  auto sm = [](std::string_view p, std::string_view q, std::string_view curve_ref = "#cv",
               std::string_view in_service = "true") {
    std::string body = "<cim:SynchronousMachine rdf:ID=\"sm\"><cim:Equipment.inService>" + std::string(in_service) +
                       "</cim:Equipment.inService><cim:RotatingMachine.p>" + std::string(p) +
                       "</cim:RotatingMachine.p><cim:RotatingMachine.q>" + std::string(q) + "</cim:RotatingMachine.q>";
    if (!curve_ref.empty())
      body +=
          "<cim:SynchronousMachine.InitialReactiveCapabilityCurve rdf:resource=\"" + std::string(curve_ref) + "\"/>";
    return body + "</cim:SynchronousMachine>";
  };
  const std::string p_rule = "sshn456:RotatingMachine-pAndQcapabilityCurveP",
                    q_rule = "sshn456:RotatingMachine-pAndQcapabilityCurveQ";
  struct Row {
    const char* label;
    std::string body;
    Expected p, q;
  };
  // Values are negated first: p -120 gives 120, above 100, and q -50 gives 50, above 40. The
  // bounds belong to the range: p -100 gives 100 and q 30 gives -30, both accepted. Without points
  // or without a curve there is no range, so the machine is not judged.
  const std::vector<Row> rows = {
      {"beyond both",
       curve + sm("-120", "-50"),
       {"sm | Negated active power (120) is outside of curve x-range [0, 100]."},
       {"sm | Negated reactive power (50) is outside of curve y-range [-30, 40]."}},
      {"on the bounds", curve + sm("-100", "30"), {}, {}},
      {"out of service", curve + sm("-120", "-50", "#cv", "false"), {}, {}},
      {"curve without points", curve + sm("-120", "-50", "#none"), {}, {}},
      {"no curve", curve + sm("-120", "-50", ""), {}, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    const auto all = merged(decode(r.body));
    EXPECT_EQ(found(all, p_rule), r.p);
    EXPECT_EQ(found(all, q_rule), r.q);
  }
  // A NaN x value is passed over by the range.
  const std::string nan_point = obj("CurveData", "d4", {{"CurveData.Curve", "#cv"}, {"CurveData.xvalue", "NaN"}});
  EXPECT_EQ(found(merged(decode(curve + nan_point + sm("-90", "0"))), p_rule), Expected{});
  const auto all = merged(decode(curve + sm("-120", "-50")));
  expect_texts(all, {p_rule, "SynchronousMachine", "RotatingMachine.p", "sh:Violation",
                     "C:456:SSH:RotatingMachine:pAndQcapabilityCurve"});
  // The P and Q rules share one rule name, so findings of the two can be told apart by rule id or
  // property but not by name.
  expect_texts(all, {q_rule, "SynchronousMachine", "RotatingMachine.q", "sh:Violation",
                     "C:456:SSH:RotatingMachine:pAndQcapabilityCurve"});
}

TEST(SshMergedRules, CapabilityCurveReferencesMatchWithoutHash) {
  // Points naming the curve with a leading '#' and a machine naming it without one refer to the same curve.
  CimDataset d;
  // The dataset is filled directly, not decoded from XML, so that the reference texts can differ
  // in their '#' exactly as needed.
  put_raw(d, "CurveData", "d1",
          {{"CurveData.Curve", ref("##cv")},
           {"CurveData.xvalue", lit("0")},
           {"CurveData.y1value", lit("-5")},
           {"CurveData.y2value", lit("5")}});
  put_raw(d, "SynchronousMachine", "sm",
          {{"Equipment.inService", lit("true")},
           {"RotatingMachine.p", lit("-10")},
           {"SynchronousMachine.InitialReactiveCapabilityCurve", ref("cv")}});
  // A single point makes the x range [0, 0], and p -10 negated is 10, outside it. If the
  // references did not match, the curve would have no points and nothing would be reported, so the
  // presence of the finding is what proves the match.
  EXPECT_EQ(found(merged(d), "sshn456:RotatingMachine-pAndQcapabilityCurveP"),
            Expected{"sm | Negated active power (10) is outside of curve x-range [0, 0]."});
}

TEST(SshMergedRules, VoltageTargetPositive) {
  const std::string rule = "sshn456:RegulatingControl.targetValue-value";
  const std::string msg =
      "RegulatingControl.targetValue shall be positive value in cases where the RegulatingControl.mode is set to "
      "voltage.";
  // The class is a parameter so that a tap changer control can be tried with the same content. An
  // empty target omits the element, which keeps an absent value apart from a written 0.
  auto rc = [](std::string_view cls, std::string_view mode, std::string_view target) {
    std::string body = "<cim:" + std::string(cls) + " rdf:ID=\"rc\"><cim:RegulatingControl.mode rdf:resource=\"#" +
                       std::string(mode) + "\"/>";
    if (!target.empty())
      body += "<cim:RegulatingControl.targetValue>" + std::string(target) + "</cim:RegulatingControl.targetValue>";
    return body + "</cim:" + std::string(cls) + ">";
  };
  // An absent target counts as 0 and is reported like 0 and -1. NaN is not reported, so the rule
  // has to test for a value at or below zero; testing for "not greater than zero" would catch NaN
  // too. The rule visits RegulatingControl objects and passes over TapChangerControl, unlike the
  // file-local deadband rule, which visits both.
  check_cases(
      merged, rule,
      {
          {"voltage, zero", rc("RegulatingControl", "RegulatingControlModeKind.voltage", "0"), {"rc | " + msg}},
          {"voltage, absent", rc("RegulatingControl", "RegulatingControlModeKind.voltage", ""), {"rc | " + msg}},
          {"voltage, negative", rc("RegulatingControl", "RegulatingControlModeKind.voltage", "-1"), {"rc | " + msg}},
          {"voltage, 110", rc("RegulatingControl", "RegulatingControlModeKind.voltage", "110"), {}},
          {"voltage, NaN", rc("RegulatingControl", "RegulatingControlModeKind.voltage", "NaN"), {}},
          {"reactive power mode", rc("RegulatingControl", "RegulatingControlModeKind.reactivePower", "0"), {}},
          {"tap changer control not visited", rc("TapChangerControl", "RegulatingControlModeKind.voltage", "0"), {}},
      });
  expect_texts(
      merged(decode(rc("RegulatingControl", "RegulatingControlModeKind.voltage", "0"))),
      {rule, "RegulatingControl", "targetValue", "sh:Violation", "C:456:SSH:RegulatingControl.targetValue:value"});
}

TEST(SshMergedRules, StepOrder) {
  // Each object carries the least that makes its rule fire. The rectifier's absent minAlpha counts
  // as 0, and each injection has no p, so 0 lies below minP 1. The control has no target value,
  // which counts as 0. No data is given for the slack and capability curve rules, so they are
  // absent from the expected order.
  const std::string body =
      obj("CsConverter", "c", {en("CsConverter.operatingMode", "CsOperatingModeKind.rectifier")}) +
      machine("M.motor", "K.generator") +
      obj("ExternalNetworkInjection", "eni",
          {{"Equipment.inService", "true"}, {"ExternalNetworkInjection.minP", "1"}}) +
      obj("EquivalentInjection", "ei", {{"Equipment.inService", "true"}, {"EquivalentInjection.minP", "1"}}) +
      obj("RegulatingControl", "rc", {en("RegulatingControl.mode", "RegulatingControlModeKind.voltage")});
  // External network injections are reported before equivalent injections, and the voltage target
  // check comes last. A rearrangement of the steps in validate_merged shows up here.
  EXPECT_EQ(rule_runs(merged(decode(body))),
            (std::vector<std::string>{
                "sshu:CsConverter.minAlpha-valueRangeTypical", "sshn456:SynchronousMachine.operatingMode-matchType",
                "sshn456:ExternalNetworkInjection.p-limits", "sshn456:EquivalentInjection.p-limits",
                "sshn456:RegulatingControl.targetValue-value"}));
}

// --------------------------------------------------------------- driver placement

// An injection whose limits sit in the Equipment file and whose operating
// point sits in the steady-state file, as exchanged.
const File kEquipment{{kEQ},
                      obj("ExternalNetworkInjection", "eni",
                          {{"ExternalNetworkInjection.minP", "-100"}, {"ExternalNetworkInjection.maxP", "100"}})};
// Uses the same id, eni, as the Equipment file, which is what lets the two halves meet as one
// object in the merged model. The inService flag belongs to this half, and without it the limits
// would not be judged.
File steady_state(std::string_view p) {
  return {{kSSH},
          obj("ExternalNetworkInjection", "eni",
              {{"Equipment.inService", "true"}, {"ExternalNetworkInjection.p", std::string(p)}})};
}

TEST(SshDriver, LimitChecksJudgeSeparateFilesOnceOnTheMergedModel) {
  const std::string rule = "sshn456:ExternalNetworkInjection.p-limits";
  // Both settings of the flag must give the same result; neither may drop the check or repeat it.
  for (bool solved : {true, false}) {
    SCOPED_TRACE(solved ? "solved" : "not solved");
    // Within the Equipment limits: the steady-state file alone would read
    // them as absent; nothing is reported.
    EXPECT_EQ(count(run_files({kEquipment, steady_state("-80")}, solved), rule), 0u);
    // Beyond them: one finding, not one per rule set that ends with the check.
    EXPECT_EQ(found(run_files({kEquipment, steady_state("-120")}, solved), rule),
              Expected{"eni | Negated active power (120) is outside of the range [Min:-100, Max:100]."});
  }
}

TEST(SshDriver, MergedRulesNeedTheEquipmentProfileAndTheirOwn) {
  const std::string rule = "sshn456:ExternalNetworkInjection.p-limits";
  // The same data in one file declaring only the steady-state profile: the
  // run holds no Equipment data, the checks are not judged.
  File one{{kSSH}, kEquipment.body + steady_state("-120").body};
  EXPECT_EQ(count(run_files({one}, false), rule), 0u);
  // Steady-state rules not enabled for the run.
  EXPECT_EQ(count(run_files({kEquipment, steady_state("-120")}, false, std::vector<std::string>{"EQ"}), rule), 0u);
  // One file declaring both profiles is judged, once.
  File both{{kEQ, kSSH},
            obj("ExternalNetworkInjection", "eni",
                {{"ExternalNetworkInjection.maxP", "100"},
                 {"Equipment.inService", "true"},
                 {"ExternalNetworkInjection.p", "-120"}})};
  EXPECT_EQ(count(run_files({both}, false), rule), 1u);
}

TEST(SshDriver, FileLocalRulesStillRunOnEachFile) {
  // The run has no Equipment file. That silences the merged rules but not this one, which needs
  // nothing beyond the steady-state file.
  File ssh{{kSSH}, obj("EnergySource", "es", {{"EnergySource.activePower", "2"}})};
  EXPECT_EQ(count(run_files({ssh}, false), "sshu:EnergySource.activePower-consumer"), 1u);
  // The count stays at one with the flag set, so a solved run does not judge the same file a
  // second time.
  EXPECT_EQ(count(run_files({ssh}, true), "sshu:EnergySource.activePower-consumer"), 1u);
}

}  // namespace
