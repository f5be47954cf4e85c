"""The main thread ends while a daemon thread is still inside a call that
released the interpreter lock (a long query, a wait on a FIFO): the process
ends with the main thread's status every time. Each run is a child
interpreter; the fault showed in some runs only, so each case runs several."""

import concurrent.futures
import os

import pytest

from conftest import run_child

DOC = ('<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:cim="http://iec.ch/TC57/CIM100#">'
       + "".join(f'<cim:Breaker rdf:ID="_b{i}"><cim:IdentifiedObject.name>b{i}</cim:IdentifiedObject.name>'
                 "</cim:Breaker>" for i in range(100)) + "</rdf:RDF>")

CHILD = r"""
import os, sys, threading, time
import velmarin

folder, call, status = sys.argv[1], sys.argv[2], int(sys.argv[3])
good, fifo = os.path.join(folder, "good.xml"), os.path.join(folder, "model.pipe")
ds = velmarin.PyCimDataset.decode_file(good)
ds.query("ASK { ?a ?b ?c }")  # the store is built before the thread starts
# Four patterns over 300 triples: about 10^10 candidates, none passing.
endless = "ASK { ?a ?b ?c . ?d ?e ?f . ?g ?h ?i . ?j ?k ?l FILTER(?l = cim:Nothing) }"
started = threading.Event()


def work():
    started.set()
    eval(call)


threading.Thread(target=work, daemon=True).start()
started.wait()
time.sleep(0.2)  # the call is in its wait or its evaluation
# Much to free: the interpreter takes long to end, so the thread's next look
# at the lock tends to come while it does.
garbage = [[i] for i in range(1_000_000)]
if status:
    sys.exit(status)
"""

RUNS = 10


@pytest.mark.parametrize("call", [
    "ds.query(endless)",
    "velmarin.PyCimDataset.decode_file(fifo)",
    "velmarin.PyCimDataset.decode_files([good, fifo])",
    "velmarin.validate_files([good, fifo])",
], ids=["query", "decode_file", "decode_files", "validate_files"])
def test_a_daemon_thread_inside_a_call_leaves_the_exit_to_the_main_thread(velmarin, tmp_path, call):
    (tmp_path / "good.xml").write_text(DOC)
    os.mkfifo(tmp_path / "model.pipe")  # no writer ever comes
    # Half the runs end by falling off the end, half by sys.exit(3).
    statuses = [0, 3] * (RUNS // 2)
    with concurrent.futures.ThreadPoolExecutor(max_workers=5) as pool:
        children = list(pool.map(lambda status: run_child(CHILD, str(tmp_path), call, str(status)), statuses))
    assert [(c.returncode, c.stderr[-300:]) for c in children] == [(status, "") for status in statuses]


LATE_CHILD = r"""
import os, sys, threading, time
import velmarin_hooks


class HoldTheExit:
    # Freed with __main__'s names, on the main thread, once the interpreter
    # ends and other threads can no longer take the lock: holds the exit
    # until the thread has gone through its unwind (or a bound has passed),
    # however late the system lets the thread see the end.
    def __init__(self, thread):
        self.task = f"/proc/self/task/{thread.native_id}"

    def __del__(self, exists=os.path.exists, sleep=time.sleep, monotonic=time.monotonic):
        deadline = monotonic() + 30
        while exists(self.task) and monotonic() < deadline:
            sleep(0.01)


ready = threading.Event()
thread = threading.Thread(target=velmarin_hooks.take_lock_once_ending, args=(ready.set,), daemon=True)
thread.start()
hold = HoldTheExit(thread)
ready.wait()  # returns once the thread has let go of the lock, inside the call
sys.exit(3)
"""


def test_a_thread_that_takes_the_lock_as_the_interpreter_ends_leaves_the_exit_to_the_main_thread():
    # The thread looked at the exit note too early to see it: CPython ends it
    # by an unwind through the binding, which lets it pass.
    pytest.importorskip("velmarin_hooks", reason="test hooks module not built")
    child = run_child(LATE_CHILD)
    assert (child.returncode, child.stdout, child.stderr[-300:]) == (3, "ended\n", "")
