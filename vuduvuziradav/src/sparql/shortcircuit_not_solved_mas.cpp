// Hand-written rules of the module shortcircuit_not_solved_mas (not built yet: no findings).
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::shortcircuit_not_solved_mas {

Violations validate(const CimDataset&) { return {}; }

}  // namespace vuduvuziradav::sparql::shortcircuit_not_solved_mas
