"""File system paths: a NUL character is refused as open() refuses it, and
/dev/stdin never names a file the module opened."""

import json

import pytest

from conftest import ROOT, run_child

DOC = '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"/>'


@pytest.fixture
def paths(tmp_path):
    real = tmp_path / "model.xml"
    real.write_text(DOC)
    # The text before the NUL names an existing file and directory: cutting the
    # path there would silently open them.
    return str(real), str(tmp_path)


@pytest.mark.parametrize("call", [
    lambda v, f, d: v.PyCimDataset.decode_file(f + "\0.other"),
    lambda v, f, d: v.PyCimDataset.decode_files([f, f + "\0"]),
    lambda v, f, d: v.validate_files([f + "\0x"]),
    lambda v, f, d: v.PyCimDataset.decode_str(DOC).write_xml_files(d + "\0sub", ["EQ"]),
], ids=["decode_file", "decode_files", "validate_files", "write_xml_files"])
def test_nul_in_a_path_is_a_value_error(velmarin, paths, call, tmp_path):
    before = sorted(p.name for p in tmp_path.iterdir())
    with pytest.raises(ValueError, match="embedded null byte"):
        call(velmarin, *paths)
    assert sorted(p.name for p in tmp_path.iterdir()) == before


@pytest.mark.parametrize("size", [10, 200_000, 6_000_000], ids=["small", "past-first-room", "large"])
def test_a_file_read_from_a_pipe_decodes_like_the_same_file(velmarin, tmp_path, size):
    # A pipe says nothing of its size: the reader grows its room as bytes come.
    # The writer is another process, as in the usual use of a named pipe.
    import os
    import subprocess
    body = "".join(f'<cim:Breaker rdf:ID="_b{i}"><cim:IdentifiedObject.name>n{i}</cim:IdentifiedObject.name>'
                   f'</cim:Breaker>' for i in range(size // 90 + 1))
    doc = ('<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" '
           'xmlns:cim="http://iec.ch/TC57/CIM100#">' + body + '</rdf:RDF>')
    plain = tmp_path / "model.xml"
    plain.write_text(doc)
    fifo = tmp_path / "model.pipe"
    os.mkfifo(fifo)
    writer = subprocess.Popen(["cp", str(plain), str(fifo)])
    try:
        piped = velmarin.PyCimDataset.decode_file(str(fifo))
    finally:
        writer.wait(timeout=60)
    read = velmarin.PyCimDataset.decode_file(str(plain))
    assert len(piped) == len(read) == size // 90 + 1
    assert piped.mrids() == read.mrids()
    assert piped["_b0"] == read["_b0"]


# Run with standard input closed, as `<&-` starts a program: the first file
# opened then takes descriptor 0, which /dev/stdin names.
STDIN_CLOSED = """
import os, runpy, sys
import velmarin
model, job = sys.argv[1:]
os.close(0)
def outcome(call):
    try:
        return repr(call())
    except RuntimeError as e:
        return str(e)
print(outcome(lambda: velmarin.PyCimDataset.decode_file("/dev/stdin")))
print(outcome(lambda: len(velmarin.PyCimDataset.decode_files([model, "/dev/stdin"]))))
print(outcome(lambda: len(velmarin.validate_files([model, model, "/dev/stdin"]))))
print(outcome(lambda: velmarin.PyCimDataset.decode_str(open(model).read()).write_xml_files(os.path.dirname(model) + "/out", ["EQ"])))
print(outcome(lambda: len(velmarin.PyCimDataset.decode_files(["/dev/stdin"]))), flush=True)
sys.argv = [job, model, "/dev/stdin"]
runpy.run_path(job, run_name="__main__")
"""


def test_with_standard_input_closed_dev_stdin_opens_no_file_of_the_call(tmp_path):
    model = tmp_path / "model.xml"
    model.write_text('<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" '
                     'xmlns:cim="http://iec.ch/TC57/CIM100#"><cim:Breaker rdf:ID="_b"/></rdf:RDF>')
    done = run_child(STDIN_CLOSED, str(model), str(ROOT / "examples" / "validate_sample.py"))
    missing = "No such file or directory (os error 2)"
    # Each call fails as /dev/stdin alone does; the written file neither.
    assert done.stdout.splitlines()[:5] == [missing, missing, missing, "None", missing]
    assert (done.returncode, done.stderr) == (2, f"error: cannot read /dev/stdin: {missing}\n")


# Standard input closed, and other threads opening files of their own all the
# while (decoders and the writer): an open of /dev/stdin must never find one
# of theirs on descriptor 0, even in the moment before it is moved above 2.
STDIN_CLOSED_RACE = """
import json, os, sys, threading
import velmarin
model, out, tries = sys.argv[1], sys.argv[2], int(sys.argv[3])
os.close(0)
done = threading.Event()
written = velmarin.PyCimDataset.decode_file(model)
def again(call):
    while not done.is_set():
        try:
            call()
        except RuntimeError:
            pass
threads = [threading.Thread(target=again, args=(call,), daemon=True) for call in (
    lambda: velmarin.PyCimDataset.decode_files([model]),
    lambda: velmarin.PyCimDataset.decode_files([model] * 4),
    lambda: written.write_xml_files(out, ["EQ"]),
)]
for t in threads:
    t.start()
outcomes = {}
for _ in range(tries):
    try:
        got = f"decoded {len(velmarin.PyCimDataset.decode_file('/dev/stdin'))} object(s)"
    except RuntimeError as e:
        got = str(e)
    outcomes[got] = outcomes.get(got, 0) + 1
done.set()
for t in threads:
    t.join()
print(json.dumps(outcomes))
"""


def test_with_standard_input_closed_dev_stdin_never_opens_another_thread_s_file(tmp_path):
    model = tmp_path / "model.xml"
    model.write_text('<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" '
                     'xmlns:cim="http://iec.ch/TC57/CIM100#"><cim:Breaker rdf:ID="_b"/></rdf:RDF>')
    tries = 20_000
    done = run_child(STDIN_CLOSED_RACE, str(model), str(tmp_path / "out"), str(tries), timeout=240)
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout) == {"No such file or directory (os error 2)": tries}
