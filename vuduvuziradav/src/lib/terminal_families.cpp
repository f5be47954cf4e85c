// The families that count the Terminals and DCTerminals naming an object.
#include "cimstructs/dc_terminal_mod.hpp"
#include "cimstructs/terminal_mod.hpp"
#include "vuduvuziradav/families.hpp"

namespace vuduvuziradav::fam {

using cimstructs::DCTerminal;
using cimstructs::Terminal;

// An object is reported only when neither tally equals n. With n = 2, two Terminals and no
// DCTerminal pass, but one of each fails, as the tallies are not added together.
Violations terminals_or(const CimDataset& d, const Texts& t, std::size_t n) {
  RefCounts ac = listed_counts(d, t.class_), dc = ac;
  count_refs<Terminal>(d, &Terminal::conducting_equipment, true, ac);
  count_refs<DCTerminal>(d, &DCTerminal::dc_conducting_equipment, true, dc);
  return each_listed(d, t, [&](std::string_view id) { return count_of(ac, id) != n && count_of(dc, id) != n; });
}

// Passing takes exactly one Terminal, and that one must name a connectivity node. Both tallies are
// needed: two Terminals with one connected give 2 and 1, which the second tally alone would
// accept.
Violations terminals_and(const CimDataset& d, const Texts& t) {
  RefCounts all = listed_counts(d, t.class_), connected = all;
  count_refs<Terminal>(d, &Terminal::conducting_equipment, true, all);
  count_refs<Terminal>(d, &Terminal::conducting_equipment, true, connected,
                       [](const Terminal& term) { return term.connectivity_node.has_value(); });
  return each_listed(d, t, [&](std::string_view id) { return count_of(all, id) != 1 || count_of(connected, id) != 1; });
}

Violations grounding_phase(const CimDataset& d, const Texts& t) {
  // Listed identifier -> named by a Terminal out of phase N.
  RefCounts off_neutral = listed_counts(d, t.class_);
  if (off_neutral.empty()) return {};
  for (const auto& id : d.ids_of(Terminal::kTypeName)) {
    auto it = d.entries.find(id);
    if (it == d.entries.end()) continue;
    const Terminal* term = it->second.element->as<Terminal>();
    // A Terminal without phases is skipped, so missing phase data raises no finding.
    if (term == nullptr || !term->conducting_equipment || !term->phases) continue;
    if (term->phases->value == "PhaseCode.N") continue;
    // Uses find so that equipment of other classes adds no entries.
    auto listed = off_neutral.find(trimmed(term->conducting_equipment->value));
    if (listed != off_neutral.end()) ++listed->second;
  }
  // at() throws on an unknown key, so both sides must use the same class list.
  return each_listed(d, t, [&](std::string_view id) { return off_neutral.at(id) != 0; });
}

}  // namespace vuduvuziradav::fam
