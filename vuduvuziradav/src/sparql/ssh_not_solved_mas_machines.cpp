// Not-solved steady-state rules on converters, area interchange, equivalent
// injections and machines; run by ssh_not_solved_mas.cpp in this order.
#include <algorithm>
#include <cmath>

#include "vuduvuziradav/model_helpers.hpp"
#include "ssh_steps.hpp"

namespace vuduvuziradav::sparql::ssh_not_solved_mas::steps {

using namespace cimstructs;
using namespace model;

namespace {

struct AngleRule {
  std::optional<double> CsConverter::*target;
  std::string_view excluded_mode;
  RuleText rule;
  std::string_view message;
};

}  // namespace

// A target angle is for the converter's own mode only, and needs continuous
// control through the transformer at its point of common coupling.
Violations cs_converter_target_angles(const CimDataset& d) {
  static constexpr AngleRule kRules[] = {
      {&CsConverter::target_alpha,
       "CsOperatingModeKind.inverter",
       {"sshn301:CsConverter.targetAlpha-applicability", "C:301:SSH:CsConverter.targetAlpha:applicability",
        "CsConverter", "CsConverter.targetAlpha"},
       "CsConverter.targetAlpha is provided for an inverter or discrete tap changer control is used or "
       "RegulatingControl is not provided."},
      {&CsConverter::target_gamma,
       "CsOperatingModeKind.rectifier",
       {"sshn301:CsConverter.targetGamma-applicability", "C:301:SSH:CsConverter.targetGamma:applicability",
        "CsConverter", "CsConverter.targetGamma"},
       "CsConverter.targetGamma is provided for a rectifier or discrete tap changer control is used or "
       "RegulatingControl is not provided."},
  };
  // Controlled terminal -> discrete; a TapChangerControl (walked last) wins
  // over a RegulatingControl on the same terminal.
  TextMap<bool> control_discrete;
  auto note = [&](const std::string&, const RegulatingControl& c) {
    if (c.terminal) control_discrete.insert_or_assign(std::string(strip_ref(*c.terminal)), is_true(c.discrete));
  };
  for_each_record<RegulatingControl>(d, "RegulatingControl", note);
  for_each_record<TapChangerControl>(d, "TapChangerControl", note);

  Violations out;
  for (const AngleRule& r : kRules) {
    for_each_record<CsConverter>(d, "CsConverter", [&](const std::string& id, const CsConverter& c) {
      const auto& target = c.*r.target;
      if (!target || *target == 0.0 || !c.operating_mode) return;
      bool ok = false;
      if (c.operating_mode->value != r.excluded_mode) {
        const auto* pcc = record_at<Terminal>(d, c.pcc_terminal);
        if (pcc != nullptr && record_at<PowerTransformer>(d, pcc->conducting_equipment) != nullptr) {
          auto it = control_discrete.find(strip_ref(*c.pcc_terminal));
          ok = it != control_discrete.end() && !it->second;
        }
      }
      if (!ok) out.push_back(finding(r.rule, id, std::string(r.message)));
    });
  }
  return out;
}

// The net interchange of an area equals the sum of the equivalent injections
// at the boundary points its tie flows cross. Tie flows name the terminal of
// the tie line, so the injections are found through the boundary node that
// terminal sits on. Where a node carries injections of several models (two
// neighbouring models merged) they cannot be told apart, and the area is not
// judged.
Violations control_area_net_interchange(const CimDataset& d) {
  static constexpr RuleText kRule{"sshn301:ControlArea-netInterchangeCalculation",
                                  "C:301:SSH:ControlArea:netInterchangeCalculation", "ControlArea",
                                  "ControlArea.netInterchange"};
  TextSet boundary_nodes;
  for_each_record<BoundaryPoint>(d, "BoundaryPoint", [&](const std::string&, const BoundaryPoint& b) {
    if (b.connectivity_node) boundary_nodes.emplace(std::string(strip_ref(*b.connectivity_node)), true);
  });
  IdGroups tie_terminals;  // area -> terminals of its tie flows
  for_each_record<TieFlow>(d, "TieFlow", [&](const std::string&, const TieFlow& t) {
    if (t.control_area && t.terminal) tie_terminals[strip_ref(*t.control_area)].emplace_back(strip_ref(*t.terminal));
  });
  Violations out;
  if (d.ids_of("ControlArea").empty()) return out;
  // Boundary node -> the one equivalent injection connected there, or none
  // when several are (one injection's several terminals count once). Only
  // that is asked of a node: no list of them, which a node carrying many
  // injections would make long to search.
  TextMap<std::optional<std::string>> sole_injection;
  for_each_record<Terminal>(d, "Terminal", [&](const std::string&, const Terminal& t) {
    if (!t.connectivity_node || !contains(boundary_nodes, strip_ref(*t.connectivity_node))) return;
    if (record_at<EquivalentInjection>(d, t.conducting_equipment) == nullptr) return;
    const std::string_view node = strip_ref(*t.connectivity_node), injection = strip_ref(*t.conducting_equipment);
    auto known = sole_injection.find(node);
    if (known == sole_injection.end())
      sole_injection.emplace(std::string(node), std::string(injection));
    else if (known->second && *known->second != injection)
      known->second.reset();
  });
  for_each_record<ControlArea>(d, "ControlArea", [&](const std::string& id, const ControlArea& a) {
    if (!a.type_ || a.type_->value != "ControlAreaTypeKind.Interchange") return;
    if (!a.net_interchange || *a.net_interchange == 0.0) return;
    double sum = 0, magnitude = 0;
    TextSet counted, nodes_seen;
    auto add = [&](std::string_view injection) {
      if (!counted.emplace(std::string(injection), true).second) return;
      const double p = or_zero(record_at<EquivalentInjection>(d, injection)->p);
      sum += p;
      magnitude += std::fabs(p);
    };
    if (const auto* terminals = tie_terminals.find(id)) {
      for (const auto& tid : *terminals) {
        const CimEntry* e = find_entry(d, tid);
        const auto* t = e ? e->element->as<Terminal>() : nullptr;
        if (t == nullptr || !t->connectivity_node) continue;
        const std::string_view node = strip_ref(*t->connectivity_node);
        if (!contains(boundary_nodes, node)) continue;
        if (record_at<EquivalentInjection>(d, t->conducting_equipment) != nullptr) {
          add(strip_ref(*t->conducting_equipment));  // a tie flow on the injection itself
          continue;
        }
        if (!nodes_seen.emplace(std::string(node), true).second) continue;
        auto at_node = sole_injection.find(node);
        if (at_node == sole_injection.end()) continue;
        if (!at_node->second) return;  // injections of several models: not judged
        add(*at_node->second);
      }
    }
    const double net = *a.net_interchange;
    // Exact up to the rounding of adding decimal values in binary; a NaN on
    // either side is a finding.
    const bool equal = net == sum || std::fabs(net - sum) <= 1e-9 * std::max({1.0, std::fabs(net), magnitude});
    if (!equal)
      out.push_back(finding(kRule, id,
                            fill("The sum of the EquivalentInjections which are connected to the BoundaryPoint-s "
                                 "differs from the ControlArea.netInterchange. ControlArea.netInterchange= {}. Sum of "
                                 "the EquivalentInjections= {}.",
                                 {net, sum})));
  });
  return out;
}

Violations equivalent_injection_regulation(const CimDataset& d) {
  static constexpr RuleText kRule{"sshn456:EquivalentInjection-regulation", "C:456:SSH:EquivalentInjection:regulation",
                                  "EquivalentInjection", "regulationStatus"};
  Violations out;
  for_each_record<EquivalentInjection>(
      d, "EquivalentInjection", [&](const std::string& id, const EquivalentInjection& e) {
        const bool status = is_true(e.regulation_status), target = provided(e.regulation_target);
        if (is_true(e.regulation_capability)) {
          if (!(status && target))
            out.push_back(finding(kRule, id,
                                  "EquivalentInjection.regulationStatus and regulationTarget are required when "
                                  "regulationCapability is true."));
        } else if (status || target) {
          out.push_back(
              finding(kRule, id,
                      "EquivalentInjection.regulationStatus and regulationTarget should not be exchanged when "
                      "regulationCapability is false."));
        }
      });
  return out;
}

Violations rotating_machine_p_limits(const CimDataset& d) {
  static constexpr RuleText kRule{"sshn456:RotatingMachine.p-limits", "C:456:SSH:RotatingMachine.p:limits", "",
                                  "RotatingMachine.p"};
  Violations out;
  auto check = [&](std::string_view cls, const std::string& id, const RotatingMachine& m) {
    const auto* unit = record_at<GeneratingUnit>(d, m.generating_unit);  // subclasses of the unit do not count
    if (unit == nullptr) return;
    // An absent limit bounds nothing, as for the injections.
    const double n = negated_or_zero(m.p), lo = lower_limit(unit->min_operating_p),
                 hi = upper_limit(unit->max_operating_p);
    if (n < lo || n > hi)
      out.push_back(finding(
          kRule, id,
          fill("Negated active power ({}) is outside of the range [Min:{}, Max:{}] of associated GeneratingUnit.",
               {n, lo, hi}),
          cls));
  };
  for_each_record<SynchronousMachine>(
      d, "SynchronousMachine", [&](const std::string& id, const auto& m) { check("SynchronousMachine", id, m); });
  for_each_record<AsynchronousMachine>(
      d, "AsynchronousMachine", [&](const std::string& id, const auto& m) { check("AsynchronousMachine", id, m); });
  return out;
}

Violations synchronous_machine_q_limits(const CimDataset& d) {
  static constexpr RuleText kRule{"sshn456:RotatingMachine.q-limits", "C:456:SSH:RotatingMachine.q:limits",
                                  "SynchronousMachine", "RotatingMachine.q"};
  Violations out;
  for_each_record<SynchronousMachine>(d, "SynchronousMachine", [&](const std::string& id, const SynchronousMachine& m) {
    if (!is_true(m.in_service) || m.initial_reactive_capability_curve) return;
    // The machine's own reactive limits are optional: an absent one bounds nothing.
    const double n = negated_or_zero(m.q), lo = lower_limit(m.min_q), hi = upper_limit(m.max_q);
    if (n < lo || n > hi)
      out.push_back(finding(
          kRule, id,
          fill("Negated reactive power ({}) is outside of the range [Min:{}, Max:{}] (no ReactiveCapabilityCurve).",
               {n, lo, hi})));
  });
  return out;
}

}  // namespace vuduvuziradav::sparql::ssh_not_solved_mas::steps
