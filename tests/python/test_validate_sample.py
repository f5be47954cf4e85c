"""The main job's exit status tells conformance (0), violations (1) and
unreadable input (2) apart, and its listing names every finding's object."""

import contextlib
import errno
import fcntl
import os
import resource
import shutil
import signal
import struct
import subprocess
import sys
import termios
import threading
import time
import types

import pytest

from conftest import BUILD, ROOT

SCRIPT = ROOT / "examples" / "validate_sample.py"
LAUNCHER = ROOT / "python" / "velmarin-validate"  # the command; from a checkout it takes the checkout's package and module


SAMPLE = sorted((ROOT / "examples" / "sample").glob("*.xml"))


def job_env(**changes):
    """The job's environment: the built module and the job's package, and changes (None removes a variable)."""
    env = {**os.environ, "PYTHONPATH": os.pathsep.join([str(ROOT / "python"), str(BUILD / "python")]), **changes}
    return {k: v for k, v in env.items() if v is not None}


def run(*args, env=None, **options):
    for option, default in (("timeout", 120), ("stdout", subprocess.PIPE), ("stderr", subprocess.PIPE), ("text", True)):
        options.setdefault(option, default)
    return subprocess.run([sys.executable, str(SCRIPT), *map(str, args)], env=env or job_env(), **options)


def load_job():
    import velmarin_validate
    return velmarin_validate


def signal_name(signum):
    return signal.Signals(signum).name


def test_bundled_sample_has_violations_and_all_lists_every_finding(velmarin):
    short, full = run(), run("--all")
    assert short.returncode == full.returncode == 1, short.stderr
    listed = [line for line in full.stdout.splitlines() if line.startswith("  [sh:")]
    assert len(listed) > 10
    assert sum(line.startswith("  [sh:") for line in short.stdout.splitlines()) == 10
    assert "--all lists every one" in short.stdout and "--all lists" not in full.stdout
    assert "Traceback" not in short.stderr + full.stderr


@pytest.mark.parametrize("name, content", [
    ("missing.xml", None),
    ("a_directory", "dir"),
    ("latin1.xml", b"<rdf:RDF>\xff\xfe</rdf:RDF>"),
    ("unclosed.xml", b'<rdf:RDF><cim:Terminal rdf:ID="_t"><cim:IdentifiedObject.name>t'),
])
def test_unreadable_input_exits_2_with_one_line(velmarin, tmp_path, name, content):
    path = tmp_path / name
    if content == "dir":
        path.mkdir()
    elif content is not None:
        path.write_bytes(content)
    done = run(SAMPLE[0], path)
    assert done.returncode == 2
    lines = done.stderr.strip().splitlines()
    assert len(lines) == 1 and str(path) in lines[0], done.stderr


def test_model_wide_finding_is_labelled(velmarin):
    job = load_job()
    ds = velmarin.PyCimDataset.decode_str('<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"/>')
    assert job.label(ds, "") == job.label(ds, "global") == "(the whole model)"
    assert job.label(ds, "_absent") == "_absent"


@pytest.mark.parametrize("via", ["fifo", "fifo with a name of 255 bytes", "stdin"])
def test_an_input_that_can_be_read_once_is_listed_like_the_file(velmarin, tmp_path, via):
    # A FIFO or a pipe gives its bytes once: the listing (classes and names
    # included) must be that of the same bytes read from a regular file.
    # The copy's name must fit whatever the input's name is.
    first, rest = SAMPLE[0], SAMPLE[1:]
    expected = run(first, *rest)
    if via.startswith("fifo"):
        fifo = tmp_path / (first.name if via == "fifo" else "a" * (255 - len(first.name)) + first.name)
        os.mkfifo(fifo)
        writer = threading.Thread(target=lambda: fifo.write_bytes(first.read_bytes()), daemon=True)
        writer.start()
        done = run(fifo, *rest, timeout=60)
        writer.join()
        assert fifo.name in done.stdout.splitlines()[0]  # the name given, not the copy's
    else:
        done = run("/dev/stdin", *rest, input=first.read_text())
    assert (done.returncode, done.stderr) == (expected.returncode, "")
    assert done.stdout.splitlines()[1:] == expected.stdout.splitlines()[1:]


