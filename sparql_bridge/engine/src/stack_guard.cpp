/*
 * Tells whether the calling thread is near the end of its stack, by comparing the current frame's
 * address with the stack's lowest address, which is read through pthreads once per thread and then
 * kept.
 */
#include "stack_guard.hpp"

#include <pthread.h>

#include <cstdint>

namespace sparql::detail {

namespace {

// The lowest usable address of this thread's stack (0: unknown).
std::uintptr_t stack_low() {
  thread_local std::uintptr_t low = [] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return std::uintptr_t{0};
    void* addr = nullptr;
    std::size_t size = 0;
    std::uintptr_t out = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) out = reinterpret_cast<std::uintptr_t>(addr);
    pthread_attr_destroy(&attr);
    return out;
  }();
  return low;
}

}  // namespace

bool stack_nearly_full(std::size_t reserve) {
  std::uintptr_t low = stack_low();
  // An unknown bound counts as room enough, so the query is not refused.
  if (low == 0) return false;
  auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  // The stack grows downwards, so the room left is the distance from here to `low`.
  return here < low + reserve;
}

}  // namespace sparql::detail
