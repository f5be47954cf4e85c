// Equipment rules for models without a solved state. Their data spans
// profiles (line-end voltages come from Topology, control settings from
// Steady-state-hypothesis, boundary points from Equipment-boundary), so the
// driver runs them on the merged model, each group only when the profiles
// carrying its data are part of the run.
#include <unordered_map>

#include "vuduvuziradav/model_helpers.hpp"
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::equipment_not_solved_mas {

using namespace cimstructs;
using namespace model;

namespace {

// Both pointers borrow from the dataset, so a LineEnds must not outlive it. line_ends fills one
// only after both terminals and both voltages were found, so the line rules read the fields
// without testing them again.
struct LineEnds {
  const Terminal* t1;
  const Terminal* t2;
  double v1, v2;
};

// The two ends of a line (terminals numbered 1 and 2) with their voltages.
std::optional<LineEnds> line_ends(const CimDataset& d, const Groups<TerminalsBySeq>& index, std::string_view line) {
  // The index leads from the line to its terminals by sequence number. Terminals numbered other
  // than 1 or 2 play no part here, and a line lacking either number yields no value.
  const TerminalsBySeq* by_seq = index.find(line);
  if (by_seq == nullptr) return std::nullopt;
  auto one = by_seq->find(1), two = by_seq->find(2);
  if (one == by_seq->end() || two == by_seq->end()) return std::nullopt;
  // Each identifier is looked up again and its type tested, because the index holds only
  // identifiers. A failed lookup or another type becomes nullptr and drops the line.
  const CimEntry* e1 = find_entry(d, one->second);
  const CimEntry* e2 = find_entry(d, two->second);
  const Terminal* t1 = e1 ? e1->element->as<Terminal>() : nullptr;
  const Terminal* t2 = e2 ? e2->element->as<Terminal>() : nullptr;
  if (t1 == nullptr || t2 == nullptr) return std::nullopt;
  // One missing voltage is enough to give up: both line rules compare two numbers and stay silent
  // about a line with an unknown end.
  auto v1 = terminal_nominal_voltage(d, *t1), v2 = terminal_nominal_voltage(d, *t2);
  if (!v1 || !v2) return std::nullopt;
  return LineEnds{t1, t2, *v1, *v2};
}

// Rule 1: both ends of a line on the same nominal voltage.
Violations line_base_voltage(const CimDataset& d) {
  static constexpr RuleText kRule{"eqn301:ACLineSegment-baseVoltage", "C:301:EQ:ACLineSegment:baseVoltage",
                                  "ACLineSegment", "ACLineSegment.BaseVoltage", "sh:Warning"};
  const auto index = build_terminals_by_equipment_seq(d);
  Violations out;
  for (const auto& id : d.ids_of("ACLineSegment")) {
    auto ends = line_ends(d, index, id);
    if (!ends) continue;
    // Ends that refer to the same topological node are left out before the voltages are compared.
    // The check needs both references; if one is unset, the voltages decide.
    if (ends->t1->topological_node && ends->t2->topological_node &&
        ends->t1->topological_node->value == ends->t2->topological_node->value)
      continue;
    // The comparison is exact, with no tolerance: 110 against 110.5 is already a finding here,
    // while line_base_voltage_diff lets it pass as a difference of about 0.5 %.
    if (!(ends->v1 == ends->v2))
      out.push_back(finding(kRule, id,
                            fill("The ACLineSegment has different BaseVoltage.nominalVoltage at the two ends. Voltage at "
                                 "end 1 is: {}. Voltage at end 2 is: {}.",
                                 {ends->v1, ends->v2})));
  }
  return out;
}

// Nominal voltage at a control's terminal through node, voltage level and base
// voltage; absent, or 0, ends the check.
std::optional<double> control_point_voltage(const CimDataset& d, const RegulatingControl& c) {
  // A null is handed down from step to step, so a reference that breaks anywhere on the way ends
  // in a null bv and needs just the one test below.
  const auto* t = record_at<Terminal>(d, c.terminal);
  const auto* node = t ? record_at<ConnectivityNode>(d, t->connectivity_node) : nullptr;
  const auto* level = node ? record_at<VoltageLevel>(d, node->connectivity_node_container) : nullptr;
  const auto* bv = level ? record_at<BaseVoltage>(d, level->base_voltage) : nullptr;
  // Zero is treated like a missing voltage because the caller divides the target by this result.
  if (bv == nullptr || !bv->nominal_voltage || *bv->nominal_voltage == 0.0) return std::nullopt;
  return bv->nominal_voltage;
}

// Rule 2: a voltage target lies within the reach of the tap changers.
Violations target_value_tap_changer(const CimDataset& d) {
  static constexpr RuleText kRule{"eqn452:RegulatingControl.targetValue-tapChanger",
                                  "C:452:EQ:RegulatingControl.targetValue:tapChanger", "RegulatingControl",
                                  "RegulatingControl.targetValue"};
  // Maps a control to the identifiers of the tap changers that name it. It is complete before any
  // control is visited, so each control needs one lookup instead of a scan over the tap changers.
  IdGroups tap_changers;
  for_each_record<RatioTapChanger>(d, "RatioTapChanger", [&](const std::string& id, const RatioTapChanger& tc) {
    if (tc.tap_changer_control) tap_changers[strip_ref(*tc.tap_changer_control)].push_back(id);
  });
  Violations out;
  for (std::string_view cls : {"RegulatingControl", "TapChangerControl"}) {
    for_each_record_of<RegulatingControl, RegulatingControl, TapChangerControl>(
        d, cls, [&](const std::string& id, const RegulatingControl& c) {
          // Only enabled controls with a terminal and a mode whose text ends in "voltage" go on;
          // for other modes the target would not be a voltage to divide by the nominal one.
          if (!c.mode || !ends_with(c.mode->value, "voltage") || !c.terminal || !is_true(c.enabled)) return;
          const auto* list = tap_changers.find(id);
          if (list == nullptr) return;
          // A control without a target is not skipped: its target counts as 0, which gives 0 per
          // unit and a finding unless the range reaches down to 0.
          double target = or_zero(c.target_value);
          // The outer optional tells whether the lookup has been made, the inner one whether it
          // found a voltage. A failed lookup is therefore remembered too and not repeated for the
          // next tap changer.
          std::optional<std::optional<double>> voltage;  // followed once, on the first tap changer that needs it
          for (const auto& tc_id : *list) {
            const CimEntry* e = find_entry(d, tc_id);
            const auto* tc = e ? e->element->as<RatioTapChanger>() : nullptr;
            if (tc == nullptr || !is_true(tc->control_enabled)) continue;
            if (!voltage) voltage.emplace(control_point_voltage(d, c));
            if (!*voltage) continue;
            // The target becomes a ratio to the nominal voltage: 231 at a nominal 220 gives 1.05.
            double pu = target / **voltage;
            // The increment is a percentage for each step, so 1.25 becomes 0.0125.
            double increment = or_zero(tc->step_voltage_increment) / 100.0;
            // Steps are arbitrary 64-bit inputs: take differences in 128 bits.
            const __int128 high = tc->high_step.value_or(0), low = tc->low_step.value_or(0),
                           neutral = tc->neutral_step.value_or(0);
            // With an increment of 1.25 %, steps from -8 to 8 and neutral step 0, the range is 1 -
            // 0.0125 * 8 = 0.9 up to 1 + 0.0125 * 8 = 1.1, so a target of 1.05 passes.
            double upper = 1.0 + increment * static_cast<double>(high - neutral);
            double lower = 1.0 - increment * static_cast<double>(neutral - low);
            // A target exactly on a limit passes. Each tap changer is judged alone, so one control
            // can get several findings.
            if (pu < lower || pu > upper)
              out.push_back(finding(kRule, id,
                                    fill("Target value PU ({}) is outside TapChanger capability limits [{}, {}].",
                                         {pu, lower, upper})));
          }
        });
  }
  return out;
}

// Rule 3: the nominal voltages at the two ends differ by at most 10 %.
Violations line_base_voltage_diff(const CimDataset& d) {
  static constexpr RuleText kRule{"eqn600:ACLineSegment-BaseVoltageDiff", "C:600:EQ:ACLineSegment:BaseVoltageDiff",
                                  "ACLineSegment", "rdf:type"};
  const auto index = build_terminals_by_equipment_seq(d);
  Violations out;
  for (const auto& id : d.ids_of("ACLineSegment")) {
    auto ends = line_ends(d, index, id);
    if (!ends) continue;
    double v1 = ends->v1, v2 = ends->v2;
    // The difference is taken relative to the lower voltage, so swapping the ends changes nothing:
    // 380 and 400 give 20 / 380, about 0.053, and pass; 220 and 380 give about 0.73 and are
    // reported. If only one end is 0 the quotient is infinite and reported; with 0 at both ends it
    // is NaN, which fails the test below and gives no finding.
    double diff = v1 < v2 ? (v2 - v1) / v1 : (v1 - v2) / v2;
    if (diff > 0.1)
      out.push_back(finding(kRule, id,
                            fill("More than 10% difference of BaseVoltage.nominalVoltage at the two ends (V1: {}, V2: {}).",
                                 {v1, v2})));
  }
  return out;
}

// Rules 4 and 5: a boundary node has an equivalent injection and a
// two-terminal equipment connected.
Violations boundary_point_connections(const CimDataset& d, bool used_only) {
  static constexpr RuleText kInjection{"eqn600:BoundaryPoint-bppl1Bppl2", "C:600:EQ:BoundaryPoint:bppl1Bppl2",
                                       "ConnectivityNode", "rdf:type"};
  static constexpr RuleText kTwoTerminal{"eqn600:BoundaryPoint-bppl3", "C:600:EQ:BoundaryPoint:bppl3", "ConnectivityNode",
                                         "rdf:type", "sh:Info"};
  Groups<std::string> boundary_nodes;  // boundary point -> node key
  for_each_record<BoundaryPoint>(d, "BoundaryPoint", [&](const std::string& id, const BoundaryPoint& bp) {
    // Points without a node are dropped here, so neither of the two rules speaks about them.
    if (bp.connectivity_node) boundary_nodes[id] = std::string(strip_ref(*bp.connectivity_node));
  });
  const IdGroups terminals = terminals_by_node(d);
  // What a node's terminals connect, worked out on the node's first boundary
  // point: many points may share one node. Keyed by the node's terminal list.
  struct Connected {
    bool injection = false, two_terminal = false;
  };
  // The keys are addresses of lists inside terminals. That index is const and declared earlier, so
  // the addresses hold for as long as this map is used; changing the index during the loop would
  // break that.
  std::unordered_map<const std::vector<std::string>*, Connected> connected;
  Violations out;
  for (const auto& [bp, node] : boundary_nodes) {
    const auto* ids = terminals.find(node);
    // With used_only set, a node without terminals is passed over. Otherwise it keeps both flags
    // false and gets both findings.
    if (used_only && ids == nullptr) continue;
    Connected found;
    if (ids != nullptr) {
      // A new entry starts with both flags false, and fresh is true just for the first point on
      // this node, which then does the scan.
      auto [at, fresh] = connected.try_emplace(ids);
      if (fresh) {
        for (const auto& tid : *ids) {
          const CimEntry* e = find_entry(d, tid);
          const Terminal* t = e ? e->element->as<Terminal>() : nullptr;
          if (t == nullptr || !t->conducting_equipment) continue;
          const CimEntry* eq = find_entry(d, strip_ref(*t->conducting_equipment));
          if (eq == nullptr) continue;
          const CimElement& el = *eq->element;
          // The flags are only ever raised, so the order of the terminals does not matter and one
          // matching equipment is enough for each.
          if (el.as<EquivalentInjection>()) at->second.injection = true;
          if (el.as<ACLineSegment>() || el.as<PowerTransformer>() || el.as<Breaker>() || el.as<Disconnector>())
            at->second.two_terminal = true;
        }
      }
      found = at->second;
    }
    const auto [injection, two_terminal] = found;
    // Findings name the node, not the boundary point, so two points on one node repeat the same
    // finding.
    if (!injection)
      out.push_back(finding(kInjection, node, "Boundary Point ConnectivityNode does not have an EquivalentInjection connected."));
    if (!two_terminal)
      out.push_back(finding(kTwoTerminal, node,
                            "Boundary Point ConnectivityNode does not have a two-terminal ConductingEquipment connected."));
  }
  return out;
}

// Rule 6: injections at AC boundary points do not regulate.
Violations injection_not_hvdc(const CimDataset& d) {
  static constexpr RuleText kRule{"eqn600:EquivalentInjection.regulationCapability-notHVDC",
                                  "C:600:EQ:EquivalentInjection.regulationCapability:notHvdc", "EquivalentInjection",
                                  "EquivalentInjection.regulationCapability"};
  Groups<bool> direct_current;  // node key -> flag; the boundary point listed last decides
  for_each_record<BoundaryPoint>(d, "BoundaryPoint", [&](const std::string&, const BoundaryPoint& bp) {
    if (bp.connectivity_node) direct_current[strip_ref(*bp.connectivity_node)] = is_true(bp.is_direct_current);
  });
  TextSet at_ac_boundary;
  for (const auto& id : d.ids_of("Terminal")) {
    const CimEntry* e = find_entry(d, id);
    const Terminal* t = e ? e->element->as<Terminal>() : nullptr;
    if (t == nullptr || !t->conducting_equipment || !t->connectivity_node) continue;
    // There are three outcomes: null for a node that is no boundary point, true for direct
    // current, false for AC. Only the last marks the equipment.
    const bool* dc = direct_current.find(strip_ref(*t->connectivity_node));
    if (dc != nullptr && !*dc) at_ac_boundary.emplace(strip_ref(*t->conducting_equipment), true);
  }
  Violations out;
  for_each_record<EquivalentInjection>(d, "EquivalentInjection", [&](const std::string& id, const EquivalentInjection& ei) {
    // The set holds equipment of any kind found at AC boundary nodes; looking up the injection's
    // own identifier picks out the injections. Either condition suffices, and both together still
    // give one finding.
    if (contains(at_ac_boundary, id) && (is_true(ei.regulation_capability) || ei.reactive_capability_curve))
      out.push_back(finding(kRule, id,
                            "EquivalentInjection at non-HVDC BoundaryPoint has regulationCapability=true or a "
                            "ReactiveCapabilityCurve."));
  });
  return out;
}

}  // namespace

// The calls follow the rule numbers, which fixes the order of the findings. That is why the
// topology flag is tested twice, on either side of the steady-state rule; merging the two tests
// would move rule 3 ahead of rule 2.
Violations validate(const CimDataset& dataset, DataGroups parts) {
  Violations out;
  if (parts.topology) append(out, line_base_voltage(dataset));
  if (parts.steady_state) append(out, target_value_tap_changer(dataset));
  if (parts.topology) append(out, line_base_voltage_diff(dataset));
  if (parts.boundary) {
    append(out, boundary_point_connections(dataset, parts.used_boundary_points_only));
    append(out, injection_not_hvdc(dataset));
  }
  return out;
}

}  // namespace vuduvuziradav::sparql::equipment_not_solved_mas
