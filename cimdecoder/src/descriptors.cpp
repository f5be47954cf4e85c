#include "cimdecoder/descriptors.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <new>

#include "cimstructs/base.hpp"

namespace cimdecoder {
namespace {

// Opens are counted from before the system call, so that a shortage met
// while another thread's open has a descriptor it has not yet counted still
// finds something to wait for. Only an open that waits for a FIFO's other
// end, which the thread short of a descriptor may be the one to open, counts
// once it has its descriptor.
struct Held {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t open = 0;
  std::size_t opening = 0;
  std::uint64_t closes = 0;
  // Taken around each open while one of 0-2 is closed (see LowSlots).
  std::mutex low;
};

// Never destroyed: a thread parked at interpreter exit may still hold a file.
alignas(Held) unsigned char storage[sizeof(Held)];
Held* the_held = nullptr;

Held& held() {
  static const bool made = [] {
    the_held = new (storage) Held;
    // A forked child has none of the threads that hold or open the parent's
    // files: its counts start from nothing, or a shortage there would wait
    // for closes that never come. The fork waits for an open under way while
    // 0-2 has a free slot, so that no file of the module sits there in the child.
    cimstructs::at_fork([] { the_held->low.lock(); }, [] { the_held->low.unlock(); },
                        [] { the_held = new (storage) Held; });
    return true;
  }();
  (void)made;
  return *the_held;
}

// How often a wait asks whether to give up.
constexpr auto kAskEvery = std::chrono::milliseconds(100);
// How often an open for writing that must wait tries again while it cannot block.
constexpr int kRetryMs = 10;

bool a_low_slot_is_free() {
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) return true;
  return false;
}

// While one of 0-2 is closed, an open can land there, where /dev/stdin and
// its kin name it, until it is moved above 2. The module's opens then run one
// at a time, each moved before the next begins, so none of them ever opens a
// file of another. The slots are looked at under the lock: a file of another
// open may fill one for the moment.
class LowSlots {
 public:
  LowSlots() : lock_(held().low) {
    if (!a_low_slot_is_free()) lock_.unlock();
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

// Whether one of 0-2 is free, looked at once the open in turn, if any, has
// ended (see LowSlots).
bool a_low_slot_is_free_between_turns() {
  const std::lock_guard<std::mutex> lock(held().low);
  return a_low_slot_is_free();
}

// fd, or a descriptor above 2 in its place; -1 and errno when there is none.
int above_2(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int err = errno;
  ::close(fd);
  errno = err;
  return moved;
}

int open_in_turn(const char* path, int flags, mode_t mode) {
  int fd;
  int err;
  {
    LowSlots slots;
    fd = above_2(::open(path, flags | O_CLOEXEC, mode));
    err = errno;
  }
  errno = err;
  return fd;
}

// One open of path, counted from before the call and taking its turn with
// the others (LowSlots) when counted_ahead; else, as an open that waits for
// another party, counted once it has its descriptor and in no turn, which
// would hold the others up.
HeldOpen open_counted(const char* path, int flags, mode_t mode, bool counted_ahead) {
  Held& h = held();
  HeldOpen out;
  {
    std::lock_guard<std::mutex> lock(h.mutex);
    if (counted_ahead) ++h.opening;
    out.closes = h.closes;
  }
  const int fd = counted_ahead ? open_in_turn(path, flags, mode) : above_2(::open(path, flags | O_CLOEXEC, mode));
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

}  // namespace

HeldOpen open_held(const char* path, int flags, mode_t mode) {
  if ((flags & O_NONBLOCK) != 0) return open_counted(path, flags, mode, true);
  for (;;) {
    // Tried first with O_NONBLOCK, counted from before it. That opens every
    // file at once but two, which must wait: a file whose lease another
    // process is asked to give up (EWOULDBLOCK; the request is made all the
    // same), and a FIFO with no reader yet (ENXIO).
    HeldOpen out = open_counted(path, flags | O_NONBLOCK, mode, true);
    if (out.fd >= 0) {
      ::fcntl(out.fd, F_SETFL, ::fcntl(out.fd, F_GETFL) & ~O_NONBLOCK);
      return out;
    }
    // A blocking open holds the leased file while it waits, so that the
    // holder cannot take a new lease before the file is ours, as it could
    // between tries. While 0-2 has a free slot it takes its turn and holds
    // the other opens up until the lease is given up (or the system breaks
    // it). A signal ends the wait as it ends an open.
    if (out.error == EWOULDBLOCK) return open_counted(path, flags, mode, true);
    struct stat st {};
    if (out.error != ENXIO || ::stat(path, &st) != 0 || !S_ISFIFO(st.st_mode)) return out;
    if (!a_low_slot_is_free_between_turns()) return open_counted(path, flags, mode, false);
    // A blocking open could land on a free slot of 0-2, and in its turn it
    // would hold up the open of the reader it waits for: try again shortly
    // instead. A signal ends the wait as it ends an open.
    if (::poll(nullptr, 0, kRetryMs) < 0 && errno == EINTR) return HeldOpen{-1, EINTR, out.closes};
  }
}

int close_held(int fd) {
  Held& h = held();
  const int result = ::close(fd);
  const int err = errno;
  {
    std::lock_guard<std::mutex> lock(h.mutex);
    if (h.open > 0) --h.open;  // a file from before a fork is not counted in the child
    ++h.closes;
  }
  h.changed.notify_all();
  errno = err;
  return result;
}

void as_one_open(const std::function<void()>& opens) {
  LowSlots slots;
  opens();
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
