#!/usr/bin/env bash
# Builds everything and runs every test: the C++ unit tests (ctest) and the
# Python tests (pytest). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
(cd build && ctest --output-on-failure -j "$(nproc)")
/usr/bin/python3 -m pytest -q tests/python
