#!/usr/bin/env python3
"""Validates a set of CGMES files and prints a readable summary.

    validate_sample.py [--all] [FILE ...]     (default: the bundled sample model)

    --all   list every finding in full (by default only the first ten)

Exit status: 0 when no finding of severity sh:Violation remains, 1 when some
do, 2 when a file cannot be read or decoded or the output cannot be written
(one line says which and why), so a script can tell a non-conforming model
from an unreadable one.
Each input is read once: a FIFO, a pipe, /dev/stdin or a device is copied
first into a temporary folder, made only then, up to what the process could
decode (its address-space limit, else the memory available). When the reader
of the output leaves (`| head`), the job ends as a filter does, killed by
SIGPIPE; SIGTERM and SIGHUP end it as they would, once the copies are removed.
"""

import argparse
import collections
import os
import pathlib
import resource
import shutil
import signal
import stat
import sys
import tempfile
import threading

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "build" / "python"))

import velmarin  # noqa: E402

SHOWN = 10  # findings listed in full without --all; the rest are only counted
UNREADABLE = 2
EXIT_STATUS = ("exit status: 0 when no finding of severity sh:Violation remains, 1 when some do, 2 when a file "
               "cannot be read or decoded or the output cannot be written (one line on stderr says why)")


class Unreadable(Exception):
    """A file that cannot be read or decoded: its path and the decoder's text."""


class Room:
    """The temporary folder of the copies, made when the first input needs one:
    regular files need none, and may be validated where no folder can be made.
    The lock keeps a copy from being made while the folder is removed."""

    def __init__(self):
        self.folder = None
        self.lock = threading.Lock()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        with self.lock:
            self.remove()

    def remove(self):
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None

    def create(self, index):
        """A new file for input index's copy, open for writing. The decoder reads
        only the bytes, so the index alone names it: a name made from the input's
        could pass the system's limit."""
        with self.lock:
            if self.folder is None:
                self.folder = tempfile.mkdtemp(prefix="validate_sample-")
            return open(os.path.join(self.folder, str(index)), "wb")


ROOM = Room()


def end_on(signals, room):
    """Waits for one of signals, blocked in every thread, then removes the
    copies and dies of it, so that a parent sees what ended the job (143 in a
    shell for SIGTERM). A thread of its own takes them, as the main thread may
    wait in a read of an input that gives nothing, or in the decoder."""
    signum = signal.sigwait(signals)
    room.lock.acquire()  # kept to the end: no copy is made after the removal
    room.remove()
    signal.pthread_sigmask(signal.SIG_UNBLOCK, {signum})
    signal.pthread_kill(threading.get_ident(), signum)  # its action is the default one
    os._exit(128 + signum)  # the shell's form of that, should the signal not end it


def label(ds, object_id):
    """The object's class and name beside its identifier, where the model has them."""
    element = ds.get(object_id)
    if not element:
        # Findings about the model as a whole carry "global" or no identifier.
        return "(the whole model)" if object_id in ("", "global") else object_id
    name = element.get("name") or ""
    return f"{element['_type']} '{name}' ({object_id})" if name else f"{element['_type']} ({object_id})"


def culprit(inputs, error):
    """The decoder's errors do not name the file, so on failure the files are
    decoded one by one (in the order the run reads them) to find the first that fails."""
    for name, path in inputs:
        try:
            velmarin.PyCimDataset.decode_file(path)
        except (RuntimeError, OSError, ValueError, MemoryError) as e:
            return Unreadable(f"{name}: {str(e) or 'out of memory'}")
    return Unreadable(f"{', '.join(name for name, _ in inputs)}: {str(error) or 'out of memory'}")


def printable(name):
    """The name as printed: bytes that do not decode are escaped (a\\xff.xml), as
    the output escapes the characters its encoding lacks."""
    return os.fsencode(name).decode(sys.getfilesystemencoding(), "backslashreplace")


def copy_limit():
    """The most bytes this process could ever decode, and what sets it: its
    address-space limit where one is set, otherwise the memory available."""
    soft, _ = resource.getrlimit(resource.RLIMIT_AS)
    if soft != resource.RLIM_INFINITY:
        return soft, "the address-space limit of this process"
    with open("/proc/meminfo") as f:
        kib = next(int(line.split()[1]) for line in f if line.startswith("MemAvailable:"))
    return kib * 1024, "the memory available"


def copy_bounded(name, dst, copied, limit):
    """Copies the input into dst and gives the bytes copied so far by the run,
    refusing the input once the copies together pass what could be decoded: an
    endless input (/dev/zero) would otherwise fill the disk."""
    bound, what = limit
    with dst, open(name, "rb") as src:
        while chunk := src.read(1 << 20):
            copied += len(chunk)
            if copied > bound:
                raise Unreadable(f"{name}: the input is too large: it passes {bound} bytes, {what}")
            dst.write(chunk)
    return copied


