// Hand-written rules of the module common_solved_mas (not built yet: no findings).
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::common_solved_mas {

Violations validate(const CimDataset&) { return {}; }

}  // namespace vuduvuziradav::sparql::common_solved_mas