def test_an_input_too_large_for_memory_exits_2_with_one_line(velmarin, tmp_path):
    big = tmp_path / "big.xml"
    with open(big, "wb") as f:
        f.truncate(6 << 30)  # sparse: takes no disk, but its bytes need 6 GiB of room
    limit = lambda: resource.setrlimit(resource.RLIMIT_AS, (2 << 30, resource.RLIM_INFINITY))  # noqa: E731
    done = run(SAMPLE[0], big, preexec_fn=limit)
    assert done.returncode == 2, done.stderr
    lines = done.stderr.strip().splitlines()
    assert len(lines) == 1 and str(big) in lines[0] and "memory" in lines[0], done.stderr


def test_an_input_whose_first_read_fails_is_named_as_unreadable(velmarin):
    # /proc/self/mem is a regular file whose first read fails (EIO): the
    # input's failure, not the output's.
    done = run("/proc/self/mem")
    assert (done.returncode, done.stdout) == (2, "Validating 1 file(s): mem\n")
    assert done.stderr == "error: cannot read /proc/self/mem: Input/output error (os error 5)\n"


def test_the_launcher_of_a_built_checkout_runs_from_any_folder(velmarin):
    # As the README gives it: no PYTHONPATH, started from elsewhere.
    if BUILD != ROOT / "build":
        pytest.skip(f"the module is built outside the checkout, in {BUILD} (VELMARIN_BUILD_DIR)")
    expected = run(*SAMPLE)
    done = subprocess.run([sys.executable, LAUNCHER, *SAMPLE], cwd="/", env=job_env(PYTHONPATH=None),
                          capture_output=True, text=True, timeout=120)
    assert (done.returncode, done.stdout, done.stderr) == (1, expected.stdout, "")


@pytest.mark.parametrize("beside, missing", [([], "velmarin_validate"), (["velmarin_validate"], "velmarin")],
                         ids=["alone", "without the module"])
def test_a_launcher_that_cannot_load_the_job_exits_2_with_one_line(tmp_path, beside, missing):
    # Not a traceback and status 1, which says that violations remain.
    (tmp_path / "python").mkdir()
    shutil.copy(LAUNCHER, tmp_path / "python")
    for name in beside:
        shutil.copytree(ROOT / "python" / name, tmp_path / "python" / name)
    done = subprocess.run([sys.executable, tmp_path / "python" / LAUNCHER.name, SAMPLE[0]], cwd=tmp_path,
                          env=job_env(PYTHONPATH=None), capture_output=True, text=True, timeout=120)
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr == f"error: cannot load velmarin: No module named '{missing}'\n"


# Modules that take millions of instructions to load, which most runs do not need.
SLOW_TO_LOAD = ["csv", "json", "pathlib", "tempfile", "zipfile", "velmarin_validate.iris",
                "velmarin_validate.output", "velmarin_validate.reports"]
# Says on stderr, as the interpreter ends, which of them it has loaded.
SAYS_WHAT_IS_LOADED = """
import atexit, os, sys
atexit.register(lambda: os.write(2, " ".join(m for m in os.environ["SLOW_TO_LOAD"].split() if m in sys.modules).encode()))
"""


@pytest.mark.parametrize("args", [["--help"], [], ["--all", *SAMPLE]], ids=["--help", "the sample", "--all"])
def test_the_job_starts_without_what_it_does_not_need(velmarin, tmp_path, args):
    # The job's start is most of a small run: --help and the text report of
    # regular files load none of them beyond what Python's own start loads here.
    (tmp_path / "sitecustomize.py").write_text(SAYS_WHAT_IS_LOADED)
    env = job_env(PYTHONPATH=os.pathsep.join(map(str, (tmp_path, ROOT / "python", BUILD / "python"))),
                  SLOW_TO_LOAD=" ".join(SLOW_TO_LOAD))
    started = subprocess.run([sys.executable, "-c", "pass"], env=env, capture_output=True, text=True, timeout=60)
    done = subprocess.run([sys.executable, LAUNCHER, *args], env=env, capture_output=True, text=True, timeout=120)
    assert done.returncode in (0, 1) and done.stderr == started.stderr, done.stderr


def test_a_model_without_findings_prints_a_bare_count(velmarin, monkeypatch, capsys):
    job = load_job()
    monkeypatch.setattr(job.velmarin, "validate_files", lambda *args, **kwargs: [])
    assert job.main(["validate_sample.py", *map(str, SAMPLE)]) == 0
    out = capsys.readouterr().out.splitlines()
    assert "0 finding(s)" in out and "OK: 0 violation(s)" in out


