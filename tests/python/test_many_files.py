"""Calls over more files than the process may hold open at once, or than it
has cores: the files are read by a pool of threads, so that neither the
descriptor limit nor the thread count grows with the number of files, while
the first failing file in path order still decides. Each case runs in a child
process with a lowered descriptor limit (and a timeout: a wait that never
ends fails the test instead of hanging the run)."""

import json

import pytest

from conftest import CHILD_COUNTS, run_child
from test_validate_files import document

COUNT = 300  # more files than the child may hold open
LIMIT = 256
OTHER = "http://example.org/no-such-profile"  # only the header rules run


def model(i):
    # No creation time: every file gets one header finding, with its own id.
    return document(f"f{i}", [OTHER], f'<cim:Breaker rdf:ID="_b{i}"/><cim:Terminal rdf:ID="_t{i}"/>', created=None)


PRELUDE = f"""
import json, os, resource, signal, sys, threading, time
import velmarin
paths = json.loads(sys.argv[1])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, ({LIMIT}, hard))
"""


@pytest.fixture
def folder(tmp_path):
    """Writes COUNT model files; returns their paths in order."""
    paths = []
    for i in range(COUNT):
        path = tmp_path / f"m{i:03}.xml"
        path.write_text(model(i))
        paths.append(str(path))
    return paths


def child(body, paths, timeout=60):
    done = run_child(PRELUDE + body, json.dumps(paths), timeout=timeout)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def test_more_files_than_descriptors_decode_and_validate(velmarin, folder):
    out = child("""
ds = velmarin.PyCimDataset.decode_files(paths)
found = velmarin.validate_files(paths)
print(json.dumps({"ids": sorted(ds.mrids()), "breakers": ds.count_type("Breaker"),
                  "headers": [v.object_id for v in found if v.rule_id == "fh:Model.created-cardinality"]}))
""", folder)
    assert out["breakers"] == COUNT
    assert out["ids"] == sorted(f"{kind}{i}" for kind in ("_b", "_t", "urn:uuid:f") for i in range(COUNT))
    # Findings come per file, in path order.
    assert out["headers"] == [f"urn:uuid:f{i}" for i in range(COUNT)]


MISSING = "No such file or directory (os error 2)"
CUT_SHORT = "syntax error: element `rdf:RDF` not closed: end of input reached"
NOT_UTF8 = "stream did not contain valid UTF-8"


@pytest.mark.parametrize("call", ["velmarin.PyCimDataset.decode_files(paths)", "velmarin.validate_files(paths)"])
@pytest.mark.parametrize("failing, error", [
    (lambda path: path.unlink(), MISSING),
    (lambda path: path.write_text(path.read_text()[:-len("</rdf:RDF>")]), CUT_SHORT),
    (lambda path: path.write_bytes(b"\xff" + path.read_bytes()), NOT_UTF8),
], ids=["missing", "cut-short", "not-utf8"])
@pytest.mark.parametrize("at", [3, COUNT - 20])
def test_the_first_failing_file_decides_among_many(velmarin, folder, tmp_path, call, failing, error, at):
    # A later file cut short and a FIFO without a writer after the failing one:
    # neither is needed, and reading the FIFO would wait forever.
    import os
    import pathlib
    failing(pathlib.Path(folder[at]))
    later = pathlib.Path(folder[at + 5])
    later.write_text(later.read_text()[:-len("</rdf:RDF>")])
    fifo = tmp_path / "model.pipe"
    os.mkfifo(fifo)
    paths = folder[:at + 1] + [str(fifo)] + folder[at + 1:]
    out = child(f"""
try:
    {call}
    print(json.dumps("returned"))
except RuntimeError as e:
    print(json.dumps(str(e)))
""", paths, timeout=30)
    assert out == error


