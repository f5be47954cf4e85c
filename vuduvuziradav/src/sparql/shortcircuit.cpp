// Short-circuit rules on varistors, transformer-end grounding and machine
// earthing; all their data is Short-circuit data, so they run on each file.
#include "vuduvuziradav/model_helpers.hpp"
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::shortcircuit {

using namespace cimstructs;
using namespace model;

namespace {

// Walks the SeriesCompensator records and reports varistor values given on a record whose
// varistorPresent is not true. This is the mirror of varistor_values_required: the two guards are
// opposite, so one record can draw findings from only one of them.
Violations varistor_values_without_varistor(const CimDataset& d) {
  // Current and voltage have separate rule texts, so a record that gives both values gets two
  // findings, each naming its own attribute.
  static constexpr RuleText kCurrent{"scu:SeriesCompensator.varistorRatedCurrent-usage",
                                     "C:301:SC:SeriesCompensator.varistorRatedCurrent:usage", "SeriesCompensator",
                                     "SeriesCompensator.varistorRatedCurrent"};
  static constexpr RuleText kVoltage{"scu:SeriesCompensator.varistorVoltageThreshold-usage",
                                     "C:301:SC:SeriesCompensator.varistorVoltageThreshold:usage", "SeriesCompensator",
                                     "SeriesCompensator.varistorVoltageThreshold"};
  constexpr std::string_view kMessage = "The attribute is present and SeriesCompensator.varistorPresent is false.";
  Violations out;
  for_each_record<SeriesCompensator>(d, "SeriesCompensator", [&](const std::string& id, const SeriesCompensator& s) {
    // A varistor that is present may carry both values, so the record needs no further test here.
    if (is_true(s.varistor_present)) return;
    if (provided(s.varistor_rated_current)) out.push_back(finding(kCurrent, id, std::string(kMessage)));
    if (provided(s.varistor_voltage_threshold)) out.push_back(finding(kVoltage, id, std::string(kMessage)));
  });
  return out;
}

// Tests each transformer end on its own. One of rground and xground is enough to pass: an end with
// grounded=true and only xground given draws no finding, and one with neither draws a single
// finding.
Violations transformer_end_grounding(const CimDataset& d) {
  static constexpr RuleText kRule{"sc452:TransformerEnd-grounding", "C:452:SC:PowerTransformerEnd.grounded:grounding",
                                  "PowerTransformerEnd", "grounded"};
  Violations out;
  for_each_record<PowerTransformerEnd>(
      d, "PowerTransformerEnd", [&](const std::string& id, const PowerTransformerEnd& e) {
        // The grounded test comes first because an end that is not grounded needs no impedance.
        if (is_true(e.grounded) && !provided(e.rground) && !provided(e.xground))
          out.push_back(finding(kRule, id, "Missing required properties .rground or .xground when grounded=true."));
      });
  return out;
}

// Applies the same pattern as transformer_end_grounding to synchronous machines: with
// earthing=true, either star-point value satisfies the rule, and only the absence of both is
// reported, once per machine.
Violations machine_earthing(const CimDataset& d) {
  static constexpr RuleText kRule{"sc452:SynchronousMachine-attributes",
                                  "C:452:SC:SynchronousMachine.earthing:attributes", "SynchronousMachine", "earthing"};
  Violations out;
  for_each_record<SynchronousMachine>(d, "SynchronousMachine", [&](const std::string& id, const SynchronousMachine& m) {
    if (is_true(m.earthing) && !provided(m.earthing_star_point_r) && !provided(m.earthing_star_point_x))
      out.push_back(finding(
          kRule, id, "Missing required properties .earthingStarPointR or .earthingStarPointX when earthing=true."));
  });
  return out;
}

// Checks the two varistor values independently on compensators whose varistorPresent is true. With
// the rated current given and the voltage threshold left out, only the kVoltage finding is raised;
// with both left out there are two.
Violations varistor_values_required(const CimDataset& d) {
  static constexpr RuleText kCurrent{"sc600:SeriesCompensator.varistorRatedCurrent-required",
                                     "C:600:SC:SeriesCompensator.varistorRatedCurrent:required", "SeriesCompensator",
                                     "SeriesCompensator.varistorRatedCurrent"};
  static constexpr RuleText kVoltage{"sc600:SeriesCompensator.varistorVoltageThreshold-required",
                                     "C:600:SC:SeriesCompensator.varistorVoltageThreshold:required",
                                     "SeriesCompensator", "SeriesCompensator.varistorVoltageThreshold"};
  constexpr std::string_view kMessage = "The attribute is missing when SeriesCompensator.varistorPresent is true.";
  Violations out;
  for_each_record<SeriesCompensator>(d, "SeriesCompensator", [&](const std::string& id, const SeriesCompensator& s) {
    // Must stay the exact opposite of the guard in varistor_values_without_varistor; otherwise a
    // record could be told both to add and to remove the same value.
    if (!is_true(s.varistor_present)) return;
    if (!provided(s.varistor_rated_current)) out.push_back(finding(kCurrent, id, std::string(kMessage)));
    if (!provided(s.varistor_voltage_threshold)) out.push_back(finding(kVoltage, id, std::string(kMessage)));
  });
  return out;
}

}  // namespace

// Joins the findings rule by rule, so the output order follows the calls below. The rules share no
// state and each walks the dataset itself.
Violations validate(const CimDataset& d) {
  Violations out = varistor_values_without_varistor(d);
  append(out, transformer_end_grounding(d));
  append(out, machine_earthing(d));
  append(out, varistor_values_required(d));
  return out;
}

}  // namespace vuduvuziradav::sparql::shortcircuit
