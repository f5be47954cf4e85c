// The settings of one validation run and their detection from file headers.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cimdecoder/dataset.hpp"

namespace vuduvuziradav {

struct Config {
  std::vector<std::string> profiles;  // empty: every profile
  std::vector<std::string> silence;
  std::optional<std::set<std::string>> boundary_base_voltages;
  bool solved_mas = false;
  bool not_solved_mas = true;
  bool common = false;
  bool quality = false;

  bool enabled(std::string_view profile) const;
};

// Run configuration from the datasets (file order) and the caller's choices.
Config combined_config(const std::vector<cimdecoder::CimDataset>& datasets,
                       std::optional<std::vector<std::string>> profiles, std::optional<bool> solved, bool common,
                       bool quality, std::vector<std::string> silence);

namespace detect {

void collect_profiles_from_type(const cimdecoder::CimDataset& dataset, std::string_view class_name,
                                std::set<std::string>& found);
// The profiles one dataset declares (ascending) and whether it is solved.
Config detect_config(const cimdecoder::CimDataset& dataset);

}  // namespace detect
}  // namespace vuduvuziradav
