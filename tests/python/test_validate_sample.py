"""The main job's exit status tells conformance (0), violations (1) and
unreadable input (2) apart, and its listing names every finding's object."""

import importlib.util
import os
import subprocess
import sys

import pytest

from conftest import BUILD, ROOT

SCRIPT = ROOT / "examples" / "validate_sample.py"


def run(*args):
    env = dict(os.environ, PYTHONPATH=str(BUILD / "python"))
    return subprocess.run([sys.executable, str(SCRIPT), *map(str, args)], env=env,
                          capture_output=True, text=True, timeout=120)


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
    sample = sorted((ROOT / "examples" / "sample").glob("*.xml"))
    done = run(sample[0], path)
    assert done.returncode == 2
    lines = done.stderr.strip().splitlines()
    assert len(lines) == 1 and str(path) in lines[0], done.stderr


def test_model_wide_finding_is_labelled(velmarin):
    spec = importlib.util.spec_from_file_location("validate_sample", SCRIPT)
    job = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(job)
    ds = velmarin.PyCimDataset.decode_str('<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"/>')
    assert job.label(ds, "") == job.label(ds, "global") == "(the whole model)"
    assert job.label(ds, "_absent") == "_absent"
