// Which hand-written rules run for a profile in phase 1, and in phase 2.
#include "vuduvuziradav/sparql.hpp"
#include "vuduvuziradav/validate.hpp"

namespace vuduvuziradav::sparql {
namespace {

void append(Violations& out, Violations more) {
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace

Violations validate_profile_local(const CimDataset& d, std::string_view profile, const Config& config) {
  Violations out;
  if (profile == "DL") {
    append(out, diagram_layout::validate(d));
  } else if (profile == "DY") {
    append(out, dynamics::validate(d));
  } else if (profile == "EQ") {
    append(out, equipment::validate(d));
    if (config.not_solved_mas) append(out, equipment_not_solved_mas::validate(d));
  } else if (profile == "EQBD") {
    append(out, equipment_boundary::validate(d));
    if (config.boundary_base_voltages) append(out, quality::check_base_voltage_in_eqbd_impl(d, *config.boundary_base_voltages));
  } else if (profile == "OP") {
    append(out, operation::validate(d));
  } else if (profile == "SC") {
    append(out, shortcircuit::validate(d));
    if (config.not_solved_mas) append(out, shortcircuit_not_solved_mas::validate(d));
  } else if (profile == "SSH") {
    append(out, ssh::validate(d));
    if (config.not_solved_mas) append(out, ssh_not_solved_mas::validate(d));
  } else if (profile == "SV") {
    append(out, state_variables::validate(d));
    if (config.solved_mas) append(out, state_variables_solved_mas::validate(d));
  } else if (profile == "TP") {
    if (config.not_solved_mas) append(out, topology_not_solved_mas::validate(d));
  }
  return out;
}

Violations validate_crossprofile(const CimDataset& merged, const Config& config) {
  Violations out;
  if (config.common) append(out, common::validate(merged));
  if (config.common && config.solved_mas) append(out, common_solved_mas::validate(merged));
  if (config.quality) append(out, quality::validate(merged));
  append(out, prof10::validate(merged));
  return out;
}

}  // namespace vuduvuziradav::sparql
