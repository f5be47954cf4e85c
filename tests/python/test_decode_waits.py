"""Decoding files that are slow to come (a FIFO without a writer, a silent
pipe): later paths are not touched after a failure, other threads run during
the wait, and a signal (Ctrl-C) ends it. Each case runs in a child process
with a timeout, so that a wait that never ends fails the test instead of
hanging the run."""

import contextlib
import os
import subprocess
import sys

import pytest

from conftest import CHILD_COUNTS, run_child

DOC = ('<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:cim="http://iec.ch/TC57/CIM100#">'
       + "".join(f'<cim:Breaker rdf:ID="_b{i}"/>' for i in range(50)) + "</rdf:RDF>")

PRELUDE = """
import os, signal, sys, threading, time
import velmarin
good, bad, missing, fifo = (os.path.join(sys.argv[1], n) for n in ("good.xml", "bad.xml", "missing.xml", "model.pipe"))
"""


@pytest.fixture
def child(velmarin, tmp_path):
    """Runs a body after PRELUDE in a child process; returns what it printed.
    good.xml holds DOC, bad.xml is DOC cut short, missing.xml does not
    exist, model.pipe is a FIFO."""
    (tmp_path / "good.xml").write_text(DOC)
    (tmp_path / "bad.xml").write_text(DOC[:-len("</rdf:RDF>")])
    os.mkfifo(tmp_path / "model.pipe")

    def run(body, timeout=30):
        done = run_child(PRELUDE + body, str(tmp_path), timeout=timeout)
        assert done.returncode == 0, done.stderr
        return done.stdout.strip()
    return run


MISSING = "No such file or directory (os error 2)"
CUT_SHORT = "syntax error: element `rdf:RDF` not closed: end of input reached"


@pytest.mark.parametrize("call, error", [
    ("velmarin.PyCimDataset.decode_files([missing, fifo])", MISSING),
    ("velmarin.PyCimDataset.decode_files([good, missing, fifo])", MISSING),
    ("velmarin.validate_files([missing, fifo])", MISSING),
    ("velmarin.validate_files([good, good, missing, fifo])", MISSING),
    ("velmarin.PyCimDataset.decode_files([bad, fifo])", CUT_SHORT),
    ("velmarin.validate_files([good, bad, fifo, good])", CUT_SHORT),
])
def test_a_failing_file_ends_the_call_without_waiting_for_later_paths(child, call, error):
    # Reading the FIFO would wait for a writer that never comes.
    out = child(f"""
try:
    {call}
except RuntimeError as e:
    print(e)
""", timeout=20)
    assert out == error


def test_other_threads_run_while_a_decode_waits_on_a_fifo(child):
    # The writer is this process's own main thread: it runs only if the
    # waiting decode lets it, first to open the FIFO, then to write into it.
    out = child("""
got = []
reader = threading.Thread(target=lambda: got.append(velmarin.PyCimDataset.decode_file(fifo)))
reader.start()
time.sleep(0.3)  # the reader waits in open
with open(fifo, "w") as w:
    time.sleep(0.3)  # the reader waits in read
    with open(good) as g:
        w.write(g.read())
reader.join()
print(len(got[0]))
""")
    assert out == "50"


SILENT_WRITER = "silent = os.open(fifo, os.O_RDWR)  # opened for writing, never written: reads wait\n"


@pytest.mark.parametrize("call", [
    "velmarin.PyCimDataset.decode_file(fifo)",
    "velmarin.PyCimDataset.decode_files([good, fifo])",
    "velmarin.validate_files([good, fifo])",
    "velmarin.validate_files([fifo, good, good])",
])
@pytest.mark.parametrize("writer", ["", SILENT_WRITER], ids=["waits-in-open", "waits-in-read"])
def test_a_signal_ends_a_wait_on_a_fifo(child, call, writer):
    # Without a writer the open waits on the calling thread; with a silent one
    # the reads wait, on the calling thread or on a worker. Afterwards no
    # thread the call started and no file it opened is left.
    out = child(writer + CHILD_COUNTS + f"""
signal.signal(signal.SIGALRM, signal.default_int_handler)
before = counts()
try:
    signal.setitimer(signal.ITIMER_REAL, 0.3)  # inside the try: the signal may come before the call starts
    {call}
    print("returned")
except KeyboardInterrupt:
    print("interrupted")
print(*before)
print(*settled_counts(before))
""")
    result, before, after = out.splitlines()
    assert (result, after) == ("interrupted", before)


