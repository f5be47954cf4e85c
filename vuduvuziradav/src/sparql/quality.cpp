// Modelling-quality warnings on the merged model (signs of an incomplete or
// implausible model) and the boundary base-voltage warning.
#include <bit>
#include <cmath>
#include <set>

#include "vuduvuziradav/model_helpers.hpp"
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::quality {

using namespace cimstructs;
using namespace model;

namespace {

// Counts under one class name, so the checks that concern a family of classes add or test its
// members one by one.
std::size_t count(const CimDataset& d, std::string_view cls) { return d.ids_of(cls).size(); }

// Check 1.
void no_tap_changer_control(const CimDataset& d, Violations& out) {
  static constexpr RuleText kRule{"quality:PowerTransformer.noTapChangerControl", "No TapChangerControls found",
                                  "PowerTransformer", "RegulatingControl", "sh:Warning"};
  // A model without transformers stays silent, as there is nothing to regulate. The finding
  // carries "global" in place of an identifier because it concerns the whole model, as in the next
  // two checks.
  if (count(d, "TapChangerControl") == 0 && count(d, "PowerTransformer") >= 1)
    out.push_back(finding(kRule, "global",
                          "No TapChangerControls are found. None of the PowerTransformers are used for voltage regulation."));
}

// Check 2.
void no_regulating_control(const CimDataset& d, Violations& out) {
  static constexpr RuleText kRule{"quality:RegulatingControl.noRegulatingControl", "No RegulatingControls found",
                                  "RegulatingControl", "rdf:type", "sh:Warning"};
  // One control of either class is enough to end the check, so a model with only
  // TapChangerControls gets no warning here.
  if (count(d, "RegulatingControl") != 0 || count(d, "TapChangerControl") != 0) return;
  // Without any equipment that could regulate, the lack of controls is no sign of an incomplete
  // model.
  if (count(d, "SynchronousMachine") + count(d, "LinearShuntCompensator") + count(d, "NonlinearShuntCompensator") +
          count(d, "StaticVarCompensator") ==
      0)
    return;
  out.push_back(finding(kRule, "global",
                        "No RegulatingControls are found. None of the RegulatingCondEqs (SynchronousMachine, "
                        "ShuntCompensator, StaticVarCompensator) are used for voltage regulation."));
}

// Check 3.
void no_shunt_compensator(const CimDataset& d, Violations& out) {
  static constexpr RuleText kRule{"quality:ShuntCompensator.notFound", "No ShuntCompensator objects found",
                                  "ShuntCompensator", "rdf:type", "sh:Warning"};
  // The warning needs at least one transformer or AC line, which keeps a model without a network,
  // such as an empty one, from being reported.
  if (count(d, "LinearShuntCompensator") == 0 && count(d, "NonlinearShuntCompensator") == 0 &&
      (count(d, "PowerTransformer") >= 1 || count(d, "ACLineSegment") >= 1))
    out.push_back(finding(kRule, "global",
                          "No ShuntCompensator objects (LinearShuntCompensator, NonlinearShuntCompensator) are found; at "
                          "least one is expected."));
}

// Check 4.
void empty_substations(const CimDataset& d, Violations& out) {
  static constexpr RuleText kRule{"quality:Substation.noVoltageLevel", "Substation has no VoltageLevels", "Substation",
                                  "VoltageLevel", "sh:Warning"};
  // Two ways to spare a Substation: a VoltageLevel names it, or a ConnectivityNode has it as its
  // direct container. Both sets are filled before the substations are walked, so record order does
  // not matter.
  TextSet with_levels, referenced;
  for_each_record<VoltageLevel>(d, "VoltageLevel", [&](const std::string&, const VoltageLevel& v) {
    // The reference is stripped so that it compares equal to the bare identifiers from ids_of; the
    // other checks do the same before a lookup.
    if (v.substation) with_levels.emplace(strip_ref(*v.substation), true);
  });
  for_each_record<ConnectivityNode>(d, "ConnectivityNode", [&](const std::string&, const ConnectivityNode& n) {
    if (n.connectivity_node_container) referenced.emplace(strip_ref(*n.connectivity_node_container), true);
  });
  for (const auto& id : d.ids_of("Substation")) {
    if (!contains(with_levels, id) && !contains(referenced, id))
      out.push_back(finding(kRule, id, "The Substation has no child VoltageLevels and is not referenced by any instance."));
  }
}

// Check 5.
void empty_control_areas(const CimDataset& d, Violations& out) {
  static constexpr RuleText kRule{"quality:ControlArea.noChildren", "ControlArea has no children", "ControlArea",
                                  "ControlAreaGeneratingUnit", "sh:Warning"};
  // Both child classes feed one set, so a single ControlAreaGeneratingUnit or a single TieFlow is
  // enough to spare the area.
  TextSet named;
  for_each_record<ControlAreaGeneratingUnit>(d, "ControlAreaGeneratingUnit", [&](const std::string&, const ControlAreaGeneratingUnit& u) {
    if (u.control_area) named.emplace(strip_ref(*u.control_area), true);
  });
  for_each_record<TieFlow>(d, "TieFlow", [&](const std::string&, const TieFlow& t) {
    if (t.control_area) named.emplace(strip_ref(*t.control_area), true);
  });
  for (const auto& id : d.ids_of("ControlArea")) {
    if (!contains(named, id))
      out.push_back(finding(kRule, id,
                            "The ControlArea has no child instances (no ControlAreaGeneratingUnits and no TieFlows "
                            "reference it)."));
  }
}

// Check 6: only judged when the model holds locations at all.
void lines_without_location(const CimDataset& d, Violations& out) {
  static constexpr RuleText kAc{"quality:Conductor.noLocation", "No Location for ACLineSegment", "ACLineSegment",
                                "Location", "sh:Warning"};
  // Shares its rule id with the AC rule and differs only in the class it names, so consumers that
  // group by rule id see both kinds of line together.
  static constexpr RuleText kDc{"quality:Conductor.noLocation", "No Location for DCLineSegment", "DCLineSegment",
                                "Location", "sh:Warning"};
  // Without this exit, a model that carries no location data would get a warning for every line in
  // it.
  if (count(d, "Location") == 0) return;
  TextSet located;
  for_each_record<Location>(d, "Location", [&](const std::string&, const Location& l) {
    if (l.power_system_resources) located.emplace(strip_ref(*l.power_system_resources), true);
  });
  for (const auto& id : d.ids_of("ACLineSegment"))
    if (!contains(located, id)) out.push_back(finding(kAc, id, "No Location is associated with this ACLineSegment."));
  for (const auto& id : d.ids_of("DCLineSegment"))
    if (!contains(located, id)) out.push_back(finding(kDc, id, "No Location is associated with this DCLineSegment."));
}

// Check 7.
void xr_ratio(const CimDataset& d, Violations& out) {
  static constexpr RuleText kRule{"quality:ACLineSegment.xrRatioTooLarge", "ACLineSegment x/r ratio too large",
                                  "ACLineSegment", "ACLineSegment.x", "sh:Warning"};
  constexpr double kThreshold = 50;
  for_each_record<ACLineSegment>(d, "ACLineSegment", [&](const std::string& id, const ACLineSegment& l) {
    // A missing r reads as 0 and is skipped with a real 0, which also keeps the division below
    // defined. A missing x is skipped too.
    double r = or_zero(l.r);
    if (!l.x || r == 0 || *l.x == 0) return;
    double ratio = *l.x / r;
    // The limit itself passes: x = 25 with r = 0.5 gives 50 and is silent, while x = 25.5 gives 51
    // and is reported. A negative ratio never exceeds it.
    if (ratio > kThreshold)
      out.push_back(finding(kRule, id,
                            fill("ACLineSegment.x/ACLineSegment.r ratio ({:.4}) exceeds the threshold of {}.", {ratio, kThreshold})));
  });
}

// Check 8: groups by the exact bit pattern, so 0 and -0 are apart.
void duplicate_nominal_voltage(const CimDataset& d, Violations& out) {
  static constexpr RuleText kRule{"quality:BaseVoltage.duplicateNominalVoltage", "Duplicate BaseVoltage nominalVoltage",
                                  "BaseVoltage", "BaseVoltage.nominalVoltage", "sh:Warning"};
  // The key is the eight raw bytes of the voltage, so only exactly equal values meet; 400 and
  // 400.0001 stay apart. A missing voltage reads as 0, hence two BaseVoltages without one form a
  // group.
  Groups<std::vector<std::string>> groups;
  for_each_record<BaseVoltage>(d, "BaseVoltage", [&](const std::string& id, const BaseVoltage& b) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(or_zero(b.nominal_voltage));
    // The explicit length matters: the bytes of a double often include zeros, at which a C string
    // would end.
    groups[std::string_view(reinterpret_cast<const char*>(&bits), sizeof bits)].push_back(id);
  });
  for (const auto& [bits, ids] : groups) {
    // Every member of a larger group gets its own finding with the group size, so three instances
    // at 400 kV give three findings that each say 3.
    if (ids.size() < 2) continue;
    std::uint64_t raw = 0;
    // Copies the bytes back instead of casting the pointer, since the key text need not be aligned
    // for a 64-bit read.
    std::memcpy(&raw, bits.data(), sizeof raw);
    double value = std::bit_cast<double>(raw);
    for (const auto& id : ids)
      out.push_back(finding(kRule, id,
                            fill("BaseVoltage.nominalVoltage ({:.4} kV) is shared by {} BaseVoltage instances.", {value, ids.size()})));
  }
}

// Check 9.
void ends_same_voltage(const CimDataset& d, Violations& out) {
  static constexpr RuleText kRule{"quality:PowerTransformer.endsSameNominalVoltage",
                                  "PowerTransformer ends share nominalVoltage", "PowerTransformer",
                                  "PowerTransformerEnd.ratedU", "sh:Warning"};
  // Collects the ratedU values per transformer, with 0 for an end that has none. The transformer
  // is known only from the ends' references, and its own record is not looked up.
  Groups<std::vector<double>> rated;
  for_each_record<PowerTransformerEnd>(d, "PowerTransformerEnd", [&](const std::string&, const PowerTransformerEnd& end) {
    if (end.power_transformer) rated[strip_ref(*end.power_transformer)].push_back(or_zero(end.rated_u));
  });
  for (const auto& [transformer, values] : rated) {
    // One end alone cannot show a missing transformation, and a first value of 0 means no usable
    // voltage to compare.
    if (values.size() < 2 || values.front() == 0) continue;
    const double first = values.front();
    // All ends must agree exactly: 400 and 400 is reported, while 400, 400 and 110 is not, because
    // one winding still transforms. A later end without ratedU counts as 0 and so breaks the
    // agreement.
    if (std::all_of(values.begin(), values.end(), [first](double v) { return v == first; }))
      out.push_back(finding(kRule, transformer,
                            fill("All PowerTransformerEnds have the same ratedU ({:.4} kV); no voltage transformation occurs.",
                                 {values.front()})));
  }
}

// Check 10.
void open_ended_nodes(const CimDataset& d, Violations& out) {
  static constexpr RuleText kRule{"quality:ConnectivityNode.openEnded", "ConnectivityNode is open-ended",
                                  "ConnectivityNode", "Terminal", "sh:Warning"};
  // Counts terminals per node. A node that no terminal names has no entry, so the loop below
  // leaves it unreported instead of treating it as open-ended.
  TextMap<std::size_t> terminals;
  for_each_record<Terminal>(d, "Terminal", [&](const std::string&, const Terminal& t) {
    if (t.connectivity_node) ++terminals[std::string(strip_ref(*t.connectivity_node))];
  });
  for (const auto& id : d.ids_of("ConnectivityNode")) {
    auto it = terminals.find(id);
    if (it != terminals.end() && it->second == 1)
      out.push_back(finding(kRule, id, "The ConnectivityNode is open-ended: only one Terminal is connected to it."));
  }
}

// Check 11.
void check_disconnector_cross_voltage_level(const CimDataset& d, Violations& out) {
  static constexpr RuleText kRule{"quality:Disconnector.crossVoltageLevel", "Disconnector spans VoltageLevels",
                                  "Disconnector", "Terminal.ConnectivityNode", "sh:Warning"};
  // Only nodes placed directly in a VoltageLevel get a level. A node in another kind of container
  // stays out of the map and is later treated as having no known level.
  const TextSet levels = listed_set(d, "VoltageLevel");
  TextMap<std::string> level_of_node;
  for_each_record<ConnectivityNode>(d, "ConnectivityNode", [&](const std::string& id, const ConnectivityNode& n) {
    if (!n.connectivity_node_container) return;
    std::string_view container = strip_ref(*n.connectivity_node_container);
    if (contains(levels, container)) level_of_node[id] = std::string(container);
  });
  // Holds one entry per terminal that has both links, so two terminals on the same node give two
  // equal entries. The set of levels further down removes such repeats.
  IdGroups nodes_of;
  for_each_record<Terminal>(d, "Terminal", [&](const std::string&, const Terminal& t) {
    if (t.conducting_equipment && t.connectivity_node)
      nodes_of[strip_ref(*t.conducting_equipment)].emplace_back(strip_ref(*t.connectivity_node));
  });
  for (const auto& id : d.ids_of("Disconnector")) {
    const auto* nodes = nodes_of.find(id);
    if (nodes == nullptr || nodes->size() < 2) continue;
    // The views point into the strings of level_of_node, which must therefore not change while
    // this set is in use.
    std::set<std::string_view> seen;
    for (const auto& n : *nodes) {
      auto it = level_of_node.find(n);
      if (it != level_of_node.end()) seen.insert(it->second);
    }
    // Two known levels must differ for a finding. If one node lies in level A and the other has no
    // known level, the set holds only A and the Disconnector passes.
    if (seen.size() > 1)
      out.push_back(finding(kRule, id, "The two ConnectivityNodes the Disconnector connects are in different VoltageLevels."));
  }
}

// Check 12.
void conform_load_container(const CimDataset& d, Violations& out) {
  static constexpr RuleText kRule{"quality:ConformLoad.crossContainer", "ConformLoad crosses EquipmentContainer",
                                  "ConformLoad", "EquipmentContainer", "sh:Warning"};
  // Unlike the Disconnector check, this keeps containers of every kind, because the load's
  // container is compared with the node's by identifier alone.
  TextMap<std::string> container_of_node;
  for_each_record<ConnectivityNode>(d, "ConnectivityNode", [&](const std::string& id, const ConnectivityNode& n) {
    if (n.connectivity_node_container) container_of_node[id] = std::string(strip_ref(*n.connectivity_node_container));
  });
  const IdGroups terminals = terminals_by_equipment(d);
  for_each_record<ConformLoad>(d, "ConformLoad", [&](const std::string& id, const ConformLoad& load) {
    if (!load.equipment_container) return;
    std::string_view container = strip_ref(*load.equipment_container);
    const auto* list = terminals.find(id);
    if (list == nullptr) return;
    for (const auto& tid : *list) {
      // The index holds only terminal identifiers, so each record is fetched again to reach its
      // connectivity node. Terminals without a usable node are passed over and the next one is
      // tried.
      const CimEntry* e = find_entry(d, tid);
      const Terminal* t = e ? e->element->as<Terminal>() : nullptr;
      if (t == nullptr || !t->connectivity_node) continue;
      auto it = container_of_node.find(strip_ref(*t->connectivity_node));
      if (it != container_of_node.end() && it->second != container) {
        out.push_back(finding(kRule, id,
                              "The ConformLoad and its connected TopologicalNodes are not contained by the same "
                              "EquipmentContainer."));
        // Stops at the first mismatch so that a load with several terminals is reported once.
        return;
      }
    }
  });
}

// Check 13: a voltage target near the nominal voltage of the regulated node.
void target_voltage(const CimDataset& d, Violations& out) {
  static constexpr RuleText kRule{"quality:RegulatingControl.targetVoltageMismatch",
                                  "RegulatingControl target voltage mismatch", "RegulatingControl",
                                  "RegulatingControl.targetValue", "sh:Warning"};
  // Follows node, VoltageLevel and BaseVoltage once per node and keeps the result for the controls
  // below. A node for which any of these links fails gets no entry, and controls regulating there
  // are not judged.
  TextMap<double> nominal_of_node;
  for_each_record<ConnectivityNode>(d, "ConnectivityNode", [&](const std::string& id, const ConnectivityNode& n) {
    const auto* level = record_at<VoltageLevel>(d, n.connectivity_node_container);
    const auto* bv = level ? record_at<BaseVoltage>(d, level->base_voltage) : nullptr;
    if (bv != nullptr) nominal_of_node[id] = or_zero(bv->nominal_voltage);
  });
  TextMap<std::string> node_of_terminal;
  for_each_record<Terminal>(d, "Terminal", [&](const std::string& id, const Terminal& t) {
    if (t.connectivity_node) node_of_terminal[id] = std::string(strip_ref(*t.connectivity_node));
  });
  for_each_record<RegulatingControl>(d, "RegulatingControl", [&](const std::string& id, const RegulatingControl& c) {
    // Only controls that are in voltage mode, explicitly enabled and tied to a terminal have a
    // target that can be compared with a nominal voltage.
    if (text_of(c.mode) != "RegulatingControlModeKind.voltage" || !is_true(c.enabled) || !c.terminal) return;
    auto node = node_of_terminal.find(strip_ref(*c.terminal));
    if (node == node_of_terminal.end()) return;
    auto nominal = nominal_of_node.find(node->second);
    // A nominal voltage of 0 cannot serve as the base of a relative deviation, as it is the
    // divisor below.
    if (nominal == nominal_of_node.end() || nominal->second == 0) return;
    const double n = nominal->second;
    double t = or_zero(c.target_value);
    if (c.target_value_unit_multiplier) {
      std::string_view m = c.target_value_unit_multiplier->value;
      // Keeps the part after the last '.' or '#', so a full reference and a bare symbol both
      // reduce to a text such as "M". With that, a target of 0.4 becomes 400 kV.
      if (std::size_t cut = m.find_last_of(".#"); cut != std::string_view::npos) m = m.substr(cut + 1);
      // Nominal voltages are in kV: bring the target there too.
      if (m == "G") t *= 1000000;
      else if (m == "M") t *= 1000;
      else if (m == "m") t *= 0.000001;
    }
    // A missing target also reads as 0 and ends here, so an unset value is not reported as a 100%
    // deviation.
    if (t == 0) return;
    double deviation = std::fabs(t - n) / n;
    // The deviation is relative to the nominal voltage. At 220 kV nominal, a target of 231 gives
    // 0.05 and passes, while 250 gives about 0.136 and is reported as 13.6%.
    if (deviation < 0.1) return;
    out.push_back(finding(kRule, id,
                          fill("RegulatingControl target voltage ({:.4} kV) deviates {:.1}% from the nominal voltage "
                               "({:.4} kV) of the regulated node.",
                               {t, deviation * 100, n})));
  });
}

}  // namespace

