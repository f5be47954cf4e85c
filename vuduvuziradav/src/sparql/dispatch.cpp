// Which hand-written rules run for a profile in phase 1, and in phase 2.
#include <algorithm>
#include <set>

#include "vuduvuziradav/config.hpp"
#include "vuduvuziradav/model_helpers.hpp"
#include "vuduvuziradav/parallel.hpp"
#include "vuduvuziradav/rule_sets.hpp"
#include "vuduvuziradav/sparql.hpp"
#include "vuduvuziradav/validate.hpp"

namespace vuduvuziradav::sparql {

using model::append;

namespace {

// Short-circuit data named by the run: the zero-sequence values that step 7
// of the Equipment rules reads then come from another file.
bool run_lists_shortcircuit(const Config& config) {
  return std::find(config.profiles.begin(), config.profiles.end(), "SC") != config.profiles.end();
}

// The generated Steady-state-hypothesis sets of phase 2, in slot order: the
// phase-2 loop of the driver serves other profiles only.
Violations run_generated_ssh_not_solved(const CimDataset& merged) {
  Violations out;
  for (const auto& s : generated_sets()) {
    if (s.phase == Phase::Cross && s.profile == "SSH" && s.when == When::Nsm) append(out, s.run(merged));
  }
  return out;
}

}  // namespace

Violations validate_profile_local(const CimDataset& d, std::string_view profile, const Config& config) {
  Violations out;
  if (profile == "DL") {
    append(out, diagram_layout::validate(d));
  } else if (profile == "DY") {
    append(out, dynamics::validate(d));
  } else if (profile == "EQ") {
    // The not-solved Equipment rules run in phase 2, and so does step 7 when
    // Short-circuit data comes along, and the steps that read base voltages:
    // see validate_merged_profile_rules.
    equipment::Options options;
    options.second_winding_values = !run_lists_shortcircuit(config);
    options.base_voltage_steps = false;
    append(out, equipment::validate(d, options));
  } else if (profile == "EQBD") {
    // The tie-flow rule runs in phase 2: see validate_crossprofile.
    if (config.boundary_base_voltages) append(out, quality::check_base_voltage_in_eqbd_impl(d, *config.boundary_base_voltages));
  } else if (profile == "OP") {
    append(out, operation::validate(d));
  } else if (profile == "SC") {
    // The mutual-coupling rule runs in phase 2: see validate_merged_state_rules.
    append(out, shortcircuit::validate(d));
  } else if (profile == "SSH") {
    // The limit checks and the not-solved rules run in phase 2.
    append(out, ssh::validate(d));
  } else if (profile == "SV") {
    // The firing angles and the solved-model rules run in phase 2.
    append(out, state_variables::validate(d));
  }
  // Every Topology rule reads Equipment data: all run in phase 2.
  return out;
}

// Rules of one profile whose data lives in files of other profiles: in the
// usual exchange every profile is a file of its own, so a single file never
// holds all they read. They run once on the merged model, and only when the
// files the run brought in declare the profiles that carry their data.
Violations validate_merged_profile_rules(const CimDataset& merged, const Config& config) {
  std::set<std::string> found;
  detect::collect_profiles_from_type(merged, "FullModel", found);
  detect::collect_profiles_from_type(merged, "DifferenceModel", found);
  auto declared = [&](const char* p) { return found.count(p) > 0; };
  Violations out;
  if (run_lists_shortcircuit(config) && config.enabled("EQ") && declared("EQ"))
    append(out, equipment::second_winding_values(merged));
  // Base voltages sit mostly in the boundary set, next to the Equipment file.
  if (config.enabled("EQ") && declared("EQ")) append(out, equipment::base_voltage_steps(merged));
  if (config.not_solved_mas && config.enabled("EQ") && declared("EQ")) {
    // Line-end voltages need Topology, control settings the steady-state
    // hypothesis; boundary points may sit in Equipment or boundary files, and
    // only those a model of the run connects to are judged.
    equipment_not_solved_mas::DataGroups parts{declared("TP"), declared("SSH"), true, true};
    append(out, equipment_not_solved_mas::validate(merged, parts));
  }
  // Tie flows are Equipment objects: without Equipment data every boundary
  // point would look unserved. Boundary points that no model of the run
  // connects to belong to neighbours not in the run and are not judged.
  if (config.enabled("EQBD") && declared("EQBD") && declared("EQ")) append(out, equipment_boundary::validate(merged, true));
  // The governors' MW base is checked against machine ratings from Equipment.
  if (config.enabled("DY") && declared("DY") && declared("EQ"))
    append(out, dynamics::check_turbine_governor_mbase(merged));
  return out;
}

// Steady-state-hypothesis, State-variables, Topology, Short-circuit and
// Operation rules that read other profiles' data: each runs once on the merged
// model when its own profile is enabled and the run's files declare every
// profile it reads.
Violations validate_merged_state_rules(const CimDataset& merged, const Config& config) {
  std::set<std::string> found;
  detect::collect_profiles_from_type(merged, "FullModel", found);
  detect::collect_profiles_from_type(merged, "DifferenceModel", found);
  auto declared = [&](const char* p) { return found.count(p) > 0; };
  auto runs = [&](const char* p) { return config.enabled(p) && declared(p); };
  Violations out;
  if (runs("SSH") && declared("EQ")) {
    // The generated not-solved sets compare steady-state values with
    // Equipment data; they come first, as they would in the profile's order.
    if (config.not_solved_mas) append(out, run_generated_ssh_not_solved(merged));
    append(out, ssh::validate_merged(merged));
    // Boundary points come with the boundary set, or sometimes with Equipment.
    const bool boundary = declared("EQBD") || !merged.ids_of("BoundaryPoint").empty();
    if (config.not_solved_mas) append(out, ssh_not_solved_mas::validate(merged, {boundary}));
  }
  if (runs("SV")) {
    if (declared("SSH")) append(out, state_variables::validate_merged(merged));
    if (config.solved_mas && declared("EQ"))
      append(out, state_variables_solved_mas::validate(merged, {declared("TP"), declared("SSH")}));
  }
  if (config.not_solved_mas && runs("TP") && declared("EQ")) append(out, topology_not_solved_mas::validate(merged));
  if (config.not_solved_mas && runs("SC") && declared("EQ")) append(out, shortcircuit_not_solved_mas::validate(merged));
  if (runs("OP") && declared("EQ")) append(out, operation::validate_merged(merged));
  return out;
}

Violations validate_crossprofile(const CimDataset& merged, const Config& config) {
  // The groups only read the merged model: they run side by side, findings
  // in this order.
  std::vector<std::function<Violations()>> groups;
  groups.push_back([&] { return validate_merged_profile_rules(merged, config); });
  groups.push_back([&] { return validate_merged_state_rules(merged, config); });
  if (config.common) groups.push_back([&] { return common::validate(merged); });
  if (config.common && config.solved_mas) groups.push_back([&] { return common_solved_mas::validate(merged); });
  if (config.quality) groups.push_back([&] { return quality::validate(merged); });
  groups.push_back([&] { return prof10::validate(merged); });
  return run_side_by_side(groups);
}

}  // namespace vuduvuziradav::sparql
