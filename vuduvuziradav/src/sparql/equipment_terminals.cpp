// Equipment rules about terminals, nodes, containers, limit types, limit sets
// and substations.
#include <algorithm>
#include <set>
#include <unordered_map>

#include "equipment_steps.hpp"
#include "cimstructs/registry.hpp"

namespace vuduvuziradav::sparql::equipment::steps {

using namespace cimstructs;
using namespace model;

namespace {

// The two phase steps tell just these three codes apart. N and ABCN form one compatible group, ABC
// stands alone, and any other text counts as a code of its own kind that fits neither.
bool is_n(std::string_view p) { return enum_is(p, "cim", "PhaseCode.N"); }
bool is_abc(std::string_view p) { return enum_is(p, "cim", "PhaseCode.ABC"); }
bool is_abcn(std::string_view p) { return enum_is(p, "cim", "PhaseCode.ABCN"); }

}  // namespace

// Step 1: one to three terminals are numbered exactly 1..n; four or more
// include 1, nothing below it and no repeat.
Violations sequence_numbering(const CimDataset& d) {
  static constexpr RuleText kRule{"equ:ACDCTerminal.sequenceNumber-numbering",
                                  "C:301:EQ:ACDCTerminal.sequenceNumber:numbering", "ConductingEquipment",
                                  "ACDCTerminal.sequenceNumber"};
  // AC and DC terminals go into the same list for an equipment, so both loops must finish before
  // the numbering is judged.
  Groups<std::vector<std::int64_t>> numbers;
  for_each_record<Terminal>(d, "Terminal", [&](const std::string&, const Terminal& t) {
    // A terminal without a number is entered as 0. After sorting, the smallest number is then no
    // longer 1, so the equipment is reported.
    if (t.conducting_equipment) numbers[strip_ref(*t.conducting_equipment)].push_back(t.sequence_number.value_or(0));
  });
  for_each_record<DCTerminal>(d, "DCTerminal", [&](const std::string&, const DCTerminal& t) {
    if (t.dc_conducting_equipment)
      numbers[strip_ref(*t.dc_conducting_equipment)].push_back(t.sequence_number.value_or(0));
  });
  Violations out;
  for (const auto& [key, list] : numbers) {
    // The list is copied because the loop sees it as const. It is never empty: an entry comes into
    // being only when a number is pushed, so front() has an element to return.
    std::vector<std::int64_t> sorted = list;
    std::sort(sorted.begin(), sorted.end());
    // Sorting puts the smallest number first and equal numbers side by side, so these two tests
    // prove that 1 is present, nothing is lower and nothing repeats.
    bool ok = sorted.front() == 1 && std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    // Input numbers may be near the 64-bit limits: add them without overflow.
    __int128 sum = 0;
    for (auto v : sorted) sum += v;
    // With distinct numbers starting at 1, the sum settles the rest: two numbers adding up to 3
    // must be 1 and 2, and three adding up to 6 must be 1, 2 and 3. The pair 1 and 3 sums to 4 and
    // fails. Longer lists have no sum test, so 1, 2, 3, 5 passes.
    if (sorted.size() == 2) ok = ok && sum == 3;
    if (sorted.size() == 3) ok = ok && sum == 6;
    if (!ok) out.push_back(finding(kRule, key, "There is no terminal with sequenceNumber=1 or the numbering is not unique."));
  }
  return out;
}

// Step 2: terminals 1 and 2 of an equipment carry compatible phase codes.
Violations phases_per_equipment(const CimDataset& d) {
  static constexpr RuleText kRule{"equ:Terminal.phases-consistencyEquipment",
                                  "C:301:EQ:Terminal.phases:consistencyEquipment", "ConductingEquipment",
                                  "Terminal.phases"};
  Violations out;
  for (const auto& [key, by_seq] : build_terminals_by_equipment_seq(d)) {
    auto one = by_seq.find(1), two = by_seq.find(2);
    if (one == by_seq.end() || two == by_seq.end()) continue;
    const CimEntry* e1 = find_entry(d, one->second);
    const CimEntry* e2 = find_entry(d, two->second);
    const Terminal* t1 = e1 ? e1->element->as<Terminal>() : nullptr;
    const Terminal* t2 = e2 ? e2->element->as<Terminal>() : nullptr;
    if (t1 == nullptr || t2 == nullptr) continue;
    std::string_view p1 = text_of(t1->phases), p2 = text_of(t2->phases);
    bool bad = false;
    // Terminal 1 decides which test applies. ABCN against an empty code is reported, ABC against
    // an empty code is not. If terminal 1 has another code or none, nothing is compared, whatever
    // terminal 2 carries.
    if (is_n(p1) || is_abcn(p1)) bad = !(is_n(p2) || is_abcn(p2));
    else if (is_abc(p1)) bad = !p2.empty() && !is_abc(p2);
    if (bad)
      out.push_back(finding(kRule, key,
                            fill("The phase codes for terminals of 2-terminal equipment are not consistent. Terminal 1 "
                                 "code:{} Terminal 2 code: {}.",
                                 {p1, p2})));
  }
  return out;
}

// Step 3: equipment in a voltage level takes its voltage from there, not from
// its own ConductingEquipment.BaseVoltage (lines and equivalents excepted).
Violations base_voltage_usage(const CimDataset& d) {
  // The class name is left empty because the rule spans many types; the finding receives the
  // object's own type as an extra argument instead.
  static constexpr RuleText kRule{"equ:ConductingEquipment.BaseVoltage-usage",
                                  "C:301:EQ:ConductingEquipment.BaseVoltage:usage", "", "Equipment.EquipmentContainer"};
  Violations out;
  // Only conducting equipment has the two members: other objects are not
  // rebuilt. The class itself is a record of its own and counts too.
  std::unordered_map<std::string_view, bool> is_equipment;
  for (const auto* item : SortedEntries(d)) {
    std::string_view id = item->first;
    const CimElement& e = *item->second.element;
    std::string_view type = e.type_name();
    // The exempt types leave first, before the cost of the type lookup and of rebuilding the
    // block.
    if (type == "ACLineSegment" || type == "EquivalentBranch" || type == "SeriesCompensator") continue;
    // The answer is kept for each type name, so the class hierarchy is consulted once for a type
    // and not once for an object.
    auto [known, fresh] = is_equipment.try_emplace(type);
    if (fresh) known->second = type == "ConductingEquipment" || cimstructs::derives_from(type, "ConductingEquipment");
    if (!known->second) continue;
    RdfBlock block = e.to_block();
    const FieldValue* bv = block.fields.find("ConductingEquipment.BaseVoltage");
    const FieldValue* container = block.fields.find("Equipment.EquipmentContainer");
    // Both fields must be references. The test also protects the std::get below, which throws when
    // the variant holds another alternative.
    if (bv == nullptr || container == nullptr || !std::holds_alternative<Resource>(*bv) ||
        !std::holds_alternative<Resource>(*container))
      continue;
    // Only the direct container counts. Equipment placed in a Bay gives no finding, even if that
    // Bay lies in a voltage level.
    const CimEntry* c = find_entry(d, strip_ref(std::get<Resource>(*container).text));
    if (c != nullptr && c->element->type_name() == "VoltageLevel")
      out.push_back(finding(kRule, id,
                            "The association ConductingEquipment.BaseVoltage is defined for a ConductingEquipment "
                            "contained in a VoltageLevel.",
                            type));
  }
  return out;
}

// Step 6: acceptableDuration and isInfiniteDuration agree.
Violations limit_type_durations(const CimDataset& d) {
  static constexpr RuleText kPresent{"equ:OperationalLimitType.acceptableDuration-usage",
                                     "C:301:EQ:OperationalLimitType.acceptableDuration:usage", "OperationalLimitType",
                                     "OperationalLimitType.acceptableDuration"};
  static constexpr RuleText kMissing{"equ:OperationalLimitType.isInfiniteDuration-usage",
                                     "C:301:EQ:OperationalLimitType.isInfiniteDuration:usage", "OperationalLimitType",
                                     "OperationalLimitType.acceptableDuration"};
  Violations out;
  for_each_record<OperationalLimitType>(d, "OperationalLimitType", [&](const std::string& id, const OperationalLimitType& t) {
    bool infinite = is_true(t.is_infinite_duration);
    const auto& duration = t.acceptable_duration;
    // An infinite limit with a duration of 600 is reported as kPresent, while one with 0 passes. A
    // finite limit with 0 or no duration falls to the other branch and is reported as kMissing.
    if (infinite && duration && !(*duration == 0))
      out.push_back(finding(kPresent, id, "The attribute acceptableDuration is present and isInfiniteDuration is set to true."));
    else if (!infinite && (!duration || *duration == 0))
      out.push_back(finding(kMissing, id, "The attribute acceptableDuration is not present when isInfiniteDuration is set to false."));
  });
  return out;
}

// Step 13: the terminal a control regulates is connected to a node.
Violations control_terminal_node(const CimDataset& d) {
  static constexpr RuleText kRule{"equ:RegulatingControl-terminalConnectivityNode",
                                  "C:301:EQ:RegulatingControl:terminalConnectivityNode", "RegulatingControl",
                                  "RegulatingControl.Terminal"};
  Violations out;
  for (std::string_view cls : {"RegulatingControl", "TapChangerControl"}) {
    for_each_record_of<RegulatingControl, RegulatingControl, TapChangerControl>(
        d, cls, [&](const std::string& id, const RegulatingControl& c) {
          const Terminal* t = record_at<Terminal>(d, c.terminal);
          // An unresolved terminal is null and is skipped, so this finding speaks only of a
          // terminal that exists without a node.
          if (t != nullptr && !t->connectivity_node)
            out.push_back(finding(kRule, id,
                                  "The Terminal referenced by the RegulatingControl is not associated with a "
                                  "ConnectivityNode."));
        });
  }
  return out;
}

// Step 22: terminals joined at one node have compatible phase codes. The
// first inconsistent pair (i, j), i before j in list order, is found in one
// backward pass: for every position the next later terminal that would clash
// with each kind of code.
Violations phases_per_node(const CimDataset& d) {
  static constexpr RuleText kRule{"equ:Terminal.phases-consistencyConnectivityNode",
                                  "C:301:EQ:Terminal.phases:consistencyConnectivityNode", "ConnectivityNode",
                                  "Terminal.phases"};
  // kUnread marks an identifier that leads to no Terminal and clashes with nothing. kEmpty is a
  // terminal without a phase code: it clashes with an earlier N or ABCN but not with an earlier
  // ABC, so the two must stay separate.
  enum Kind { kUnread, kEmpty, kNeutral, kAbc, kOther };  // kNeutral: N or ABCN
  Violations out;
  for (const auto& [node, ids] : terminals_by_node(d)) {
    const std::size_t n = ids.size();
    if (n < 2) continue;
    std::vector<Kind> kind(n, kUnread);
    std::vector<std::string_view> phase(n);
    for (std::size_t i = 0; i < n; ++i) {
      const CimEntry* e = find_entry(d, ids[i]);
      const Terminal* t = e ? e->element->as<Terminal>() : nullptr;
      if (t == nullptr) continue;
      phase[i] = text_of(t->phases);
      kind[i] = phase[i].empty() ? kEmpty
                : (is_n(phase[i]) || is_abcn(phase[i])) ? kNeutral
                : is_abc(phase[i])                      ? kAbc
                                                        : kOther;
    }
    // after_neutral[i]: first j > i clashing with an N/ABCN terminal at i
    // (anything readable but N/ABCN); after_abc[i]: first j > i clashing with
    // an ABC terminal (N/ABCN or another text).
    std::vector<std::size_t> after_neutral(n, n), after_abc(n, n);
    // The value n stands for "no such terminal", as it is one past the last valid index.
    std::size_t next_neutral = n, next_abc = n;
    // The results for i are stored before i itself is taken into account, so they point strictly
    // behind it. The condition tests i before lowering it, which lets the unsigned index reach 0
    // and stop.
    for (std::size_t i = n; i-- > 0;) {
      after_neutral[i] = next_neutral;
      after_abc[i] = next_abc;
      if (kind[i] != kUnread && kind[i] != kNeutral) next_neutral = i;
      if (kind[i] == kNeutral || kind[i] == kOther) next_abc = i;
    }
    // For the codes ABC, empty, ABCN the backward pass leaves after_abc[0] = 2, as the empty code
    // does not clash with ABC. The first round here therefore reports the first and third
    // terminals.
    for (std::size_t i = 0; i < n; ++i) {
      // Only an N, ABCN or ABC terminal can open a pair. A terminal with another code can merely
      // be the later one, so ABC followed by a different code is reported, while the reverse order
      // is not.
      std::size_t j = kind[i] == kNeutral ? after_neutral[i] : kind[i] == kAbc ? after_abc[i] : n;
      if (j == n) continue;
      out.push_back(finding(kRule, node,
                            fill("The phase codes for the connected terminals are not consistent. Terminal {} code: "
                                 "{}, Terminal {} code: {}.",
                                 {ids[i], phase[i], ids[j], phase[j]})));
      // Since i rises from 0, the first hit has the lowest i, and its stored j is the nearest
      // clash after it. Stopping here keeps it to one finding for the node.
      break;
    }
  }
  return out;
}

// Step 47: a switch joins nodes of one voltage level, or of levels with the
// same base voltage.
Violations switch_connection(const CimDataset& d) {
  static constexpr RuleText kRule{"eq452:Switch-connection", "C:452:EQ:Switch:connection", "Switch", "rdf:type"};
  TextSet switches;
  // The set must be filled before the terminals are read, because it decides which of them are
  // kept. An identifier met twice is stored once.
  for (std::string_view cls : {"Switch", "Breaker", "Disconnector", "Fuse", "GroundDisconnector", "Jumper",
                               "LoadBreakSwitch", "DisconnectingCircuitBreaker", "Cut"}) {
    for (const auto& id : d.ids_of(cls)) switches.emplace(id, true);
  }
  IdGroups terminals;  // switches in the identifier order of their first terminal
  for_each_record_sorted<Terminal>(d, "Terminal", [&](const std::string& id, const Terminal& t) {
    if (!t.conducting_equipment) return;
    std::string_view key = strip_ref(*t.conducting_equipment);
    if (contains(switches, key)) terminals[key].push_back(id);
  });
  Violations out;
  for (const auto& [key, ids] : terminals) {
    if (ids.size() < 2) continue;
    // Sets collapse equal entries, so their sizes say how many different containers and voltages
    // the switch touches.
    std::set<std::string_view> containers;
    std::set<std::int64_t> voltages;
    for (const auto& id : ids) {
      const CimEntry* e = find_entry(d, id);
      const Terminal* t = e ? e->element->as<Terminal>() : nullptr;
      if (t == nullptr) continue;
      const ConnectivityNode* node = record_at<ConnectivityNode>(d, t->connectivity_node);
      if (node == nullptr || !node->connectivity_node_container) continue;
      // Any container is counted, whatever its type, but only one that resolves to a VoltageLevel
      // can add a voltage below. A switch between two bays thus has two containers, no voltage and
      // no finding.
      containers.insert(strip_ref(*node->connectivity_node_container));
      const VoltageLevel* level = record_at<VoltageLevel>(d, node->connectivity_node_container);
      if (level == nullptr) continue;
      const BaseVoltage* bv = record_at<BaseVoltage>(d, level->base_voltage);
      if (bv == nullptr || !bv->nominal_voltage) continue;
      // Voltages are compared as whole thousandths, which hides tiny differences between doubles:
      // 110 and 110.0004 both become 110000.
      voltages.insert(saturating_trunc(*bv->nominal_voltage * 1000));
    }
    // Two levels at 110 leave one voltage and pass; 110 against 220 is reported. If one side's
    // voltage is unknown, a single value remains and the switch passes.
    if (containers.size() >= 2 && voltages.size() >= 2)
      out.push_back(finding(kRule, key,
                            "Switch (or its subclasses) connects ConnectivityNode-s that are not contained in either "
                            "the same VoltageLevel or in different VoltageLevel-s which have the same BaseVoltage."));
  }
  return out;
}

// Step 48: a limit set's terminal belongs to its equipment, and a set on a
// current transformer's terminal names its equipment.
Violations limit_set_terminal(const CimDataset& d) {
  static constexpr RuleText kNoEquipment{"eq452:OperationalLimitSet-limits", "C:452:EQ:OperationalLimitSet:limits",
                                         "OperationalLimitSet", "OperationalLimitSet.Equipment"};
  static constexpr RuleText kOther{"eq452:OperationalLimitSet-limits", "C:452:EQ:OperationalLimitSet:limits",
                                   "OperationalLimitSet", "OperationalLimitSet.Terminal"};
  // This set and the map after it are built in full first, so each limit set needs only lookups,
  // wherever its terminal stands in the dataset.
  TextSet ct_terminals;
  for_each_record<CurrentTransformer>(d, "CurrentTransformer", [&](const std::string&, const CurrentTransformer& ct) {
    if (ct.terminal) ct_terminals.emplace(strip_ref(*ct.terminal), true);
  });
  TextMap<std::string> equipment_of;
  for_each_record<Terminal>(d, "Terminal", [&](const std::string& id, const Terminal& t) {
    if (t.conducting_equipment) equipment_of[id] = std::string(strip_ref(*t.conducting_equipment));
  });
  Violations out;
  for_each_record<OperationalLimitSet>(d, "OperationalLimitSet", [&](const std::string& id, const OperationalLimitSet& set) {
    if (!set.terminal) return;
    std::string_view terminal = strip_ref(*set.terminal);
    // Without a named equipment there is nothing to compare, so the only question left is whether
    // the terminal belongs to a current transformer. The return below ends the check in either
    // case.
    if (!set.equipment) {
      if (contains(ct_terminals, terminal))
        out.push_back(finding(kNoEquipment, id,
                              "OperationalLimitSet.Equipment is not provided for a Terminal associated with "
                              "AuxiliaryEquipment."));
      return;
    }
    std::string_view equipment = strip_ref(*set.equipment);
    auto it = equipment_of.find(terminal);
    // A terminal that does not exist or names no equipment has no entry in the map and is reported
    // as well. Both sides went through strip_ref, so bare keys are compared.
    if (it == equipment_of.end() || it->second != equipment)
      out.push_back(finding(kOther, id, fill("Terminal {} is not a terminal of ConductingEquipment {}.", {terminal, equipment})));
  });
  return out;
}

// Step 54: the two terminals of a two-terminal equipment are on different nodes.
Violations terminal_connection(const CimDataset& d) {
  static constexpr RuleText kRule{"eq452:Terminal-connection", "C:452:EQ:Terminal:connection", "ConductingEquipment",
                                  "rdf:type"};
  Violations out;
  for (const auto& [key, ids] : terminals_by_equipment(d)) {
    // Equipment with one terminal, or with three or more such as a three-winding transformer, is
    // outside this step.
    if (ids.size() != 2) continue;
    const CimEntry* e1 = find_entry(d, ids[0]);
    const CimEntry* e2 = find_entry(d, ids[1]);
    const Terminal* t1 = e1 ? e1->element->as<Terminal>() : nullptr;
    const Terminal* t2 = e2 ? e2->element->as<Terminal>() : nullptr;
    if (t1 == nullptr || t2 == nullptr) continue;
    // Both references must be set before their values are compared; otherwise two unconnected
    // terminals could pass for terminals on the same node.
    if (t1->connectivity_node && t2->connectivity_node && t1->connectivity_node->value == t2->connectivity_node->value)
      out.push_back(finding(kRule, key, "Terminals of a two-terminal equipment connect to the same ConnectivityNode."));
  }
  return out;
}

// Step 57: a single substation, or one per voltage level, hints at a model
// that does not reflect the station design.
Violations substation_count(const CimDataset& d) {
  static constexpr RuleText kRule{
      "eq600:Substation-count", "C:600:EQ:Substation:count", "Substation", "rdf:type", "sh:Warning",
      "The number of Substation-s shall reflect the design of the power system. Cases of a single Substation in a "
      "power system model or having a Substation per VoltageLevel are reported as warnings."};
  const std::size_t substations = d.ids_of("Substation").size();
  const std::size_t levels = d.ids_of("VoltageLevel").size();
  Violations out;
  // One substation is reported whatever the number of levels, and so are 5 substations with 5
  // levels; 5 with 8 pass. The test against 0 keeps a model with neither from being reported
  // because 0 equals 0.
  if (substations == 1 || (substations != 0 && substations == levels))
    out.push_back(finding(kRule, "global",
                          fill("The model has either one Substation or a Substation per VoltageLevel. Number of "
                               "Substation-s: {}. Number of VoltageLevel-s: {}.",
                               {substations, levels})));
  return out;
}

}  // namespace vuduvuziradav::sparql::equipment::steps
