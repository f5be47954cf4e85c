#include "cimdecoder/threads.hpp"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <new>
#include <system_error>

#include "cimdecoder/descriptors.hpp"
#include "cimstructs/base.hpp"

namespace cimdecoder {
namespace {

// Whether the allocator gave this thread an arena. Without one (the address
// space had no room left for it), every allocation is a mapping of its own, a
// page at least: the storage ready_this_thread makes would come in mappings
// made one by one after the probe, any of which another thread may beat to
// the last room. A helper without one does no work (it would also spend a page
// on every allocation); a calling thread goes on.
bool has_arena() {
#ifdef __GLIBC__
  void* small = std::malloc(64);
  if (small == nullptr) return false;
  const bool own = malloc_usable_size(small) < 1024;
  std::free(small);
  return own;
#else
  return true;
#endif
}

// A fork in the middle of a thread's start can leave the child's cache of
// thread stacks damaged: the child's next start then frees memory twice. The
// module's thread starts and the process's forks take turns under this lock,
// made with the pool's size at import.
std::mutex& starting() {
  static std::mutex* const made = [] {
    auto* lock = new std::mutex;
    cimstructs::at_fork([] { starting().lock(); }, [] { starting().unlock(); }, [] { starting().unlock(); });
    return lock;
  }();
  return *made;
}

}  // namespace

bool ready_this_thread() {
  // What the storage takes (well under a KiB) then comes out of this room,
  // given back just before.
  constexpr std::size_t kRoom = std::size_t{16} << 10;
  void* room = std::malloc(kRoom);
  if (room == nullptr) return false;
  asm volatile("" : : "r"(room) : "memory");  // the probe is the point: not to be optimised away
  std::free(room);
  // The runtime's block (exception state, call_once). Declared pure: the
  // call stays only if its answer is used.
  const int uncaught = std::uncaught_exceptions();
  asm volatile("" : : "r"(uncaught));
  try {
    cimstructs::ready_interned_names();  // our block, with this thread's names in it
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

std::size_t pool_size(std::size_t tasks, std::size_t most) {
  static const std::size_t cores = [] {
    (void)starting();  // made here, at import: see starting()
    unsigned n = 0;
    as_one_open([&] { n = std::thread::hardware_concurrency(); });  // read from /sys
    return std::max<std::size_t>(2, n);
  }();
  return std::max<std::size_t>(1, std::min({tasks, most, cores}));
}

std::size_t Helpers::start(std::size_t n, const std::function<void()>& work) {
  std::size_t started = 0;
  try {
    threads_.reserve(threads_.size() + n);
    for (; started < n; ++started) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++running_;
        ++readying_;
      }
      try {
        const std::lock_guard<std::mutex> turn(starting());
        threads_.emplace_back([this, work] {
          const bool ready = has_arena() && ready_this_thread();
          {
            std::lock_guard<std::mutex> lock(mutex_);
            --readying_;
            ended_.notify_all();
          }
          if (ready) work();
          std::lock_guard<std::mutex> lock(mutex_);
          --running_;
          ended_.notify_all();
        });
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;
        --readying_;
        throw;
      }
    }
  } catch (const std::system_error&) {
    // no thread to spare: the others and the calling thread do the rest
  } catch (const std::bad_alloc&) {
    // nor the memory for one
  }
  return started;
}

void Helpers::wait_ready() {
  std::unique_lock<std::mutex> lock(mutex_);
  ended_.wait(lock, [this] { return readying_ == 0; });
}

bool Helpers::wait(const std::function<bool()>& stop) {
  if (stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ended_.wait_for(lock, std::chrono::milliseconds(100), [this] { return running_ == 0; })) {
      lock.unlock();
      if (stop()) return false;
      lock.lock();
    }
  }
  join();
  return true;
}

void Helpers::join() {
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

}  // namespace cimdecoder
