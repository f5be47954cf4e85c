// State-variables rules for solved models: the solved values against the
// network they solve. The network (tap changers, controls, switches,
// machines, limits) is Equipment, Topology and steady-state data kept in
// other files, so the set runs once on the merged model; a rule whose data a
// run does not bring in is left out (DataGroups).
#include "vuduvuziradav/model_helpers.hpp"
#include "state_variables_steps.hpp"

namespace vuduvuziradav::sparql::state_variables_solved_mas {

using namespace cimstructs;
using namespace model;

namespace steps {

// Follows each tap step to its tap changer and compares the solved position with that changer's
// low and high step, both ends allowed. With steps -10 to 10, a position of 10 passes and 10.5 is
// a finding.
Violations tap_position_range(const CimDataset& d) {
  static constexpr RuleText kRule{"svs301:SvTapStep.position-valueRange", "C:301:SV:SvTapStep.position:valueRange",
                                  "SvTapStep", "SvTapStep.position"};
  Violations out;
  for_each_record<SvTapStep>(d, "SvTapStep", [&](const std::string& id, const SvTapStep& s) {
    if (!s.position) return;
    const TapChanger* tc = family_at(d, s.tap_changer, as_tap_changer);
    // Both ends of the range are needed: a tap step whose changer cannot be resolved, or whose
    // changer lacks either step, is passed over without a finding.
    if (tc == nullptr || !tc->low_step || !tc->high_step) return;
    const double x = *s.position;
    if (x < static_cast<double>(*tc->low_step) || x > static_cast<double>(*tc->high_step))
      out.push_back(
          finding(kRule, id, fill("The value ({}) is out of range [{},{}].", {x, *tc->low_step, *tc->high_step})));
  });
  return out;
}

// Reports a fractional position, such as 3.5, only where the tap changer's control is both
// discrete and enabled. The flags are read from the control itself, so validate runs this step
// only with steady-state data.
Violations tap_position_discrete(const CimDataset& d) {
  static constexpr RuleText kRule{"svs456:SvTapStep.position-value", "C:456:SV:SvTapStep.position:value", "SvTapStep",
                                  "SvTapStep.position"};
  Violations out;
  for_each_record<SvTapStep>(d, "SvTapStep", [&](const std::string& id, const SvTapStep& s) {
    if (!s.position || is_integral(*s.position)) return;
    const TapChanger* tc = family_at(d, s.tap_changer, as_tap_changer);
    // Null when the changer or its control does not resolve; a fractional position is then
    // accepted, as nothing demands whole steps.
    const RegulatingControl* c = tc ? family_at(d, tc->tap_changer_control, as_regulating_control) : nullptr;
    if (c != nullptr && is_true(c->discrete) && is_true(c->enabled))
      out.push_back(finding(
          kRule, id, fill("The value ({}) is not integer for an active discrete regulating control.", {*s.position})));
  });
  return out;
}

// The same test as tap_position_discrete for solved section counts, with the control reached
// through the compensator's regulating_control instead of a tap_changer_control.
Violations shunt_sections_discrete(const CimDataset& d) {
  static constexpr RuleText kRule{"svs456:SvShuntCompensatorSections.sections-value",
                                  "C:456:SV:SvShuntCompensatorSections.sections:value", "SvShuntCompensatorSections",
                                  "SvShuntCompensatorSections.sections"};
  Violations out;
  for_each_record<SvShuntCompensatorSections>(
      d, "SvShuntCompensatorSections", [&](const std::string& id, const SvShuntCompensatorSections& s) {
        if (!s.sections || is_integral(*s.sections)) return;
        const ShuntCompensator* sc = family_at(d, s.shunt_compensator, as_shunt_compensator);
        const RegulatingControl* c = sc ? family_at(d, sc->regulating_control, as_regulating_control) : nullptr;
        if (c != nullptr && is_true(c->discrete) && is_true(c->enabled))
          out.push_back(
              finding(kRule, id,
                      fill("The value ({}) is not integer for an active discrete regulating control.", {*s.sections})));
      });
  return out;
}

// Works backwards from the switches: first gathers the ids that some SvSwitch refers to, then
// reports each switch id missing from that set. Several states for one switch count once, and the
// state's own content is not looked at.
Violations switch_state_present(const CimDataset& d) {
  static constexpr RuleText kRule{"svs456:SvSwitch-instance", "C:456:SV:SvSwitch:instance", "", "rdf:type"};
  TextSet covered;
  for_each_record<SvSwitch>(d, "SvSwitch", [&](const std::string&, const SvSwitch& s) {
    if (s.switch_) covered.emplace(std::string(strip_ref(*s.switch_)), true);
  });
  Violations out;
  for (std::string_view cls : {"Switch", "Breaker", "LoadBreakSwitch", "Disconnector", "Fuse", "Jumper",
                               "GroundDisconnector", "DisconnectingCircuitBreaker", "Cut"}) {
    // The rule text leaves its class empty because the class varies here; cls is handed to finding
    // so that the result names the class being walked.
    for (const auto& id : d.ids_of(cls))
      if (!contains(covered, id)) out.push_back(finding(kRule, id, "SvSwitch not instantiated.", cls));
  }
  return out;
}

}  // namespace steps

// The order of the calls is the order of the findings. Range, switch and machine rules run
// whatever parts holds; the others depend on its flags.
Violations validate(const CimDataset& merged, DataGroups parts) {
  Violations out = steps::tap_position_range(merged);
  if (parts.steady_state) {
    append(out, steps::tap_position_discrete(merged));
    append(out, steps::shunt_sections_discrete(merged));
  }
  append(out, steps::switch_state_present(merged));
  if (parts.topology) append(out, steps::power_flow_present(merged));
  append(out, steps::machine_active_power(merged));
  append(out, steps::machine_reactive_power(merged));
  if (parts.topology) append(out, steps::voltage_absolute_floor(merged));
  // Needs both groups: node_terminals comes from the topology, and the limit values are compared
  // with solved voltages only when steady-state data is there.
  if (parts.topology && parts.steady_state) append(out, steps::voltage_limits(merged));
  return out;
}

}  // namespace vuduvuziradav::sparql::state_variables_solved_mas
