// The files the module's calls hold open, counted across the process. Each is
// held for a moment only (read or written, then closed), so an open that
// finds no descriptor free may wait while one is open: it will close. Each
// also sits above descriptors 0-2, which names such as /dev/stdin stand for:
// opening one of those must never open a file some call holds. A forked
// child counts only what it holds itself: nothing.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>

namespace cimdecoder {

// One open: its descriptor, or -1 and the errno; and how many held files had
// closed when it began (see wait_for_a_close).
struct HeldOpen {
  int fd = -1;
  int error = 0;
  std::uint64_t closes = 0;
};

// Opens path (O_CLOEXEC added) on a descriptor above 2; the file counts as
// held until close_held, and already while the open runs. An open without
// O_NONBLOCK is tried with it first, and the flag is cleared once the file is
// open. The two such tries that fail for want of waiting then wait as a
// blocking open does: a file whose lease another process must give up first,
// holding the file meanwhile, and a FIFO with no reader yet, which counts once
// it has its descriptor. No descriptor above 2 to move it to counts as no
// descriptor.
HeldOpen open_held(const char* path, int flags, mode_t mode = 0);
// Closes a descriptor of open_held: close()'s result, errno kept.
int close_held(int fd);

// Runs opens that are not the module's own files but may take a descriptor
// for a moment (the core count read from /sys, a library's configuration) in
// turn with the module's opens, as one of them. A fork waits for the turn to
// end, so opens must not fork nor register fork handlers.
void as_one_open(const std::function<void()>& opens);

// No descriptor to be had: the process's or the system's table is full.
bool out_of_descriptors(int error);

// For an open that found no descriptor: waits while a held file is open or
// another open is under way, calling ask at every step (which may throw to
// end the wait). True once a held file has closed since the open began: try
// again. False when no file is held or being opened: the descriptors are
// taken by others, and nothing tells when they come free.
bool wait_for_a_close(const HeldOpen& failed, const std::function<void()>& ask);

}  // namespace cimdecoder
