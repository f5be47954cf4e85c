"""A report written whole over a file: into a file of its folder that has no
name yet, then given a name and renamed over the file in one step, so that a
reader sees the old file or the new one, never a part, and a failure (or a
signal that ends the job) leaves the old file as it was and nothing beside it."""

import errno
import os
import signal
import stat

# The signals that end the job at once: held back between naming the new file
# and renaming it, so that the name given is never left behind.
ENDING = {signal.SIGINT, signal.SIGTERM, signal.SIGHUP}


class Unwritable(Exception):
    """The file cannot be written: why, as the job prints it."""


def why(error):
    return f"{error.strerror} (os error {error.errno})" if error.errno else str(error)


def write_whole(path, fill):
    """Calls fill with a binary stream, then puts what it wrote in place of
    path (following symbolic links: a link to a report keeps pointing to it).
    The new file has the mode a newly made file gets. Raises Unwritable when
    the folder or the file's room refuses it, or path names what is not a
    regular file (a device or a FIFO, which a rename would replace)."""
    target = os.path.realpath(path)
    try:
        if not stat.S_ISREG(os.stat(target).st_mode):
            raise Unwritable("not a regular file")
    except FileNotFoundError:
        pass
    except OSError as e:
        raise Unwritable(why(e)) from None
    folder = os.path.dirname(target)
    try:
        fd = os.open(folder, os.O_TMPFILE | os.O_WRONLY | os.O_CLOEXEC, 0o666)
        named = None
    except OSError as e:
        if e.errno not in (errno.EOPNOTSUPP, errno.EISDIR):  # EISDIR: a kernel without O_TMPFILE
            raise Unwritable(why(e)) from None
        # A file system without files that have no name: one named at once,
        # removed on a failure (a signal that ends the job meanwhile leaves it).
        fd, named = _named(folder, os.path.basename(target), lambda name: os.open(
            name, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666))
    try:
        with open(fd, "wb", closefd=False) as stream:
            fill(stream)
        os.fsync(fd)  # the bytes on disk before the name: a crash leaves the old file, not an empty one
        if named is None:
            _link_and_rename(fd, folder, os.path.basename(target), target)
        else:
            os.rename(named, target)
            named = None
    except OSError as e:
        raise Unwritable(why(e)) from None
    finally:
        os.close(fd)
        if named is not None:
            _remove(named)


def _named(folder, base, make):
    """make(name) for a name in folder that no file has; (its result, the name)."""
    while True:
        name = os.path.join(folder, f".{base}.{os.urandom(6).hex()}.tmp")
        try:
            return make(name), name
        except FileExistsError:
            continue
        except OSError as e:
            raise Unwritable(why(e)) from None


def _link_and_rename(fd, folder, base, target):
    """Names the nameless file, then renames it over target; the ending
    signals wait for both steps (they act once the mask is restored)."""
    old = signal.pthread_sigmask(signal.SIG_BLOCK, ENDING)
    try:
        _, name = _named(folder, base, lambda name: os.link(f"/proc/self/fd/{fd}", name))
        try:
            os.rename(name, target)
        except OSError:
            _remove(name)
            raise
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, old)


def _remove(name):
    try:
        os.unlink(name)
    except OSError:
        pass