CAP = 100_000_000  # the child's address space: room for the interpreter and the module, and a small bound


def capped():
    resource.setrlimit(resource.RLIMIT_AS, (CAP, resource.RLIM_INFINITY))
    # Stands in for the disk that an unbounded copy would fill.
    resource.setrlimit(resource.RLIMIT_FSIZE, (4 * CAP, resource.RLIM_INFINITY))


@pytest.mark.parametrize("via", ["/dev/zero", "pipe"])
def test_an_endless_input_stops_past_the_address_space_limit(velmarin, tmp_path, via):
    # The copy of an input that never ends stops once it passes what the
    # process could decode (here its address-space limit) and is removed.
    room = tmp_path / "tmp"
    room.mkdir()
    env = job_env(TMPDIR=str(room))
    if via == "/dev/zero":
        done = run("/dev/zero", env=env, preexec_fn=capped)
        name = "/dev/zero"
    else:
        name = "/dev/stdin"
        with open(tmp_path / "stderr", "w+") as err:
            job = subprocess.Popen([sys.executable, str(SCRIPT), name], env=env, preexec_fn=capped, bufsize=0,
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=err)
            given, chunk = 0, bytes(1 << 20)
            try:
                while given < 8 * CAP:
                    given += job.stdin.write(chunk)
            except BrokenPipeError:
                pass
            job.stdin.close()
            status = job.wait(timeout=120)
            err.seek(0)
            done = subprocess.CompletedProcess(job.args, status, "", err.read())
        # What the job took is what was written, less what the pipe still held.
        assert given < CAP + (8 << 20), given
    assert done.returncode == 2, done.stderr
    lines = done.stderr.strip().splitlines()
    assert len(lines) == 1 and name in lines[0] and "too large" in lines[0] and str(CAP) in lines[0], done.stderr
    assert list(room.iterdir()) == []


def test_piped_inputs_are_bounded_together(velmarin, tmp_path):
    # Each input alone fits under the bound, both together do not: what the
    # copies hold counts across inputs, as the decoder would hold them all.
    room = tmp_path / "tmp"
    room.mkdir()
    part = CAP * 3 // 5
    script = f'exec "$0" "$1" <(head -c {part} /dev/zero) <(head -c {part} /dev/zero)'
    done = subprocess.run(["bash", "-c", script, sys.executable, str(SCRIPT)], env=job_env(TMPDIR=str(room)),
                          preexec_fn=capped, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
    assert done.returncode == 2, done.stderr
    lines = done.stderr.strip().splitlines()
    assert len(lines) == 1 and "too large" in lines[0] and str(CAP) in lines[0], done.stderr
    assert list(room.iterdir()) == []


@pytest.mark.parametrize("stream, changes", [
    ("stdout", {"PYTHONUNBUFFERED": "1"}),
    ("stdout", {"PYTHONUNBUFFERED": None}),  # the output stays buffered until the interpreter's final flush
    ("stderr", {}),
])
def test_a_reader_that_left_ends_the_job_as_sigpipe_does(velmarin, tmp_path, stream, changes):
    # `validate_sample.py | head -1`: a filter whose reader is gone dies of
    # SIGPIPE, without a traceback and without a status that means findings.
    # The reader leaves before the first line, so no timing decides the outcome.
    read_end, write_end = os.pipe()
    os.close(read_end)
    args = ["--all", *SAMPLE] if stream == "stdout" else [tmp_path / "missing.xml"]
    try:
        done = run(*args, env=job_env(**changes), **{stream: write_end})
    finally:
        os.close(write_end)
    assert done.returncode == -signal.SIGPIPE, (done.stdout, done.stderr)
    assert not (done.stderr if stream == "stdout" else done.stdout.partition("\n")[2])


@pytest.mark.parametrize("output, cap, changes", [
    # Buffered: the job's own final flush fails. PYTHONUNBUFFERED, which a test
    # session may have, would make it the next case again.
    ("/dev/full", None, {"PYTHONUNBUFFERED": None}),
    ("/dev/full", None, {"PYTHONUNBUFFERED": "1"}),  # the first line fails
    ("file", 200, {}),  # a file-size limit: the output passes it
])
def test_an_output_that_cannot_be_written_exits_2_with_one_line(velmarin, tmp_path, output, cap, changes):
    # Not 1, which says the model has violations, and no traceback.
    limit = cap and (lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (cap, resource.RLIM_INFINITY)))
    with open(tmp_path / "out" if output == "file" else output, "w") as out:
        done = run("--all", *SAMPLE, env=job_env(**changes), stdout=out, preexec_fn=limit or None)
    reason = os.strerror(errno.EFBIG if cap else errno.ENOSPC)
    assert done.returncode == 2, done.stderr
    lines = done.stderr.strip().splitlines()
    assert len(lines) == 1 and "cannot write the output" in lines[0] and reason in lines[0], done.stderr


