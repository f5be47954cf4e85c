// Hand-written rules of the module equipment (not built yet: no findings).
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::equipment {

Violations validate(const CimDataset&) { return {}; }

}  // namespace vuduvuziradav::sparql::equipment
