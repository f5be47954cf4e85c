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
Python's own start may still print Python's traceback, with status 1); one ignored when the
job starts (nohup) stays ignored, and one blocked then stays blocked. When
the reader of the output leaves (`| head`), the job ends as a filter does,
killed by SIGPIPE.
An input whose first bytes are a zip's signature (a piped one too) is read as
an archive: its XML members are validated as if given one by one, named after
it (model.zip/EQ.xml), each inflated into a copy as a piped input is, within
the same bound (see archives.py).

The launcher (`velmarin-validate`, which examples/validate_sample.py runs in a
source checkout) gives SIGINT its default action before it imports this
package, then calls run(); when this package or the module cannot be loaded,
it exits 2 with one line saying why.
"""

import argparse
import collections
import contextlib
import os
import signal
import sys

import velmarin

# output and reports are imported where --output or a report other than text asks for them.
from .inputs import Unreadable, given, printable, reopenable, why

SHOWN = 10  # findings listed in full without --all; the rest are only counted
FORMATS = ("text", "json", "csv", "turtle")  # text is written here, the others by reports.WRITERS
# The status when an input cannot be read or decoded, the output cannot be written or memory runs out.
FAILED = 2
STATUS_HELP = ("exit status: 0 when no finding of severity sh:Violation remains, 1 when some do, 2 when a file "
               "cannot be read or decoded or the output cannot be written (one line on stderr says why)")


def sample_files():
    """The bundled sample: packed beside this package in the wheel, in examples/ in a source checkout."""
    here = os.path.join(os.path.dirname(__file__), "sample")
    checkout = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
    folder = here if os.path.isdir(here) else os.path.join(checkout, "examples", "sample")
    return sorted(os.path.join(folder, name) for name in os.listdir(folder) if name.endswith(".xml"))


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
                                     epilog=STATUS_HELP)
    parser.add_argument("--all", action="store_true",
                        help="list every finding, not only the first ten (text; the other formats hold every one)")
    parser.add_argument("--format", choices=FORMATS, default="text",
                        help="text (the default): a readable summary; json, csv: one record per finding; "
                             "turtle: a SHACL validation report")
    parser.add_argument("--output", metavar="FILE",
                        help="write the report to FILE, whole (a failure leaves FILE as it was), not to stdout")
    parser.add_argument("files", nargs="*",
                        help="RDF/XML files, or zip archives of them (default: the bundled sample model)")
    args = parser.parse_args(argv[1:])
    files = args.files or sample_files()
    target = None
    if args.output is not None:
        from . import output

        try:
            target = output.destination(args.output)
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
        return FAILED

    def report(stream):
        """The report on the binary stream."""
        from . import reports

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
    return FAILED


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
            print(f"error: cannot write the output: {why(e)}", file=sys.stderr, flush=True)
        except OSError:
            pass
        os._exit(FAILED)  # as for an input; what stays buffered would fail again at the interpreter's exit
    except MemoryError:
        status = None  # said below, once this handler has let go of what the failing frames held
    if status is None:
        # Out of memory outside the inputs' reading and decoding (the
        # arguments, the report): one line and the status of a failure, as there.
        try:
            print("error: out of memory", file=sys.stderr, flush=True)
        except (OSError, MemoryError):
            pass
        os._exit(FAILED)  # as above: what stays buffered is a part of the report
    sys.exit(status)