def test_names_and_texts_the_console_cannot_hold_are_printed_escaped(velmarin, tmp_path):
    # A console in ASCII: the file's name and an object's name in a finding
    # print escaped, as they would in a UTF-8 console with the characters escaped.
    eq = tmp_path / "\u00c5ngstr\u00f6m_EQ.xml"
    eq.write_bytes(SAMPLE[0].read_bytes().replace(b">North-South<", b">N\xc3\xb6rth-South<"))
    assert eq.read_bytes() != SAMPLE[0].read_bytes()
    utf8, ascii = (run("--all", eq, *SAMPLE[1:], env=job_env(PYTHONIOENCODING=io), encoding="utf-8")
                   for io in ("utf-8", "ascii:strict"))
    assert (ascii.returncode, ascii.stderr) == (utf8.returncode, "") == (1, "")
    assert "N\u00f6rth-South" in utf8.stdout
    assert ascii.stdout == utf8.stdout.encode("ascii", "backslashreplace").decode()


def test_help_says_what_each_exit_status_means(velmarin):
    done = run("-h")
    text = " ".join(done.stdout.split())
    assert done.returncode == 0
    assert all(s in text for s in ("0 when no finding", "1 when some do", "2 when a file cannot be read")), text


def waited(condition, bound=60):
    """Whether condition() held before bound seconds passed."""
    deadline = time.monotonic() + bound
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.01)
    return condition()


def default_signals():
    # A test run started with them ignored (nohup, a background job) would pass that on.
    for s in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(s, signal.SIG_DFL)


def status(pid):
    """The fields of /proc/PID/status."""
    with open(f"/proc/{pid}/status") as f:
        return dict(line.rstrip("\n").split(":\t", 1) for line in f)


def in_mask(mask, signum):
    return bool(int(mask, 16) >> (signum - 1) & 1)


def unnamed_copies(pid, room):
    """The files without a name in room that process pid holds open."""
    links = []
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            links.append(os.readlink(f"/proc/{pid}/fd/{fd}"))
        except OSError:  # closed meanwhile
            pass
    return [link for link in links if link.startswith(f"{room}/") and link.endswith(" (deleted)")]


