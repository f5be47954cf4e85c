// Hand-written rules of the module common (not built yet: no findings).
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::common {

Violations validate(const CimDataset&) { return {}; }

}  // namespace vuduvuziradav::sparql::common
