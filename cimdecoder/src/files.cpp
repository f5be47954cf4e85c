// Model files into datasets. Files are opened in path order and read and
// decoded side by side when there are several, by a pool of about one thread
// per core, each holding one file open at a time. A file that is slow to come
// (a FIFO without a writer, a pipe) is waited on in short steps, so that the
// caller can give up; a regular file is read straight.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "cimdecoder/dataset.hpp"
#include "cimdecoder/descriptors.hpp"
#include "cimdecoder/threads.hpp"

namespace cimdecoder {
namespace {

using StopCheck = CimDataset::StopCheck;

// How long a wait on a slow file or on the workers lasts before it asks
// whether to give up.
constexpr int kWaitStepMs = 100;

bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    // Model files are nearly all ASCII: skip it eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080ULL) break;
      p += 8;
    }
    if (p == end) break;
    if (*p < 0x80) {
      ++p;
      continue;
    }
    std::size_t n;
    std::uint32_t cp;
    if ((*p & 0xE0) == 0xC0) n = 2, cp = *p & 0x1F;
    else if ((*p & 0xF0) == 0xE0) n = 3, cp = *p & 0x0F;
    else if ((*p & 0xF8) == 0xF0) n = 4, cp = *p & 0x07;
    else return false;
    if (static_cast<std::size_t>(end - p) < n) return false;
    for (std::size_t i = 1; i < n; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    p += n;
  }
  return true;
}

std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

// Room for a file's bytes. Large room is mapped on its own and offered huge
// pages where the system has them: filling it then takes a few page faults
// instead of one per 4 KiB.
class Room {
 public:
  explicit Room(std::size_t size) : size_(size) {
    if (size >= kMapFrom) {
      void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p != MAP_FAILED) {
#ifdef MADV_HUGEPAGE
        ::madvise(p, size, MADV_HUGEPAGE);  // advice only: refused, it changes nothing
#endif
        data_ = static_cast<char*>(p);
        mapped_ = true;
        return;
      }
    }
    data_ = new char[size];
  }
  Room(Room&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(other.size_), mapped_(other.mapped_) {}
  Room& operator=(Room&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = other.size_;
      mapped_ = other.mapped_;
    }
    return *this;
  }
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;
  ~Room() { release(); }
  char* data() const { return data_; }

 private:
  static constexpr std::size_t kMapFrom = std::size_t{4} << 20;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
  void release() {
    if (data_ == nullptr) return;
    if (mapped_) ::munmap(data_, size_);
    else delete[] data_;
    data_ = nullptr;
  }
};

// Who ends a wait early: the caller's stop check on the calling thread, the
// call's stop flag on a worker, and, in a call of several files, a file before
// this one that failed (its error decides the call, so this one is not needed).
struct GiveUp {
  const StopCheck* check = nullptr;
  const std::atomic<bool>* stop = nullptr;
  const std::atomic<std::size_t>* first_failed = nullptr;
  std::size_t index = 0;
  // An earlier file failed: this one's bytes are not needed.
  struct NotNeeded {};
  // A file a worker leaves to the calling thread (see OpenFile::open).
  struct LeftToCaller {};
  // The call this worker serves is being abandoned.
  bool abandoned() const { return stop != nullptr && stop->load(std::memory_order_relaxed); }
  // Throws Interrupted or NotNeeded when the wait is to end.
  void ask() const {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw Interrupted();
    if (first_failed != nullptr && first_failed->load(std::memory_order_relaxed) < index) throw NotNeeded{};
    if (check != nullptr && *check && (*check)()) throw Interrupted();
  }
};

