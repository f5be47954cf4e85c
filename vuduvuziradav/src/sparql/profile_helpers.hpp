// Small pieces the Steady-state-hypothesis, State-variables, Topology,
// Short-circuit and Operation rules share and model_helpers does not offer
// yet: value tests, typed views over class families, and one index.
#pragma once

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "vuduvuziradav/model_helpers.hpp"

namespace vuduvuziradav::model {

// ---------------------------------------------------------------- value tests

// Integral when equal to its floor: NaN is not, an infinite value is.
inline bool is_integral(double v) { return v == std::floor(v); }

// Set and different from 0 (a NaN counts as provided).
inline bool provided(const std::optional<double>& v) { return v.has_value() && *v != 0.0; }

// The negation of a power value taken "or 0", with zero always +0 so that
// messages never show "-0"; a NaN stays NaN.
inline double negated_or_zero(const std::optional<double>& v) {
  double x = v.value_or(0.0);
  return x == 0.0 ? 0.0 : -x;
}

// An optional operating limit as a bound: an absent limit bounds nothing.
inline double lower_limit(const std::optional<double>& v) {
  return v.value_or(-std::numeric_limits<double>::infinity());
}
inline double upper_limit(const std::optional<double>& v) {
  return v.value_or(std::numeric_limits<double>::infinity());
}

// ----------------------------------------------------------- class families

// A regulating control: a record of exactly RegulatingControl or
// TapChangerControl, seen as its RegulatingControl part.
inline const cimstructs::RegulatingControl* as_regulating_control(const cimstructs::CimElement& e) {
  return as_one_of<cimstructs::RegulatingControl, cimstructs::RegulatingControl, cimstructs::TapChangerControl>(e);
}

// A tap changer of any of the six concrete classes, seen as its TapChanger
// part; nullptr for every other record.
inline const cimstructs::TapChanger* as_tap_changer(const cimstructs::CimElement& e) {
  using namespace cimstructs;
  return as_one_of<TapChanger, RatioTapChanger, PhaseTapChangerLinear, PhaseTapChangerTabular, PhaseTapChangerNonLinear,
                   PhaseTapChangerAsymmetrical, PhaseTapChangerSymmetrical>(e);
}

// A linear or non-linear shunt compensator, seen as its ShuntCompensator part.
inline const cimstructs::ShuntCompensator* as_shunt_compensator(const cimstructs::CimElement& e) {
  using namespace cimstructs;
  return as_one_of<ShuntCompensator, LinearShuntCompensator, NonlinearShuntCompensator>(e);
}

// The element under a reference seen through one of the families above (or
// any caster of that shape), or nullptr when the reference is unset, names
// no object or an object outside the family.
template <class Caster>
auto family_at(const CimDataset& d, const std::optional<cimstructs::UriRef>& ref, Caster cast)
    -> decltype(cast(std::declval<const cimstructs::CimElement&>())) {
  if (!ref) return nullptr;
  const CimEntry* e = find_entry(d, strip_ref(*ref));
  return e ? cast(*e->element) : nullptr;
}

// ------------------------------------------------------------------ topology

// The topological node of a terminal: its own reference, else the node of its
// connectivity node (a record of exactly ConnectivityNode); stripped. May be
// an empty text (a reference of '#' only); absent when neither link leads.
std::optional<std::string_view> terminal_topological_node(const CimDataset& d, const cimstructs::Terminal& t);

// Terminal.TopologicalNode key (stripped) -> identifiers of the Terminal
// records naming it, in type_index order. Only the terminal's own reference
// counts, not one reached through its connectivity node.
IdGroups terminals_by_topological_node(const CimDataset& d);

}  // namespace vuduvuziradav::model