def test_the_threads_of_a_call_stay_bounded_by_the_cores(velmarin, folder, tmp_path):
    # Every FIFO has a writer that never writes: each one taken waits until
    # Ctrl-C, so the threads of the call all stay alive for the sampler to
    # count. One thread per file would wait in every FIFO at once.
    import os
    fifos = [str(tmp_path / f"model{i}.pipe") for i in range(os.cpu_count() + 8)]
    for fifo in fifos:
        os.mkfifo(fifo)
    out = child(CHILD_COUNTS + """
signal.signal(signal.SIGINT, signal.default_int_handler)  # not installed when started with SIGINT ignored
writers = [os.open(p, os.O_RDWR) for p in paths if p.endswith(".pipe")]
tasks = lambda: len(os.listdir("/proc/self/task"))
before = counts()
peak = 0
def sample():
    global peak
    # From the first worker of the call on (it may be slow to come on a
    # loaded machine): the workers it starts then wait until Ctrl-C.
    deadline = time.monotonic() + 20
    while tasks() <= before[0] + 1 and time.monotonic() < deadline:
        time.sleep(0.01)
    for _ in range(30):
        peak = max(peak, tasks())
        time.sleep(0.01)
    os.kill(os.getpid(), signal.SIGINT)  # the call waits until this comes
sampler = threading.Thread(target=sample)
sampler.start()
try:
    velmarin.validate_files(paths)
    result = "returned"
except KeyboardInterrupt:
    result = "interrupted"
sampler.join()
print(json.dumps({"result": result, "threads": peak - before[0] - 1, "cores": os.cpu_count(),
                  "before": before, "after": settled_counts(before)}))
""", fifos + folder, timeout=60)
    assert out["result"] == "interrupted"
    assert 1 <= out["threads"] <= out["cores"]
    assert out["after"] == out["before"]


# A few descriptors free: the child fills every other one it may open with
# /dev/null, so that exactly FREE opens can succeed at once.
FEW = """
import json, os, resource, signal, sys, time
import velmarin
paths, free = json.loads(sys.argv[1]), int(sys.argv[2])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (64, hard))
filler = []
try:
    while True:
        filler.append(os.open("/dev/null", os.O_RDONLY))
except OSError:
    pass
for _ in range(free):
    os.close(filler.pop())
def outcome(call):
    try:
        return call()
    except RuntimeError as e:
        return str(e)
"""

CALLS = """
print(json.dumps({
    "decode_files": outcome(lambda: sorted(velmarin.PyCimDataset.decode_files(paths).mrids())),
    "validate_files": outcome(lambda: [v.object_id for v in velmarin.validate_files(paths)]),
    "one_by_one": outcome(lambda: sorted(i for p in paths for i in velmarin.PyCimDataset.decode_file(p).mrids())),
}))
"""

TOO_MANY = "Too many open files (os error 24)"


def few_child(body, paths, free, timeout=60):
    done = run_child(FEW + body, json.dumps(paths), str(free), timeout=timeout)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


@pytest.mark.parametrize("free", [1, 3])
def test_a_call_needs_no_more_descriptors_than_reading_its_files_one_by_one(velmarin, folder, free):
    # The first batch of opens takes what is free; every later open waits
    # for a file of the call to close.
    paths = folder[:20]
    out = few_child(CALLS, paths, free)
    assert out["decode_files"] == out["one_by_one"] == sorted(
        f"{kind}{i}" for kind in ("_b", "_t", "urn:uuid:f") for i in range(20))
    assert out["validate_files"] == [f"urn:uuid:f{i}" for i in range(20)]


@pytest.mark.parametrize("free, at, error", [
    (0, None, TOO_MANY),  # not even one: the first open fails, as it does one by one
    (1, 7, MISSING),      # waits for descriptors do not hide the first failing file
    (3, 12, MISSING),
])
def test_with_few_descriptors_the_first_failing_file_still_decides(velmarin, folder, free, at, error):
    import pathlib
    paths = folder[:20]
    if at is not None:
        pathlib.Path(paths[at]).unlink()
    out = few_child(CALLS, paths, free)
    assert out == {"decode_files": error, "validate_files": error, "one_by_one": error}


