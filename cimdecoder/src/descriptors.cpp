#include "cimdecoder/descriptors.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace cimdecoder {
namespace {

// Opens are counted from before the system call, so that a shortage met
// while another thread's open has a descriptor it has not yet counted still
// finds something to wait for. A blocking open counts only once it has its
// descriptor: a FIFO's waits for its other end, which the thread short of a
// descriptor may be the one to open.
struct Held {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t open = 0;
  std::size_t opening = 0;
  std::uint64_t closes = 0;
};

Held& held() {
  // Never destroyed: a thread parked at interpreter exit may still hold a file.
  static Held* h = new Held;
  return *h;
}

// How often a wait asks whether to give up.
constexpr auto kAskEvery = std::chrono::milliseconds(100);

}  // namespace

HeldOpen open_held(const char* path, int flags, mode_t mode) {
  Held& h = held();
  HeldOpen out;
  const bool counted_ahead = (flags & O_NONBLOCK) != 0;
  {
    std::lock_guard<std::mutex> lock(h.mutex);
    if (counted_ahead) ++h.opening;
    out.closes = h.closes;
  }
  int fd = ::open(path, flags | O_CLOEXEC, mode);
  if (fd >= 0 && fd <= 2) {
    // 0-2 were closed by whoever started the process.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int err = errno;
    ::close(fd);
    fd = moved;
    errno = err;
  }
  out.fd = fd;
  out.error = fd < 0 ? errno : 0;
  {
    std::lock_guard<std::mutex> lock(h.mutex);
    if (counted_ahead) --h.opening;
    if (fd >= 0) ++h.open;
  }
  h.changed.notify_all();
  return out;
}

int close_held(int fd) {
  Held& h = held();
  const int result = ::close(fd);
  const int err = errno;
  {
    std::lock_guard<std::mutex> lock(h.mutex);
    --h.open;
    ++h.closes;
  }
  h.changed.notify_all();
  errno = err;
  return result;
}

bool out_of_descriptors(int error) { return error == EMFILE || error == ENFILE; }

bool wait_for_a_close(const HeldOpen& failed, const std::function<void()>& ask) {
  Held& h = held();
  std::unique_lock<std::mutex> lock(h.mutex);
  auto settled = [&] { return h.closes != failed.closes || (h.open == 0 && h.opening == 0); };
  while (!h.changed.wait_for(lock, kAskEvery, settled)) {
    lock.unlock();
    ask();
    lock.lock();
  }
  return h.closes != failed.closes;
}

}  // namespace cimdecoder
