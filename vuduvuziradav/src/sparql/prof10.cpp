// Hand-written rules of the module prof10 (not built yet: no findings).
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::prof10 {

Violations validate(const CimDataset&) { return {}; }

}  // namespace vuduvuziradav::sparql::prof10
