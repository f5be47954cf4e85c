"""Calls under a cap on the address space (`ulimit -v`, the memory limit of
batch schedulers): the import succeeds or raises; whichever thread runs
short, a call answers or raises MemoryError, and the main job exits 2 with
one line; a thread the system cannot start means fewer threads, not a failed
call. Each case runs in a child process under the cap."""

import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import zipfile

import pytest

from conftest import BUILD, MODELS, ROOT, run_child
from test_validate_files import document

OTHER = "http://example.org/no-such-profile"  # only the header rules run

# Sets the cap of a child that has loaded what it runs: argv[1] MiB beyond its size.
LOADED = """
import argparse, collections, glob, json, os, pathlib, resource, runpy, shutil, stat, sys, tempfile, threading
import velmarin
"""
CAP = """
vm = next(int(line.split()[1]) for line in open("/proc/self/status") if line.startswith("VmSize:")) << 10
resource.setrlimit(resource.RLIMIT_AS, (vm + (int(sys.argv[1]) << 20), resource.RLIM_INFINITY))
"""


def test_calls_answer_when_no_thread_can_be_started(velmarin, tmp_path):
    paths = []
    for i in range(20):
        path = tmp_path / f"m{i:02}.xml"
        path.write_text(document(f"f{i}", [OTHER], f'<cim:Breaker rdf:ID="_b{i}"/>', created=None))
        paths.append(str(path))
    # Room for the data of a few small files, not for one more thread's stack.
    done = run_child(LOADED + CAP + """
paths = json.loads(sys.argv[2])
print(json.dumps({
    "decode_files": sorted(velmarin.PyCimDataset.decode_files(paths).mrids()),
    "validate_files": [v.object_id for v in velmarin.validate_files(paths)],
}))
""", "4", json.dumps(paths))
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout) == {
        "decode_files": sorted(velmarin.PyCimDataset.decode_files(paths).mrids()),
        "validate_files": [v.object_id for v in velmarin.validate_files(paths)],
    }


SMALLGRID = MODELS / "SmallGrid"
SAMPLE = sorted((ROOT / "examples" / "sample").glob("*.xml"))
EQ = SMALLGRID / "20210112T1742Z_1D_GB_EQ_001.xml"
# Room given beyond what the interpreter takes with the module and the rest
# of the child's code loaded: from a little to enough for every call.
ROOMS_MB = range(10, 261, 25)

# From a Python thread, the call is its first into the module; the thread is
# started under the cap, which may leave no room for its stack. What the call
# is given is made before the cap.
CAPPED_CALL = LOADED + """
folder, eq, before, call, where = sys.argv[2:]
files = sorted(glob.glob(folder + "/*.xml"))
exec(before)
""" + CAP + """
def run():
    try:
        exec(call)
        print("answer")
    except MemoryError:
        print("MemoryError")
if where == "thread":
    caller = threading.Thread(target=run)
    try:
        caller.start()
    except RuntimeError:
        print("no thread")
    else:
        caller.join()
else:
    run()
"""

QUERY = ("velmarin.PyCimDataset.decode_file(eq).query('SELECT ?s ?n WHERE { ?s "
         "<http://iec.ch/TC57/CIM100#IdentifiedObject.name> ?n FILTER(REGEX(?n, \"^[A-Z]\")) }')")
# The store built before the cap: what runs short is the evaluation (3.5 M rows).
STORE = "ds = velmarin.PyCimDataset.decode_file(eq); ds.query('ASK { ?s ?p ?o }')"
CROSS = "ds.query('SELECT (COUNT(*) AS ?n) WHERE { ?a a cim:Terminal . ?b a cim:ConnectivityNode }')"
# Valid texts whose UTF-8 form (made on demand, not ASCII) needs room.
LONG_TEXT = "text = open(eq).read().replace('</rdf:RDF>', '<!--' + 'é' * 20_000_000 + '--></rdf:RDF>')"
LONG_NAME = ("ds = velmarin.PyCimDataset.decode_str('<rdf:RDF><cim:ACLineSegment rdf:ID=\"_l\"/></rdf:RDF>'); "
             "line = dict(ds['_l'], name='é' * 20_000_000)")