// A file opened for reading; closed with its holder.
class OpenFile {
 public:
  // Opened without waiting: a blocking open of a FIFO waits for its writer
  // where no stop check can reach it (a signal that came just before would go
  // unseen). A FIFO keeps the flag, and its reads wait for the writer in poll
  // steps instead; every other file reads as opened normally. A regular file
  // whose lease another process is asked to give up is opened again without
  // the flag, which waits for the lease while holding the file, so that no new
  // lease can be taken before it is ours. A signal ends that wait on the
  // calling thread only, so a worker leaves such a file to it (LeftToCaller).
  // The file counts among the files the module holds until it closes;
  // `failed` receives a failed open.
  static Result<OpenFile> open(const std::string& path, const GiveUp& give_up, HeldOpen* failed = nullptr) {
    HeldOpen held;
    while ((held = open_held(path.c_str(), O_RDONLY | O_NONBLOCK)).fd < 0) {
      struct stat st {};
      if (held.error == EWOULDBLOCK && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (give_up.check == nullptr) throw GiveUp::LeftToCaller{};
        if ((held = open_held(path.c_str(), O_RDONLY)).fd >= 0) break;
      }
      if (held.error != EINTR) {
        if (failed != nullptr) *failed = held;
        return Result<OpenFile>::failure(os_error(held.error));
      }
      give_up.ask();
    }
    const int fd = held.fd;
    OpenFile file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) st.st_mode = 0;  // unknown: read as a slow file
    if (!S_ISFIFO(st.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (S_ISREG(st.st_mode)) {
      file.regular_ = true;
      file.size_ = static_cast<std::size_t>(st.st_size);
    }
    return file;
  }
  OpenFile(OpenFile&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), regular_(other.regular_), size_(other.size_) {}
  OpenFile& operator=(OpenFile&&) = delete;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd_ >= 0) close_held(fd_);
  }
  int fd() const { return fd_; }
  // Only a regular file tells its size, and only its reads never wait long.
  bool regular() const { return regular_; }
  std::size_t size() const { return size_; }

 private:
  explicit OpenFile(int fd) : fd_(fd) {}
  int fd_ = -1;
  bool regular_ = false;
  std::size_t size_ = 0;
};

// Opens path in its turn. One that finds no descriptor free waits while a
// file the module holds is open, for this call or another (it will close),
// and tries again after each close; `settle`, when given, runs once before a
// shortage nothing of the module explains becomes the error.
Result<OpenFile> open_waiting(const std::string& path, const GiveUp& give_up,
                              const std::function<void()>& settle = {}) {
  bool settled = !settle;
  for (;;) {
    HeldOpen failed;
    auto file = OpenFile::open(path, give_up, &failed);
    if (file || !out_of_descriptors(failed.error)) return file;
    if (wait_for_a_close(failed, [&] { give_up.ask(); })) continue;
    if (settled) return file;
    settle();
    settled = true;
  }
}

// Returns once a read of a slow file will not wait: bytes came, the writer
// closed, or the file failed (the read then tells how).
void wait_readable(int fd, const GiveUp& give_up) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&p, 1, kWaitStepMs);
    if (ready > 0 || (ready < 0 && errno != EINTR)) return;
    give_up.ask();
  }
}

// The bytes of a file, read straight into one buffer of the file's size (no
// bounce buffer, no zero fill). Not mapped from the file: a file cut short by
// another process while mapped would kill the interpreter with SIGBUS.
class FileText {
 public:
  std::string_view view() const { return {room_.data(), size_}; }

  // Reads the file to its end and closes it.
  static Result<FileText> read(OpenFile file, const GiveUp& give_up) {
    std::size_t room = file.regular() && file.size() > 0 ? file.size() + 1 : std::size_t{1} << 16;
    FileText text(room);
    for (;;) {
      if (text.size_ == room) {
        // Larger than it said (a growing file, a pipe): grow and go on.
        Room bigger(room * 2);
        std::memcpy(bigger.data(), text.room_.data(), text.size_);
        text.room_ = std::move(bigger);
        room *= 2;
      }
      if (!file.regular()) wait_readable(file.fd(), give_up);
      ssize_t n = ::read(file.fd(), text.room_.data() + text.size_, room - text.size_);
      if (n < 0) {
        // EAGAIN: another reader of the FIFO took the bytes; wait again.
        if (errno != EINTR && errno != EAGAIN) return Result<FileText>::failure(os_error(errno));
        give_up.ask();
        continue;
      }
      if (n == 0) break;
      text.size_ += static_cast<std::size_t>(n);
    }
    return text;
  }

 private:
  explicit FileText(std::size_t room) : room_(room) {}
  Room room_;
  std::size_t size_ = 0;
};

