// Topology rules for models without a solved state. Phase codes, switches,
// terminal sequence numbers and regulating controls are Equipment data, the
// nodes Topology data, so the set runs once on the merged model.
#include <vector>

#include "vuduvuziradav/model_helpers.hpp"
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::topology_not_solved_mas {

using namespace cimstructs;
using namespace model;

namespace {

bool is_neutral(std::string_view p) { return p == "PhaseCode.N" || p == "PhaseCode.ABCN"; }

// The first pair (k < i, k ascending, then i ascending) whose codes do not
// fit: a neutral code followed by a non-neutral one, or the three-phase code
// followed by another given code. Linear: for each position the next
// candidate of either kind is known from a right-to-left pass.
std::optional<std::pair<std::size_t, std::size_t>> first_inconsistent(const std::vector<std::string_view>& phases) {
  const std::size_t n = phases.size();
  std::vector<std::size_t> next_not_neutral(n, n), next_other(n, n);
  std::size_t not_neutral = n, other = n;
  for (std::size_t k = n; k-- > 0;) {
    next_not_neutral[k] = not_neutral;
    next_other[k] = other;
    if (!is_neutral(phases[k])) not_neutral = k;
    if (!phases[k].empty() && phases[k] != "PhaseCode.ABC") other = k;
  }
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t i = n;
    if (is_neutral(phases[k]))
      i = next_not_neutral[k];
    else if (phases[k] == "PhaseCode.ABC")
      i = next_other[k];
    if (i < n) return std::pair{k, i};
  }
  return std::nullopt;
}

Violations phases_per_node(const CimDataset& d) {
  static constexpr RuleText kRule{"tpn301:Terminal.phases-consistencyTopologicalNode",
                                  "C:301:TP:Terminal.phases:consistencyTopologicalNode", "TopologicalNode",
                                  "Terminal.phases"};
  struct Listed {
    std::vector<std::string_view> ids, phases;
  };
  // Only a terminal's own node reference counts. Terminals and their nodes
  // come from different files: identifier order keeps the pair that is named
  // and the order of the nodes independent of the order of the files.
  Groups<Listed> nodes;
  for_each_record_sorted<Terminal>(d, "Terminal", [&](const std::string& id, const Terminal& t) {
    if (!t.topological_node) return;
    Listed& l = nodes[strip_ref(*t.topological_node)];
    l.ids.push_back(id);
    l.phases.push_back(text_of(t.phases));
  });
  Violations out;
  for (const auto& [node, l] : nodes) {
    auto pair = first_inconsistent(l.phases);
    if (!pair) continue;
    auto [k, i] = *pair;
    out.push_back(finding(kRule, node,
                          fill("The phase codes for the connected terminals are not consistent. Terminal {} code: {}, "
                               "Terminal {} code: {}.",
                               {l.ids[k], l.phases[k], l.ids[i], l.phases[i]})));
  }
  return out;
}

Violations switch_same_node(const CimDataset& d) {
  static constexpr RuleText kRule{"tpn456:Switch-sameTopologicalNode", "C:456:TP:Terminal:switch", "", "retained"};
  const IdGroups terminals = terminals_by_equipment(d);
  Violations out;
  auto check = [&](std::string_view cls, const std::string& id, const Switch& s) {
    if (!is_true(s.retained)) return;
    const auto* list = terminals.find(id);
    if (list == nullptr) return;
    std::optional<std::string_view> one, two;
    for (const auto& tid : *list) {
      const CimEntry* e = find_entry(d, tid);
      const auto* t = e ? e->element->as<Terminal>() : nullptr;
      if (t == nullptr) continue;
      if (t->sequence_number == 1)
        one = terminal_topological_node(d, *t);
      else if (t->sequence_number == 2)
        two = terminal_topological_node(d, *t);
    }
    if (one && two && !one->empty() && *one == *two)
      out.push_back(finding(kRule, id, "Terminals of retained Switch connect to the same TopologicalNode.", cls));
  };
  auto walk = [&]<class R>(std::string_view cls) {
    for_each_record<R>(d, cls, [&](const std::string& id, const R& s) { check(cls, id, s); });
  };
  walk.operator()<Switch>("Switch");
  walk.operator()<Disconnector>("Disconnector");
  walk.operator()<Fuse>("Fuse");
  walk.operator()<Jumper>("Jumper");
  walk.operator()<Cut>("Cut");
  walk.operator()<GroundDisconnector>("GroundDisconnector");
  walk.operator()<LoadBreakSwitch>("LoadBreakSwitch");
  walk.operator()<Breaker>("Breaker");
  walk.operator()<DisconnectingCircuitBreaker>("DisconnectingCircuitBreaker");
  return out;
}

Violations controlled_terminal_node(const CimDataset& d) {
  static constexpr RuleText kRule{"tpn600:Terminal-EXCH8TopologicalNode", "C:600:EQ:Terminal:EXCH8TopologicalNode",
                                  "Terminal", "TopologicalNode"};
  TextSet controlled;
  auto note = [&](const std::string&, const RegulatingControl& c) {
    if (c.terminal) controlled.emplace(std::string(strip_ref(*c.terminal)), true);
  };
  for_each_record<RegulatingControl>(d, "RegulatingControl", note);
  for_each_record<TapChangerControl>(d, "TapChangerControl", note);
  Violations out;
  if (controlled.empty()) return out;
  for (const auto& id : d.ids_of("Terminal")) {
    if (!contains(controlled, id)) continue;
    const auto* t = d.entry(id).element->as<Terminal>();
    if (t != nullptr && !terminal_topological_node(d, *t))
      out.push_back(finding(kRule, id,
                            "The Terminal is referenced by a RegulatingControl but is not associated with a "
                            "TopologicalNode."));
  }
  return out;
}

}  // namespace

Violations validate(const CimDataset& merged) {
  Violations out = phases_per_node(merged);
  append(out, switch_same_node(merged));
  append(out, controlled_terminal_node(merged));
  return out;
}

}  // namespace vuduvuziradav::sparql::topology_not_solved_mas
