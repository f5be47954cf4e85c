import functools
import os
import pathlib
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("VELMARIN_BUILD_DIR", ROOT / "build"))
sys.path.insert(0, str(BUILD / "python"))
sys.path.insert(0, str(ROOT / "python"))  # the main job's package, velmarin_validate

sys.path.insert(0, str(ROOT / "codegen"))  # the generator, for the tests of the data

MODELS = ROOT.parent / "shared" / "cgmes-models"
FIXTURES = ROOT / "tests" / "fixtures"


@functools.lru_cache(maxsize=None)
def cim_schema():
    """The classes of schema/, loaded once per run."""
    import schema
    return schema.load(ROOT / "schema")


def rule_set(name):
    """One constraint set of rules/ as the generator reads it."""
    import gen_rules
    return gen_rules.parse(ROOT / "rules" / f"{name}.rules", cim_schema())


def model_dirs():
    if not MODELS.is_dir():
        return []
    return sorted(p for p in MODELS.iterdir() if p.is_dir())


def or_skip(items):
    """Parameters for a test over real model data: one skipped case with the
    reason when the models are absent, so collection never fails."""
    if not items:
        return [pytest.param(None, marks=pytest.mark.skip(reason=f"real CGMES models not found at {MODELS}"))]
    return items


@pytest.fixture(scope="session")
def velmarin():
    return pytest.importorskip("velmarin", reason="the module is not built (build/python)")


def run_child(code, *args, timeout=60, env=None):
    """Runs code in a fresh interpreter that finds the built module: for
    faults that would crash or hang the test process itself. A child still
    running after timeout seconds is killed and the test fails."""
    try:
        return subprocess.run([sys.executable, "-c", code, *args], capture_output=True, text=True, timeout=timeout,
                              env={**os.environ, "PYTHONPATH": str(BUILD / "python"), **(env or {})})
    except subprocess.TimeoutExpired:
        pass
    pytest.fail(f"the child was still running after {timeout} s")


# For a child's code (needs os and time): the process's thread and descriptor
# counts, and the counts once they are back to `before` or a bound has passed.
# A thread that was joined can stay listed in /proc/self/task for a moment
# while the system ends it, the more so on a loaded machine.
CHILD_COUNTS = """
def counts():
    return len(os.listdir("/proc/self/task")), len(os.listdir("/proc/self/fd"))


def settled_counts(before, bound=10):
    deadline = time.monotonic() + bound
    while counts() != before and time.monotonic() < deadline:
        time.sleep(0.01)
    return counts()
"""


def require_models():
    if not MODELS.is_dir():
        pytest.skip(f"real CGMES models not found at {MODELS}")


def pytest_configure(config):
    config.addinivalue_line("markers", "slow: a longer case (scaled model) that still runs by default")
