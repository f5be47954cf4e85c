// The mutual-coupling rule of not-solved Short-circuit models. The coupling
// is Short-circuit data, the terminals and lines it names are Equipment data,
// so it runs once on the merged model.
#include "vuduvuziradav/model_helpers.hpp"
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::shortcircuit_not_solved_mas {

using namespace cimstructs;
using namespace model;

namespace {

struct End {
  std::string_view equipment;
  std::string_view class_name;  // "unknown" when the equipment is not in the model
};

// The equipment behind a terminal reference; absent when the reference does
// not lead to a terminal with a conducting equipment.
std::optional<End> terminal_end(const CimDataset& d, const std::optional<UriRef>& ref) {
  const auto* t = record_at<Terminal>(d, ref);
  if (t == nullptr || !t->conducting_equipment) return std::nullopt;
  const std::string_view equipment = strip_ref(*t->conducting_equipment);
  const CimEntry* e = find_entry(d, equipment);
  return End{equipment, e ? e->element->type_name() : std::string_view("unknown")};
}

bool is_line(std::string_view class_name) { return class_name == "ACLineSegment" || class_name == "Equipment"; }

}  // namespace

Violations validate(const CimDataset& merged) {
  static constexpr RuleText kRule{"scn301:MutualCoupling-terminalsAssignment",
                                  "C:301:SC:MutualCoupling:terminalsAssignment", "MutualCoupling",
                                  "MutualCoupling.First_Terminal"};
  Violations out;
  for_each_record<MutualCoupling>(merged, "MutualCoupling", [&](const std::string& id, const MutualCoupling& m) {
    auto first = terminal_end(merged, m.first_terminal);
    if (!first) return;
    auto second = terminal_end(merged, m.second_terminal);
    if (!second) return;
    if (is_line(first->class_name) && is_line(second->class_name) && first->equipment != second->equipment) return;
    out.push_back(finding(kRule, id,
                          fill("The terminals are either not related to ACLineSegment or the first and the second "
                               "terminal associations are not pointing to different ACLineSegments. Type line 1: {}. "
                               "Type line 2: {}.",
                               {first->class_name, second->class_name})));
  });
  return out;
}

}  // namespace vuduvuziradav::sparql::shortcircuit_not_solved_mas
