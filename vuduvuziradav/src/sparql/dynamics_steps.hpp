// The Dynamics rules that follow references or walk long class lists, kept
// in dynamics_references.cpp; the entry in dynamics.cpp runs them at their
// steps.
#pragma once

#include <string_view>

#include "vuduvuziradav/model_helpers.hpp"
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::dynamics {

// One finding of the Dynamics rules: the six texts, severity "sh:Violation"
// and no description.
Violation dyn_viol(std::string_view object_id, std::string_view rule_id, std::string_view name,
                   std::string_view class_, std::string_view property, std::string message);

// Excitation systems attached to a simplified synchronous machine model.
Violations check_excitation_system_smd(const CimDataset& d);

// Governor and mechanical-load models attached to no machine model.
Violations check_dynamics_associations(const CimDataset& d);

}  // namespace vuduvuziradav::sparql::dynamics
