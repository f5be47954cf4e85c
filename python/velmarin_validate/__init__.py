"""Validates a set of CGMES files and prints a readable summary.

    velmarin-validate [--all] [--format text|json|csv|turtle] [--output FILE] [FILE ...]
                                             (default: the bundled sample model)

    --all       list every finding in full (by default only the first ten); text only
    --format    text (the default), json (an array of the findings), csv (a header
                row and a row per finding) or turtle (a SHACL validation report);
                every format but text holds every finding
    --output    the report goes to FILE, written whole: into a new file beside
                it, then renamed over it; stdout stays empty, and a failure
                leaves FILE as it was (status 2)

Exit status: 0 when no finding of severity sh:Violation remains, 1 when some
do, 2 when a file cannot be read or decoded or the output cannot be written
(one line says which and why), so a script can tell a non-conforming model
from an unreadable one.
Each input is read once: a FIFO, a pipe, /dev/stdin or a device is copied
first, up to what the process could decode (its address-space limit, else the
memory available), into a temporary file without a name, which the system
removes as the job ends, however it ends (SIGKILL included). Each copy holds a
descriptor until decoding ends, and the job needs one more (to read an input,
then for the decoder's opens): N such inputs need N + 1 free descriptors, and
with fewer the job exits 2 with one line. Ctrl-C (SIGINT), SIGTERM and SIGHUP
end the job at once, as that signal, adding nothing to the output and leaving
nothing behind, from the first line of its launcher on (one that lands in
Python's own start may still print Python's traceback); one ignored when the
job starts (nohup) stays ignored, and one blocked then stays blocked. When
the reader of the output leaves (`| head`), the job ends as a filter does,
killed by SIGPIPE.

The launcher (`velmarin-validate`, or examples/validate_sample.py in a source
checkout) gives SIGINT its default action before it imports this package, then
calls run().
"""

import argparse
import collections
import contextlib
import fcntl
import os
import pathlib
import resource
import signal
import stat
import sys
import tempfile

import velmarin

from . import output, reports

SHOWN = 10  # findings listed in full without --all; the rest are only counted
UNREADABLE = 2
EXIT_STATUS = ("exit status: 0 when no finding of severity sh:Violation remains, 1 when some do, 2 when a file "
               "cannot be read or decoded or the output cannot be written (one line on stderr says why)")


class Unreadable(Exception):
    """A file that cannot be read or decoded: its path and the decoder's text."""


def sample_files():
    """The bundled sample: packed beside this package in the wheel, in examples/ in a source checkout."""
    here = pathlib.Path(__file__).parent / "sample"
    folder = here if here.is_dir() else pathlib.Path(__file__).resolve().parents[2] / "examples" / "sample"
    return sorted(str(p) for p in folder.glob("*.xml"))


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
            return Unreadable(f"{printable(name)}: {str(e) or 'out of memory'}")
    return Unreadable(f"{', '.join(printable(name) for name, _ in inputs)}: {str(error) or 'out of memory'}")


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


def temporary_copy():
    """A file without a name for an input's copy, open for reading and writing:
    the system removes it at its last close, whatever ends the process. Its
    descriptor sits above 2: started with descriptor 0 closed, the job would
    otherwise make the copy there, and a later input /dev/stdin would read it."""
    copy = tempfile.TemporaryFile(buffering=0)
    if copy.fileno() > 2:
        return copy
    try:
        moved = fcntl.fcntl(copy.fileno(), fcntl.F_DUPFD_CLOEXEC, 3)
    finally:
        copy.close()
    return open(moved, "r+b", buffering=0)


def copy_failed(name, error):
    return Unreadable(f"{printable(name)}: cannot make a temporary copy: {error.strerror} (os error {error.errno})")


def copy_bounded(name, dst, copied, limit):
    """Copies the input into dst and gives the bytes copied so far by the run,
    refusing the input once the copies together pass what could be decoded: an
    endless input (/dev/zero) would otherwise fill the disk. A write that fails
    (a full disk, a file-size limit) is the copy's fault, not the input's."""
    bound, what = limit
    with open(name, "rb") as src:
        while chunk := src.read(1 << 20):
            copied += len(chunk)
            if copied > bound:
                raise Unreadable(f"{printable(name)}: the input is too large: it passes {bound} bytes, {what}")
            rest = memoryview(chunk)
            try:
                while rest:  # a write to a file without a buffer may take part of it
                    rest = rest[dst.write(rest):]
            except OSError as e:
                raise copy_failed(name, e) from None
    return copied