# Another process holds a lease on the file (as a file server's client does
# through it). Asked to give it up, it does so one second later ("once"), or at
# once and then takes a new lease 20 ms after each it gave up, as a server
# that grants its client a new one on the client's next open ("again"); a
# file the child holds open refuses the new lease. "never" holds it for the
# holder's 30 s, shorter than the system's lease-break time. An open that conflicts with
# the lease must wait for it to be given up, as a blocking open does: neither
# fail with "Resource temporarily unavailable" nor miss the file between
# leases for ever. It prints "held", or why the lease could not be taken, then
# "gave up" or "never asked".
LEASE_HOLDER = """
import fcntl, os, signal, sys, time
path, kind, again = sys.argv[1:]
F_SETLEASE = getattr(fcntl, "F_SETLEASE", 1024)
lease = fcntl.F_RDLCK if kind == "read" else fcntl.F_WRLCK
asked = []
signal.signal(signal.SIGIO, lambda *_: asked.append(True))
fd = os.open(path, os.O_RDONLY if kind == "read" else os.O_RDWR)
try:
    fcntl.fcntl(fd, F_SETLEASE, lease)
except OSError as e:
    sys.exit(print(f"no {kind} lease here: {e}", flush=True))
print("held", flush=True)
deadline = time.monotonic() + 30
while not asked and time.monotonic() < deadline:
    time.sleep(0.001)
time.sleep({"once": 1, "again": 0}.get(again, deadline - time.monotonic()))
fcntl.fcntl(fd, F_SETLEASE, fcntl.F_UNLCK)
print("gave up" if asked else "never asked", flush=True)
while again == "again" and time.monotonic() < deadline:
    asked.clear()
    time.sleep(0.02)
    try:
        fcntl.fcntl(fd, F_SETLEASE, lease)
    except OSError:
        continue  # refused while another process holds the file
    while not asked and time.monotonic() < deadline:
        time.sleep(0.001)
    fcntl.fcntl(fd, F_SETLEASE, fcntl.F_UNLCK)
"""


WRITE_GOOD = "ds.write_xml_files(os.path.dirname(good), ['good']); print(open(good).read() == ds.to_xml_for_profile('good'))"


@pytest.mark.parametrize("again", ["once", "again"])
@pytest.mark.parametrize("lease, call, expected", [
    # A write lease is asked back by any open; a read lease by an open for writing.
    ("write", "print(len(velmarin.PyCimDataset.decode_file(good)))", "50"),
    ("write", "os.close(0); print(len(velmarin.PyCimDataset.decode_file(good)))", "50"),
    ("read", WRITE_GOOD, "True"),
    ("read", "os.close(0); " + WRITE_GOOD, "True"),
    # Workers open the later paths, where the lease may be met again.
    ("write", "print(len(velmarin.PyCimDataset.decode_files([good] * 40)))", "50"),
], ids=["decode", "decode-descriptor-0-closed", "write", "write-descriptor-0-closed", "decode-many"])
def test_an_open_waits_for_another_process_s_lease_to_be_given_up(child, tmp_path, lease, call, expected, again):
    with lease_held(tmp_path / "good.xml", lease, again) as holder:
        out = child(f"""
ds = velmarin.PyCimDataset.decode_str({DOC!r})
try:
    {call}
except RuntimeError as e:
    print(e)
""")
        assert (out, holder.stdout.readline().strip()) == (expected, "gave up")


@contextlib.contextmanager
def lease_held(path, lease, again):
    """The LEASE_HOLDER process, once it holds the lease; skips where it cannot."""
    holder = subprocess.Popen([sys.executable, "-c", LEASE_HOLDER, str(path), lease, again],
                              stdout=subprocess.PIPE, text=True)
    try:
        said = holder.stdout.readline().strip()
        if said != "held":
            pytest.skip(said or "the lease holder said nothing")
        yield holder
    finally:
        holder.kill()
        holder.wait()


@pytest.mark.parametrize("paths", ["[good]", "[other] * 40 + [good]"], ids=["calling-thread", "worker"])
def test_a_signal_ends_a_wait_for_a_lease(child, tmp_path, paths):
    # The holder never gives the lease up. A worker that met it leaves the
    # file to the calling thread, whose wait the signal ends; a worker's
    # would last until the system breaks the lease.
    with lease_held(tmp_path / "good.xml", "write", "never"):
        out = child(f"""
other = os.path.join(sys.argv[1], "other.xml")
with open(other, "w") as f:
    f.write({DOC!r})
signal.signal(signal.SIGALRM, signal.default_int_handler)
try:
    signal.setitimer(signal.ITIMER_REAL, 0.3)
    velmarin.validate_files({paths})
    print("returned")
except KeyboardInterrupt:
    print("interrupted")
""")
    assert out == "interrupted"
