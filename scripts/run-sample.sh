#!/usr/bin/env bash
# Builds the Python module and runs the main job on the bundled sample.
# The job itself exits 1 when violations remain (the sample has deliberate
# ones); this demo reports that and succeeds. It fails on anything else, such
# as status 2, a file that cannot be read or decoded.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh velmarin
status=0
/usr/bin/python3 examples/validate_sample.py "$@" || status=$?
case $status in
  0) ;;
  1) echo "(exit status 1: violations found)" ;;
  *) exit "$status" ;;
esac