def test_ctrl_c_ends_a_wait_for_a_descriptor(velmarin, folder, tmp_path):
    # One descriptor free and a FIFO whose writer never writes among the
    # files: once the FIFO is open every later open waits for it to close,
    # and the signal ends those waits with the read of the FIFO. Afterwards no
    # thread the call started and no file it opened is left.
    import os
    fifo = str(tmp_path / "model.pipe")
    os.mkfifo(fifo)
    paths = folder[:3] + [fifo] + folder[3:6]
    out = few_child(CHILD_COUNTS + f"""
silent = os.open({fifo!r}, os.O_RDWR)  # opened for writing before the limit, never written
os.close(filler.pop())  # the descriptor it took
signal.signal(signal.SIGALRM, signal.default_int_handler)
results = {{}}
for name, call in [("decode_files", lambda: velmarin.PyCimDataset.decode_files(paths)),
                   ("validate_files", lambda: velmarin.validate_files(paths))]:
    before = counts()
    signal.setitimer(signal.ITIMER_REAL, 0.3)
    try:
        call()
        results[name] = "returned"
    except KeyboardInterrupt:
        results[name] = "interrupted"
    os.close(os.open("/dev/null", os.O_RDONLY))  # the one descriptor is free again
    results[name + " leaves"] = settled_counts(before) == before
print(json.dumps(results))
""", paths, 1, timeout=30)
    assert out == {"decode_files": "interrupted", "decode_files leaves": True,
                   "validate_files": "interrupted", "validate_files leaves": True}


# Two threads, each calling again and again, with few descriptors free: a
# call that finds none free while the other holds some waits for them, as
# the other's files will close; none fails, whichever thread opens first.
SIDE_BY_SIDE = """
import collections, threading
calls = {"decode_files": lambda ps: sorted(velmarin.PyCimDataset.decode_files(ps).mrids()),
         "one_by_one": lambda ps: sorted(i for p in ps for i in velmarin.PyCimDataset.decode_file(p).mrids())}
alone = [outcome(lambda: calls[call](ps)) for call, ps, runs in paths]  # each call on its own first
tally = [collections.Counter(), collections.Counter()]
def run(side):
    call, ps, runs = paths[side]
    for _ in range(runs):
        got = outcome(lambda: calls[call](ps))
        tally[side]["as alone" if got == alone[side] else got] += 1
threads = [threading.Thread(target=run, args=(side,)) for side in (0, 1)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(json.dumps({"alone": [isinstance(a, list) for a in alone], "tally": [dict(t) for t in tally]}))
"""


@pytest.mark.parametrize("free", [2, 4])
@pytest.mark.parametrize("first, second", [
    (("decode_files", "big", 10), ("decode_files", "small", 60)),
    (("decode_files", "big", 10), ("one_by_one", "small", 60)),
    (("decode_files", "small", 60), ("decode_files", "others", 60)),
])
def test_two_calls_at_once_wait_for_each_other_s_descriptors(velmarin, folder, tmp_path, free, first, second):
    big = tmp_path / "big.xml"
    big.write_text(document("big", [OTHER], "".join(
        f'<cim:Breaker rdf:ID="_big{i}"><cim:IdentifiedObject.name>breaker {i}</cim:IdentifiedObject.name>'
        "</cim:Breaker>" for i in range(20000)), created=None))
    files = {"big": [str(big)] * 8, "small": folder[:20], "others": folder[20:40]}
    sides = [[call, files[which], runs] for call, which, runs in (first, second)]
    out = few_child(SIDE_BY_SIDE, sides, free, timeout=240)
    assert out == {"alone": [True, True], "tally": [{"as alone": first[2]}, {"as alone": second[2]}]}


