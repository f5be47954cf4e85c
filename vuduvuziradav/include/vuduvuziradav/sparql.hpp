// The hand-written rule modules, one namespace per module. Each validate takes
// one dataset and returns its findings; none fails.
#pragma once

#include <set>
#include <string>

#include "cimdecoder/dataset.hpp"
#include "vuduvuziradav/rule_sets.hpp"

namespace vuduvuziradav::sparql {

using cimdecoder::CimDataset;

#define VUDUVUZIRADAV_RULE_MODULE(module) \
  namespace module {                      \
  Violations validate(const CimDataset& dataset); \
  }

VUDUVUZIRADAV_RULE_MODULE(equipment)
VUDUVUZIRADAV_RULE_MODULE(equipment_not_solved_mas)
VUDUVUZIRADAV_RULE_MODULE(equipment_boundary)
VUDUVUZIRADAV_RULE_MODULE(common)
VUDUVUZIRADAV_RULE_MODULE(common_solved_mas)
VUDUVUZIRADAV_RULE_MODULE(prof10)
VUDUVUZIRADAV_RULE_MODULE(ssh)
VUDUVUZIRADAV_RULE_MODULE(ssh_not_solved_mas)
VUDUVUZIRADAV_RULE_MODULE(state_variables)
VUDUVUZIRADAV_RULE_MODULE(state_variables_solved_mas)
VUDUVUZIRADAV_RULE_MODULE(topology_not_solved_mas)
VUDUVUZIRADAV_RULE_MODULE(shortcircuit)
VUDUVUZIRADAV_RULE_MODULE(shortcircuit_not_solved_mas)
VUDUVUZIRADAV_RULE_MODULE(operation)
VUDUVUZIRADAV_RULE_MODULE(diagram_layout)
VUDUVUZIRADAV_RULE_MODULE(dynamics)

#undef VUDUVUZIRADAV_RULE_MODULE

namespace quality {
Violations validate(const CimDataset& dataset);
// The boundary base-voltage warning, run on Equipment-boundary data.
Violations check_base_voltage_in_eqbd_impl(const CimDataset& dataset, const std::set<std::string>& base_voltages);
}  // namespace quality

}  // namespace vuduvuziradav::sparql