def reopenable(files, copies):
    """(name, path) per input, each path one the decoder can open twice
    (validation, then the labels), while each input is read once: one that gives
    its bytes only once (a pipe, a FIFO, /dev/stdin, a device) is copied, the
    copy held open in copies and named by its descriptor. A name the decoder
    cannot take (not UTF-8) is refused before anything is copied. Copying stops
    at the first path that cannot be looked at: the decoder then reports it,
    and later inputs are not needed."""
    paths = []
    for name in files:
        try:
            # The decoder takes UTF-8 paths only; Linux allows any bytes in a name.
            # Its bytes, not the str: outside a UTF-8 locale the str holds escapes.
            paths.append(os.fsencode(name).decode("utf-8"))
        except UnicodeDecodeError:
            raise Unreadable(f"{printable(name)}: the file name is not valid UTF-8") from None
    inputs = []
    copied, limit = 0, None
    for i, (name, path) in enumerate(zip(files, paths)):
        try:
            mode = os.stat(name).st_mode
        except (OSError, ValueError):
            return inputs + list(zip(files[i:], paths[i:]))
        if stat.S_ISREG(mode) or stat.S_ISDIR(mode):
            inputs.append((name, path))
            continue
        try:
            copy = copies.enter_context(temporary_copy())
        except OSError as e:
            raise copy_failed(name, e) from None
        try:
            limit = limit or copy_limit()
            copied = copy_bounded(name, copy, copied, limit)
        except OSError as e:
            shown = printable(name)
            raise Unreadable(f"{shown}: {e.strerror} (os error {e.errno})" if e.errno else f"{shown}: {e}") from None
        inputs.append((name, f"/proc/self/fd/{copy.fileno()}"))
    return inputs


def decode(files, copies):
    inputs = reopenable(files, copies)
    paths = [path for _, path in inputs]
    try:
        findings = velmarin.validate_files(paths, common=True)
        ds = velmarin.PyCimDataset.decode_files(paths)
    except (RuntimeError, OSError, ValueError, MemoryError) as e:
        raise culprit(inputs, e) from None
    return findings, ds


def write_text(out, findings, ds, show_all):
    """The findings as the job prints them: counts per severity and per rule,
    then the first ten findings (every one with show_all) with their objects."""
    by_severity = collections.Counter(v.severity for v in findings)
    counts = ", ".join(f"{n} {s}" for s, n in sorted(by_severity.items()))
    print(f"\n{len(findings)} finding(s)" + (f": {counts}" if counts else ""), file=out)
    by_rule = collections.Counter((v.severity, v.rule_id) for v in findings)
    for (severity, rule_id), n in sorted(by_rule.items(), key=lambda kv: (-kv[1], kv[0])):
        print(f"  {n:6d}  {severity:13s} {rule_id}", file=out)

    if findings:
        shown = findings if show_all else findings[:SHOWN]
        more = f" (first {SHOWN}; --all lists every one)" if len(shown) < len(findings) else ""
        print(f"\nFindings{more}:", file=out)
        for v in shown:
            print(f"  [{v.severity}] {v.rule_id}: {label(ds, v.object_id)}", file=out)
            print(f"      {v.message}", file=out)
    violations = by_severity.get("sh:Violation", 0)
    print(f"\n{'FAIL' if violations else 'OK'}: {violations} violation(s)", file=out)


def main(argv):
    parser = argparse.ArgumentParser(description="Validate CGMES files and summarise the findings.",
                                     epilog=EXIT_STATUS)
    parser.add_argument("--all", action="store_true",
                        help="list every finding, not only the first ten (text; the other formats hold every one)")
    parser.add_argument("--format", choices=reports.FORMATS, default="text",
                        help="text (the default): a readable summary; json, csv: one record per finding; "
                             "turtle: a SHACL validation report")
    parser.add_argument("--output", metavar="FILE",
                        help="write the report to FILE, whole (a failure leaves FILE as it was), not to stdout")
    parser.add_argument("files", nargs="*", help="RDF/XML files (default: the bundled sample model)")
    args = parser.parse_args(argv[1:])
    files = args.files or sample_files()
    header = f"Validating {len(files)} file(s): {', '.join(printable(pathlib.Path(f).name) for f in files)}"
    try:
        target = None if args.output is None else output.destination(args.output)
    except output.Unwritable as e:
        return unwritable(args.output, e)
    if args.format == "text" and target is None:
        print(header)  # before the run, which may take a while
    try:
        with contextlib.ExitStack() as copies:
            findings, ds = decode(files, copies)
    except Unreadable as e:
        print(f"error: cannot read {e}", file=sys.stderr)
        return UNREADABLE

    def report(stream):
        """The report on the binary stream."""
        if args.format != "text":
            reports.WRITERS[args.format](findings, stream)
            return
        text = reports.Utf8(stream)
        print(header, file=text)
        write_text(text, findings, ds, args.all)

    if target is not None:
        try:
            output.write_whole(target, report)
        except output.Unwritable as e:
            return unwritable(args.output, e)
    elif args.format == "text":
        write_text(sys.stdout, findings, ds, args.all)
    elif sys.stdout is not None:  # None when started with the descriptor closed: nothing is printed, as for text
        report(sys.stdout.buffer)
    return 1 if any(v.severity == "sh:Violation" for v in findings) else 0


def unwritable(path, error):
    print(f"error: cannot write {printable(path)}: {error}", file=sys.stderr)
    return UNREADABLE


def run():
    """The command: main() over sys.argv, exiting with its status, or as the
    output's failure calls for. Does not return."""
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
