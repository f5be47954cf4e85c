#!/usr/bin/env bash
# Builds everything and runs every test: the C++ unit tests (ctest) and the
# Python tests (pytest). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
(cd build && ctest --output-on-failure -j "$(nproc)")
# A base temporary folder of our own: pytest's default one is shared by every
# session of the user on the machine, and sessions side by side delete each
# other's folders. -rs prints why a test skipped (../shared absent, say).
/usr/bin/python3 -m pytest -q -rs --basetemp=build/pytest-tmp tests/python
