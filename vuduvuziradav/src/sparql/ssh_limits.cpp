// Steady-state values against the Equipment data they must agree with:
// machine mode against type, one slack unit per area, injection limits,
// capability curves and voltage targets.
#include <cmath>
#include <limits>

#include "vuduvuziradav/model_helpers.hpp"
#include "ssh_steps.hpp"

namespace vuduvuziradav::sparql::ssh::limits {

using namespace cimstructs;
using namespace model;

namespace {

// Operating value outside [lo, hi]; NaN on either side is no finding.
bool outside(double v, double lo, double hi) { return v < lo || v > hi; }

// The p and q tests of one injection class (ExternalNetworkInjection or
// EquivalentInjection), on objects in service only.
template <class R>
Violations injection_limits(const CimDataset& d, std::string_view cls, const RuleText& p_rule, const RuleText& q_rule) {
  Violations out;
  for_each_record<R>(d, cls, [&](const std::string& id, const R& r) {
    // Values of an injection that is out of service are not compared with its limits.
    if (!is_true(r.in_service)) return;
    // Injection limits are optional: an absent one bounds nothing (reading it
    // as 0 would put every exchanging boundary injection out of range).
    const double p = negated_or_zero(r.p), p_lo = lower_limit(r.min_p), p_hi = upper_limit(r.max_p);
    // The sign is turned before the comparison. A p of -120 with maxP 100 becomes 120 and is
    // reported, while a p of 120 becomes -120 and is reported only if minP is given and lies above
    // -120.
    if (outside(p, p_lo, p_hi))
      out.push_back(finding(
          p_rule, id, fill("Negated active power ({}) is outside of the range [Min:{}, Max:{}].", {p, p_lo, p_hi})));
    const double q = negated_or_zero(r.q), q_lo = lower_limit(r.min_q), q_hi = upper_limit(r.max_q);
    // Tested apart from p, so one injection can draw both findings.
    if (outside(q, q_lo, q_hi))
      out.push_back(finding(
          q_rule, id, fill("Negated reactive power ({}) is outside of the range [Min:{}, Max:{}].", {q, q_lo, q_hi})));
  });
  return out;
}

}  // namespace

// Compares the operating mode with the machine type by the endings of their values, so the
// enumeration prefix does not matter. Each mode accepts its own type and the combined types that
// include it: motor fits generatorOrMotor but not generatorOrCondenser.
Violations synchronous_machine_operating_mode_match(const CimDataset& d) {
  static constexpr RuleText kRule{"sshn456:SynchronousMachine.operatingMode-matchType",
                                  "C:456:SSH:SynchronousMachine.operatingMode:matchType", "SynchronousMachine",
                                  "SynchronousMachine.operatingMode"};
  Violations out;
  for_each_record<SynchronousMachine>(d, "SynchronousMachine", [&](const std::string& id, const SynchronousMachine& m) {
    // Both values are needed for a comparison; if either is absent the machine is passed over.
    if (!m.operating_mode || !m.type_) return;
    const std::string& mode = m.operating_mode->value;
    const std::string& type = m.type_->value;
    // Starting from false means that a mode with none of the three known endings is reported
    // whatever the type is.
    bool ok = false;
    if (ends_with(mode, "motor"))
      ok = ends_with_any(type, {"motor", "generatorOrMotor", "motorOrCondenser", "generatorOrCondenserOrMotor"});
    else if (ends_with(mode, "condenser"))
      ok =
          ends_with_any(type, {"condenser", "generatorOrCondenser", "motorOrCondenser", "generatorOrCondenserOrMotor"});
    else if (ends_with(mode, "generator"))
      ok =
          ends_with_any(type, {"generator", "generatorOrMotor", "generatorOrCondenser", "generatorOrCondenserOrMotor"});
    if (!ok)
      out.push_back(
          finding(kRule, id,
                  fill("SynchronousMachine.operatingMode ({}) is not consistent with SynchronousMachine.type ({}).",
                       {mode, type})));
  });
  return out;
}

// Groups the units that take part in the active power slack by control area, then reports each
// area with two or more. Working from the link records lets one pass collect everything before any
// area is judged.
Violations generating_unit_single_active_power_slack(const CimDataset& d) {
  static constexpr RuleText kRule{"sshn456:GeneratingUnit-singleActivePowerSlack",
                                  "C:456:SSH:NA:singleActivePowerSlack", "ControlArea", "rdf:type"};
  // area -> units with a participation factor, areas in first-met order; the
  // links are visited in identifier order, as the merged files list them in
  // file order.
  IdGroups units;
  for_each_record_sorted<ControlAreaGeneratingUnit>(
      d, "ControlAreaGeneratingUnit", [&](const std::string&, const ControlAreaGeneratingUnit& link) {
        // A link that lacks either end cannot tie a unit to an area.
        if (!link.control_area || !link.generating_unit) return;
        const auto* unit = record_at<GeneratingUnit>(d, link.generating_unit);
        // The negated comparison also drops NaN, which is not greater than 0. Absent, zero and
        // negative factors are dropped as well, as are links whose unit cannot be found.
        if (unit == nullptr || !(unit->normal_pf && *unit->normal_pf > 0)) return;
        // Keys and entries are stored without the reference prefix, since the area is later used
        // as the identifier of the finding.
        units[strip_ref(*link.control_area)].emplace_back(strip_ref(*link.generating_unit));
      });
  Violations out;
  for (const auto& [area, list] : units) {
    // One participating unit, or none, is the accepted state.
    if (list.size() < 2) continue;
    std::string joined;
    for (const auto& u : list) {
      // The separator is added only once something precedes it, so units A and B are listed as A,
      // B with no stray comma.
      if (!joined.empty()) joined += ", ";
      joined += u;
    }
    out.push_back(finding(
        kRule, area, fill("Multiple generating units ({}) in ControlArea {} have non-zero normalPF.", {joined, area})));
  }
  return out;
}

// Binds the record type and the two rule texts; the test itself is in injection_limits.
Violations external_network_injection_limits(const CimDataset& d) {
  static constexpr RuleText kP{"sshn456:ExternalNetworkInjection.p-limits",
                               "C:456:SSH:ExternalNetworkInjection.p:limits", "ExternalNetworkInjection", "p"};
  static constexpr RuleText kQ{"sshn456:ExternalNetworkInjection.q-limits",
                               "C:456:SSH:ExternalNetworkInjection.q:limits", "ExternalNetworkInjection", "q"};
  return injection_limits<ExternalNetworkInjection>(d, "ExternalNetworkInjection", kP, kQ);
}

// Uses the same test as the external network injections, so a change to the sign or the limit
// handling there affects both classes.
Violations equivalent_injection_limits(const CimDataset& d) {
  static constexpr RuleText kP{"sshn456:EquivalentInjection.p-limits", "C:456:SSH:EquivalentInjection.p:limits",
                               "EquivalentInjection", "p"};
  static constexpr RuleText kQ{"sshn456:EquivalentInjection.q-limits", "C:456:SSH:EquivalentInjection.q:limits",
                               "EquivalentInjection", "q"};
  return injection_limits<EquivalentInjection>(d, "EquivalentInjection", kP, kQ);
}

// Checks p and q of each synchronous machine in service against the bounding box of its capability
// curve. The q range is the lowest y1 and the highest y2 over the whole curve, not the values at
// the machine's own p, so no interpolation takes place.
Violations rotating_machine_curve_limits(const CimDataset& d) {
  static constexpr RuleText kP{"sshn456:RotatingMachine-pAndQcapabilityCurveP",
                               "C:456:SSH:RotatingMachine:pAndQcapabilityCurve", "SynchronousMachine",
                               "RotatingMachine.p"};
  static constexpr RuleText kQ{"sshn456:RotatingMachine-pAndQcapabilityCurveQ",
                               "C:456:SSH:RotatingMachine:pAndQcapabilityCurve", "SynchronousMachine",
                               "RotatingMachine.q"};
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const auto curves = points_by_curve(d);  // grouped once: one lookup per machine
  Violations out;
  for_each_record<SynchronousMachine>(d, "SynchronousMachine", [&](const std::string& id, const SynchronousMachine& m) {
    // The curve reference must be known to exist before it is dereferenced below.
    if (!is_true(m.in_service) || !m.initial_reactive_capability_curve) return;
    const auto* points = curves.find(strip_ref(*m.initial_reactive_capability_curve));
    // A curve without any collected points gives no range, and testing against the infinite start
    // values would report every machine.
    if (points == nullptr) return;
    // fmin/fmax pass NaN over, so a NaN point never narrows the range.
    double min_x = kInf, max_x = -kInf, min_y = kInf, max_y = -kInf;
    // With points at x 0, 50 and 100 the range becomes [0, 100], so a p of -120, negated to 120,
    // is reported. The order of the points does not matter.
    for (const CurveData* p : *points) {
      min_x = std::fmin(min_x, or_zero(p->xvalue));
      max_x = std::fmax(max_x, or_zero(p->xvalue));
      min_y = std::fmin(min_y, or_zero(p->y1value));
      max_y = std::fmax(max_y, or_zero(p->y2value));
    }
    // The machine's values are negated as for the injections, so that their sign matches that of
    // the curve.
    const double p = negated_or_zero(m.p);
    if (outside(p, min_x, max_x))
      out.push_back(
          finding(kP, id, fill("Negated active power ({}) is outside of curve x-range [{}, {}].", {p, min_x, max_x})));
    const double q = negated_or_zero(m.q);
    if (outside(q, min_y, max_y))
      out.push_back(finding(
          kQ, id, fill("Negated reactive power ({}) is outside of curve y-range [{}, {}].", {q, min_y, max_y})));
  });
  return out;
}

// Requires a target above zero from controls in voltage mode. An absent target is reported like a
// zero or negative one.
Violations regulating_control_target_value_positive(const CimDataset& d) {
  static constexpr RuleText kRule{"sshn456:RegulatingControl.targetValue-value",
                                  "C:456:SSH:RegulatingControl.targetValue:value", "RegulatingControl", "targetValue"};
  Violations out;
  for_each_record<RegulatingControl>(d, "RegulatingControl", [&](const std::string& id, const RegulatingControl& c) {
    // Only the ending of the mode is compared, so the enumeration prefix is not needed. Other
    // modes may have any target.
    if (!c.mode || !ends_with(c.mode->value, "voltage")) return;
    // The absence test must come first, as it keeps the dereference from reading an empty
    // optional.
    if (!c.target_value || *c.target_value <= 0)
      out.push_back(finding(kRule, id,
                            "RegulatingControl.targetValue shall be positive value in cases where the "
                            "RegulatingControl.mode is set to voltage."));
  });
  return out;
}

// Entry point for validate_merged. The rules are independent, and the calls fix only the order of
// the findings.
Violations all(const CimDataset& d) {
  Violations out = synchronous_machine_operating_mode_match(d);
  append(out, generating_unit_single_active_power_slack(d));
  append(out, external_network_injection_limits(d));
  append(out, equivalent_injection_limits(d));
  append(out, rotating_machine_curve_limits(d));
  append(out, regulating_control_target_value_positive(d));
  return out;
}

}  // namespace vuduvuziradav::sparql::ssh::limits
