#!/usr/bin/env python3
"""Speed benchmark: every main path side by side, as ratios to decoding.

    bench/speed_bench.py [--scale N ...] [--runs R] [--against BUILD_DIR]

For SmallGrid and SmallGrid scaled N times (default 10, written to a
temporary folder) prints, for each path, the fastest of R rounds (default 3;
each round runs every path once), each run in a fresh process so its peak RSS
is its own:

  xmllint          `xmllint --stream --noout` over every file
  decode_file      PyCimDataset.decode_file on each file in turn (the baseline)
  decode_files     PyCimDataset.decode_files on all files
  validate         validate_files with the defaults
  validate all     validate_files with common=True, quality=True, solved=True
  first query      the first query on a decode_files dataset (the store build)
  delete all       `del ds[id]` for every object of a decode_files dataset

Times of the last two cover the step alone; their peak RSS includes the decode.
Ratios are against decode_file; RSS is against the input bytes; the MB/s column
lets the cost per MB of the two sizes be compared.

With --against, every velmarin path also runs on the module of another build
folder (say, one of an earlier commit), in the same rounds, and a last column
gives this build's time as a ratio to that one's.
"""

import argparse
import pathlib
import subprocess
import sys
import time

from models import BUILD_PYTHON, smallgrid_sizes

PRELUDE = """
import resource, sys, time
sys.path.insert(0, {python!r})
import velmarin
files = {files!r}
"""

# Each body leaves its measured seconds in `dt`.
BODIES = {
    "decode_file": """
t = time.perf_counter()
datasets = [velmarin.PyCimDataset.decode_file(f) for f in files]
dt = time.perf_counter() - t
""",
    "decode_files": """
t = time.perf_counter()
ds = velmarin.PyCimDataset.decode_files(files)
dt = time.perf_counter() - t
""",
    "validate": """
t = time.perf_counter()
findings = velmarin.validate_files(files)
dt = time.perf_counter() - t
""",
    "validate all": """
t = time.perf_counter()
findings = velmarin.validate_files(files, common=True, quality=True, solved=True)
dt = time.perf_counter() - t
""",
    "first query": """
ds = velmarin.PyCimDataset.decode_files(files)
t = time.perf_counter()
ds.query("ASK {}")
dt = time.perf_counter() - t
""",
    "delete all": """
ds = velmarin.PyCimDataset.decode_files(files)
ids = ds.mrids()
t = time.perf_counter()
for i in ids:
    del ds[i]
dt = time.perf_counter() - t
assert len(ds) == 0
""",
}

EPILOGUE = """
print(dt, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024)
"""


def run_python(body, files, python=BUILD_PYTHON):
    code = PRELUDE.format(python=str(python), files=[str(f) for f in files]) + body + EPILOGUE
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout.split()
    return float(out[0]), int(out[1])


def run_xmllint(files):
    # Peak RSS of the largest single xmllint process, the closest match to a
    # one-process figure.
    code = ("import resource, subprocess, sys, time\n"
            "t = time.perf_counter()\n"
            "for f in sys.argv[1:]: subprocess.run(['xmllint', '--stream', '--noout', f], check=True)\n"
            "dt = time.perf_counter() - t\n"
            "print(dt, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024)\n")
    out = subprocess.run([sys.executable, "-c", code, *map(str, files)], capture_output=True, text=True,
                         check=True).stdout.split()
    return float(out[0]), int(out[1])


def measure(label, files, runs, against=None):
    size = sum(f.stat().st_size for f in files)
    mb = size / 1e6
    paths = {"xmllint": lambda: run_xmllint(files)}
    for name, body in BODIES.items():
        paths[name] = lambda body=body: run_python(body, files)
        if against:
            paths["old " + name] = lambda body=body: run_python(body, files, against / "python")
    # Round by round, every path once per round: a slow spell of a shared
    # machine then weighs on all paths alike instead of on one.
    best = {}
    for _ in range(runs):
        for name, fn in paths.items():
            seconds, rss = fn()
            old = best.get(name, (seconds, rss))
            best[name] = (min(old[0], seconds), min(old[1], rss))
    rows = [(name, value) for name, value in best.items() if not name.startswith("old ")]
    base = best["decode_file"][0]
    print(f"{label}: {mb:.1f} MB in {len(files)} files")
    print(f"  {'path':14s} {'seconds':>8s} {'x decode':>9s} {'s/MB':>8s} {'peak RSS MB':>12s} {'x input':>8s}"
          + (f" {'x against':>10s}" if against else ""))
    for name, (seconds, rss) in rows:
        old = best.get("old " + name)
        print(f"  {name:14s} {seconds:8.3f} {seconds / base:9.2f} {seconds / mb:8.4f} {rss / 1e6:12.1f} "
              f"{rss / size:8.2f}" + (f" {seconds / old[0]:10.2f}" if old else ""))
    sys.stdout.flush()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--scale", type=int, nargs="*", default=[10])
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--against", type=pathlib.Path, help="another build folder whose module to compare with")
    args = ap.parse_args()
    for label, files in smallgrid_sizes(args.scale):
        measure(label, files, args.runs, args.against)
    return 0


if __name__ == "__main__":
    sys.exit(main())