def sweep(child_of):
    """Runs one child per room, a few side by side; returns (room, child)."""
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        return list(zip(ROOMS_MB, pool.map(child_of, ROOMS_MB)))


@pytest.mark.skipif(not EQ.is_file(), reason=f"real CGMES models not found at {MODELS}")
@pytest.mark.parametrize("before, call, where", [
    ("", "velmarin.PyCimDataset.decode_files([eq, eq])", "main"),
    ("", "velmarin.validate_files([eq, eq])", "main"),
    ("", "velmarin.validate_files([eq, eq])", "thread"),
    ("", "velmarin.validate_files(files, solved=True, common=True, quality=True)", "main"),
    ("", "velmarin.validate_files(files, solved=False, common=True, quality=True)", "main"),
    ("", QUERY, "main"),
    (STORE, CROSS, "main"),
    (LONG_TEXT, "velmarin.PyCimDataset.decode_str(text)", "main"),
    (LONG_NAME, "ds['_l'] = line", "main"),
    (LONG_NAME + "; ds['_l'] = line", "assert ds['_l'] is not None", "main"),
], ids=["decode_files", "validate_files", "validate_files-thread", "solved", "not-solved", "query", "evaluation",
        "decode_str", "assign", "element-dict"])
def test_under_any_cap_a_call_answers_or_raises_memory_error(velmarin, before, call, where):
    # Workers run short as often as the calling thread does, and the first
    # exception a thread throws is then often the one that says so. Out of
    # memory is never bad input (a str "not valid UTF-8") nor a query error.
    runs = sweep(lambda room: run_child(CAPPED_CALL, str(room), str(SMALLGRID), str(EQ), before, call, where,
                                        timeout=300))
    outcomes = {room: (done.returncode, done.stdout.strip(), done.stderr.strip()) for room, done in runs}
    assert not {room: o for room, o in outcomes.items()
                if o[0] != 0 or o[2] or o[1] not in ("answer", "MemoryError", "no thread")}
    # The sweep crosses the edge: short of room at its low end, enough at its top.
    assert outcomes[ROOMS_MB[0]][1] in ("MemoryError", "no thread")
    assert outcomes[ROOMS_MB[-1]][1] == "answer"


# The main job as run from a shell with `ulimit -v`: the cap set, then the script.
CAPPED_JOB = LOADED + CAP + """
sys.argv = sys.argv[2:]
runpy.run_path(sys.argv[0], run_name="__main__")
"""


@pytest.mark.skipif(not EQ.is_file(), reason=f"real CGMES models not found at {MODELS}")
def test_under_any_cap_the_main_job_reports_or_exits_2_with_one_line(velmarin):
    files = sorted(str(p) for p in SMALLGRID.glob("*.xml"))
    runs = sweep(lambda room: run_child(CAPPED_JOB, str(room), str(ROOT / "examples" / "validate_sample.py"), *files,
                                        timeout=300))
    assert not {room: (done.returncode, done.stderr) for room, done in runs
                if not ((done.returncode in (0, 1) and not done.stderr)
                        or (done.returncode == 2 and len(done.stderr.strip().splitlines()) == 1))}
    assert (runs[0][1].returncode, runs[-1][1].returncode) == (2, 1)  # little room; room for the run


def capped_import(cap_kib):
    """How `import velmarin` ends in a fresh interpreter started under the
    cap: its exit status and the last line it printed."""
    done = subprocess.run(["prlimit", f"--as={cap_kib << 10}", sys.executable, "-c", "import velmarin"],
                          capture_output=True, text=True, timeout=120,
                          env={**os.environ, "PYTHONPATH": str(BUILD / "python")})
    return done.returncode, (done.stderr.strip().splitlines() or [""])[-1]


