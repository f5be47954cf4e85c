// The hand-written rule modules, one namespace per module. Each validate takes
// one dataset and returns its findings; none fails.
#pragma once

#include <set>
#include <string>

#include "cimdecoder/dataset.hpp"
#include "vuduvuziradav/rule_sets.hpp"

namespace vuduvuziradav {
struct Config;
}

namespace vuduvuziradav::sparql {

using cimdecoder::CimDataset;

#define VUDUVUZIRADAV_RULE_MODULE(module) \
  namespace module {                      \
  Violations validate(const CimDataset& dataset); \
  }

VUDUVUZIRADAV_RULE_MODULE(common)
VUDUVUZIRADAV_RULE_MODULE(common_solved_mas)
VUDUVUZIRADAV_RULE_MODULE(prof10)
VUDUVUZIRADAV_RULE_MODULE(ssh)
VUDUVUZIRADAV_RULE_MODULE(state_variables)
VUDUVUZIRADAV_RULE_MODULE(topology_not_solved_mas)
VUDUVUZIRADAV_RULE_MODULE(shortcircuit)
VUDUVUZIRADAV_RULE_MODULE(shortcircuit_not_solved_mas)
VUDUVUZIRADAV_RULE_MODULE(operation)
VUDUVUZIRADAV_RULE_MODULE(diagram_layout)
VUDUVUZIRADAV_RULE_MODULE(dynamics)

#undef VUDUVUZIRADAV_RULE_MODULE

// Profile rules that also read data of other profiles (in the usual exchange
// each profile is a file of its own): judged once on the merged model, each
// only when the run brings in the profiles holding its data. The validate
// entries above of ssh, state_variables, shortcircuit and operation hold the
// rules their own file can judge; topology_not_solved_mas::validate and
// shortcircuit_not_solved_mas::validate read Equipment data throughout and
// are run on the merged model only.
namespace ssh {
// Typical converter angles and the limit and consistency checks (Equipment).
Violations validate_merged(const CimDataset& merged);
}  // namespace ssh

namespace ssh_not_solved_mas {
struct DataGroups {
  bool boundary = true;  // the area interchange rule (boundary points)
};
// Every rule of the not-solved set reads Equipment data.
Violations validate(const CimDataset& merged, DataGroups parts = {});
}  // namespace ssh_not_solved_mas

namespace state_variables {
// Typical firing angles against the operating mode (Steady-state hypothesis).
Violations validate_merged(const CimDataset& merged);
}  // namespace state_variables

namespace state_variables_solved_mas {
// Every rule reads Equipment data; some also need these profiles.
struct DataGroups {
  bool topology = true;      // energized equipment, bus voltages (Topology)
  bool steady_state = true;  // control flags, voltage limit values (Steady-state hypothesis)
};
Violations validate(const CimDataset& merged, DataGroups parts = {});
}  // namespace state_variables_solved_mas

namespace operation {
// Whether a measured terminal belongs to the measured resource (Equipment).
Violations validate_merged(const CimDataset& merged);
}  // namespace operation

namespace dynamics {
// Governors' MW base against their machine's rating (Equipment).
Violations check_turbine_governor_mbase(const CimDataset& merged);
}  // namespace dynamics

// The rules above, gated by the run's profiles and flags.
Violations validate_merged_state_rules(const CimDataset& merged, const Config& config);

// The Equipment rules. Step 7 (zero impedance on winding 2 of two-winding
// transformers) also reads the zero-sequence values of Short-circuit data:
// when the run brings that profile, the driver leaves the step out of phase 1
// and runs second_winding_values on the merged model instead.
//
// Steps 17 (shunt compensator nomU) and 47 (switch connection) read base
// voltages, which real models keep mostly in the boundary set: the driver
// leaves them out of phase 1 and runs base_voltage_steps on the merged model.
namespace equipment {
struct Options {
  bool second_winding_values = true;
  bool base_voltage_steps = true;
};
Violations validate(const CimDataset& dataset, Options options = {});
Violations second_winding_values(const CimDataset& dataset);
// Steps 17 and 47, in that order.
Violations base_voltage_steps(const CimDataset& dataset);
}  // namespace equipment

// The Equipment rules for not-solved models, grouped by the profile that
// carries the data they need besides Equipment; a group left out is skipped.
namespace equipment_not_solved_mas {
struct DataGroups {
  bool topology = true;      // line-end voltages (Topology)
  bool steady_state = true;  // control targets and enabled flags (Steady-state hypothesis)
  bool boundary = true;      // boundary points (Equipment boundary)
  // Judge only boundary points whose node some terminal connects: on a merged
  // model the boundary set also lists points of models not in the run.
  bool used_boundary_points_only = false;
};
Violations validate(const CimDataset& dataset, DataGroups parts = {});
}  // namespace equipment_not_solved_mas

// The tie-flow rule of boundary points; used_only as in the DataGroups above.
namespace equipment_boundary {
Violations validate(const CimDataset& dataset, bool used_only = false);
}  // namespace equipment_boundary

namespace quality {
Violations validate(const CimDataset& dataset);
// The boundary base-voltage warning, run on Equipment-boundary data.
Violations check_base_voltage_in_eqbd_impl(const CimDataset& dataset, const std::set<std::string>& base_voltages);
}  // namespace quality

// The Equipment rules that read data of other profiles (the not-solved rules
// and the Equipment-boundary tie-flow rule), judged once on the merged model;
// each group runs only when the run's headers declare the profiles holding
// its data. The first hand-written rules of phase 2.
Violations validate_merged_profile_rules(const CimDataset& merged, const Config& config);

}  // namespace vuduvuziradav::sparql
