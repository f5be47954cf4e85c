// Modelling-quality warnings (not built yet: no findings).
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::quality {

Violations validate(const CimDataset&) { return {}; }
Violations check_base_voltage_in_eqbd_impl(const CimDataset&, const std::set<std::string>&) { return {}; }

}  // namespace vuduvuziradav::sparql::quality
