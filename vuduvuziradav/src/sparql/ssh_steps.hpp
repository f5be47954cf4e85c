// The Steady-state-hypothesis steps kept in files of their own: the limit and
// consistency checks of the plain set (ssh_limits.cpp) and the second half of
// the not-solved set (ssh_not_solved_mas_machines.cpp). All compare
// steady-state values with Equipment data, which the usual exchange keeps in
// another file, so they run once on the merged model.
#pragma once

#include "vuduvuziradav/model_helpers.hpp"
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::ssh::limits {

Violations synchronous_machine_operating_mode_match(const CimDataset& d);
Violations generating_unit_single_active_power_slack(const CimDataset& d);
Violations external_network_injection_limits(const CimDataset& d);
Violations equivalent_injection_limits(const CimDataset& d);
Violations rotating_machine_curve_limits(const CimDataset& d);
Violations regulating_control_target_value_positive(const CimDataset& d);

// The six above, in this order.
Violations all(const CimDataset& d);

}  // namespace vuduvuziradav::sparql::ssh::limits

namespace vuduvuziradav::sparql::ssh_not_solved_mas::steps {

// ssh_not_solved_mas_machines.cpp: converters, interchange, injections and
// machines, in their run order.
Violations cs_converter_target_angles(const CimDataset& d);
Violations control_area_net_interchange(const CimDataset& d);
Violations equivalent_injection_regulation(const CimDataset& d);
Violations rotating_machine_p_limits(const CimDataset& d);
Violations synchronous_machine_q_limits(const CimDataset& d);

}  // namespace vuduvuziradav::sparql::ssh_not_solved_mas::steps
