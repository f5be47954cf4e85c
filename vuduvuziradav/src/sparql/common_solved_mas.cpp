// Solved-case consistency across Equipment, Steady-state-hypothesis, Topology
// and State-variables data of the merged model: angle reference, dangling
// references, state variables of energized equipment and regulating controls.
#include <algorithm>
#include <functional>
#include <vector>

#include "vuduvuziradav/model_helpers.hpp"
#include "vuduvuziradav/parallel.hpp"
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::common_solved_mas {

using namespace cimstructs;
using namespace model;

namespace {

// Checks a solved network model for contradictions between its input data and its solved state.
// Ten steps each take the same dataset by const reference and return their own findings, so no
// step depends on another's result. Most of them first gather references into sets or maps keyed
// by bare id, then walk the records and report those that lack a partner or disagree with it.
// Equipment counts as energized when a topological node it connects to belongs to an island, which
// the steps work out from build_tn_to_island and equipment_topological_nodes. The function
// validate settles the dataset first and then runs the steps side by side.
constexpr std::string_view kTapChangerClasses[] = {"RatioTapChanger", "PhaseTapChangerLinear", "PhaseTapChangerSymmetrical",
                                                   "PhaseTapChangerAsymmetrical", "PhaseTapChangerTabular"};

// The first of the five concrete tap-changer records the element is.
const TapChanger* as_tap_changer(const CimElement& e) {
  return as_one_of<TapChanger, RatioTapChanger, PhaseTapChangerLinear, PhaseTapChangerSymmetrical,
                   PhaseTapChangerAsymmetrical, PhaseTapChangerTabular>(e);
}

// Collects the equipment named by the SvStatus records, whatever their in_service value says: a
// status of "out of service" still counts as instantiated. Used by energized_state and
// connected_status, which ask just whether a status exists; shunt_sections needs the value and
// builds its own map.
TextSet status_set(const CimDataset& d) {
  TextSet out;
  for_each_record<SvStatus>(d, "SvStatus", [&](const std::string&, const SvStatus& s) {
    // strip_ref reduces the reference to the bare id, the form in which record ids are later
    // looked up. Several statuses for one equipment collapse into one key.
    if (s.conducting_equipment) out.emplace(strip_ref(*s.conducting_equipment), true);
  });
  return out;
}

// Step 1: the machines of highest reference priority sit at an island's
// angle-reference node, and only one machine has that priority.
Violations angle_reference(const CimDataset& d) {
  static constexpr RuleText kRule{"sm456:Model-angleReference", "C:456:SSH:NA:angleReference", "SynchronousMachine",
                                  "referencePriority"};
  // Nodes that some island names as its angle reference. If no island names one, the set stays
  // empty and each best machine below is reported as not connected.
  TextSet angle_nodes;
  for_each_record<TopologicalIsland>(d, "TopologicalIsland", [&](const std::string&, const TopologicalIsland& i) {
    if (i.angle_ref_topological_node) angle_nodes.emplace(strip_ref(*i.angle_ref_topological_node), true);
  });
  std::vector<std::string> best_machines;
  // A smaller number means a higher priority, so the search starts from the largest value and
  // works down. Priorities 3, 1, 0, 1 on machines A, B, C, D give the list A, then B alone, skip
  // C, then B and D.
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  for_each_record<SynchronousMachine>(d, "SynchronousMachine", [&](const std::string& id, const SynchronousMachine& m) {
    // Zero and negative priorities mean the machine does not take part as angle reference, the
    // same as having no priority.
    if (!m.reference_priority || *m.reference_priority < 1) return;
    std::int64_t p = *m.reference_priority;
    if (p < best) {
      // A better priority discards the machines gathered so far, so the list holds just the ties
      // at the current best value.
      best_machines.assign(1, id);
      best = p;
    } else if (p == best) {
      best_machines.push_back(id);
    }
  });
  Violations out;
  // With no prioritized machine there is nothing to judge, and the step ends without a finding.
  if (best_machines.empty()) return out;
  // A tie is one finding for the whole model, filed under "global" instead of a machine id. The
  // tied machines are still tested one by one below, so a tie can add further findings.
  if (best_machines.size() >= 2)
    out.push_back(finding(kRule, "global", "Multiple machines with highest SynchronousMachine.referencePriority found."));
  const IdGroups nodes = equipment_topological_nodes(d);
  for (const auto& id : best_machines) {
    const auto* list = nodes.find(id);
    // One matching node is enough. A machine without an entry in the node map has a null list and
    // counts as not connected.
    bool connected = list && std::any_of(list->begin(), list->end(), [&](const auto& n) { return contains(angle_nodes, n); });
    if (!connected)
      out.push_back(finding(kRule, id,
                            "The SynchronousMachine with highest priority is not connected to a "
                            "TopologicalIsland.AngleRefTopologicalNode."));
  }
  return out;
}

// Step 2: references written as "urn:uuid:", "#_" or ending in "#" name
// objects of the model.
Violations dangling_references(const CimDataset& d) {
  static constexpr RuleText kRule{"sm600:All-DanglingReferences", "C:600:ALL:NA:FBOD4", "", ""};
  // The blocks are rebuilt and read slice by slice side by side.
  const SortedEntries sorted(d);
  // Slices may run at the same time, so the callback writes just to the out list it is handed and
  // otherwise reads shared data. Keep it free of shared mutable state.
  return in_slices(sorted.size(), [&](std::size_t begin, std::size_t end, Violations& out) {
    for (std::size_t i = begin; i < end; ++i) {
      const std::string& id = sorted.begin()[i]->first;
      // Turning the element back into a generic block lets one loop inspect its references without
      // knowing the fields of each class.
      const RdfBlock block = sorted.begin()[i]->second.element->to_block();
      for (const auto& field : block.fields) {
        std::string_view property = field.first;
        const auto& value = field.second;
        auto check = [&](const std::string& t) {
          std::string_view s = strip_ref(t);
          if (s.empty()) return;
          // Other texts are left alone because they may name things outside the model, such as
          // enumeration values. For example "#_a1" and "urn:uuid:a1" are looked up, while a text
          // ending in "#Breaker" is not, since it has neither "#_" nor a final "#".
          bool examined = t.starts_with("urn:uuid:") || t.find("#_") != std::string::npos || t.ends_with('#');
          if (!examined || find_entry(d, s) != nullptr) return;
          Violation v = finding(kRule, id, fill("Dangling reference to '{}'.", {s}), block.class_name);
          v.property = property;
          out.push_back(std::move(v));
        };
        // Single references and reference lists go through the same check, one finding per
        // unresolved item. Fields of other kinds hold no reference and are passed over.
        if (const auto* r = std::get_if<Resource>(&value)) check(r->text);
        else if (const auto* list = std::get_if<ResourceList>(&value))
          for (const auto& t : list->items) check(t);
      }
    }
  });
}

// A tap changer regulates when it and its tap changer control (if it names one
// that exists) are both enabled.
bool tap_changer_regulates(const CimDataset& d, const TapChanger& tc) {
  // The tap changer's own flag is the first condition: without it the control is not consulted.
  // With the flag set, a control that cannot be found leaves the answer at true, and a control
  // that is found must itself be enabled.
  if (!is_true(tc.control_enabled)) return false;
  const auto* control = record_at<TapChangerControl>(d, tc.tap_changer_control);
  return control == nullptr || is_true(control->enabled);
}

// Step 3: a non-regulating tap changer solves at its own step.
Violations tap_step_position(const CimDataset& d) {
  static constexpr RuleText kRule{"sm600:SvTapStep.position-SV__4", "C:600:SV:SvTapStep.position:SV__4", "",
                                  "TapChanger.step"};
  Violations out;
  for_each_record<SvTapStep>(d, "SvTapStep", [&](const std::string&, const SvTapStep& s) {
    if (!s.tap_changer) return;
    std::string_view r = strip_ref(*s.tap_changer);
    const CimEntry* e = find_entry(d, r);
    const TapChanger* tc = e ? as_tap_changer(*e->element) : nullptr;
    // A regulating tap changer may move away from its input step during the solution, so comparing
    // the two values would be meaningless. References that resolve to something other than a tap
    // changer are skipped too.
    if (tc == nullptr || tap_changer_regulates(d, *tc)) return;
    double position = or_zero(s.position), step = or_zero(tc->step);
    // The comparison is exact, without tolerance, and a missing value counts as zero. A solved
    // position of 3 against a step of 5 is reported; a missing position against step 0 is not.
    if (!(position == step))
      out.push_back(finding(kRule, r,
                            fill("SvTapStep.position ({}) is not the same as TapChanger.step ({}) for non-regulating "
                                 "TapChanger.",
                                 {position, step}),
                            e->element->type_name()));
  });
  return out;
}

// Step 4: a non-regulating, in-service compensator solves at its own sections.
Violations shunt_sections(const CimDataset& d) {
  static constexpr RuleText kRule{"sm600:SvShuntCompensatorSections.sections-SV__4",
                                  "C:600:SV:SvShuntCompensatorSections.sections:SV__4", "", "ShuntCompensator.sections"};
  Groups<bool> in_service;  // the SvStatus listed last decides
  for_each_record<SvStatus>(d, "SvStatus", [&](const std::string&, const SvStatus& s) {
    // Assignment through the index overwrites an earlier entry, which is what lets the last status
    // win. An emplace here would keep the first one instead.
    if (s.conducting_equipment) in_service[strip_ref(*s.conducting_equipment)] = is_true(s.in_service);
  });
  Violations out;
  for_each_record<SvShuntCompensatorSections>(d, "SvShuntCompensatorSections", [&](const std::string&, const SvShuntCompensatorSections& s) {
    if (!s.shunt_compensator) return;
    std::string_view r = strip_ref(*s.shunt_compensator);
    const CimEntry* e = find_entry(d, r);
    const ShuntCompensator* sc =
        e ? as_one_of<ShuntCompensator, LinearShuntCompensator, NonlinearShuntCompensator>(*e->element) : nullptr;
    if (sc == nullptr) return;
    const bool* status = in_service.find(r);
    // Compensators without a status are skipped as well as those out of service, so in-service
    // operation has to be stated explicitly before the sections are compared.
    if (status == nullptr || !*status) return;
    // Same logic as tap_changer_regulates: the compensator's flag comes first, then the control.
    // If the flag is set but the control exists and is disabled, the compensator does not regulate
    // and the comparison goes ahead.
    if (is_true(sc->control_enabled)) {
      const auto* control = record_at<RegulatingControl>(d, sc->regulating_control);
      if (control == nullptr || is_true(control->enabled)) return;  // regulates
    }
    double solved = or_zero(s.sections), own = or_zero(sc->sections);
    // Exact comparison with missing values as zero, as in tap_step_position: solved 2 against own
    // 3 is reported.
    if (!(solved == own))
      out.push_back(finding(kRule, r,
                            fill("SvShuntCompensatorSections.sections ({}) is not the same as ShuntCompensator.sections "
                                 "({}) for non-regulating ShuntCompensator.",
                                 {solved, own}),
                            e->element->type_name()));
  });
  return out;
}

// Step 5: energized nodes have voltages, energized retained switches and
// energized equipment have states.
Violations energized_state(const CimDataset& d) {
  static constexpr RuleText kVoltage{"sm600:SvVoltage-SV__4", "C:600:SV:SvVoltage:SV__4", "TopologicalNode", "rdf:type"};
  static constexpr RuleText kSwitch{"sm600:SvSwitch-SV__4", "C:600:SV:SvSwitch:SV__4", "Switch", "rdf:type"};
  static constexpr RuleText kStatus{"sm600:SvStatus-SV__4", "C:600:SV:SvStatus:SV__4", "", "rdf:type"};
  // Maps a topological node to its island. Being a key in this map is what makes a node energized
  // for the checks below.
  const auto islands = build_tn_to_island(d);
  Violations out;
  TextSet voltages;
  for_each_record<SvVoltage>(d, "SvVoltage", [&](const std::string&, const SvVoltage& v) {
    if (v.topological_node) voltages.emplace(strip_ref(*v.topological_node), true);
  });
  for (const auto& [node, island] : islands) {
    if (!contains(voltages, node))
      out.push_back(finding(kVoltage, node, fill("SvVoltage is not instantiated for energized TopologicalNode part of island {}.", {island})));
  }
  const IdGroups nodes = equipment_topological_nodes(d);
  TextSet switch_states;
  for_each_record<SvSwitch>(d, "SvSwitch", [&](const std::string&, const SvSwitch& s) {
    if (s.switch_) switch_states.emplace(strip_ref(*s.switch_), true);
  });
  for_each_record<Switch>(d, "Switch", [&](const std::string& id, const Switch& s) {
    // Both flags must be true. A switch that is not retained, or not in service, needs no solved
    // switch state.
    if (!is_true(s.retained) || !is_true(s.in_service)) return;
    if (is_energized(nodes, islands, id) && !contains(switch_states, id))
      out.push_back(finding(kSwitch, id, "SvSwitch not instantiated for energized retained Switch."));
  });
  const TextSet statuses = status_set(d);
  // Walks the equipment found in the node map instead of a class list, so this check is not
  // limited to the classes named in connected_status.
  for (const auto& [equipment, list] : nodes) {
    // One node inside an island suffices: a line with one end in an island and the other outside
    // still needs a status.
    bool energized = std::any_of(list.begin(), list.end(), [&](const auto& n) { return islands.contains(n); });
    if (!energized || contains(statuses, equipment)) continue;
    // The equipment id may have no record of its own in the model. The finding is then filed under
    // the general class name instead of a concrete one.
    const CimEntry* e = find_entry(d, equipment);
    out.push_back(finding(kStatus, equipment, "SvStatus is not instantiated for energized ConductingEquipment.",
                          e ? e->element->type_name() : std::string_view("ConductingEquipment")));
  }
  return out;
}

// Step 6: connected equipment of the main classes has a status.
Violations connected_status(const CimDataset& d) {
  // The rule id equals that of the status check in energized_state, so the message text is what
  // tells the findings of the two steps apart.
  static constexpr RuleText kRule{"sm600:SvStatus-SV__4", "C:600:SV:SvStatus:SV__4", "", "rdf:type"};
  const auto islands = build_tn_to_island(d);
  const IdGroups nodes = equipment_topological_nodes(d);
  const TextSet statuses = status_set(d);
  Violations out;
  for (std::string_view cls : {"SynchronousMachine", "AsynchronousMachine", "EnergyConsumer", "ConformLoad",
                               "NonConformLoad", "ACLineSegment", "Breaker", "Disconnector", "ExternalNetworkInjection",
                               "EquivalentInjection", "PowerTransformer"}) {
    // Walking ids class by class gives the finding its class name directly from the loop, with no
    // lookup of the element.
    for (const auto& id : d.ids_of(cls)) {
      if (is_energized(nodes, islands, id) && !contains(statuses, id))
        out.push_back(finding(kRule, id,
                              "SvStatus is not instantiated for a ConductingEquipment connected to a TopologicalNode "
                              "which is referenced by a TopologicalIsland.",
                              cls));
    }
  }
  return out;
}

// Step 7: energized compensators have solved sections.
Violations energized_sections(const CimDataset& d) {
  static constexpr RuleText kRule{"sm600:SvShuntCompensatorSections-SV__4", "C:600:SV:SvShuntCompensatorSections:SV__4",
                                  "", "rdf:type"};
  // Here the existence of the solved record matters, not its value; shunt_sections compares the
  // values for records that do exist.
  const auto islands = build_tn_to_island(d);
  const IdGroups nodes = equipment_topological_nodes(d);
  TextSet sections;
  for_each_record<SvShuntCompensatorSections>(d, "SvShuntCompensatorSections", [&](const std::string&, const SvShuntCompensatorSections& s) {
    if (s.shunt_compensator) sections.emplace(strip_ref(*s.shunt_compensator), true);
  });
  Violations out;
  for (std::string_view cls : {"LinearShuntCompensator", "NonlinearShuntCompensator"}) {
    for (const auto& id : d.ids_of(cls)) {
      if (is_energized(nodes, islands, id) && !contains(sections, id))
        out.push_back(finding(kRule, id, "SvShuntCompensatorSections is not instantiated for an energized ShuntCompensator.", cls));
    }
  }
  return out;
}

// Step 8: energized tap changers have solved steps.
Violations energized_tap_steps(const CimDataset& d) {
  static constexpr RuleText kRule{"sm600:SvTapStep-SV__4", "C:600:SV:SvTapStep:SV__4", "", "rdf:type"};
  const auto islands = build_tn_to_island(d);
  // A tap changer has no direct link to a node. These two maps cover the middle of the path:
  // transformer end to terminal, then terminal to node. Records without the reference get no
  // entry, so a failed lookup means the path is broken.
  TextMap<std::string> end_terminal, terminal_node;
  for_each_record<PowerTransformerEnd>(d, "PowerTransformerEnd", [&](const std::string& id, const PowerTransformerEnd& end) {
    if (end.terminal) end_terminal[id] = std::string(strip_ref(*end.terminal));
  });
  for_each_record<Terminal>(d, "Terminal", [&](const std::string& id, const Terminal& t) {
    if (t.topological_node) terminal_node[id] = std::string(strip_ref(*t.topological_node));
  });
  TextSet tap_steps;
  for_each_record<SvTapStep>(d, "SvTapStep", [&](const std::string&, const SvTapStep& s) {
    if (s.tap_changer) tap_steps.emplace(strip_ref(*s.tap_changer), true);
  });
  Violations out;
  for (std::string_view cls : kTapChangerClasses) {
    for (const auto& id : d.ids_of(cls)) {
      const CimEntry* e = find_entry(d, id);
      if (e == nullptr || as_tap_changer(*e->element) == nullptr) continue;
      const auto* end_ref = tap_changer_end(*e->element);
      // Two separate cases: a null pointer means no end reference is available for this element,
      // and an empty optional means the reference is not filled in.
      if (end_ref == nullptr || !*end_ref) continue;
      auto terminal = end_terminal.find(strip_ref(**end_ref));
      if (terminal == end_terminal.end()) continue;
      auto node = terminal_node.find(terminal->second);
      // A path that breaks off, or ends at a node outside the islands, means the tap changer is
      // not shown to be energized, so it is skipped without a finding.
      if (node == terminal_node.end() || !islands.contains(node->second)) continue;
      if (!contains(tap_steps, id))
        out.push_back(finding(kRule, id, "SvTapStep is not instantiated for an energized TapChanger.", cls));
    }
  }
  return out;
}

// Step 9: enabled controls of one mode at one terminal share a target value.
Violations check_regulating_control_contradictory(const CimDataset& d) {
  static constexpr RuleText kRule{"sm6002:RegulatingControl-samePoint", "C:452:EQ:RegulatingControl:samePoint",
                                  "RegulatingControl", "RegulatingControl.targetValue"};
  Groups<std::vector<std::pair<std::string, double>>> groups;
  for_each_record<RegulatingControl>(d, "RegulatingControl", [&](const std::string& id, const RegulatingControl& c) {
    // Disabled controls may hold outdated targets without conflict. A control without terminal or
    // mode cannot be placed in a group.
    if (!is_true(c.enabled) || !c.terminal || !c.mode) return;
    // Terminal and mode together form the key, so a voltage control and a reactive-power control
    // at one terminal do not clash. A missing target value counts as zero and can therefore differ
    // from the others.
    groups[joined_key({strip_ref(*c.terminal), c.mode->value})].emplace_back(id, or_zero(c.target_value));
  });
  Violations out;
  for (const auto& [key, members] : groups) {
    if (members.size() < 2) continue;
    // The group is read through a const reference, so a copy is sorted. Sorting by id makes the
    // choice of reference independent of record order.
    auto sorted = members;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The control with the lowest id sets the reference and is not reported itself. Targets A 110,
    // B 110, C 112 give one finding, for C; with A 112, B 110, C 110 both B and C are reported.
    const double reference = sorted.front().second;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
      if (!(sorted[i].second == reference))
        out.push_back(finding(kRule, sorted[i].first,
                              fill("Enabled RegulatingControl-s of the same type associated with the same TopologicalNode "
                                   "have different target values. RegulatingControl ID: {}.",
                                   {sorted[i].first})));
    }
  }
  return out;
}

// Step 10: a control and the equipment it drives lie in one island.
Violations check_regulating_control_same_island(const CimDataset& d) {
  static constexpr RuleText kRule{"sm6002:RegulatingControl-point", "C:600:EQ:RegulatingControl:point",
                                  "RegulatingControl", "rdf:type"};
  const auto islands = build_tn_to_island(d);
  // Holds just terminals whose node lies in an island, so a missing entry means "island unknown"
  // and not "different island".
  TextMap<std::string> terminal_island;
  for_each_record<Terminal>(d, "Terminal", [&](const std::string& id, const Terminal& t) {
    if (!t.topological_node) return;
    if (const std::string* island = islands.find(strip_ref(*t.topological_node))) terminal_island[id] = *island;
  });
  const IdGroups equipment_terminals = terminals_by_equipment(d);
  // Reverses the reference: from a control's id to the machines that name it, so the main loop
  // finds them with one lookup.
  IdGroups machines;
  for_each_record<SynchronousMachine>(d, "SynchronousMachine", [&](const std::string& id, const SynchronousMachine& m) {
    if (m.regulating_control) machines[strip_ref(*m.regulating_control)].push_back(id);
  });
  // What the main loop needs about a tap changer: class and id for the message, and the
  // transformer end that leads to its terminal. The class view points at the constant names in
  // kTapChangerClasses and so stays valid.
  struct TapChangerRef {
    std::string id;
    std::string_view cls;
    std::optional<std::string> end;
  };
  Groups<std::vector<TapChangerRef>> tap_changers;
  for (std::string_view cls : kTapChangerClasses) {
    for (const auto& id : d.ids_of(cls)) {
      const CimElement& e = *d.entry(id).element;
      const TapChanger* tc = as_tap_changer(e);
      if (tc == nullptr || !tc->tap_changer_control) continue;
      const auto* end = tap_changer_end(e);
      std::optional<std::string> end_key;
      if (end != nullptr && *end) end_key = std::string(strip_ref(**end));
      tap_changers[strip_ref(*tc->tap_changer_control)].push_back({id, cls, std::move(end_key)});
    }
  }
  auto island_of = [&](std::string_view terminal) -> const std::string* {
    auto it = terminal_island.find(terminal);
    return it == terminal_island.end() ? nullptr : &it->second;
  };
  Violations out;
  for_each_record<RegulatingControl>(d, "RegulatingControl", [&](const std::string& id, const RegulatingControl& c) {
    if (!is_true(c.enabled) || !c.terminal) return;
    const std::string* own = island_of(strip_ref(*c.terminal));
    // If the controlled point has no known island there is nothing to compare with, and the
    // control is left out entirely.
    if (own == nullptr) return;
    if (const auto* list = machines.find(id)) {
      for (const auto& machine : *list) {
        const auto* terminals = equipment_terminals.find(machine);
        if (terminals == nullptr) continue;
        for (const auto& t : *terminals) {
          const std::string* island = island_of(t);
          // A terminal without an island is passed over; just two known and different islands
          // count as a contradiction.
          if (island == nullptr || *island == *own) continue;
          out.push_back(finding(kRule, id,
                                fill("The controlled point and the controlling equipment (SynchronousMachine {}) are not "
                                     "located in the same TopologicalIsland.",
                                     {machine})));
          // One finding per machine is enough, even if several of its terminals lie in other
          // islands.
          break;
        }
      }
    }
    if (const auto* list = tap_changers.find(id)) {
      for (const auto& tc : *list) {
        // The same path as in energized_tap_steps, from end to terminal to island. Where a link is
        // missing the tap changer is skipped and the next one is tried.
        if (!tc.end) continue;
        const auto* end = record_at<PowerTransformerEnd>(d, *tc.end);
        if (end == nullptr || !end->terminal) continue;
        const std::string* island = island_of(strip_ref(*end->terminal));
        if (island == nullptr || *island == *own) continue;
        out.push_back(finding(kRule, id,
                              fill("The controlled point and the controlling equipment ({} {}) are not located in the "
                                   "same TopologicalIsland.",
                                   {tc.cls, tc.id})));
      }
    }
  });
  return out;
}

}  // namespace

Violations validate(const CimDataset& d) {
  // The steps only read the model: side by side, findings in step order.
  d.settle();  // so that reading the class lists changes nothing
  using Step = Violations (*)(const CimDataset&);
  std::vector<std::function<Violations()>> tasks;
  // A new step must have this signature and must not change the dataset, since it runs while
  // others read it. Its place in the list sets the place of its findings.
  for (Step step : {angle_reference, dangling_references, tap_step_position, shunt_sections, energized_state,
                    connected_status, energized_sections, energized_tap_steps,
                    check_regulating_control_contradictory, check_regulating_control_same_island})
    tasks.push_back([step, &d] { return step(d); });
  return run_side_by_side(tasks);
}

}  // namespace vuduvuziradav::sparql::common_solved_mas
