#!/usr/bin/env python3
"""Validation benchmark: validate_files next to decoding the same files.

    bench/validate_bench.py [--scale N ...]

For SmallGrid and SmallGrid scaled N times (written to a temporary folder),
prints the time of decoding every file, the time of validate_files (which
decodes too, one thread per file) with all rule sets and flags on, and their
ratio, so a rule whose cost grows faster than the model shows up as a ratio
that grows with the scale.
"""

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(pathlib.Path(os.environ.get("VELMARIN_BUILD_DIR", ROOT / "build")) / "python"))
SMALLGRID = ROOT.parent / "shared" / "cgmes-models" / "SmallGrid"
SCALER = ROOT.parent / "shared" / "tools" / "scale_model.py"

import velmarin  # noqa: E402


def best_of(n, fn):
    """The fastest of n runs, with that run's result."""
    runs = []
    for _ in range(n):
        t = time.perf_counter()
        result = fn()
        runs.append((time.perf_counter() - t, result))
    return min(runs, key=lambda r: r[0])


def measure(label, files):
    files = [str(f) for f in files]
    decode_s, _ = best_of(3, lambda: [velmarin.PyCimDataset.decode_file(f) for f in files])
    validate_s, findings = best_of(3, lambda: velmarin.validate_files(files, common=True, quality=True))
    print(f"{label:14s} decode {decode_s:7.3f} s | validate_files {validate_s:7.3f} s | "
          f"ratio {validate_s / decode_s:5.2f} | {len(findings)} findings")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--scale", type=int, nargs="*", default=[10])
    args = ap.parse_args()
    if not SMALLGRID.is_dir():
        print(f"SmallGrid not found at {SMALLGRID}")
        return 1
    measure("SmallGrid", sorted(SMALLGRID.glob("*.xml")))
    for n in args.scale:
        with tempfile.TemporaryDirectory() as tmp:
            subprocess.run([sys.executable, str(SCALER), str(SMALLGRID), tmp, str(n)], check=True,
                           stdout=subprocess.DEVNULL)
            measure(f"SmallGrid x{n}", sorted(pathlib.Path(tmp).glob("*.xml")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
