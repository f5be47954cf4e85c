// The measurement-terminal rule of the Operation profile. Whether a
// measurement names a terminal is Operation data and is judged on each file;
// whether that terminal belongs to the measured resource needs the terminal,
// which is Equipment data, and is judged once on the merged model.
#include "vuduvuziradav/model_helpers.hpp"
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::operation {

using namespace cimstructs;
using namespace model;

namespace {

constexpr RuleText kRule{"opn452:Measurement.Terminal-requiredCases", "C:452:OP:Measurement.Terminal:requiredCases", "",
                         "Terminal"};

bool is_position(std::string_view type) { return type == "TapPosition" || type == "SwitchPosition"; }

// Visits every measurement of the five measurement classes, in class order.
template <class F>
void for_each_measurement(const CimDataset& d, F&& f) {
  for (std::string_view cls : {"Measurement", "Analog", "Discrete", "Accumulator", "StringMeasurement"}) {
    for_each_record_of<Measurement, Measurement, Analog, Discrete, Accumulator, StringMeasurement>(
        d, cls, [&](const std::string& id, const Measurement& m) { f(cls, id, m); });
  }
}

}  // namespace

Violations validate(const CimDataset& d) {
  Violations out;
  for_each_measurement(d, [&](std::string_view cls, const std::string& id, const Measurement& m) {
    if (is_position(m.measurement_type)) {
      if (m.terminal)
        out.push_back(finding(
            kRule, id,
            fill("Measurement.Terminal should not be exchanged for measurementType '{}'.", {m.measurement_type}), cls));
    } else if (!m.terminal) {
      out.push_back(finding(
          kRule, id, fill("Measurement.Terminal is required for measurementType '{}'.", {m.measurement_type}), cls));
    }
  });
  return out;
}

Violations validate_merged(const CimDataset& merged) {
  static constexpr RuleText kResource{kRule.rule_id, "Measurement.Terminal-requiredCases", "", kRule.property};
  Violations out;
  for_each_measurement(merged, [&](std::string_view cls, const std::string& id, const Measurement& m) {
    if (is_position(m.measurement_type) || !m.terminal || !m.power_system_resource) return;
    const std::string_view terminal = strip_ref(*m.terminal), resource = strip_ref(*m.power_system_resource);
    const auto* t = record_at<Terminal>(merged, terminal);
    if (t != nullptr && t->conducting_equipment && strip_ref(*t->conducting_equipment) == resource) return;
    out.push_back(finding(kResource, id,
                          fill("Terminal {} is not a terminal of PowerSystemResource {}.", {terminal, resource}), cls));
  });
  return out;
}

}  // namespace vuduvuziradav::sparql::operation