// Each check reads the dataset and only appends to the shared list, so none depends on another;
// their order here sets the order of the findings.
Violations validate(const CimDataset& d) {
  Violations out;
  no_tap_changer_control(d, out);
  no_regulating_control(d, out);
  no_shunt_compensator(d, out);
  empty_substations(d, out);
  empty_control_areas(d, out);
  lines_without_location(d, out);
  xr_ratio(d, out);
  duplicate_nominal_voltage(d, out);
  ends_same_voltage(d, out);
  open_ended_nodes(d, out);
  check_disconnector_cross_voltage_level(d, out);
  conform_load_container(d, out);
  target_voltage(d, out);
  return out;
}

// Reports each BaseVoltage whose identifier is not in the caller's set, compared as exact text and
// regardless of its voltage. An empty set therefore reports every BaseVoltage in the dataset.
Violations check_base_voltage_in_eqbd_impl(const CimDataset& d, const std::set<std::string>& base_voltages) {
  static constexpr RuleText kRule{"eqbd2:EQBD2", "EQBD2", "BaseVoltage", "rdf:type", "sh:Warning",
                                  "The BaseVoltage is not defined in Boundary EQ."};
  Violations out;
  for (const auto& id : d.ids_of("BaseVoltage")) {
    if (base_voltages.count(id)) continue;
    const auto* bv = d.entry(id).element->as<BaseVoltage>();
    // The voltage serves the message only; a record without one is still reported, shown as 0.
    double v = bv ? or_zero(bv->nominal_voltage) : 0.0;
    out.push_back(finding(kRule, id, fill("BaseVoltage ({:.4} kV) is not defined in Boundary EQ.", {v})));
  }
  return out;
}

}  // namespace vuduvuziradav::sparql::quality