Result<CimDataset> decode_open(OpenFile file, const GiveUp& give_up) {
  auto text = FileText::read(std::move(file), give_up);
  if (!text) return Result<CimDataset>::failure(text.error());
  const std::string_view bytes = text.value().view();
  if (!valid_utf8(bytes)) return Result<CimDataset>::failure("stream did not contain valid UTF-8");
  return CimDataset::decode_str(bytes);
}

// The worker threads of one call. Leaving the call by an exception stops
// their waits and joins them, so that no thread outlives the call.
class Crew {
 public:
  Crew() = default;
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;
  ~Crew() {
    stop_.store(true, std::memory_order_relaxed);
    helpers_.join();
  }

  // Starts up to n threads running work(stop), stop being set once the call
  // is abandoned; returns how many started (see Helpers).
  std::size_t start(std::size_t n, const std::function<void(const std::atomic<bool>&)>& work) {
    return helpers_.start(n, [this, work] { work(stop_); });
  }

  // Waits until every worker has readied or given up (see Helpers).
  void wait_ready() { helpers_.wait_ready(); }

  // Waits until every worker has ended. With a stop check, asks it at every
  // step and throws Interrupted when it says stop.
  void wait(const StopCheck& check) {
    if (!helpers_.wait(check)) throw Interrupted();
  }

 private:
  std::atomic<bool> stop_{false};
  Helpers helpers_;
};

struct DecodeSlot {
  std::optional<Result<CimDataset>> result;
  std::exception_ptr panic;
};

