#include "vuduvuziradav/validate.hpp"

#include "vuduvuziradav/parallel.hpp"

#include <exception>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>

namespace vuduvuziradav {
namespace {

void append(Violations& out, Violations more) {
  if (out.empty()) out = std::move(more);
  else out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

bool applies(When when, const Config& config) {
  switch (when) {
    case When::Always: return true;
    case When::Nsm: return config.not_solved_mas;
    case When::Sm: return config.solved_mas;
  }
  return false;
}

// The generated sets of one profile and phase, in slot order.
void run_generated(const cimdecoder::CimDataset& d, std::string_view profile, Phase phase, const Config& config,
                   Violations& out) {
  for (const auto& s : generated_sets()) {
    if (s.phase == phase && s.profile == profile && applies(s.when, config)) append(out, s.run(d));
  }
}

Violations phase1(const cimdecoder::CimDataset& d, const Config& config) {
  Violations out;
  run_generated(d, "FH", Phase::Header, config, out);
  for (const auto& profile : detect::detect_config(d).profiles) append(out, validate_profile_local(d, profile, config));
  return out;
}

}  // namespace

Violations validate_profile_local(const cimdecoder::CimDataset& dataset, std::string_view profile,
                                  const Config& config) {
  if (!config.enabled(profile)) return {};
  // Generated and hand-written rules only read the dataset: side by side.
  return run_side_by_side({
      [&] {
        Violations out;
        run_generated(dataset, profile, Phase::Local, config, out);
        return out;
      },
      [&] { return sparql::validate_profile_local(dataset, profile, config); },
  });
}

Violations validate_crossprofile(const cimdecoder::CimDataset& merged, const Config& config) {
  // A set that names a profile its targets come from runs only when the run's
  // files declare it: without them it would judge stand-in objects.
  std::set<std::string> declared;
  detect::collect_profiles_from_type(merged, "FullModel", declared);
  detect::collect_profiles_from_type(merged, "DifferenceModel", declared);
  // Generated and hand-written rules only read the merged model: side by side.
  return run_side_by_side({
      [&] {
        Violations out;
        for (std::string_view profile : {"DL", "DY", "GL", "OP", "SV", "TP"}) {
          if (!config.enabled(profile)) continue;
          for (const auto& s : generated_sets()) {
            if (s.phase == Phase::Cross && s.profile == profile && applies(s.when, config) &&
                (s.declared.empty() || declared.count(std::string(s.declared)) > 0))
              append(out, s.run(merged));
          }
        }
        return out;
      },
      [&] { return sparql::validate_crossprofile(merged, config); },
  });
}

Violations validate_files(std::vector<cimdecoder::CimDataset> datasets, const Config& config) {
  struct Slot {
    Violations found;
    std::exception_ptr failure;
  };
  std::vector<Slot> slots(datasets.size());
  std::vector<std::thread> workers;
  workers.reserve(datasets.size());
  std::optional<std::string> spawn_error;
  for (std::size_t i = 0; i < datasets.size(); ++i) {
    try {
      workers.emplace_back([&, i] {
        try {
          slots[i].found = phase1(datasets[i], config);
        } catch (...) {
          slots[i].failure = std::current_exception();
        }
      });
    } catch (const std::system_error& e) {
      spawn_error = std::string("failed to spawn thread: ") + e.what();
      break;
    }
  }
  for (auto& w : workers) w.join();  // every started worker runs to its end
  if (spawn_error) throw cimdecoder::InvariantError(*spawn_error);
  Violations out;
  for (auto& slot : slots) {
    if (slot.failure) {
      // An invariant break keeps its own text; anything else is a panic.
      try {
        std::rethrow_exception(slot.failure);
      } catch (const cimdecoder::InvariantError&) {
        throw;
      } catch (...) {
        throw cimdecoder::InvariantError("validation thread panicked");
      }
    }
    append(out, std::move(slot.found));
  }

  cimdecoder::CimDataset merged;
  merged.merge_all(std::move(datasets));
  append(out, validate_crossprofile(merged, config));

  if (!config.silence.empty()) {
    std::unordered_set<std::string_view> silenced(config.silence.begin(), config.silence.end());
    std::erase_if(out, [&](const Violation& v) { return silenced.count(v.rule_id) > 0; });
  }
  return out;
}

}  // namespace vuduvuziradav
