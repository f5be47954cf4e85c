"""The main job's exit status tells conformance (0), violations (1) and
unreadable input (2) apart, and its listing names every finding's object."""

import importlib.util
import os
import resource
import subprocess
import sys
import threading

import pytest

from conftest import BUILD, ROOT

SCRIPT = ROOT / "examples" / "validate_sample.py"


SAMPLE = sorted((ROOT / "examples" / "sample").glob("*.xml"))


def run(*args, **options):
    env = dict(os.environ, PYTHONPATH=str(BUILD / "python"))
    options.setdefault("timeout", 120)
    return subprocess.run([sys.executable, str(SCRIPT), *map(str, args)], env=env,
                          capture_output=True, text=True, **options)


def load_job():
    spec = importlib.util.spec_from_file_location("validate_sample", SCRIPT)
    job = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(job)
    return job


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


@pytest.mark.parametrize("via", ["fifo", "stdin"])
def test_an_input_that_can_be_read_once_is_listed_like_the_file(velmarin, tmp_path, via):
    # A FIFO or a pipe gives its bytes once: the listing (classes and names
    # included) must be that of the same bytes read from a regular file.
    first, rest = SAMPLE[0], SAMPLE[1:]
    expected = run(first, *rest)
    if via == "fifo":
        fifo = tmp_path / first.name
        os.mkfifo(fifo)
        writer = threading.Thread(target=lambda: fifo.write_bytes(first.read_bytes()), daemon=True)
        writer.start()
        done = run(fifo, *rest, timeout=60)
        writer.join()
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


def test_a_model_without_findings_prints_a_bare_count(velmarin, monkeypatch, capsys):
    job = load_job()
    monkeypatch.setattr(job.velmarin, "validate_files", lambda *args, **kwargs: [])
    assert job.main(["validate_sample.py", *map(str, SAMPLE)]) == 0
    out = capsys.readouterr().out.splitlines()
    assert "0 finding(s)" in out and "OK: 0 violation(s)" in out
