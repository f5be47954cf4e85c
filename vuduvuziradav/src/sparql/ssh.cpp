// Steady-state-hypothesis rules. Those that read nothing but steady-state
// values run on each file (validate); the typical converter angles and the
// limit and consistency checks also read Equipment data and run once on the
// merged model (validate_merged).
#include <initializer_list>

#include "vuduvuziradav/model_helpers.hpp"
#include "ssh_steps.hpp"

namespace vuduvuziradav::sparql::ssh {

using namespace cimstructs;
using namespace model;

namespace {

// Reports energy sources whose active power is strictly positive, as a warning rather than with
// the default severity. An absent value, 0 and NaN all pass.
Violations energy_source_consumer(const CimDataset& d) {
  static constexpr RuleText kRule{"sshu:EnergySource.activePower-consumer",
                                  "C:301:SSH:EnergySource.activePower:consumer", "EnergySource",
                                  "EnergySource.activePower", "sh:Warning"};
  Violations out;
  for_each_record<EnergySource>(d, "EnergySource", [&](const std::string& id, const EnergySource& s) {
    // The presence test must come before the dereference, since reading an empty optional is
    // undefined.
    if (s.active_power && *s.active_power > 0)
      out.push_back(finding(kRule, id, "EnergySource that is a consumer (activePower > 0)."));
  });
  return out;
}

// A discrete control needs a deadband, a continuous one must not have one.
Violations target_deadband_applicability(const CimDataset& d) {
  // The class name is left empty because the rule serves two classes; the finding gets the actual
  // one through cls.
  static constexpr RuleText kRule{"sshu:RegulatingControl.targetDeadband-applicability",
                                  "C:301:SSH:RegulatingControl.targetDeadband:applicability", "",
                                  "RegulatingControl.discrete"};
  Violations out;
  // Both classes are walked with the same test, which takes the RegulatingControl base and so also
  // accepts a TapChangerControl.
  for (std::string_view cls : {"RegulatingControl", "TapChangerControl"}) {
    auto test = [&](const std::string& id, const RegulatingControl& c) {
      // A control whose discrete flag is not true is treated as continuous.
      const bool discrete = is_true(c.discrete);
      // A deadband of 0 is treated like an absent one, so a discrete control with targetDeadband 0
      // is reported.
      const bool deadband = or_zero(c.target_deadband) != 0.0;  // NaN counts as given
      // The two flags must agree. Discrete with no deadband gives true against false and is
      // reported; continuous with a deadband of 0.5 gives false against true and is reported; the
      // other two combinations pass.
      if (discrete != deadband)
        out.push_back(
            finding(kRule, id,
                    "Either RegulatingControl.targetDeadband is provided for a continuous control or it is not "
                    "provided for a discrete control.",
                    cls));
    };
    // The record type is a template argument and must be known at compile time, so the name is
    // mapped to its type here. A further class in the list above would need its own branch, or it
    // would be read as TapChangerControl.
    if (cls == "RegulatingControl")
      for_each_record<RegulatingControl>(d, cls, test);
    else
      for_each_record<TapChangerControl>(d, cls, test);
  }
  return out;
}

// Looks up the converter's control kind in a small table and checks that the one target value tied
// to that kind is provided. At most one finding is raised per converter.
Violations cs_converter_targets(const CimDataset& d) {
  // Ties a control kind to the member that must hold its target and to the rule and message used
  // when it is absent.
  struct Row {
    std::string_view kind;
    // A pointer to a member of the base ACDCConverter converts to this type, so the table can mix
    // inherited targets with those of CsConverter itself.
    std::optional<double> CsConverter::*target;
    RuleText rule;
    std::string_view message;
  };
  // The kinds must stay distinct, because the search below stops at the first row that matches.
  static constexpr Row kRows[] = {
      {"CsPpccControlKind.activePower",
       &ACDCConverter::target_ppcc,
       {"sshu:CsConverter.pPccControl-targetValuePpcc", "C:301:SSH:CsPpccControlKind.activePower:targetValuePpcc",
        "CsConverter", "CsConverter.pPccControl"},
       "ACDCConverter.targetPpcc is not provided for a converter with CsPpccControlKind.activePower."},
      {"CsPpccControlKind.dcVoltage",
       &ACDCConverter::target_udc,
       {"sshu:CsConverter.pPccControl-targetValueUdc", "C:301:SSH:CsPpccControlKind.dcVoltage:targetValueUdc",
        "CsConverter", "CsConverter.pPccControl"},
       "ACDCConverter.targetUdc is not provided for a converter with CsPpccControlKind.dcVoltage."},
      {"CsPpccControlKind.dcCurrent",
       &CsConverter::target_idc,
       {"sshu:CsConverter.pPccControl-targetValueIdc", "C:301:SSH:CsPpccControlKind.dcCurrent:targetValueIdc",
        "CsConverter", "CsConverter.pPccControl"},
       "CsConverter.targetIdc is not provided for a converter with CsPpccControlKind.dcCurrent."},
  };
  Violations out;
  for_each_record<CsConverter>(d, "CsConverter", [&](const std::string& id, const CsConverter& c) {
    // Without a control kind there is nothing to say which target is needed, so the converter is
    // passed over.
    if (!c.p_pcc_control) return;
    for (const Row& row : kRows) {
      // The comparison is on the full text of the kind. A kind found in no row falls through the
      // loop without a finding.
      if (c.p_pcc_control->value != row.kind) continue;
      // Only the target of the matching row is read. For dcCurrent a missing targetIdc is
      // reported, while a missing targetPpcc or targetUdc is ignored.
      if (!provided(c.*row.target)) out.push_back(finding(row.rule, id, std::string(row.message)));
      break;
    }
  });
  return out;
}

// One control kind of a voltage-source converter and the targets it needs.
struct VsRow {
  std::string_view kind;
  // An initializer_list does not own its elements; they live in an array made by the braced list
  // at the call. A VsRow may therefore be used during the call to vs_converter_targets but must
  // not be stored beyond it.
  std::initializer_list<std::optional<double> VsConverter::*> targets;
  std::string_view rule_id;
  std::string_view name;
  std::string_view message;
};

// Shared engine of the active and reactive power rules. The control argument selects which kind
// property of the converter is read, property names it in the finding, and rows lists the targets
// each kind needs. Unlike the table for CsConverter, a row can require several targets at once.
Violations vs_converter_targets(const CimDataset& d, std::optional<UriRef> VsConverter::*control,
                                std::string_view property, std::initializer_list<VsRow> rows) {
  Violations out;
  for_each_record<VsConverter>(d, "VsConverter", [&](const std::string& id, const VsConverter& c) {
    const auto& kind = c.*control;
    // No kind means no required targets, so the record ends here without a finding.
    if (!kind) return;
    for (const VsRow& row : rows) {
      if (kind->value != row.kind) continue;
      // The results are gathered into one flag, so a row yields a single finding however many of
      // its targets are missing. With pPccAndUdcDroop and both targetUdc and droop absent, one
      // finding is raised, and its message names all the candidates.
      bool missing = false;
      for (auto target : row.targets) missing = missing || !provided(c.*target);
      // The rule text is assembled from the row at run time, because the rule id and name differ
      // by kind while the class and property are the same for the whole call.
      if (missing)
        out.push_back(finding(RuleText{row.rule_id, row.name, "VsConverter", property}, id, std::string(row.message)));
      // Each kind has one row, so the remaining rows cannot match.
      break;
    }
  });
  return out;
}

// Supplies the table for pPccControl. The three droop kinds need both set points and the droop,
// and the one with compensation also needs droopCompensation; the other kinds need one target
// each. A new kind goes unchecked until it gets a row.
Violations vs_converter_p_targets(const CimDataset& d) {
  return vs_converter_targets(
      d, &VsConverter::p_pcc_control, "VsConverter.pPccControl",
      {
          {"VsPpccControlKind.pPccAndUdcDroop",
           {&ACDCConverter::target_ppcc, &ACDCConverter::target_udc, &VsConverter::droop},
           "sshu:VsConverter.pPccControl-targetValuepPccAndUdcDroop",
           "C:301:SSH:VsPpccControlKind.pPccAndUdcDroop:targetValuepPccAndUdcDroop",
           "One or all among ACDCConverter.targetPpcc, ACDCConverter.targetUdc and VsConverter.droop are not provided "
           "for VsPpccControlKind.pPccAndUdcDroop."},
          {"VsPpccControlKind.pPccAndUdcDroopWithCompensation",
           {&ACDCConverter::target_ppcc, &ACDCConverter::target_udc, &VsConverter::droop,
            &VsConverter::droop_compensation},
           "sshu:VsConverter.pPccControl-targetValuepPccAndUdcDroopWithCompensation",
           "C:301:SSH:VsPpccControlKind.pPccAndUdcDroopWithCompensation:targetValuepPccAndUdcDroopWithCompensation",
           "One or all among ACDCConverter.targetPpcc, ACDCConverter.targetUdc, VsConverter.droop and "
           "VsConverter.droopCompensation are not provided for VsPpccControlKind.pPccAndUdcDroopWithCompensation."},
          {"VsPpccControlKind.pPccAndUdcDroopPilot",
           {&ACDCConverter::target_ppcc, &ACDCConverter::target_udc, &VsConverter::droop},
           "sshu:VsConverter.pPccControl-targetValuepPccAndUdcDroopPilot",
           "C:301:SSH:VsPpccControlKind.pPccAndUdcDroopPilot:targetValuepPccAndUdcDroopPilot",
           "One or all among ACDCConverter.targetPpcc, ACDCConverter.targetUdc and VsConverter.droop are not provided "
           "for VsPpccControlKind.pPccAndUdcDroopPilot."},
          {"VsPpccControlKind.udc",
           {&ACDCConverter::target_udc},
           "sshu:VsConverter.pPccControl-targetValueUdc",
           "C:301:SSH:VsPpccControlKind.udc:targetValueUdc",
           "ACDCConverter.targetUdc is not provided for VsPpccControlKind.udc."},
          {"VsPpccControlKind.pPcc",
           {&ACDCConverter::target_ppcc},
           "sshu:VsConverter.pPccControl-targetValuePpcc",
           "C:301:SSH:VsPpccControlKind.pPcc:targetValuePpcc",
           "ACDCConverter.targetPpcc is not provided for VsPpccControlKind.pPcc."},
          {"VsPpccControlKind.phasePcc",
           {&VsConverter::target_phase_pcc},
           "sshu:VsConverter.pPccControl-targetValuephasePcc",
           "C:301:SSH:VsPpccControlKind.phasePcc:targetValuephasePcc",
           "VsConverter.targetPhasePcc is not provided for VsPpccControlKind.phasePcc."},
      });
}

// Supplies the table for qPccControl. It runs independently of the active power table, so one
// converter can be reported under both; a missing targetPhasePcc, for example, is reported twice
// when the kinds are phasePcc and pulseWidthModulation.
Violations vs_converter_q_targets(const CimDataset& d) {
  return vs_converter_targets(
      d, &VsConverter::q_pcc_control, "VsConverter.qPccControl",
      {
          {"VsQpccControlKind.powerFactorPcc",
           {&VsConverter::target_power_factor_pcc},
           "sshu:VsConverter.qPccControl-targetValuepowerFactorPcc",
           "C:301:SSH:VsQpccControlKind.powerFactorPcc:targetValuepowerFactorPcc",
           "VsConverter.targetPowerFactorPcc is not provided for VsQpccControlKind.powerFactorPcc."},
          {"VsQpccControlKind.pulseWidthModulation",
           {&VsConverter::target_pw_mfactor, &VsConverter::target_phase_pcc},
           "sshu:VsConverter.qPccControl-targetValuepulseWidthModulation",
           "C:301:SSH:VsQpccControlKind.pulseWidthModulation:targetValuepulseWidthModulation",
           "VsConverter.targetPWMfactor and/or VsConverter.targetPhasePcc are not provided for "
           "VsQpccControlKind.pulseWidthModulation."},
          {"VsQpccControlKind.reactivePcc",
           {&VsConverter::target_qpcc},
           "sshu:VsConverter.qPccControl-targetValuereactivePcc",
           "C:301:SSH:VsQpccControlKind.reactivePcc:targetValuereactivePcc",
           "VsConverter.targetQpcc is not provided for VsQpccControlKind.reactivePcc."},
          {"VsQpccControlKind.voltagePcc",
           {&VsConverter::target_upcc},
           "sshu:VsConverter.qPccControl-targetValuevoltagePcc",
           "C:301:SSH:VsQpccControlKind.voltagePcc:targetValuevoltagePcc",
           "VsConverter.targetUpcc is not provided for VsQpccControlKind.voltagePcc."},
      });
}

// Typical firing (rectifier) and extinction (inverter) angle limits. The mode
// is steady-state data, the limits are Equipment data.
Violations cs_converter_typical_angles(const CimDataset& d) {
  // These four rules are warnings: they mark values outside a typical range, not invalid data.
  static constexpr RuleText kMaxGamma{"sshu:CsConverter.maxGamma-valueRangeTypical",
                                      "C:301:EQ:CsConverter.maxGamma:valueRangeTypical", "CsConverter",
                                      "CsConverter.maxGamma", "sh:Warning"};
  static constexpr RuleText kMinGamma{"sshu:CsConverter.minGamma-valueRangeTypical",
                                      "C:301:SV:CsConverter.minGamma:valueRangeTypical", "CsConverter",
                                      "CsConverter.minGamma", "sh:Warning"};
  static constexpr RuleText kMaxAlpha{"sshu:CsConverter.maxAlpha-valueRangeTypical",
                                      "C:301:EQ:CsConverter.maxAlpha:valueRangeTypical", "CsConverter",
                                      "CsConverter.maxAlpha", "sh:Warning"};
  static constexpr RuleText kMinAlpha{"sshu:CsConverter.minAlpha-valueRangeTypical",
                                      "C:301:SV:CsConverter.minAlpha:valueRangeTypical", "CsConverter",
                                      "CsConverter.minAlpha", "sh:Warning"};
  Violations out;
  for_each_record<CsConverter>(d, "CsConverter", [&](const std::string& id, const CsConverter& c) {
    // The mode decides which pair of angles applies, so a converter without one is not judged.
    if (!c.operating_mode) return;
    const std::string& mode = c.operating_mode->value;
    if (mode == "CsOperatingModeKind.inverter") {
      // An absent maxGamma is not reported by this test; only a given value above 20 is, and 20
      // itself passes.
      if (c.max_gamma && *c.max_gamma > 20)
        out.push_back(finding(kMaxGamma, id, "The maxGamma value is greater than 20 for an inverter."));
      // Here absent limits are read as 0, unlike in the test above. A missing minGamma is then
      // below 17 and is reported, and a given minGamma of 18 with no maxGamma is reported because
      // 18 is greater than 0.
      const double lo = or_zero(c.min_gamma), hi = or_zero(c.max_gamma);
      // The two tests are independent. With minGamma 18 and maxGamma 22 only the maximum is
      // reported; with 15 and 22 both are.
      if (lo < 17 || lo > hi)
        out.push_back(finding(
            kMinGamma, id, "The minGamma value is less than 17 or greater than CsConverter.maxGamma for an inverter."));
    } else if (mode == "CsOperatingModeKind.rectifier") {
      // The rectifier branch follows the same scheme with the alpha angles and the bounds 10 and
      // 18. A minAlpha of 12 with a maxAlpha of 18 passes both tests.
      if (c.max_alpha && *c.max_alpha > 18)
        out.push_back(finding(kMaxAlpha, id, "The maxAlpha value is greater than 18 for a rectifier."));
      // As for the inverter, an absent minAlpha is read as 0 and so falls below 10.
      const double lo = or_zero(c.min_alpha), hi = or_zero(c.max_alpha);
      if (lo < 10 || lo > hi)
        out.push_back(finding(
            kMinAlpha, id, "The minAlpha value is less than 10 or greater than CsConverter.maxAlpha for a rectifier."));
    }
  });
  return out;
}

}  // namespace

// Runs the rules that need a single file only. Findings are appended in call order, and no rule
// depends on the result of another.
Violations validate(const CimDataset& d) {
  Violations out;
  append(out, energy_source_consumer(d));
  append(out, target_deadband_applicability(d));
  append(out, cs_converter_targets(d));
  append(out, vs_converter_p_targets(d));
  append(out, vs_converter_q_targets(d));
  // An energy source with a voltage set point is reported by the 456 complex
  // set under the same rule id; reporting it here too would warn twice.
  return out;
}

// Expects the merged model: the angle rule needs the operating mode and the angle limits on the
// same converter record, and these come from different kinds of data. The limit checks follow the
// angle findings.
Violations validate_merged(const CimDataset& merged) {
  Violations out = cs_converter_typical_angles(merged);
  append(out, limits::all(merged));
  return out;
}

}  // namespace vuduvuziradav::sparql::ssh