def reopenable(files, room):
    """(name, path) per input, each path one the decoder can open twice
    (validation, then the labels), while each input is read once: one that gives
    its bytes only once (a pipe, a FIFO, /dev/stdin, a device) is copied into
    room. A name the decoder cannot take (not UTF-8) is refused before anything
    is copied. Copying stops at the first path that cannot be looked at: the
    decoder then reports it, and later inputs are not needed."""
    for name in files:
        try:
            name.encode("utf-8")
        except UnicodeEncodeError:
            # The decoder takes UTF-8 paths only; Linux allows any bytes in a name.
            raise Unreadable(f"{printable(name)}: the file name is not valid UTF-8") from None
    inputs = []
    copied, limit = 0, None
    for i, name in enumerate(files):
        try:
            mode = os.stat(name).st_mode
        except (OSError, ValueError):
            return inputs + [(f, f) for f in files[i:]]
        if stat.S_ISREG(mode) or stat.S_ISDIR(mode):
            inputs.append((name, name))
            continue
        try:
            copy = room.create(i)
        except OSError as e:
            raise Unreadable(f"{name}: cannot make a temporary copy: {e.strerror} (os error {e.errno})") from None
        try:
            limit = limit or copy_limit()
            copied = copy_bounded(name, copy, copied, limit)
        except OSError as e:
            raise Unreadable(f"{name}: {e.strerror} (os error {e.errno})" if e.errno else f"{name}: {e}") from None
        inputs.append((name, copy.name))
    return inputs


def decode(files, room):
    inputs = reopenable(files, room)
    paths = [path for _, path in inputs]
    try:
        findings = velmarin.validate_files(paths, common=True)
        ds = velmarin.PyCimDataset.decode_files(paths)
    except (RuntimeError, OSError, ValueError, MemoryError) as e:
        raise culprit(inputs, e) from None
    return findings, ds


def main(argv):
    parser = argparse.ArgumentParser(description="Validate CGMES files and summarise the findings.",
                                     epilog=EXIT_STATUS)
    parser.add_argument("--all", action="store_true", help="list every finding, not only the first ten")
    parser.add_argument("files", nargs="*", help="RDF/XML files (default: the bundled sample model)")
    args = parser.parse_args(argv[1:])
    files = args.files or sorted(str(p) for p in (HERE / "sample").glob("*.xml"))
    print(f"Validating {len(files)} file(s): {', '.join(printable(pathlib.Path(f).name) for f in files)}")
    try:
        with ROOM as room:
            findings, ds = decode(files, room)
    except Unreadable as e:
        print(f"error: cannot read {e}", file=sys.stderr)
        return UNREADABLE

    by_severity = collections.Counter(v.severity for v in findings)
    counts = ", ".join(f"{n} {s}" for s, n in sorted(by_severity.items()))
    print(f"\n{len(findings)} finding(s)" + (f": {counts}" if counts else ""))
    by_rule = collections.Counter((v.severity, v.rule_id) for v in findings)
    for (severity, rule_id), n in sorted(by_rule.items(), key=lambda kv: (-kv[1], kv[0])):
        print(f"  {n:6d}  {severity:13s} {rule_id}")

    if findings:
        shown = findings if args.all else findings[:SHOWN]
        more = f" (first {SHOWN}; --all lists every one)" if len(shown) < len(findings) else ""
        print(f"\nFindings{more}:")
        for v in shown:
            print(f"  [{v.severity}] {v.rule_id}: {label(ds, v.object_id)}")
            print(f"      {v.message}")
    violations = by_severity.get("sh:Violation", 0)
    print(f"\n{'FAIL' if violations else 'OK'}: {violations} violation(s)")
    return 1 if violations else 0


if __name__ == "__main__":
    # SIGTERM (kill, timeout, schedulers) and SIGHUP remove the copies, as Ctrl-C does.
    ending = {s for s in (signal.SIGTERM, signal.SIGHUP) if signal.getsignal(s) == signal.SIG_DFL}  # nohup stays
    if ending:
        signal.pthread_sigmask(signal.SIG_BLOCK, ending)  # before any thread starts, so that every one inherits it
        try:
            threading.Thread(target=end_on, args=(ending, ROOM), daemon=True).start()
        except (RuntimeError, MemoryError):  # no room for a thread: they end the job as they would otherwise
            signal.pthread_sigmask(signal.SIG_UNBLOCK, ending)
    try:
        if sys.stdout is not None:  # None when started with the descriptor closed
            # Names and the models' texts print escaped where the console's encoding lacks a character.
            sys.stdout.reconfigure(errors="backslashreplace")
        status = main(sys.argv)
        if sys.stdout is not None:
            sys.stdout.flush()  # here, not at the interpreter's exit, which only reports a failure
    except BrokenPipeError:
        # The reader left (`| head`). Python ignores SIGPIPE; a filter dies of it,
        # which the caller sees as such (141 in a shell), not as a finding status.
        # Dying also skips the final flush of what is still buffered.
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)
        os.kill(os.getpid(), signal.SIGPIPE)
        os._exit(128 + signal.SIGPIPE)  # the shell's form of that, should the signal not end it
    except OSError as e:
        # The output could not be written (a full disk, a file-size limit, an I/O error).
        try:
            print(f"error: cannot write the output: {e.strerror} (os error {e.errno})", file=sys.stderr, flush=True)
        except OSError:
            pass
        os._exit(UNREADABLE)  # as for an input; what stays buffered would fail again at the interpreter's exit
    sys.exit(status)