// Decodes the files of paths on a pool of threads, the calling thread
// included, opening each in path order and stopping at the first that cannot
// be opened. The first batch, a file per thread, is opened here before any is
// read; every later path is opened by the thread that takes it, under the
// lock that hands out the paths, so that opens stay in path order and none
// follows a failed file. The pool never holds more files open than it has
// threads; an open that finds no descriptor free once a file of the call is
// open ends the batch; any other waits while a file the module holds is open
// (see open_waiting). A slot per path; the first failing slot is the error of
// reading the files one by one, and every slot before it is filled. Throws
// Interrupted.
std::vector<DecodeSlot> decode_each(const std::vector<std::string>& paths, const StopCheck& stop) {
  std::vector<DecodeSlot> slots(paths.size());
  // The first failing file in path order decides; a file after it that is
  // still waiting for its bytes gives up instead of holding the call, and no
  // path after it is handed out.
  std::atomic<std::size_t> first_failed{SIZE_MAX};
  auto failed = [&first_failed](std::size_t i) {
    std::size_t seen = first_failed.load();
    while (i < seen && !first_failed.compare_exchange_weak(seen, i)) {
    }
  };
  const GiveUp asking{&stop, nullptr};  // the calling thread's
  const std::size_t threads = pool_size(paths.size());
  std::vector<OpenFile> opened;
  opened.reserve(threads);
  for (std::size_t i = 0; i < paths.size() && opened.size() < threads; ++i) {
    HeldOpen shortage;
    auto file = opened.empty() ? open_waiting(paths[i], asking) : OpenFile::open(paths[i], asking, &shortage);
    if (!file) {
      if (out_of_descriptors(shortage.error)) break;  // the rest as these close
      slots[i].result.emplace(Result<CimDataset>::failure(file.error()));
      failed(i);
      break;
    }
    opened.push_back(std::move(file).value());
  }
  if (opened.empty()) return slots;

  auto decode = [&slots, &failed, &first_failed](std::size_t i, OpenFile file, GiveUp give_up) {
    give_up.first_failed = &first_failed;
    give_up.index = i;
    try {
      slots[i].result.emplace(decode_open(std::move(file), give_up));
      if (slots[i].result->ok()) return;
    } catch (const GiveUp::NotNeeded&) {
      return;  // its slot stays empty: an earlier slot holds the call's error
    } catch (const Interrupted&) {
      // On a worker only when the call is being abandoned: nothing to keep.
      if (give_up.check != nullptr) throw;
      return;
    } catch (abi::__forced_unwind&) {
      throw;  // the stop check ended this thread (pthread_exit): its unwind must pass
    } catch (...) {
      slots[i].panic = std::current_exception();
    }
    failed(i);
  };
  // The largest file of the first batch is decoded on the calling thread: its
  // objects then sit in the allocator's arena of the thread that merges and
  // validates, which reuses the memory those objects free instead of growing
  // its own.
  std::size_t largest = 0;
  for (std::size_t i = 0; i < opened.size(); ++i)
    if (opened[i].size() > opened[largest].size()) largest = i;

  std::mutex handing;
  std::size_t next = 0;
  Crew* crew = nullptr;  // the workers: set before any path is taken
  // Opens path i in its turn. A path that cannot be opened takes its slot and
  // ends the list.
  auto open_next = [&](std::size_t i, GiveUp give_up) -> std::optional<OpenFile> {
    give_up.first_failed = &first_failed;
    give_up.index = i;
    // A worker still starting may hold a descriptor for a moment: once every
    // worker has started, a shortage is tried once more.
    auto file = open_waiting(paths[i], give_up, [&] { crew->wait_ready(); });
    if (file) return std::move(file).value();
    slots[i].result.emplace(Result<CimDataset>::failure(file.error()));
    failed(i);
    return std::nullopt;
  };
  // The next path for a thread and its file, or none when the call needs no
  // more.
  auto take = [&](std::size_t& i, const GiveUp& give_up) -> std::optional<OpenFile> {
    std::lock_guard<std::mutex> lock(handing);
    if (next == largest) ++next;
    if (give_up.abandoned() || next >= paths.size() || next >= first_failed.load()) return std::nullopt;
    i = next++;
    if (i < opened.size()) return std::move(opened[i]);
    try {
      return open_next(i, give_up);
    } catch (const GiveUp::NotNeeded&) {
      return std::nullopt;  // an earlier file failed while this one waited
    } catch (const GiveUp::LeftToCaller&) {
      next = i;  // taken again, by the calling thread once the workers have ended
      return std::nullopt;
    } catch (const Interrupted&) {
      if (give_up.check != nullptr) throw;
      return std::nullopt;  // a worker of an abandoned call
    }
  };
  auto work = [&take, &decode](const GiveUp& give_up) {
    std::size_t i = 0;
    while (auto file = take(i, give_up)) decode(i, std::move(*file), give_up);
  };
  Crew workers;  // after what they use: leaving early joins them first
  crew = &workers;
  workers.start(threads - 1, [&work](const std::atomic<bool>& abandoned) { work(GiveUp{nullptr, &abandoned}); });
  decode(largest, std::move(opened[largest]), asking);
  workers.wait(stop);  // every started worker runs to its end
  // What the workers left (there were none, or they could not ready): taken
  // only now, as a wait for the lock that hands out the paths would not ask
  // the stop check.
  work(asking);
  return slots;
}

}  // namespace

Result<CimDataset> CimDataset::decode_file(const std::string& path, const StopCheck& stop) {
  auto file = open_waiting(path, GiveUp{&stop, nullptr});
  if (!file) return Result<CimDataset>::failure(file.error());
  return decode_open(std::move(file).value(), GiveUp{&stop, nullptr});
}

Result<CimDataset> CimDataset::decode_files(const std::vector<std::string>& paths, const StopCheck& stop) {
  auto decoded = decode_files_parallel_separate(paths, stop);
  if (!decoded) return Result<CimDataset>::failure(decoded.error());
  CimDataset all;
  all.merge_all(std::move(decoded).value());
  return all;
}

Result<std::vector<CimDataset>> CimDataset::decode_files_parallel_separate(const std::vector<std::string>& paths,
                                                                           const StopCheck& stop) {
  // The first file in path order that fails decides, as if read one by one;
  // every slot before it is filled.
  std::vector<DecodeSlot> slots = decode_each(paths, stop);
  std::vector<CimDataset> out;
  out.reserve(slots.size());
  for (auto& slot : slots) {
    if (slot.panic) std::rethrow_exception(slot.panic);  // out of memory stays that
    if (!slot.result->ok()) return Result<std::vector<CimDataset>>::failure(slot.result->error());
    out.push_back(std::move(*slot.result).value());
  }
  return out;
}

}  // namespace cimdecoder
