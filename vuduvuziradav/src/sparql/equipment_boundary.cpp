// Hand-written rules of the module equipment_boundary (not built yet: no findings).
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::equipment_boundary {

Violations validate(const CimDataset&) { return {}; }

}  // namespace vuduvuziradav::sparql::equipment_boundary
