/*
 * Derives a run's configuration from the header objects of its datasets: the profiles present and
 * whether the model is solved. Profile texts are mapped to short names through PROFILE_URIS for
 * each dataset, then combined_config joins the results and lets the caller's explicit choices
 * override them.
 */
#include <algorithm>

#include "cimstructs/all_classes.hpp"
#include "cimstructs/profile_meta.hpp"
#include "vuduvuziradav/config.hpp"

namespace vuduvuziradav {

// An empty list is no restriction: it enables every profile.
bool Config::enabled(std::string_view profile) const {
  return profiles.empty() || std::find(profiles.begin(), profiles.end(), profile) != profiles.end();
}

namespace detect {

void collect_profiles_from_type(const cimdecoder::CimDataset& dataset, std::string_view class_name,
                                std::set<std::string>& found) {
  for (const auto& id : dataset.ids_of(class_name)) {
    auto it = dataset.entries.find(id);
    if (it == dataset.entries.end()) continue;
    const cimstructs::Model* model = it->second.element->as<cimstructs::FullModel>();
    if (model == nullptr) model = it->second.element->as<cimstructs::DifferenceModel>();
    if (model == nullptr) continue;
    for (const auto& text : model->profile) {
      std::string_view iri = cimstructs::trim_ws(text);
      if (iri.empty()) continue;
      for (const auto& row : cimstructs::PROFILE_URIS) {
        // There is no break, so an IRI held by several rows adds each of their short names; "FH"
        // is never collected.
        if (row.short_name != "FH" && row.iri == iri) found.emplace(row.short_name);
      }
    }
  }
}

Config detect_config(const cimdecoder::CimDataset& dataset) {
  std::set<std::string> found;
  collect_profiles_from_type(dataset, "FullModel", found);
  collect_profiles_from_type(dataset, "DifferenceModel", found);
  Config c;
  c.profiles.assign(found.begin(), found.end());  // std::set orders by bytes
  c.solved_mas = found.count("SV") > 0;
  c.not_solved_mas = !c.solved_mas;
  return c;
}

}  // namespace detect

Config combined_config(const std::vector<cimdecoder::CimDataset>& datasets,
                       std::optional<std::vector<std::string>> profiles, std::optional<bool> solved, bool common,
                       bool quality, std::vector<std::string> silence) {
  Config c;
  for (const auto& d : datasets) {
    Config one = detect::detect_config(d);
    // Keeps first-seen order without duplicates: files declaring EQ, TP and then EQ, SV give EQ,
    // TP, SV.
    for (auto& p : one.profiles)
      if (std::find(c.profiles.begin(), c.profiles.end(), p) == c.profiles.end()) c.profiles.push_back(p);
    c.solved_mas = c.solved_mas || one.solved_mas;
  }
  // An explicit empty list also replaces the detected one, which enables every profile.
  if (profiles) c.profiles = std::move(*profiles);
  if (solved) c.solved_mas = *solved;
  // Derived after the override, so the two flags stay opposite.
  c.not_solved_mas = !c.solved_mas;
  c.common = common;
  c.quality = quality;
  c.silence = std::move(silence);
  return c;
}

}  // namespace vuduvuziradav