def unread(fd):
    """The bytes a pipe or FIFO still holds."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]


@contextlib.contextmanager
def job_in_a_copy(tmp_path, preexec_fn=default_signals):
    """The job started on a FIFO the test holds open, once it has made the copy
    and read what the FIFO held: it then waits for more. Yields job, room (its
    TMPDIR), writer (the FIFO's writing end; None once the test closed it), out
    and err (the files of its stdout and stderr). The job is killed at the end."""
    room = tmp_path / "tmp"
    room.mkdir()
    fifo = tmp_path / "model.xml"
    os.mkfifo(fifo)
    case = types.SimpleNamespace(room=room, writer=os.open(fifo, os.O_RDWR))  # no end of input while it is open
    try:
        os.write(case.writer, SAMPLE[0].read_bytes()[:4096])
        with open(tmp_path / "stdout", "w+") as case.out, open(tmp_path / "stderr", "w+") as case.err:
            case.job = subprocess.Popen([sys.executable, str(SCRIPT), str(fifo)], env=job_env(TMPDIR=str(room)),
                                        preexec_fn=preexec_fn, stdout=case.out, stderr=case.err)
            try:
                assert waited(lambda: case.job.poll() is not None
                              or (unread(case.writer) == 0 and unnamed_copies(case.job.pid, room)))
                assert case.job.poll() is None, case.job.returncode
                yield case
            finally:
                case.job.kill()
                case.job.wait(timeout=60)
    finally:
        if case.writer is not None:
            os.close(case.writer)


@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGKILL], ids=signal_name)
def test_a_signal_during_a_copy_ends_the_job_as_that_signal_and_leaves_nothing(velmarin, tmp_path, signum):
    # kill, timeout and schedulers send SIGTERM, a closed terminal SIGHUP,
    # Ctrl-C SIGINT. None of them is blocked or caught, and no other thread
    # runs: the system ends the job at once wherever it is, inside the module's
    # calls as in this wait, and the copy, which has no name, goes with it.
    # The parent sees death by that signal (143 in a shell for SIGTERM).
    with job_in_a_copy(tmp_path) as case:
        fields = status(case.job.pid)
        assert fields["Threads"] == "1"
        for mask in ("SigBlk", "SigCgt"):
            held = [s for s in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT) if in_mask(fields[mask], s)]
            assert held == [], (mask, fields[mask])
        assert list(case.room.iterdir()) == []
        case.job.send_signal(signum)
        assert case.job.wait(timeout=60) == -signum
        case.err.seek(0)
        assert case.err.read() == ""
    assert list(case.room.iterdir()) == []


# Stands in for a module the job imports: says it has begun, then waits, as a
# slow import would.
SLOW_IMPORT = """
import os, time
os.write(int(os.environ["IMPORT_BEGUN_FD"]), b"x")
time.sleep(60)
raise SystemExit("not ended by the signal")
"""


@pytest.mark.parametrize("module, signum, command", [
    ("argparse", signal.SIGINT, SCRIPT),
    ("argparse", signal.SIGTERM, SCRIPT),
    ("argparse", signal.SIGHUP, SCRIPT),
    # `import signal` loads enum; `import _signal` does not.
    ("enum", signal.SIGINT, SCRIPT),
    ("enum", signal.SIGINT, LAUNCHER),
], ids=lambda v: signal_name(v) if isinstance(v, int) else getattr(v, "name", v))
def test_a_signal_during_the_job_s_imports_ends_it_as_that_signal(velmarin, tmp_path, module, signum, command):
    # From the first line of the job's launcher on, a Ctrl-C ends it as SIGINT,
    # with nothing printed, as SIGTERM and SIGHUP do: during the imports of the
    # job's package (argparse), and during those of `signal` (enum), which a
    # first line of `import signal` would make with Python's own handler still
    # in place, a traceback then printed.
    (tmp_path / f"{module}.py").write_text(SLOW_IMPORT)
    begun, says = os.pipe()
    try:
        env = job_env(PYTHONPATH=os.pathsep.join(map(str, (tmp_path, ROOT / "python", BUILD / "python"))),
                      IMPORT_BEGUN_FD=str(says))
        job = subprocess.Popen([sys.executable, str(command), str(SAMPLE[0])], env=env, pass_fds=[says],
                               preexec_fn=default_signals, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        os.close(says)
        says = None
        try:
            assert os.read(begun, 1) == b"x"
            job.send_signal(signum)
            out, err = job.communicate(timeout=60)
        finally:
            job.kill()
            job.wait()
        assert (job.returncode, out, err) == (-signum, "", "")
    finally:
        os.close(begun)
        if says is not None:
            os.close(says)


# Sends SIGINT as the job's main module reaches a given line: Python's handler,
# still in place there, turns it into KeyboardInterrupt at that line, as it
# would a Ctrl-C landing then.
SIGINT_AT_LINE = """
import os, sys
def at_line(frame, event, arg):
    if event == "line" and frame.f_lineno == int(os.environ["SIGINT_AT_LINE"]):
        sys.settrace(None)
        os.kill(os.getpid(), 2)
    return at_line
sys.settrace(lambda frame, event, arg: at_line if frame.f_globals.get("__name__") == "__main__" else None)
"""


@pytest.mark.parametrize("command", [SCRIPT, LAUNCHER], ids=lambda path: path.name)
@pytest.mark.parametrize("code", ["signal.getsignal(", "signal.signal(signal.SIGINT, signal.SIG_DFL)"],
                         ids=["at the handler's test", "at the handler's change"])
def test_a_ctrl_c_before_sigint_has_its_default_action_ends_the_job_as_sigint(velmarin, tmp_path, command, code):
    # Between the job's first line and the end of the handler's change, Python's
    # handler is still in place: the KeyboardInterrupt it raises there ends the
    # job as SIGINT all the same, with nothing printed. The example runs the
    # launcher's lines as its own.
    line = next(n for n, text in enumerate(LAUNCHER.read_text().splitlines(), 1) if code in text)
    (tmp_path / "sitecustomize.py").write_text(SIGINT_AT_LINE)
    env = job_env(PYTHONPATH=os.pathsep.join(map(str, (tmp_path, ROOT / "python", BUILD / "python"))),
                  SIGINT_AT_LINE=str(line))
    done = subprocess.run([sys.executable, str(command), str(SAMPLE[0])], env=env, preexec_fn=default_signals,
                          capture_output=True, text=True, timeout=120)
    assert (done.returncode, done.stdout, done.stderr) == (-signal.SIGINT, "", "")


@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGHUP, signal.SIGINT], ids=signal_name)
def test_a_signal_ignored_when_the_job_starts_stays_ignored(velmarin, tmp_path, signum):
    # nohup ignores SIGHUP, a shell's background job SIGINT: the job runs on
    # through them and validates what it was given.
    def ignoring():
        default_signals()
        signal.signal(signum, signal.SIG_IGN)

    expected = run(SAMPLE[0])
    with job_in_a_copy(tmp_path, ignoring) as case:
        assert in_mask(status(case.job.pid)["SigIgn"], signum)
        case.job.send_signal(signum)
        os.write(case.writer, SAMPLE[0].read_bytes()[4096:])
        os.close(case.writer)
        case.writer = None
        assert case.job.wait(timeout=60) == expected.returncode
        case.out.seek(0)
        case.err.seek(0)
        assert case.err.read() == ""
        assert case.out.read().splitlines()[1:] == expected.stdout.splitlines()[1:]
    assert list(case.room.iterdir()) == []


def test_with_standard_input_closed_dev_stdin_is_not_a_copy(velmarin):
    # Started with descriptor 0 closed (`<&-`), the job would make the copy of
    # a pipe there, held open; /dev/stdin, given after it, names descriptor 0
    # and must not open that copy.
    read_end, write_end = os.pipe()
    try:
        os.write(write_end, SAMPLE[0].read_bytes())
        os.close(write_end)
        done = run(f"/dev/fd/{read_end}", "/dev/stdin", pass_fds=[read_end], preexec_fn=lambda: os.close(0))
    finally:
        os.close(read_end)
    missing = "No such file or directory (os error 2)"
    assert (done.returncode, done.stderr) == (2, f"error: cannot read /dev/stdin: {missing}\n")


EMPTY = b'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"/>'


@pytest.mark.parametrize("inputs, nofile, listed", [
    (64, 16, False),  # far fewer descriptors than 64 copies held open need
    (64, 67, False),  # 64 free besides 0-2: one for each copy, none more
    (64, 68, True),  # 65 free: one for each copy and one to read an input, then to open the files
    (64, 4096, True),
    # 2 free: the copy's bound is looked up before the copy and the input are
    # open. (With 1 free, Python's own start fails.)
    (1, 5, True),
])
def test_piped_inputs_under_a_descriptor_limit_validate_or_exit_2_with_one_line(velmarin, inputs, nofile, listed):
    # Each copy holds a descriptor until decoding ends, and the job needs one
    # more beside them; a limit that leaves fewer ends the job with one line.
    # The empty documents add nothing to the listing.
    expected = run(*SAMPLE[:inputs])
    pipes = []
    try:
        for data in ([p.read_bytes() for p in SAMPLE] + [EMPTY] * 60)[:inputs]:
            read_end, write_end = os.pipe()
            # Above the limit, where the child keeps it: the limit then bounds
            # only what the job opens, its interpreter included.
            pipes.append(fcntl.fcntl(read_end, fcntl.F_DUPFD_CLOEXEC, 1000))
            os.close(read_end)
            os.write(write_end, data)  # within a pipe's room: no writer needs to wait
            os.close(write_end)
        hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
        limit = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, hard))  # noqa: E731
        # Standard input open, as 1 and 2 are: 0-2 then hold three of the limit.
        done = run(*(f"/dev/fd/{fd}" for fd in pipes), pass_fds=pipes, preexec_fn=limit, stdin=subprocess.DEVNULL)
    finally:
        for fd in pipes:
            os.close(fd)
    assert "Traceback" not in done.stderr, done.stderr
    if not listed:
        lines = done.stderr.strip().splitlines()
        assert done.returncode == 2, done.stderr
        assert len(lines) == 1 and lines[0].startswith("error: cannot read /dev/fd/"), done.stderr
    else:
        assert (done.returncode, done.stderr) == (expected.returncode, "")
        assert done.stdout.splitlines()[1:] == expected.stdout.splitlines()[1:]


@pytest.mark.parametrize("fsize, reason", [
    (0, "No usable temporary directory"),  # /tmp included
    (4096, os.strerror(errno.EFBIG)),  # the folder is usable; the copy passes the limit
])
def test_a_copy_that_cannot_be_made_or_written_says_so_and_regular_files_need_none(velmarin, tmp_path, fsize, reason):
    # A piped input was read but its copy failed, and one line says so.
    # Regular files need no copy.
    assert len(SAMPLE[0].read_bytes()) > 4096
    room = tmp_path / "tmp"
    room.mkdir()
    limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, resource.RLIM_INFINITY))  # noqa: E731
    env = job_env(TMPDIR=str(room))
    files = run(*SAMPLE, env=env, preexec_fn=limit)
    assert (files.returncode, files.stderr) == (1, ""), files.stderr
    assert files.stdout.splitlines()[1:] == run(*SAMPLE).stdout.splitlines()[1:]
    piped = run("/dev/stdin", env=env, preexec_fn=limit, input=SAMPLE[0].read_text())
    assert piped.returncode == 2, piped.stderr
    lines = piped.stderr.strip().splitlines()
    assert len(lines) == 1 and f"/dev/stdin: cannot make a temporary copy: {reason}" in lines[0], piped.stderr
    assert list(room.iterdir()) == []


@pytest.mark.parametrize("io", [None, "utf-8:strict"])  # strict: as in an en_US.UTF-8 locale
def test_a_file_name_that_is_not_utf8_exits_2_naming_it(velmarin, tmp_path, io):
    # Linux allows any bytes in a name; the decoder takes UTF-8 paths only.
    bad = os.path.join(os.fsencode(tmp_path), b"sample\xff.xml")
    shutil.copyfile(SAMPLE[0], bad)
    done = run(SAMPLE[1], os.fsdecode(bad), env=job_env(PYTHONIOENCODING=io), text=False)
    assert done.returncode == 2, done.stderr
    lines = done.stderr.strip().splitlines()
    assert len(lines) == 1 and os.fsencode(tmp_path) + b"/sample\\xff.xml" in lines[0], done.stderr


@pytest.mark.parametrize("content", ["model", "unclosed"])
def test_a_utf8_name_is_taken_where_the_file_system_encoding_is_not_utf8(velmarin, tmp_path, content):
    # In the C locale Python holds a name's bytes past ASCII as escapes; the
    # bytes are UTF-8 all the same, which the decoder takes. Its listing, or
    # its one line, is that of the same bytes under a plain name.
    env = job_env(LC_ALL="C", PYTHONUTF8="0", PYTHONIOENCODING=None)
    probe = subprocess.run([sys.executable, "-c", "import sys; print(sys.getfilesystemencoding())"], env=env,
                           capture_output=True, text=True, timeout=60)
    if probe.stdout.strip().lower().replace("-", "") in ("utf8", ""):
        pytest.skip(f"the C locale's file-system encoding here is {probe.stdout.strip() or probe.stderr!r}")
    data = SAMPLE[0].read_bytes()
    data = data if content == "model" else data[:len(data) // 2]
    plain, named = tmp_path / "plain_EQ.xml", tmp_path / "\u00c5ngstr\u00f6m_EQ.xml"
    plain.write_bytes(data)
    named.write_bytes(data)
    expected, done = (run(path, *SAMPLE[1:], env=env) for path in (plain, named))
    assert expected.returncode == (1 if content == "model" else 2), expected.stderr
    assert done.returncode == expected.returncode
    assert done.stdout.splitlines()[1:] == expected.stdout.splitlines()[1:]
    escaped = "\\xc3\\x85ngstr\\xc3\\xb6m_EQ.xml"  # as given: the bytes, which ASCII cannot show
    assert escaped in done.stdout.splitlines()[0]
    assert done.stderr == expected.stderr.replace("plain_EQ.xml", escaped)


@pytest.mark.parametrize("args", [[], ["--all"]], ids=["bundled sample", "bundled sample --all"])
def test_the_command_and_the_example_print_the_same(velmarin, args):
    command, example = (subprocess.run([sys.executable, str(script), *args], env=job_env(), capture_output=True,
                                       timeout=120) for script in (LAUNCHER, SCRIPT))
    assert (command.returncode, command.stderr) == (example.returncode, example.stderr) == (1, b"")
    assert command.stdout == example.stdout
    assert os.stat(LAUNCHER).st_mode & 0o777 == 0o755
