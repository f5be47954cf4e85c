// Hand-written rules of the module state_variables (not built yet: no findings).
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::state_variables {

Violations validate(const CimDataset&) { return {}; }

}  // namespace vuduvuziradav::sparql::state_variables
