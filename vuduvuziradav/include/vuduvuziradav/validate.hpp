// The two-phase validation run.
#pragma once

#include <string_view>
#include <vector>

#include "cimdecoder/dataset.hpp"
#include "vuduvuziradav/config.hpp"
#include "vuduvuziradav/rule_sets.hpp"

namespace vuduvuziradav {

// Phase 1 on one thread per dataset, phase 2 on the merged model, then the
// silence filter. Takes the datasets over.
Violations validate_files(std::vector<cimdecoder::CimDataset> datasets, const Config& config);

// The phase-1 rules of one profile on one dataset.
Violations validate_profile_local(const cimdecoder::CimDataset& dataset, std::string_view profile,
                                  const Config& config);
// Phase 2 without the silence filter.
Violations validate_crossprofile(const cimdecoder::CimDataset& merged, const Config& config);

namespace sparql {
// The hand-written rules of a profile / of phase 2 (none registered yet).
Violations validate_profile_local(const cimdecoder::CimDataset& dataset, std::string_view profile,
                                  const Config& config);
Violations validate_crossprofile(const cimdecoder::CimDataset& merged, const Config& config);
}  // namespace sparql

}  // namespace vuduvuziradav