def test_ctrl_c_ends_a_wait_for_another_call_s_descriptor(velmarin, folder, tmp_path):
    # Another thread's call holds the one free descriptor, reading a FIFO whose
    # writer stays silent: a call short of one waits for that file to close,
    # and Ctrl-C ends the wait. Once the FIFO closes, the call succeeds.
    import os
    fifo = str(tmp_path / "model.pipe")
    os.mkfifo(fifo)
    out = few_child(f"""
import fcntl, termios, threading
silent = os.open({fifo!r}, os.O_RDWR)  # opened for writing before the limit
os.close(filler.pop())  # the descriptor it took
os.write(silent, b"<")
results = {{}}
holder = threading.Thread(target=lambda: outcome(lambda: velmarin.PyCimDataset.decode_file({fifo!r})))
holder.start()
unread = lambda: int.from_bytes(fcntl.ioctl(silent, termios.FIONREAD, bytes(4)), "little")
deadline = time.monotonic() + 20
while unread() and time.monotonic() < deadline:  # until the holder has the FIFO open and read it
    time.sleep(0.01)
signal.signal(signal.SIGALRM, signal.default_int_handler)
signal.setitimer(signal.ITIMER_REAL, 0.3)
try:
    velmarin.PyCimDataset.decode_files(paths)
    results["waiting"] = "returned"
except KeyboardInterrupt:
    results["waiting"] = "interrupted"
except RuntimeError as e:
    results["waiting"] = str(e)
os.close(silent)  # the holder reads to the end, and its file closes
holder.join()
results["after"] = len(velmarin.PyCimDataset.decode_files(paths))
print(json.dumps(results))
""", folder[:3], 1, timeout=60)
    assert out == {"waiting": "interrupted", "after": 9}


def test_decode_files_beside_the_writer_waits_for_the_writer_s_descriptor(velmarin, folder, tmp_path):
    # One descriptor free: each of the writer's opens takes it for a moment.
    # A decoding call that meets the shortage then waits for that file to
    # close, as it waits for a decoder's; the writer itself never waits.
    out = few_child(f"""
import threading
written = velmarin.PyCimDataset.decode_str(open(paths[0]).read())
alone = outcome(lambda: sorted(velmarin.PyCimDataset.decode_files(paths).mrids()))
done = threading.Event()
def write():
    while not done.is_set():
        outcome(lambda: written.write_xml_files({str(tmp_path / "out")!r}, ["EQ", "SSH", "TP", "SV", "GL", "DL"]))
writer = threading.Thread(target=write, daemon=True)  # a failure below must not leave the child waiting for it
writer.start()
failed = []
for _ in range(300):
    got = outcome(lambda: sorted(velmarin.PyCimDataset.decode_files(paths).mrids()))
    if got != alone:
        failed.append(got)
done.set()
writer.join()
print(json.dumps({{"alone": isinstance(alone, list), "failed": len(failed), "first": failed[:1]}}))
""", folder[:20], 1, timeout=240)
    assert out == {"alone": True, "failed": 0, "first": []}


