#include "vuduvuziradav/parallel.hpp"

#include <exception>
#include <system_error>
#include <thread>

namespace vuduvuziradav {

Violations run_side_by_side(const std::vector<std::function<Violations()>>& tasks) {
  struct Slot {
    Violations found;
    std::exception_ptr failure;
  };
  std::vector<Slot> slots(tasks.size());
  auto run = [&](std::size_t i) {
    try {
      slots[i].found = tasks[i]();
    } catch (...) {
      slots[i].failure = std::current_exception();
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(tasks.size());
  std::size_t next = 1;
  for (; next < tasks.size(); ++next) {
    try {
      workers.emplace_back(run, next);
    } catch (const std::system_error&) {
      break;  // no thread to spare: the rest run here
    }
  }
  if (!tasks.empty()) run(0);
  for (std::size_t i = next; i < tasks.size(); ++i) run(i);
  for (auto& w : workers) w.join();
  Violations out;
  for (auto& slot : slots) {
    if (slot.failure) std::rethrow_exception(slot.failure);
    if (out.empty()) out = std::move(slot.found);
    else out.insert(out.end(), std::make_move_iterator(slot.found.begin()), std::make_move_iterator(slot.found.end()));
  }
  return out;
}

}  // namespace vuduvuziradav
