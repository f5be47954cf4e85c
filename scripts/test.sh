#!/usr/bin/env bash
# Builds everything and runs every test: the C++ unit tests (ctest) and the
# Python tests (pytest). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
# ctest lists a skipped test as "(Skipped)" only; its reason (../shared absent,
# say) is in the test's output, which the JUnit file keeps: print it after.
rm -f build/ctest-results.xml
status=0
(cd build && ctest --output-on-failure -j "$(nproc)" --output-junit ctest-results.xml) || status=$?
if [ -f build/ctest-results.xml ]; then
  /usr/bin/python3 - build/ctest-results.xml <<'PY' || echo "(the skipped tests' reasons could not be read)" >&2
import sys
import xml.etree.ElementTree as ET

for case in ET.parse(sys.argv[1]).iter("testcase"):
    skipped = case.find("skipped")
    if skipped is not None:
        # GoogleTest writes "FILE:LINE: Skipped", the reason, then "[  SKIPPED ] NAME".
        output = case.findtext("system-out") or ""
        reason = output.partition(": Skipped\n")[2].partition("[  SKIPPED ]")[0].strip()
        print(f"Skipped {case.get('name')}: {reason or skipped.get('message', '')}")
PY
fi
[ "$status" -eq 0 ] || exit "$status"
# A base temporary folder of our own: pytest's default one is shared by every
# session of the user on the machine, and sessions side by side delete each
# other's folders. -rfEs names each failing test and error and prints why a
# test skipped (../shared absent, say).
/usr/bin/python3 -m pytest -q -rfEs --basetemp=build/pytest-tmp tests/python
