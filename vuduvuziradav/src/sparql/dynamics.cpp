// Hand-written rules of the module dynamics (not built yet: no findings).
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::dynamics {

Violations validate(const CimDataset&) { return {}; }

}  // namespace vuduvuziradav::sparql::dynamics
