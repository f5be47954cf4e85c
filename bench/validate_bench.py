#!/usr/bin/env python3
"""Validation benchmark: validate_files next to decoding the same files.

    bench/validate_bench.py [--scale N ...]

For SmallGrid and SmallGrid scaled N times (written to a temporary folder),
prints the time of decoding every file, the time of validate_files (which
decodes too, the files side by side) with all rule sets and flags on, and their
ratio, so a rule whose cost grows faster than the model shows up as a ratio
that grows with the scale.
"""

import sys
import time

from models import BUILD_PYTHON, scales_argument, smallgrid_sizes

sys.path.insert(0, str(BUILD_PYTHON))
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
    scales = scales_argument(__doc__)
    for label, files in smallgrid_sizes(scales):
        measure(label, files)
    return 0


if __name__ == "__main__":
    sys.exit(main())
