// Solved-model rules on power flows and bus voltages.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "vuduvuziradav/model_helpers.hpp"
#include "state_variables_steps.hpp"

namespace vuduvuziradav::sparql::state_variables_solved_mas::steps {

using namespace cimstructs;
using namespace model;

namespace {

// Neutral start for a running minimum, and negated for a maximum; as a bound it lets every finite
// value through, so an absent limit needs no branch of its own.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The synchronous machine whose terminal a power flow is measured at.
const SynchronousMachine* flow_machine(const CimDataset& d, const SvPowerFlow& f) {
  // Two lookups, flow to terminal and terminal to equipment. Null from either means the flow is
  // not at a synchronous machine, and both machine rules then skip it.
  const auto* t = record_at<Terminal>(d, f.terminal);
  return t ? record_at<SynchronousMachine>(d, t->conducting_equipment) : nullptr;
}

}  // namespace

// Builds three lookups, equipment in service, terminals per equipment and terminals with a flow,
// and then walks the equipment classes once. Equipment is reported when it is in service, has an
// energized terminal and has no flow at any of its terminals.
Violations power_flow_present(const CimDataset& d) {
  static constexpr RuleText kRule{"svs456:SvPowerFlow-instance", "R:456:SV:SvPowerFlow:instance", "", "rdf:type"};
  TextSet in_service;
  for_each_record<SvStatus>(d, "SvStatus", [&](const std::string&, const SvStatus& s) {
    // Equipment without a status that says it is in service never enters the set, so it is not
    // asked for a flow. One such status is enough if there are several.
    if (is_true(s.in_service) && s.conducting_equipment)
      in_service.emplace(std::string(strip_ref(*s.conducting_equipment)), true);
  });
  const IdGroups terminals = terminals_by_equipment(d);
  const auto islands = build_tn_to_island(d);
  TextSet flow_terminals;
  for_each_record<SvPowerFlow>(d, "SvPowerFlow", [&](const std::string&, const SvPowerFlow& f) {
    if (f.terminal) flow_terminals.emplace(std::string(strip_ref(*f.terminal)), true);
  });
  // A terminal counts as energized when its topological node belongs to some island; an unresolved
  // terminal or one without a node does not.
  auto energized = [&](const std::string& tid) {
    const CimEntry* e = find_entry(d, tid);
    const auto* t = e ? e->element->as<Terminal>() : nullptr;
    return t != nullptr && t->topological_node && islands.contains(strip_ref(*t->topological_node));
  };
  Violations out;
  for (std::string_view cls :
       {"NonConformLoad", "EquivalentInjection", "EnergySource", "ExternalNetworkInjection",
        "PowerElectronicsConnection", "AsynchronousMachine", "EnergyConsumer", "LinearShuntCompensator",
        "NonlinearShuntCompensator", "StaticVarCompensator", "SynchronousMachine", "StationSupply", "ConformLoad"}) {
    for (const auto& id : d.ids_of(cls)) {
      if (!contains(in_service, id)) continue;
      const auto* list = terminals.find(id);
      if (list == nullptr || std::none_of(list->begin(), list->end(), energized)) continue;
      // A flow on any terminal will do, not just on an energized one: with T1 energized and the
      // flow given at T2, nothing is reported.
      const bool has_flow = std::any_of(list->begin(), list->end(),
                                        [&](const std::string& tid) { return contains(flow_terminals, tid); });
      if (!has_flow) out.push_back(finding(kRule, id, "SvPowerFlow is not instantiated for energized equipment.", cls));
    }
  }
  return out;
}

// Checks solved generation against the generating unit's operating range, ends included. For a
// range of 0 to 100, a flow of -120 means 120 generated and is a finding, while -100 passes.
Violations machine_active_power(const CimDataset& d) {
  static constexpr RuleText kRule{"svs456:SvPowerFlow.p-synchronousMachine",
                                  "C:456:SV:SvPowerFlow.p:synchronousMachine", "SvPowerFlow", "SvPowerFlow.p",
                                  "sh:Warning"};
  Violations out;
  for_each_record<SvPowerFlow>(d, "SvPowerFlow", [&](const std::string& id, const SvPowerFlow& f) {
    if (!f.p) return;
    const auto* m = flow_machine(d, f);
    const auto* unit = m ? record_at<GeneratingUnit>(d, m->generating_unit) : nullptr;
    // Unlike the reactive rule, which treats a missing limit as infinite, this one needs both
    // limits and otherwise makes no judgement.
    if (unit == nullptr || !unit->min_operating_p || !unit->max_operating_p) return;
    // A flow is measured into the equipment, unit limits are given as
    // generation: compare the generation, the negated flow.
    const double p = negated_or_zero(f.p), lo = *unit->min_operating_p, hi = *unit->max_operating_p;
    if (p < lo || p > hi)
      out.push_back(
          finding(kRule, id,
                  fill("Active power ({}) is outside of the range [Min:{}, Max:{}] for SynchronousMachine {}.",
                       {p, lo, hi, m->id})));
  });
  return out;
}

// Takes the machine's own reactive limits as the range, then lets the points of its initial
// capability curve replace them where the curve supplies any y1 value.
Violations machine_reactive_power(const CimDataset& d) {
  static constexpr RuleText kRule{"svs456:SvPowerFlow.q-synchronousMachine",
                                  "C:456:SV:SvPowerFlow.q:synchronousMachine", "SvPowerFlow", "SvPowerFlow.q",
                                  "sh:Warning"};
  // Curve points grouped once; each flow then reads only its machine's curve.
  std::optional<Groups<std::vector<const CurveData*>>> curves;
  Violations out;
  for_each_record<SvPowerFlow>(d, "SvPowerFlow", [&](const std::string& id, const SvPowerFlow& f) {
    if (!f.q) return;
    const auto* m = flow_machine(d, f);
    if (m == nullptr) return;
    double lo = m->min_q.value_or(-kInf), hi = m->max_q.value_or(kInf);
    if (m->initial_reactive_capability_curve) {
      // Built on the first flow whose machine names a curve and kept outside the lambda for the
      // later ones, so data without curves never pays for the grouping.
      if (!curves) curves.emplace(points_by_curve(d));
      if (const auto* points = curves->find(strip_ref(*m->initial_reactive_capability_curve))) {
        // The range is the envelope of the whole curve, lowest y1 to highest y2, whatever the
        // active power is. Points (-50, 40) and (-30, 60) give -50 to 60.
        double min_y1 = kInf, max_y2 = -kInf;
        bool any_y1 = false;
        for (const CurveData* p : *points) {
          if (p->y1value) any_y1 = true, min_y1 = std::fmin(min_y1, *p->y1value);
          if (p->y2value) max_y2 = std::fmax(max_y2, *p->y2value);
        }
        // Both assignments hang on the one condition through the comma. When no point has a y1
        // value, the machine's own limits stay in force.
        if (any_y1) lo = min_y1, hi = max_y2;
      }
    }
    const double q = negated_or_zero(f.q);  // as generation, like the limits and the curve
    if (q < lo || q > hi)
      out.push_back(finding(
          kRule, id,
          fill("Reactive power ({}) is outside of the capability range [Min:{}, Max:{}] for SynchronousMachine {}.",
               {q, lo, hi, m->id})));
  });
  return out;
}

// Divides the solved voltage by the nominal voltage of its node's base voltage. With a nominal
// value of 400, a voltage of 160 gives exactly 0.4 and is a finding; 161 passes.
Violations voltage_absolute_floor(const CimDataset& d) {
  static constexpr RuleText kRule{"svs456:SvVoltage.v-absoluteLimit", "C:456:SV:SvVoltage.v:absoluteLimit", "SvVoltage",
                                  "SvVoltage.v"};
  Violations out;
  for_each_record<SvVoltage>(d, "SvVoltage", [&](const std::string& id, const SvVoltage& s) {
    if (!s.v) return;
    const auto* node = record_at<TopologicalNode>(d, s.topological_node);
    const auto* bv = node ? record_at<BaseVoltage>(d, node->base_voltage) : nullptr;
    // A zero nominal voltage would make the ratio below meaningless, so it is skipped like a
    // missing one.
    if (bv == nullptr || !bv->nominal_voltage || *bv->nominal_voltage == 0.0) return;
    if (*s.v / *bv->nominal_voltage <= 0.4)
      out.push_back(finding(kRule, id,
                            fill("The value ({}) is <=0.4 pu of nominal voltage ({}).", {*s.v, *bv->nominal_voltage})));
  });
  return out;
}

// Joins in stages: limit set to terminal, limit type to direction, then limits to bounds per
// terminal, and last terminals to bounds per node. The maps must be complete before the voltages
// are walked, since each node's bounds are worked out once and not refreshed.
Violations voltage_limits(const CimDataset& d) {
  static constexpr RuleText kRule{"svs456:SvVoltage.v-limits", "C:456:SV:SvVoltage.v:limits", "SvVoltage",
                                  "SvVoltage.v"};
  const IdGroups node_terminals = terminals_by_topological_node(d);
  TextMap<std::string> set_terminal;  // limit set -> its terminal (stripped)
  for_each_record<OperationalLimitSet>(d, "OperationalLimitSet",
                                       [&](const std::string& id, const OperationalLimitSet& s) {
                                         // A set without a terminal gets no entry, and its limits
                                         // are dropped in the VoltageLimit walk.
                                         if (s.terminal)
                                           set_terminal.insert_or_assign(id, std::string(strip_ref(*s.terminal)));
                                       });
  TextMap<std::string> direction;  // limit type -> direction text as stored
  for_each_record<OperationalLimitType>(d, "OperationalLimitType",
                                        [&](const std::string& id, const OperationalLimitType& t) {
                                          if (t.direction) direction.insert_or_assign(id, t.direction->value);
                                        });
  // Per terminal the widest bounds of its voltage limits; fmax/fmin let a
  // NaN value give way to the other operand.
  TextMap<double> high, low;
  auto widen = [](TextMap<double>& m, const std::string& key, double v, double (*pick)(double, double)) {
    // try_emplace leaves an existing value alone, so the first limit is stored as it is and pick
    // is needed only from the second on. Highs of 420 and 430 on one terminal keep 430.
    auto [it, fresh] = m.try_emplace(key, v);
    if (!fresh) it->second = pick(it->second, v);
  };
  for_each_record<VoltageLimit>(d, "VoltageLimit", [&](const std::string&, const VoltageLimit& l) {
    if (!l.value || !l.operational_limit_set || !l.operational_limit_type) return;
    auto t = set_terminal.find(strip_ref(*l.operational_limit_set));
    auto dir = direction.find(strip_ref(*l.operational_limit_type));
    if (t == set_terminal.end() || dir == direction.end()) return;
    // Only these two direction texts give a bound; a limit with any other direction is ignored.
    if (dir->second == "OperationalLimitDirectionKind.high")
      widen(high, t->second, *l.value, [](double a, double b) { return std::fmax(a, b); });
    else if (dir->second == "OperationalLimitDirectionKind.low")
      widen(low, t->second, *l.value, [](double a, double b) { return std::fmin(a, b); });
  });
  // A voltage is outside when it is above the high or below the low bound of
  // some terminal of its node that has both: above the lowest such high or
  // below the highest such low. Worked out once per node, on its first
  // voltage, as many voltages may share a node (keyed by the node's terminal
  // list). fmin/fmax pass over a NaN bound, which bounds nothing.
  struct Bounds {
    // Infinite defaults mean that a node with no fully bounded terminal never yields a finding for
    // a finite voltage.
    double high = kInf, low = -kInf;
  };
  // The address of a terminal list can serve as the key because node_terminals is const and
  // outlives this map; copying or rebuilding the groups midway would break the match.
  std::unordered_map<const std::vector<std::string>*, Bounds> node_bounds;
  Violations out;
  for_each_record<SvVoltage>(d, "SvVoltage", [&](const std::string& id, const SvVoltage& s) {
    if (!s.v || !s.topological_node) return;
    const auto* terminals = node_terminals.find(strip_ref(*s.topological_node));
    if (terminals == nullptr) return;
    auto [at, fresh] = node_bounds.try_emplace(terminals);
    if (fresh) {
      for (const auto& tid : *terminals) {
        auto h = high.find(tid), l = low.find(tid);
        // A terminal with only a high or only a low is left out altogether. Otherwise the node
        // takes the tightest pair: 380 to 420 on one terminal and 390 to 410 on another give 390
        // to 410.
        if (h == high.end() || l == low.end()) continue;
        at->second.high = std::fmin(at->second.high, h->second);
        at->second.low = std::fmax(at->second.low, l->second);
      }
    }
    // Strict comparisons, so a voltage equal to a bound passes.
    if (*s.v > at->second.high || *s.v < at->second.low)
      out.push_back(finding(
          kRule, id, fill("The value ({}) is outside the defined OperationalLimit (VoltageLimit) bounds.", {*s.v})));
  });
  return out;
}

}  // namespace vuduvuziradav::sparql::state_variables_solved_mas::steps
