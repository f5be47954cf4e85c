// Independent rule groups over one dataset, run side by side.
#pragma once

#include <functional>
#include <vector>

#include "vuduvuziradav/violation.hpp"

namespace vuduvuziradav {

using Violations = std::vector<Violation>;

// Runs every task on a few threads (the caller's among them), and returns
// their findings in task order, as running them one after another would. Tasks only read shared data. When tasks throw, the first one's
// exception (in task order) propagates unchanged, as it would run in turn.
Violations run_side_by_side(const std::vector<std::function<Violations()>>& tasks);

}  // namespace vuduvuziradav