def lowest_cap(succeeds):
    """The lowest cap in KiB, to 8 KiB, under which succeeds(cap) is true, bisected."""
    if shutil.which("prlimit") is None:
        pytest.skip("prlimit (util-linux) is not installed")
    low, high = 16 << 10, 4 << 20
    while high - low > 8:
        middle = (low + high) // 2
        low, high = (low, middle) if succeeds(middle) else (middle, high)
    return high


def below(cap, run, span_kib, step_kib):
    """run(c) for each cap c in the span below cap, 8 side by side: {c: what it gave}."""
    caps = range(cap - span_kib, cap, step_kib)
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        return dict(zip(caps, pool.map(run, caps)))


def test_under_any_cap_the_import_succeeds_or_raises():
    high = lowest_cap(lambda cap: capped_import(cap)[0] == 0)
    # Below it lie the caps where the libraries load but the module's tables
    # find no room, and where the C++ runtime found none for its reserve of
    # exception objects: there the import ended the process (SIGABRT).
    ends = below(high, capped_import, 6 << 10, 8)
    assert {cap: end for cap, end in ends.items()
            if end[0] != 0 and not (end[0] == 1 and end[1].startswith(("MemoryError", "ImportError")))} == {}
    assert {end[1] for end in ends.values()} >= {"MemoryError"}


def started_capped(cap_kib, *args):
    """How the main job ends when started under the cap: its status and stderr."""
    done = subprocess.run(["prlimit", f"--as={cap_kib << 10}", sys.executable, str(ROOT / "python" / "velmarin-validate"),
                           *map(str, args)], capture_output=True, text=True, timeout=300,
                          env={**os.environ, "PYTHONPATH": str(BUILD / "python")})
    return done.returncode, done.stderr


def sample_zip_with_others(folder):
    """The sample's files zipped with 300 other members, which the job skips
    but zipfile reads, each with a comment of 64 KiB: a directory of 19 MiB.
    (With very many small members instead, zipfile fills the memory with small
    objects, where the interpreter may spin for ever as the MemoryError passes
    an exception handler: see the README.)"""
    path = folder / "sample.zip"
    with zipfile.ZipFile(path, "w") as archive:
        for p in SAMPLE:
            archive.write(p, p.name)
        for i in range(300):
            info = zipfile.ZipInfo(f"notes/{i:03}.txt")
            info.comment = bytes(65535)
            archive.writestr(info, b"")
    return [path]


def smallgrid_zip(folder):
    if not SMALLGRID.is_dir():
        pytest.skip(f"real CGMES models not found at {MODELS}")
    path = folder / "SmallGrid.zip"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for p in sorted(SMALLGRID.glob("*.xml")):
            archive.write(p, p.name)
    return [path]


@pytest.mark.parametrize("inputs, fails_as", [
    (lambda folder: SAMPLE, "error: cannot load velmarin: "),  # its files need little room
    (sample_zip_with_others, "error: cannot read {}: out of memory"),
    (smallgrid_zip, "error: cannot read {}: out of memory"),
], ids=["the sample", "a zip with a large directory", "SmallGrid zipped"])
def test_under_any_cap_from_its_start_the_job_reports_or_exits_2_with_one_line(velmarin, tmp_path, inputs, fails_as):
    # Started under `prlimit --as` or `ulimit -v`: the module may not load, or
    # zipfile may run short while it reads the archive. Either way one line
    # says why and the status is 2, never a traceback and 1, which says that
    # violations remain.
    # The caps from a little below the lowest the module imports under to 8
    # MiB above it, where the archive is read with little room to spare.
    files = inputs(tmp_path)
    cap = lowest_cap(lambda cap: capped_import(cap)[0] == 0)
    ends = below(cap + (8 << 10), lambda c: started_capped(c, *files), 10 << 10, 32)
    assert {c: end for c, end in ends.items() if not (end == (1, "") or (
        end[0] == 2 and len(end[1].splitlines()) == 1 and end[1].startswith("error: ")))} == {}
    assert any(end[1].startswith("error: cannot load velmarin: ") for end in ends.values())
    assert any(end[1].startswith(fails_as.format(*files)) for end in ends.values())
