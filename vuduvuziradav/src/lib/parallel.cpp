#include "vuduvuziradav/parallel.hpp"

#include "cimdecoder/threads.hpp"

#include <algorithm>
#include <atomic>
#include <exception>

namespace vuduvuziradav {

Violations run_side_by_side(const std::vector<std::function<Violations()>>& tasks) {
  struct Slot {
    Violations found;
    std::exception_ptr failure;
  };
  std::vector<Slot> slots(tasks.size());
  // Tasks are handed out in order to a few threads. Each thread that
  // allocates keeps memory of its own and each running task holds its
  // indexes, and the callers (one per file, groups within groups) already run
  // side by side: more threads per call would grow the process more than they
  // shorten the run.
  constexpr std::size_t kMaxThreads = 4;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < tasks.size(); i = next++) {
      try {
        slots[i].found = tasks[i]();
      } catch (...) {
        slots[i].failure = std::current_exception();
      }
    }
  };
  {
    cimdecoder::Helpers helpers;
    helpers.start(cimdecoder::pool_size(tasks.size(), kMaxThreads) - 1, work);
    work();
  }  // joined
  Violations out;
  for (auto& slot : slots) {
    if (slot.failure) std::rethrow_exception(slot.failure);
    if (out.empty()) out = std::move(slot.found);
    else out.insert(out.end(), std::make_move_iterator(slot.found.begin()), std::make_move_iterator(slot.found.end()));
  }
  return out;
}

}  // namespace vuduvuziradav
