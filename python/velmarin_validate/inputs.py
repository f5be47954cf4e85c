"""The job's inputs, each read once: a regular file as it is, one that gives
its bytes only once (a pipe, a FIFO, /dev/stdin, a device) copied into a file
without a name, and a zip archive's members (archives.py) copied the same
way, all within one bound on the bytes the copies hold. Nothing slow to load
is imported at the start (pathlib, tempfile): the job's start is most of a
small run."""

import collections
import contextlib
import fcntl
import os
import resource
import stat
import sys

# A zip's first bytes: a member's local header, or the end record of an empty archive.
ARCHIVE_SIGNATURES = (b"PK\x03\x04", b"PK\x05\x06")


class Unreadable(Exception):
    """A file that cannot be read or decoded: its path and the decoder's text."""


# An input the decoder reads: its name in error lines (an archive member's
# follows its archive's: a.zip/b.xml), the path the decoder opens, and its
# name in the header line (the file's own name, its archive's before a member's).
Input = collections.namedtuple("Input", "name path shown")


def printable(name):
    """The name as printed: bytes that do not decode are escaped (a\\xff.xml), as
    the output escapes the characters its encoding lacks. An archive member's
    name is text already, its control characters escaped by member_name."""
    try:
        return os.fsencode(name).decode(sys.getfilesystemencoding(), "backslashreplace")
    except UnicodeEncodeError:
        return name


# C0, DEL and C1 as Python writes them in a str's repr: \n, \x1b, \x9b.
_CONTROLS = str.maketrans({c: repr(chr(c))[1:-1] for c in [*range(0x20), *range(0x7F, 0xA0)]})


def member_name(name):
    """An archive member's name as printed: its control characters escaped.
    The name is chosen by whoever made the archive, and a newline, a carriage
    return or an escape sequence in it would forge lines or reach the terminal."""
    return name.translate(_CONTROLS)


def copy_limit():
    """The most bytes this process could ever decode, and what sets it: its
    address-space limit where one is set, otherwise the memory available."""
    soft, _ = resource.getrlimit(resource.RLIMIT_AS)
    if soft != resource.RLIM_INFINITY:
        return soft, "the address-space limit of this process"
    with open("/proc/meminfo") as f:
        kib = next(int(line.split()[1]) for line in f if line.startswith("MemAvailable:"))
    return kib * 1024, "the memory available"


def temporary_copy():
    """A file without a name for an input's copy, open for reading and writing:
    the system removes it at its last close, whatever ends the process. Its
    descriptor sits above 2: started with descriptor 0 closed, the job would
    otherwise make the copy there, and a later input /dev/stdin would read it."""
    import tempfile

    copy = tempfile.TemporaryFile(buffering=0)
    if copy.fileno() > 2:
        return copy
    try:
        moved = fcntl.fcntl(copy.fileno(), fcntl.F_DUPFD_CLOEXEC, 3)
    finally:
        copy.close()
    return open(moved, "r+b", buffering=0)


def why(error):
    """An OSError as the job's lines give it: the system's text and its number."""
    return f"{error.strerror} (os error {error.errno})" if error.errno else str(error)


def copy_failed(name, error):
    return Unreadable(f"{printable(name)}: cannot make a temporary copy: {why(error)}")


class Budget:
    """The bytes the run's copies hold together (piped inputs and archive
    members alike), bounded by what the process could decode: an endless input
    (/dev/zero) or a member that inflates past that would otherwise fill the disk."""

    def __init__(self):
        self.copied = 0
        self.limit = None  # copy_limit(), looked up by bound()

    def bound(self):
        """The bound and what sets it, looked up once (reading /proc/meminfo
        takes a descriptor: done before a copy is open, not beside it)."""
        self.limit = self.limit or copy_limit()
        return self.limit

    def check(self, name, more, declared=False):
        """Refuses name when more bytes would take the copies past the bound."""
        bound, what = self.bound()
        if self.copied + more > bound:
            passes = "its declared size passes" if declared else "it passes"
            raise Unreadable(f"{printable(name)}: the input is too large: {passes} {bound} bytes, {what}")

    def take(self, name, size):
        self.check(name, size)
        self.copied += size


def copy_bounded(name, src, dst, budget):
    """Copies src (the input name) into dst within the budget. A write that
    fails (a full disk, a file-size limit) is the copy's fault, not the input's."""
    while chunk := src.read(1 << 20):
        budget.take(name, len(chunk))
        rest = memoryview(chunk)
        try:
            while rest:  # a write to a file without a buffer may take part of it
                rest = rest[dst.write(rest):]
        except OSError as e:
            raise copy_failed(name, e) from None


