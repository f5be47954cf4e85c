// The Equipment-boundary rule: a boundary point in the area interchange has a
// tie flow at its node, an excluded one has none. Tie flows are Equipment
// data, so the driver judges boundary points on the merged model, and there
// only those that a model of the run connects to.
#include "vuduvuziradav/model_helpers.hpp"
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::equipment_boundary {

using namespace cimstructs;
using namespace model;

Violations validate(const CimDataset& d, bool used_only) {
  static constexpr RuleText kRule{"eqbdn301:BoundaryPoint.isExcludedFromAreaInterchange-requiredTieFlow",
                                  "C:301:EQBD:BoundaryPoint.isExcludedFromAreaInterchange:requiredTieFlow",
                                  "BoundaryPoint", "isExcludedFromAreaInterchange"};
  TextSet tie_terminals;
  for_each_record<TieFlow>(d, "TieFlow", [&](const std::string&, const TieFlow& tf) {
    if (tf.terminal) tie_terminals.emplace(strip_ref(*tf.terminal), true);
  });
  TextSet tie_nodes;
  if (!tie_terminals.empty()) {
    for (const auto& id : d.ids_of("Terminal")) {
      if (!contains(tie_terminals, id)) continue;
      const CimEntry* e = find_entry(d, id);
      const Terminal* t = e ? e->element->as<Terminal>() : nullptr;
      if (t != nullptr && t->connectivity_node) tie_nodes.emplace(strip_ref(*t->connectivity_node), true);
    }
  }
  TextSet used_nodes;
  if (used_only) {
    for_each_record<Terminal>(d, "Terminal", [&](const std::string&, const Terminal& t) {
      if (t.connectivity_node) used_nodes.emplace(strip_ref(*t.connectivity_node), true);
    });
  }
  Violations out;
  for_each_record<BoundaryPoint>(d, "BoundaryPoint", [&](const std::string& id, const BoundaryPoint& bp) {
    if (!bp.connectivity_node) return;
    if (used_only && !contains(used_nodes, strip_ref(*bp.connectivity_node))) return;
    bool modelled = contains(tie_nodes, strip_ref(*bp.connectivity_node));
    if (is_true(bp.is_excluded_from_area_interchange)) {
      if (modelled) out.push_back(finding(kRule, id, "TieFlow is modelled but isExcludedFromAreaInterchange is true."));
    } else if (!modelled) {
      out.push_back(finding(kRule, id, "TieFlow is required but not modelled for this BoundaryPoint."));
    }
  });
  return out;
}

}  // namespace vuduvuziradav::sparql::equipment_boundary
