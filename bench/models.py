"""The models the benchmarks run on: SmallGrid and scaled copies of it."""

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[1]
SMALLGRID = ROOT.parent / "shared" / "cgmes-models" / "SmallGrid"
SCALER = ROOT.parent / "shared" / "tools" / "scale_model.py"
BUILD_PYTHON = pathlib.Path(os.environ.get("VELMARIN_BUILD_DIR", ROOT / "build")) / "python"


def scales_argument(description):
    """Parses --scale N ... (default 10)."""
    ap = argparse.ArgumentParser(description=description)
    ap.add_argument("--scale", type=int, nargs="*", default=[10])
    return ap.parse_args().scale


def smallgrid_sizes(scales):
    """Yields (label, files) for SmallGrid, then SmallGrid scaled by each
    factor, written to a temporary folder that lives while the caller uses it."""
    if not SMALLGRID.is_dir():
        sys.exit(f"SmallGrid not found at {SMALLGRID}")
    yield "SmallGrid", sorted(SMALLGRID.glob("*.xml"))
    for n in scales:
        with tempfile.TemporaryDirectory() as tmp:
            subprocess.run([sys.executable, str(SCALER), str(SMALLGRID), tmp, str(n)], check=True,
                           stdout=subprocess.DEVNULL)
            yield f"SmallGrid x{n}", sorted(pathlib.Path(tmp).glob("*.xml"))
