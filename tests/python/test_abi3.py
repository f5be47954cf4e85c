"""The module is one stable-ABI build: other CPython versions load it too."""

import glob
import os
import subprocess

import pytest

from conftest import BUILD

SCRIPT = """
import velmarin
ds = velmarin.PyCimDataset.decode_str('<r><cim:Terminal rdf:ID="_x"><cim:IdentifiedObject.name>n</cim:IdentifiedObject.name></cim:Terminal></r>')
ds['_y'] = dict(ds['_x'], name='m')
assert sorted(ds) == ['_x', '_y'] and ds['_y']['name'] == 'm'
print('ok')
"""


def interpreters():
    found = sorted(glob.glob(os.path.expanduser("~/.pyenv/versions/3.1[0-9]*/bin/python3")))
    return found or [None]


@pytest.mark.parametrize("python", interpreters())
def test_module_loads_under(python):
    if python is None:
        pytest.skip("no other CPython 3.10+ installed")
    if not (BUILD / "python" / "velmarin.abi3.so").exists():
        pytest.skip("module not built")
    out = subprocess.run([python, "-c", SCRIPT], cwd=BUILD / "python", capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "ok"


def module_symbols(which):
    """The dynamic symbols nm lists for the built module (--defined-only or
    --undefined-only), without their version suffixes."""
    module = BUILD / "python" / "velmarin.abi3.so"
    if not module.exists():
        pytest.skip("module not built")
    try:
        out = subprocess.run(["nm", "-D", which, str(module)], capture_output=True, text=True, timeout=60)
    except FileNotFoundError:
        pytest.skip("nm is not installed")
    assert out.returncode == 0, out.stderr
    return [line.split()[-1].split("@")[0] for line in out.stdout.splitlines() if line.strip()]


def test_module_exports_only_its_init_function():
    assert module_symbols("--defined-only") == ["PyInit_velmarin"]


def test_module_leaves_no_table_to_be_destroyed_at_process_exit():
    # A daemon thread may still be decoding or querying when the process
    # exits, reading the module's tables: none of them is destroyed under it,
    # so the module registers no destructor to run at exit.
    assert "__cxa_atexit" not in module_symbols("--undefined-only")
