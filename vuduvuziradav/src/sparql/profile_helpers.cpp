/*
 * Finds the topological node of a terminal and indexes terminals by the node they name directly,
 * reading the dataset only.
 */
#include "profile_helpers.hpp"

namespace vuduvuziradav::model {

using namespace cimstructs;

std::optional<std::string_view> terminal_topological_node(const CimDataset& d, const Terminal& t) {
  // Presence decides, not content: a reference of '#' alone still prevents the fallback to the
  // connectivity node.
  if (t.topological_node) return strip_ref(*t.topological_node);
  const auto* node = record_at<ConnectivityNode>(d, t.connectivity_node);
  if (node == nullptr || !node->topological_node) return std::nullopt;
  return strip_ref(*node->topological_node);
}

IdGroups terminals_by_topological_node(const CimDataset& d) {
  IdGroups out;
  for_each_record<Terminal>(d, "Terminal", [&](const std::string& id, const Terminal& t) {
    if (t.topological_node) out[strip_ref(*t.topological_node)].push_back(id);
  });
  return out;
}

}  // namespace vuduvuziradav::model
