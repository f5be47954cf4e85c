// The registry of generated constraint sets the driver dispatches through.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "cimdecoder/dataset.hpp"
#include "vuduvuziradav/violation.hpp"

namespace vuduvuziradav {

using Violations = std::vector<Violation>;
using RuleSetFn = Violations (*)(const cimdecoder::CimDataset&);

enum class Phase { Header, Local, Cross };
enum class When { Always, Nsm, Sm };

struct GeneratedSet {
  std::string_view profile;  // short name; "FH" for the header set
  Phase phase;
  int slot;                  // order among the profile's sets of the phase
  When when;
  std::string_view name;
  RuleSetFn run;             // the entry, or the single check of a one-check set
  std::string_view declared; // a profile the run's files must also declare ("" for none)
};

// Every generated set that exists, ordered by phase, profile and slot.
std::span<const GeneratedSet> generated_sets();

}  // namespace vuduvuziradav
