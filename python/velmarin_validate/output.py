"""A report written whole over a file: into a file of its folder that has no
name yet, then given a name and renamed over the file in one step, so that a
reader sees the old file or the new one, never a part, and a failure (or, on
a file system that has such nameless files, a signal that ends the job) leaves
the old file as it was and nothing beside it. SIGKILL, which nothing holds
back, between the naming and the rename leaves the new file under its
temporary name."""

import errno
import os
import signal
import stat

from .inputs import why

# The signals that end the job at once: held back between naming the new file
# and renaming it, so that the name given is never left behind.
ENDING = {signal.SIGINT, signal.SIGTERM, signal.SIGHUP}


class Unwritable(Exception):
    """The file cannot be written: why, as the job prints it."""


def destination(path):
    """The file a report for path replaces (symbolic links followed: a link to
    a report keeps pointing to it), checked before the run's long part: its
    folder must be there and open to new files, and path must name a regular
    file or nothing (a device or a FIFO would be replaced by the rename)."""
    resolved = os.path.realpath(path)
    try:
        if not stat.S_ISREG(os.stat(resolved).st_mode):
            raise Unwritable("not a regular file")
    except FileNotFoundError:
        try:
            os.stat(os.path.dirname(resolved))
        except OSError as e:
            raise Unwritable(why(e)) from None
    except OSError as e:
        raise Unwritable(why(e)) from None
    if not os.access(os.path.dirname(resolved), os.W_OK | os.X_OK):
        raise Unwritable(why(OSError(errno.EACCES, os.strerror(errno.EACCES))))
    return resolved


def write_whole(target, fill):
    """Calls fill with a binary stream, then puts what it wrote in place of
    target (as destination() gives it), with the mode a newly made file gets.
    Raises Unwritable when the folder or the file's room refuses it."""
    base = os.path.basename(target)
    try:
        # Each step names the folder by this descriptor, so all happen in one folder.
        folder = os.open(os.path.dirname(target), os.O_PATH | os.O_DIRECTORY | os.O_CLOEXEC)
    except OSError as e:
        raise Unwritable(why(e)) from None
    named = None
    try:
        try:
            fd = os.open(".", os.O_TMPFILE | os.O_WRONLY | os.O_CLOEXEC, 0o666, dir_fd=folder)
        except OSError as e:
            if e.errno not in (errno.EOPNOTSUPP, errno.EISDIR):  # EISDIR: a kernel without O_TMPFILE
                raise
            # A file system without files that have no name: one named at once,
            # removed on a failure (a signal that ends the job meanwhile leaves it).
            fd, named = _named(base, lambda name: os.open(
                name, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666, dir_fd=folder))
        try:
            with open(fd, "wb", closefd=False) as stream:
                fill(stream)
            os.fsync(fd)  # the bytes on disk before the name: a crash leaves the old file, not an empty one
            if named is None:
                _link_and_rename(fd, folder, base)
            else:
                os.rename(named, base, src_dir_fd=folder, dst_dir_fd=folder)
                named = None
        finally:
            os.close(fd)
    except OSError as e:
        raise Unwritable(why(e)) from None
    finally:
        if named is not None:
            _remove(named, folder)
        os.close(folder)


def _named(base, make):
    """make(name) for a name beside base that no file has; (its result, the name)."""
    while True:
        name = f".{base}.{os.urandom(6).hex()}.tmp"
        try:
            return make(name), name
        except FileExistsError:
            continue


def _link_and_rename(fd, folder, base):
    """Names the nameless file, then renames it over base; the ending signals
    wait for both steps (they act once the mask is restored)."""
    old = signal.pthread_sigmask(signal.SIG_BLOCK, ENDING)
    try:
        # A directory descriptor makes os.link call linkat, which follows the
        # descriptor's link to the file; link() would try to link the link.
        _, name = _named(base, lambda name: os.link(f"/proc/self/fd/{fd}", name, dst_dir_fd=folder))
        try:
            os.rename(name, base, src_dir_fd=folder, dst_dir_fd=folder)
        except OSError:
            _remove(name, folder)
            raise
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, old)


def _remove(name, folder):
    try:
        os.unlink(name, dir_fd=folder)
    except OSError:
        pass
