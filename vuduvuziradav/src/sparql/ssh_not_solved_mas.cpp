// Steady-state-hypothesis rules for models without a solved state. Every one
// of them sets steady-state values against Equipment data (section counts,
// control modes, tap-changer controls, limits), so they run once on the
// merged model. The limit checks they share with the plain set are not
// repeated here: the plain set reports them once for every run.
#include <set>

#include "vuduvuziradav/model_helpers.hpp"
#include "ssh_steps.hpp"

namespace vuduvuziradav::sparql::ssh_not_solved_mas {

using namespace cimstructs;
using namespace model;

namespace {

// Checks that the section count lies between 0 and the maximum, both ends included. Whether it is
// a whole number is not tested here: 2.5 with a maximum of 3 passes, and sections_integer looks at
// it when a regulating control applies.
Violations linear_sections_range(const CimDataset& d) {
  static constexpr RuleText kRule{"sshn301:ShuntCompensator.sections-valueLinear",
                                  "C:301:SSH:ShuntCompensator.sections:valueLinear", "LinearShuntCompensator",
                                  "ShuntCompensator.sections"};
  Violations out;
  for_each_record<LinearShuntCompensator>(
      d, "LinearShuntCompensator", [&](const std::string& id, const LinearShuntCompensator& c) {
        const double s = or_zero(c.sections);
        // An absent maximum is read as 0, so any positive section count is then reported.
        const std::int64_t m = c.maximum_sections.value_or(0);
        // The maximum is converted to double rather than the count to an integer, which would cut
        // off the fraction: 3.5 against a maximum of 3 must be reported, not compared as 3.
        if (s < 0 || s > static_cast<double>(m))
          out.push_back(
              finding(kRule, id,
                      fill("The value ({}) is not between zero and ShuntCompensator.maximumSections ({}).", {s, m})));
      });
  return out;
}

// Works in two passes: it first collects the section numbers of all points under their
// compensator, then looks up each compensator's section count in its own set. This avoids
// searching all the points again for every compensator.
Violations nonlinear_sections_points(const CimDataset& d) {
  static constexpr RuleText kRule{"sshn301:ShuntCompensator.sections-valueNonLinear",
                                  "C:301:SSH:ShuntCompensator.sections:valueNonLinear", "NonlinearShuntCompensator",
                                  "ShuntCompensator.sections"};
  Groups<std::set<std::int64_t>> section_numbers;  // compensator -> numbers of its points
  for_each_record<NonlinearShuntCompensatorPoint>(
      d, "NonlinearShuntCompensatorPoint", [&](const std::string&, const NonlinearShuntCompensatorPoint& p) {
        // A point without a compensator or a number cannot be matched to anything and is left out.
        if (p.nonlinear_shunt_compensator && p.section_number)
          section_numbers[strip_ref(*p.nonlinear_shunt_compensator)].insert(*p.section_number);
      });
  Violations out;
  for_each_record<NonlinearShuntCompensator>(
      d, "NonlinearShuntCompensator", [&](const std::string& id, const NonlinearShuntCompensator& c) {
        const double s = or_zero(c.sections);
        // The lookup by record identifier works because the keys were stored with strip_ref
        // applied. A compensator with no points yields null and is reported.
        const auto* numbers = section_numbers.find(id);
        // The integral test must precede the truncation: 2.5 would otherwise become 2 and match a
        // point numbered 2. An absent section count is looked up as 0, so it passes only if a
        // point carries that number.
        if (is_integral(s) && numbers != nullptr && numbers->count(saturating_trunc(s)) > 0) return;
        out.push_back(finding(
            kRule, id,
            fill("The value ({}) does not equal one of the NonlinearShuntCompenstorPoint.sectionNumber.", {s})));
      });
  return out;
}

// Reports fractional section counts on shunt compensators steered by a regulating control that is
// both discrete and enabled. Both compensator classes share one check, which works on their common
// base.
Violations sections_integer(const CimDataset& d) {
  static constexpr RuleText kRule{"sshn456:ShuntCompensator.sections-value",
                                  "C:456:SSH:ShuntCompensator.sections:value", "", "ShuntCompensator.sections"};
  Violations out;
  // Takes the class name as an argument because the base reference does not tell the finding which
  // class the record belongs to.
  auto check = [&](std::string_view cls, const std::string& id, const ShuntCompensator& c) {
    const auto* control = record_at<RegulatingControl>(d, c.regulating_control);
    // A compensator whose control is not named, not found or lacks the enabled flag is not judged.
    if (control == nullptr || !control->enabled) return;
    const double s = or_zero(c.sections);
    if (is_integral(s)) return;
    // A fractional count is accepted when the control is continuous or switched off.
    if (is_true(control->discrete) && is_true(control->enabled))
      out.push_back(finding(
          kRule, id, fill("The value ({}) is not integer for an active discrete regulating control.", {s}), cls));
  };
  for_each_record<LinearShuntCompensator>(
      d, "LinearShuntCompensator",
      [&](const std::string& id, const LinearShuntCompensator& c) { check("LinearShuntCompensator", id, c); });
  for_each_record<NonlinearShuntCompensator>(
      d, "NonlinearShuntCompensator",
      [&](const std::string& id, const NonlinearShuntCompensator& c) { check("NonlinearShuntCompensator", id, c); });
  return out;
}

// Requires both allowed target limits from controls in power factor mode, for plain regulating
// controls and tap changer controls alike.
Violations power_factor_required_limits(const CimDataset& d) {
  static constexpr RuleText kRule{"sshn301:RegulatingControl-requiredAttributes",
                                  "C:301:SSH:RegulatingControl:requiredAttributes", "", "RegulatingControl.mode"};
  Violations out;
  for (std::string_view cls : {"RegulatingControl", "TapChangerControl"}) {
    auto check = [&](const std::string& id, const RegulatingControl& c) {
      // The full value is compared here, prefix included.
      if (!c.mode || c.mode->value != "RegulatingControlModeKind.powerFactor") return;
      // Absent and 0 count the same, and one such limit is enough: a minimum of 0.9 with no
      // maximum is reported.
      if (or_zero(c.min_allowed_target_value) == 0.0 || or_zero(c.max_allowed_target_value) == 0.0)
        out.push_back(finding(kRule, id,
                              "Both minAllowedTargetValue and maxAllowedTargetValue are not provided for "
                              "RegulatingControl in mode powerFactor.",
                              cls));
    };
    if (cls == "RegulatingControl")
      for_each_record<RegulatingControl>(d, cls, check);
    else
      for_each_record<TapChangerControl>(d, cls, check);
  }
  return out;
}

// Collects the flags of all tap changer controls first, then checks the step of each tap changer
// against the control it refers to. The controls must be complete before the first walk, or a tap
// changer would seem to have none.
Violations tap_changer_step_integer(const CimDataset& d) {
  static constexpr RuleText kDiscrete{"sshn301:TapChanger.step-valueType", "C:301:SSH:TapChanger.step:valueType", "",
                                      "TapChanger.step"};
  static constexpr RuleText kActive{"sshn456:TapChanger.step-value", "C:456:SSH:TapChanger.step:value", "",
                                    "TapChanger.step"};
  // Keeps just the two flags the check needs.
  struct Flags {
    bool discrete = false, enabled = false;
  };
  TextMap<Flags> controls;
  for_each_record<TapChangerControl>(d, "TapChangerControl", [&](const std::string& id, const TapChangerControl& c) {
    controls[id] = Flags{is_true(c.discrete), is_true(c.enabled)};
  });
  Violations out;
  auto check = [&](std::string_view cls, const std::string& id, const TapChanger& tc) {
    // A fractional step is judged only through a control, so a tap changer without one, or with
    // one not in the model, is passed over.
    if (!tc.tap_changer_control) return;
    auto it = controls.find(strip_ref(*tc.tap_changer_control));
    if (it == controls.end()) return;
    const double x = or_zero(tc.step);
    if (is_integral(x)) return;
    // The two rules overlap on purpose of their conditions: a step of 3.5 under a discrete control
    // gives one finding if the control is disabled and two if it is enabled.
    if (it->second.discrete)
      out.push_back(finding(kDiscrete, id, fill("Non-integer value ({}) for a discrete TapChangerControl.", {x}), cls));
    if (it->second.discrete && it->second.enabled)
      out.push_back(finding(
          kActive, id, fill("Non-integer value ({}) for an active (enabled) discrete TapChangerControl.", {x}), cls));
  };
  // The record type appears in no parameter type, so it cannot be deduced. Each call below must
  // name it explicitly through operator(), with the class name that matches it.
  auto walk = [&]<class R>(std::string_view cls) {
    for_each_record<R>(d, cls, [&](const std::string& id, const R& tc) { check(cls, id, tc); });
  };
  walk.operator()<RatioTapChanger>("RatioTapChanger");
  walk.operator()<PhaseTapChangerLinear>("PhaseTapChangerLinear");
  walk.operator()<PhaseTapChangerSymmetrical>("PhaseTapChangerSymmetrical");
  walk.operator()<PhaseTapChangerAsymmetrical>("PhaseTapChangerAsymmetrical");
  walk.operator()<PhaseTapChangerTabular>("PhaseTapChangerTabular");
  return out;
}

}  // namespace

// Runs the section, control and step rules first and then the shared steps, on the merged model.
// The findings keep the order of the calls.
Violations validate(const CimDataset& merged, DataGroups parts) {
  Violations out = linear_sections_range(merged);
  append(out, nonlinear_sections_points(merged));
  append(out, sections_integer(merged));
  append(out, power_factor_required_limits(merged));
  append(out, tap_changer_step_integer(merged));
  append(out, steps::cs_converter_target_angles(merged));
  // The net interchange step runs only when the boundary part is present; the other rules run
  // regardless of parts.
  if (parts.boundary) append(out, steps::control_area_net_interchange(merged));
  append(out, steps::equivalent_injection_regulation(merged));
  append(out, steps::rotating_machine_p_limits(merged));
  append(out, steps::synchronous_machine_q_limits(merged));
  return out;
}

}  // namespace vuduvuziradav::sparql::ssh_not_solved_mas