# A forked child has none of the parent's threads, so the files they hold
# are none of its own: short of descriptors it fails at once, as a process
# holding nothing does, and with descriptors it decodes. Each fork ends its
# own wait with SIGALRM, so a child that would wait for ever shows as such.
FORKS = """
import threading
eq, fifo, forks = paths
def forked():
    pid = os.fork()
    if pid == 0:
        signal.signal(signal.SIGALRM, signal.SIG_DFL)
        signal.alarm(10)
        try:
            lowest = os.dup(0)
            os.close(lowest)
        except OSError:  # none free already: the parent's opens under way took the last
            lowest = resource.getrlimit(resource.RLIMIT_NOFILE)[0]
        resource.setrlimit(resource.RLIMIT_NOFILE, (lowest, hard))  # not one descriptor free
        short = outcome(lambda: len(velmarin.PyCimDataset.decode_file(eq)))
        resource.setrlimit(resource.RLIMIT_NOFILE, (lowest + 64, hard))  # the parent's files it holds stay taken
        room = outcome(lambda: len(velmarin.PyCimDataset.decode_file(eq)))
        os._exit(0 if short == "Too many open files (os error 24)" and isinstance(room, int) else 1)
    _, status = os.waitpid(pid, 0)
    return "failed at once, then decoded" if status == 0 else os.waitstatus_to_exitcode(status)
results = {"nothing held": [forked()]}
def holds_fifo():
    outcome(lambda: velmarin.PyCimDataset.decode_file(fifo))
holder = threading.Thread(target=holds_fifo, daemon=True)
holder.start()
deadline = time.monotonic() + 20
while fifo not in {os.path.realpath(f"/proc/self/fd/{fd}") for fd in os.listdir("/proc/self/fd")} \\
        and time.monotonic() < deadline:
    time.sleep(0.01)
results["a FIFO held"] = [forked()]
writer = os.open(fifo, os.O_WRONLY)  # the holder reads to the end: an empty file
os.close(writer)
holder.join()
done = threading.Event()
def decoding():
    while not done.is_set():
        outcome(lambda: velmarin.PyCimDataset.decode_files([eq] * 4))
threads = [threading.Thread(target=decoding, daemon=True) for _ in range(2)]
for t in threads:
    t.start()
results["two calls under way"] = sorted({str(forked()) for _ in range(forks)})
done.set()
for t in threads:
    t.join()
print(json.dumps(results))
"""


def test_a_forked_child_counts_only_the_files_it_holds(velmarin, folder, tmp_path):
    import os
    fifo = str(tmp_path / "model.pipe")
    os.mkfifo(fifo)
    out = few_child(FORKS, [folder[0], fifo, 20], 8, timeout=240)
    ok = ["failed at once, then decoded"]
    assert out == {"nothing held": ok, "a FIFO held": ok, "two calls under way": ok}


# Two threads decode files of 4,000 property names each, which every call's
# helper threads meet for the first time, each taking the name table's lock
# for each; a third starts helper threads over and over. The main thread forks
# meanwhile, and each child decodes on helper threads of its own: none may
# find a lock held for ever or a thread start left half done. A child ends its
# own wait with SIGALRM. It takes 1,000 forks, the longest test of the suite:
# a fork lands inside a lock's hold or a thread's start only now and then
# (the hang showed in 8 and in 17 of 1,000 children, and in 2 of 1,000 here),
# so fewer forks would let such a fault pass unseen.
BUSY_FORKS = """
import os, signal, sys, threading
wide, small, forks = sys.argv[1], sys.argv[2], int(sys.argv[3])
import velmarin
done = threading.Event()
def loop(call):
    while not done.is_set():
        call()
threads = [threading.Thread(target=loop, args=(lambda: velmarin.PyCimDataset.decode_files([wide] * 4),), daemon=True)
           for _ in range(2)]
threads.append(threading.Thread(target=loop, args=(lambda: velmarin.validate_files([small] * 4),), daemon=True))
for t in threads:
    t.start()
answers = {}
for _ in range(forks):
    pid = os.fork()
    if pid == 0:
        signal.signal(signal.SIGALRM, signal.SIG_DFL)
        signal.alarm(10)
        velmarin.PyCimDataset.decode_files([small] * 4)
        velmarin.validate_files([small] * 2)
        os._exit(0)
    _, status = os.waitpid(pid, 0)
    answer = "answered" if status == 0 else os.waitstatus_to_exitcode(status)
    answers[answer] = answers.get(answer, 0) + 1
done.set()
for t in threads:
    t.join()
print(answers)
"""


def test_a_child_forked_while_other_threads_decode_answers(velmarin, tmp_path):
    names = "".join(f"<cim:IdentifiedObject.p{i}>x</cim:IdentifiedObject.p{i}>" for i in range(4000))
    wide = tmp_path / "wide.xml"
    wide.write_text(document("wide", [OTHER], f'<cim:Breaker rdf:ID="_b">{names}</cim:Breaker>'))
    small = tmp_path / "small.xml"
    small.write_text(model(0))
    done = run_child(BUSY_FORKS, str(wide), str(small), "1000", timeout=600)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "{'answered': 1000}"
