// The threads a call starts to work side by side: how many, and how each one
// begins, so that none of them can end the process when memory is short.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cimdecoder {

// Makes the calling thread's own storage of the C++ runtime (exception state,
// call_once) and of our thread_locals now. In a library loaded at run time,
// as this module is, that storage is made on a thread's first use of it, and
// glibc ends the process when it cannot be had; the first use is often the
// throw that says memory ran out. Done first thing, after a probe shows the
// room is there: false, with nothing made, when it is not, and false when the
// shared table of names cannot be made.
bool ready_this_thread();

// How many threads share `tasks` tasks, the calling thread included: about
// one per core (at least two, so that a task that waits, a file for its
// writer, does not hold up the rest), at most `most`, at most one per task,
// and never none.
std::size_t pool_size(std::size_t tasks, std::size_t most = SIZE_MAX);

// The helper threads of a call; all joined by the end of its scope. Each
// readies its storage (ready_this_thread) before its work, and ends without
// doing it when that fails or when the allocator could give it no arena
// (short of address space it maps every allocation apart, a page at least);
// a thread the system will not start is not started. Either way the call has
// fewer threads, not a failure: work must be shared out so that the calling
// thread finishes what the helpers leave.
class Helpers {
 public:
  Helpers() = default;
  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;
  ~Helpers() { join(); }

  // Starts up to n threads, each running a copy of work (which must not
  // throw); returns how many started.
  std::size_t start(std::size_t n, const std::function<void()>& work);
  // Waits until every started thread has ended. With a stop check, asks it at
  // every step and returns false as soon as it says stop (the threads then
  // still run; the destructor joins them).
  bool wait(const std::function<bool()>& stop);
  // Waits until every started thread has readied or given up. A new thread's
  // first allocation can hold a descriptor for a moment (glibc reads the core
  // count from /sys as it makes the thread's arena).
  void wait_ready();
  void join();

 private:
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable ended_;
  std::size_t running_ = 0;
  std::size_t readying_ = 0;
};

}  // namespace cimdecoder
