// Hand-written rules of the module shortcircuit (not built yet: no findings).
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::shortcircuit {

Violations validate(const CimDataset&) { return {}; }

}  // namespace vuduvuziradav::sparql::shortcircuit
