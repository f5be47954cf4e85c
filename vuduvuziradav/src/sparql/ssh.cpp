// Hand-written rules of the module ssh (not built yet: no findings).
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::ssh {

Violations validate(const CimDataset&) { return {}; }

}  // namespace vuduvuziradav::sparql::ssh
