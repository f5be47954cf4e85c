// The rules of the solved-model State-variables set, one function per rule;
// state_variables_solved_mas.cpp runs them in their fixed order.
#pragma once

#include "vuduvuziradav/model_helpers.hpp"
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::state_variables_solved_mas::steps {

// state_variables_solved_mas.cpp
Violations tap_position_range(const CimDataset& d);       // 1
Violations tap_position_discrete(const CimDataset& d);    // 2
Violations shunt_sections_discrete(const CimDataset& d);  // 3
Violations switch_state_present(const CimDataset& d);     // 4

// state_variables_solved_mas_flows.cpp
Violations power_flow_present(const CimDataset& d);      // 5
Violations machine_active_power(const CimDataset& d);    // 6
Violations machine_reactive_power(const CimDataset& d);  // 7
Violations voltage_absolute_floor(const CimDataset& d);  // 8
Violations voltage_limits(const CimDataset& d);          // 9

}  // namespace vuduvuziradav::sparql::state_variables_solved_mas::steps
