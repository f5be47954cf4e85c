// Hand-written rules of the module diagram_layout (not built yet: no findings).
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::diagram_layout {

Violations validate(const CimDataset&) { return {}; }

}  // namespace vuduvuziradav::sparql::diagram_layout
