// Hand-written rules of the module operation (not built yet: no findings).
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::operation {

Violations validate(const CimDataset&) { return {}; }

}  // namespace vuduvuziradav::sparql::operation
