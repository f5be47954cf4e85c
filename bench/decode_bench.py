#!/usr/bin/env python3
"""Decode benchmark: our decoder against libxml2's streaming tokenizer.

    bench/decode_bench.py [--scale N ...]

Decodes every file of SmallGrid (and of SmallGrid scaled N times, written to a
temporary folder) into typed objects, and in the same run times
`xmllint --stream --noout` on the same bytes. Prints MB/s, the ratio of the two
times and peak RSS relative to the input size. Each measurement runs in a
fresh process so peak RSS is its own.
"""

import shutil
import subprocess
import sys
import time

from models import BUILD_PYTHON, scales_argument, smallgrid_sizes

DECODE = """
import resource, sys, time
sys.path.insert(0, {python!r})
import velmarin
files = {files!r}
t = time.perf_counter()
datasets = [velmarin.PyCimDataset.decode_file(f) for f in files]
dt = time.perf_counter() - t
print(dt, sum(len(d) for d in datasets), resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
"""


def best_of(n, fn):
    return min(fn() for _ in range(n))


def time_decode(files):
    code = DECODE.format(python=str(BUILD_PYTHON), files=[str(f) for f in files])
    runs = []
    for _ in range(3):
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout.split()
        runs.append((float(out[0]), int(out[1]), int(out[2]) * 1024))
    return min(runs)


def time_xmllint(files):
    def once():
        t = time.perf_counter()
        for f in files:
            subprocess.run(["xmllint", "--stream", "--noout", str(f)], check=True)
        return time.perf_counter() - t
    return best_of(3, once)


def measure(label, files):
    size = sum(f.stat().st_size for f in files)
    ours, objects, rss = time_decode(files)
    lint = time_xmllint(files)
    mb = size / 1e6
    print(f"{label:14s} {mb:7.1f} MB {objects:8d} objects | decode {ours:6.3f} s {mb / ours:6.1f} MB/s | "
          f"xmllint --stream {lint:6.3f} s {mb / lint:6.1f} MB/s | ratio {ours / lint:4.2f} | "
          f"peak RSS {rss / 1e6:6.1f} MB = {rss / size:4.1f}x input")


def main():
    scales = scales_argument(__doc__)
    if shutil.which("xmllint") is None:
        print("xmllint not installed (Debian libxml2-utils)")
        return 1
    for label, files in smallgrid_sizes(scales):
        measure(label, files)
    return 0


if __name__ == "__main__":
    sys.exit(main())
