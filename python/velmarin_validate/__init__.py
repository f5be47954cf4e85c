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
An input whose first bytes are a zip's signature (a piped one too) is read as
an archive: its XML members are validated as if given one by one, named after
it (model.zip/EQ.xml), each inflated into a copy as a piped input is, within
the same bound (see archives.py).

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


# A zip's first bytes: a member's local header, or the end record of an empty archive.
ARCHIVE_SIGNATURES = (b"PK\x03\x04", b"PK\x05\x06")


class Unreadable(Exception):
    """A file that cannot be read or decoded: its path and the decoder's text."""


# An input the decoder reads: its name in error lines (an archive member's
# follows its archive's: a.zip/b.xml), the path the decoder opens, and its
# name in the header line (the file's own name, its archive's before a member's).
Input = collections.namedtuple("Input", "name path shown")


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
    for name, path, _ in inputs:
        try:
            velmarin.PyCimDataset.decode_file(path)
        except (RuntimeError, OSError, ValueError, MemoryError) as e:
            return Unreadable(f"{printable(name)}: {str(e) or 'out of memory'}")
    return Unreadable(f"{', '.join(printable(name) for name, _, _ in inputs)}: {str(error) or 'out of memory'}")


def printable(name):
    """The name as printed: bytes that do not decode are escaped (a\\xff.xml), as
    the output escapes the characters its encoding lacks. An archive member's
    name is text already, which the output escapes where it must."""
    try:
        return os.fsencode(name).decode(sys.getfilesystemencoding(), "backslashreplace")
    except UnicodeEncodeError:
        return name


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


class Budget:
    """The bytes the run's copies hold together (piped inputs and archive
    members alike), bounded by what the process could decode: an endless input
    (/dev/zero) or a member that inflates past that would otherwise fill the disk."""

    def __init__(self):
        self.copied = 0
        self.limit = None  # copy_limit(), looked up when the first copy is made

    def check(self, name, more, declared=False):
        """Refuses name when more bytes would take the copies past the bound."""
        bound, what = self.limit = self.limit or copy_limit()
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
    from velmarin_validate import archives  # zipfile only when an archive is met
    return archives.expand(name, shown, copy, copies, budget, depth + 1)


def piped(name, shown, copies, budget):
    """The inputs of one that gives its bytes only once, read into a copy."""
    with contextlib.ExitStack() as held:
        copy = new_copy(name, held)
        try:
            with open(name, "rb") as src:
                copy_bounded(name, src, copy, budget)
        except OSError as e:
            shown_name = printable(name)
            raise Unreadable(f"{shown_name}: {e.strerror} (os error {e.errno})" if e.errno
                             else f"{shown_name}: {e}") from None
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
        from velmarin_validate import archives  # zipfile only when an archive is met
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
        if stat.S_ISDIR(mode):
            found = given([name], [path]), []
        elif stat.S_ISREG(mode):
            found = regular(name, path, shown_name(name), copies, budget)
        else:
            found = piped(name, shown_name(name), copies, budget)
        inputs += found[0]
        skipped += found[1]
    return inputs, skipped


def given(files, paths):
    """The files as given, unread."""
    return [Input(name, path, shown_name(name)) for name, path in zip(files, paths)]


def shown_name(name):
    return printable(pathlib.Path(name).name)


def decode(inputs):
    paths = [path for _, path, _ in inputs]
    try:
        findings = velmarin.validate_files(paths, common=True)
        ds = velmarin.PyCimDataset.decode_files(paths)
    except (RuntimeError, OSError, ValueError, MemoryError) as e:
        raise culprit(inputs, e) from None
    return findings, ds


def header_line(inputs, skipped):
    """The first line: the files validated, and the archive members skipped."""
    line = f"Validating {len(inputs)} file(s): {', '.join(shown for _, _, shown in inputs)}"
    return line + (f"; skipped, not XML: {', '.join(skipped)}" if skipped else "")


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
    parser.add_argument("files", nargs="*",
                        help="RDF/XML files, or zip archives of them (default: the bundled sample model)")
    args = parser.parse_args(argv[1:])
    files = args.files or sample_files()
    try:
        target = None if args.output is None else output.destination(args.output)
    except output.Unwritable as e:
        return unwritable(args.output, e)
    # Text on stdout shows its first line before the run, which may take a while.
    say = print if args.format == "text" and target is None else (lambda line: None)
    try:
        with contextlib.ExitStack() as copies:
            try:
                inputs, skipped = reopenable(files, copies)
            except Unreadable:
                say(header_line(given(files, files), []))  # the files as given, one of them unreadable
                raise
            header = header_line(inputs, skipped)
            say(header)
            findings, ds = decode(inputs)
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
