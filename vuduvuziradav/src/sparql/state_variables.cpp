// State-variables rules. The island check needs the state file alone; the
// typical converter angles compare solved angles with the operating mode of
// the steady-state hypothesis, so they run once on the merged model.
#include "vuduvuziradav/model_helpers.hpp"
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::state_variables {

using namespace cimstructs;
using namespace model;

Violations validate(const CimDataset& d) {
  static constexpr RuleText kRule{"sv456:TopologicalIsland-instance", "C:456:SV:TopologicalIsland:instance",
                                  "TopologicalIsland", "rdf:type"};
  Violations out;
  if (d.ids_of("TopologicalIsland").empty())
    out.push_back(finding(kRule, "global", "No TopologicalIsland instantiated."));
  return out;
}

Violations validate_merged(const CimDataset& merged) {
  static constexpr RuleText kAlpha{"svu:CsConverter.alpha-valueRangeTypical",
                                   "C:301:SV:CsConverter.alpha:valueRangeTypical", "CsConverter", "CsConverter.alpha",
                                   "sh:Warning"};
  static constexpr RuleText kGamma{"svu:CsConverter.gamma-valueRangeTypical",
                                   "C:301:SV:CsConverter.gamma:valueRangeTypical", "CsConverter", "CsConverter.gamma",
                                   "sh:Warning"};
  // An unset angle is reported like one out of range; NaN passes.
  auto outside = [](const std::optional<double>& v, double lo, double hi) { return !v || *v < lo || *v > hi; };
  Violations out;
  for_each_record<CsConverter>(merged, "CsConverter", [&](const std::string& id, const CsConverter& c) {
    if (!c.operating_mode) return;
    if (c.operating_mode->value == "CsOperatingModeKind.rectifier") {
      if (outside(c.alpha, 10, 18))
        out.push_back(finding(kAlpha, id, "The alpha value is outside typical range (10-18 degrees) for a rectifier."));
    } else if (c.operating_mode->value == "CsOperatingModeKind.inverter") {
      if (outside(c.gamma, 17, 20))
        out.push_back(finding(kGamma, id, "The gamma value is outside typical range (17-20 degrees) for an inverter."));
    }
  });
  return out;
}

}  // namespace vuduvuziradav::sparql::state_variables
