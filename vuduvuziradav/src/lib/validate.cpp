#include "vuduvuziradav/validate.hpp"

#include "vuduvuziradav/parallel.hpp"

#include "cimdecoder/threads.hpp"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <atomic>
#include <exception>
#include <future>
#include <functional>
#include <new>
#include <set>
#include <string>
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

// Hands the memory freed so far back to the system. Rule groups run on
// threads of their own, each allocating from its own pool, so what the merge
// freed (the files' own records and fields) would otherwise stay with the
// process while the rule groups of phase 2 grow other pools.
void give_back_free_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

// How many of a run's files describe each identifier.
using Described = std::unordered_map<std::string_view, std::size_t>;

Described count_described(const std::vector<cimdecoder::CimDataset>& datasets) {
  Described described;
  std::size_t total = 0;
  for (const auto& d : datasets) total += d.size();
  described.reserve(total);
  for (const auto& d : datasets)
    for (const auto& [id, e] : d.entries) ++described[id];
  return described;
}

// The merge reads the fields of a block only when another file describes the
// same object, and no rule reads a stored block's fields: the fields of every
// other block are freed before the merge, which keeps the run's peak memory
// near that of the decoded files.
void drop_unshared_fields(cimdecoder::CimDataset& d, const Described& described) {
  for (auto& [id, e] : d.entries)
    if (described.find(id)->second == 1) e.block.fields = cimstructs::FieldMap{};
}

}  // namespace

Violations validate_profile_local(const cimdecoder::CimDataset& dataset, std::string_view profile,
                                  const Config& config) {
  if (!config.enabled(profile)) return {};
  // Generated sets and hand-written rules only read the dataset: each set
  // side by side with the others, findings in slot order.
  std::vector<std::function<Violations()>> tasks;
  for (const auto& s : generated_sets()) {
    if (s.phase == Phase::Local && s.profile == profile && applies(s.when, config))
      tasks.push_back([&s, &dataset] { return s.run(dataset); });
  }
  tasks.push_back([&] { return sparql::validate_profile_local(dataset, profile, config); });
  return run_side_by_side(tasks);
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
  // Counting reads every dataset while phase 1 runs, on a thread of its own;
  // each file waits for it only to drop its fields at its end. Whichever
  // thread comes to it first counts: a count no thread was started for is
  // then done by the first file to need it.
  Described described;
  std::atomic<bool> count_taken{false};
  std::promise<void> counting;
  const std::shared_future<void> counted = counting.get_future().share();
  auto count = [&] {
    if (count_taken.exchange(true)) return;
    try {
      described = count_described(datasets);
      counting.set_value();
    } catch (...) {
      counting.set_exception(std::current_exception());
    }
  };
  std::vector<Slot> slots(datasets.size());
  auto check = [&](std::size_t i) {
    try {
      datasets[i].index_classes();  // this worker alone touches datasets[i]
      slots[i].found = phase1(datasets[i], config);
      count();
      counted.get();  // a failed count fails this file
      drop_unshared_fields(datasets[i], described);
    } catch (...) {
      slots[i].failure = std::current_exception();
    }
  };
  // The largest file on this thread: the fields it frees are then reused by
  // the merge below, which allocates from this thread's arena.
  std::size_t largest = 0;
  for (std::size_t i = 1; i < datasets.size(); ++i)
    if (datasets[i].size() > datasets[largest].size()) largest = i;
  // The other files are handed out in order to at most one thread per core:
  // a run of many files must not start a thread per file.
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < datasets.size(); i = next++)
      if (i != largest) check(i);
  };
  {
    cimdecoder::Helpers helpers;
    helpers.start(1, count);
    helpers.start(cimdecoder::pool_size(datasets.size()) - 1, work);
    if (!datasets.empty()) check(largest);
    work();
    count();
  }  // joined: the count is done
  described = Described{};  // its room goes to the merge
  Violations out;
  for (auto& slot : slots) {
    if (slot.failure) {
      // An invariant break keeps its own text and out of memory stays that;
      // anything else is a panic.
      try {
        std::rethrow_exception(slot.failure);
      } catch (const cimdecoder::InvariantError&) {
        throw;
      } catch (const std::bad_alloc&) {
        throw;
      } catch (...) {
        throw cimdecoder::InvariantError("validation thread panicked");
      }
    }
    append(out, std::move(slot.found));
  }

  cimdecoder::CimDataset merged;
  // No rule reads a stored block's fields: those merged for a rebuild go as
  // soon as their record is built.
  merged.merge_all(std::move(datasets), /*keep_fields=*/false);
  give_back_free_memory();
  merged.index_classes();  // before the rule groups share it
  merged.index_order();
  append(out, validate_crossprofile(merged, config));

  if (!config.silence.empty()) {
    std::unordered_set<std::string_view> silenced(config.silence.begin(), config.silence.end());
    std::erase_if(out, [&](const Violation& v) { return silenced.count(v.rule_id) > 0; });
  }
  return out;
}

}  // namespace vuduvuziradav
