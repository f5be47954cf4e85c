// Hand-written rules of the module state_variables_solved_mas (not built yet: no findings).
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::state_variables_solved_mas {

Violations validate(const CimDataset&) { return {}; }

}  // namespace vuduvuziradav::sparql::state_variables_solved_mas