def new_copy(name, held):
    """A temporary copy for the input name, closed with held."""
    try:
        return held.enter_context(temporary_copy())
    except OSError as e:
        raise copy_failed(name, e) from None


def is_archive(first):
    return first[:4] in ARCHIVE_SIGNATURES


def copied_input(name, shown, copy, held, copies, budget, depth=0):
    """The inputs a copy just written gives, and the archive members skipped:
    the copy itself, kept open in copies until decoding ends; or, when it is a
    zip, the members it holds (archives.py), the copy closing with held."""
    if not is_archive(os.pread(copy.fileno(), 4, 0)):
        copies.enter_context(held.pop_all())
        return [Input(name, f"/proc/self/fd/{copy.fileno()}", shown)], []
    from . import archives  # zipfile only when an archive is met
    return archives.expand(name, shown, copy, copies, budget, depth + 1)


def piped(name, shown, copies, budget):
    """The inputs of one that gives its bytes only once, read into a copy."""
    budget.bound()  # before the copy and the source take their descriptors
    with contextlib.ExitStack() as held:
        copy = new_copy(name, held)
        try:
            with open(name, "rb") as src:
                copy_bounded(name, src, copy, budget)
        except OSError as e:
            raise Unreadable(f"{printable(name)}: {why(e)}") from None
        return copied_input(name, shown, copy, held, copies, budget)


def regular(name, path, shown, copies, budget):
    """The inputs of a regular file: itself, or the members of the zip it is.
    One that cannot be opened is left to the decoder, which says why."""
    try:
        src = open(name, "rb")
    except OSError:
        return [Input(name, path, shown)], []
    with src:
        if not is_archive(src.read(4)):
            return [Input(name, path, shown)], []
        from . import archives  # zipfile only when an archive is met
        return archives.expand(name, shown, src, copies, budget, 1)


def reopenable(files, copies):
    """The inputs, each with a path the decoder can open twice (validation, then
    the labels), and the archive members skipped, while each input is read
    once: one that gives its bytes only once (a pipe, a FIFO, /dev/stdin, a
    device) is copied, the copy held open in copies and named by its
    descriptor, and a zip gives its XML members, each copied the same way. A
    name the decoder cannot take (not UTF-8) is refused before anything is
    copied. Reading stops at the first path that cannot be looked at: the
    decoder then reports it, and later inputs are not needed."""
    paths = []
    for name in files:
        try:
            # The decoder takes UTF-8 paths only; Linux allows any bytes in a name.
            # Its bytes, not the str: outside a UTF-8 locale the str holds escapes.
            paths.append(os.fsencode(name).decode("utf-8"))
        except UnicodeDecodeError:
            raise Unreadable(f"{printable(name)}: the file name is not valid UTF-8") from None
    inputs, skipped, budget = [], [], Budget()
    for i, (name, path) in enumerate(zip(files, paths)):
        try:
            mode = os.stat(name).st_mode
        except (OSError, ValueError):
            return inputs + given(files[i:], paths[i:]), skipped
        failure = None
        try:
            found = read_once(name, path, mode, copies, budget)
        except MemoryError:
            # Said once this handler has ended, which lets go of what the
            # failing frames held (a zip's directory, say).
            failure = "out of memory"
        except OSError as e:  # a read the system refuses (EIO): the input's failure, not the output's
            failure = why(e)
        if failure is not None:
            raise Unreadable(f"{printable(name)}: {failure}")
        inputs += found[0]
        skipped += found[1]
    return inputs, skipped


def read_once(name, path, mode, copies, budget):
    """The inputs of one file given, of the mode os.stat gave, and the archive members skipped."""
    if stat.S_ISDIR(mode):
        return given([name], [path]), []
    if stat.S_ISREG(mode):
        return regular(name, path, shown_name(name), copies, budget)
    return piped(name, shown_name(name), copies, budget)


def given(files, paths):
    """The files as given, unread."""
    return [Input(name, path, shown_name(name)) for name, path in zip(files, paths)]


def shown_name(name):
    """The last part of the path, as pathlib names it ("." parts and slashes dropped)."""
    parts = [part for part in name.split("/") if part not in ("", ".")]
    return printable(parts[-1] if parts else "")
