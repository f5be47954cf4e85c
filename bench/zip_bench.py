#!/usr/bin/env python3
"""Zip benchmark: the main job on a model's files against the same files zipped.

    bench/zip_bench.py [--scale N ...] [--runs R]

For SmallGrid and SmallGrid scaled N times (default 10, written to a
temporary folder) prints the fastest of R rounds (default 3; each round runs
every form once, in a fresh process, the command `python/velmarin-validate`
from its start to its exit) of:

  files          the model's files
  one zip        one zip holding the files (deflated)
  zip of zips    one zip holding a zip per file

and each form's time as a ratio to the files'. Each member is inflated into a
temporary copy (in TMPDIR) before decoding, so the ratio is that inflating
and writing against the whole run.
"""

import argparse
import io
import os
import pathlib
import subprocess
import sys
import tempfile
import time
import zipfile

from models import BUILD_PYTHON, ROOT, smallgrid_sizes

LAUNCHER = ROOT / "python" / "velmarin-validate"
ENV = {**os.environ, "PYTHONPATH": os.pathsep.join([str(ROOT / "python"), str(BUILD_PYTHON)])}


def write_zips(files, folder):
    """The zip forms of files, written into folder: (label, path) pairs."""
    one, nested = folder / "model.zip", folder / "zips.zip"
    with zipfile.ZipFile(one, "w", zipfile.ZIP_DEFLATED) as archive:
        for f in files:
            archive.write(f, f.name)
    with zipfile.ZipFile(nested, "w", zipfile.ZIP_DEFLATED) as archive:
        for f in files:
            inner = io.BytesIO()
            with zipfile.ZipFile(inner, "w", zipfile.ZIP_DEFLATED) as profile:
                profile.write(f, f.name)
            archive.writestr(f.stem + ".zip", inner.getvalue())
    return [("one zip", [one]), ("zip of zips", [nested])]


def timed(args):
    t = time.perf_counter()
    done = subprocess.run([sys.executable, str(LAUNCHER), *map(str, args)], env=ENV, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    dt = time.perf_counter() - t
    if done.returncode not in (0, 1):
        sys.exit(f"the job failed on {args}: {done.stderr.strip()}")
    return dt


def measure(label, files, runs):
    with tempfile.TemporaryDirectory() as tmp:
        forms = [("files", files)] + write_zips(files, pathlib.Path(tmp))
        # Round by round, every form once per round: a slow spell of a shared
        # machine then weighs on all forms alike instead of on one.
        best = {}
        for _ in range(runs):
            for name, args in forms:
                best[name] = min(best.get(name, float("inf")), timed(args))
        sizes = {name: sum(p.stat().st_size for p in args) / 1e6 for name, args in forms}
    print(f"{label}: {sizes['files']:.1f} MB in {len(files)} files")
    print(f"  {'form':12s} {'MB':>7s} {'seconds':>8s} {'x files':>8s}")
    for name, seconds in best.items():
        print(f"  {name:12s} {sizes[name]:7.1f} {seconds:8.3f} {seconds / best['files']:8.3f}")
    sys.stdout.flush()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--scale", type=int, nargs="*", default=[10])
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    for label, files in smallgrid_sizes(args.scale):
        measure(label, files, args.runs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
