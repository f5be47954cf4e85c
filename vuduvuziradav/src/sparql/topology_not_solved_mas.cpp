// Hand-written rules of the module topology_not_solved_mas (not built yet: no findings).
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::topology_not_solved_mas {

Violations validate(const CimDataset&) { return {}; }

}  // namespace vuduvuziradav::sparql::topology_not_solved_mas
