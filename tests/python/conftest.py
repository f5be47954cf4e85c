import os
import pathlib
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("VELMARIN_BUILD_DIR", ROOT / "build"))
sys.path.insert(0, str(BUILD / "python"))

MODELS = ROOT.parent / "shared" / "cgmes-models"
FIXTURES = ROOT / "tests" / "fixtures"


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


def require_models():
    if not MODELS.is_dir():
        pytest.skip(f"real CGMES models not found at {MODELS}")
