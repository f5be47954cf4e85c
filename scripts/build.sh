#!/usr/bin/env bash
# Installs the build's packages, configures and builds into build/.
#   build.sh              everything (libraries, module, tests)
#   build.sh TARGET ...   only those targets (and what they need)
# The compiler's output goes to build/build.log; on failure its tail is shown.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
mkdir -p build
log=build/build.log
targets=()
for t in "$@"; do targets+=(--target "$t"); done
echo "Building ${*:-everything} with $(nproc) jobs (log: $log) ..."
start=$SECONDS
if ! { cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DPython3_EXECUTABLE=/usr/bin/python3 &&
       cmake --build build -j "$(nproc)" "${targets[@]}"; } >"$log" 2>&1; then
  grep -E "error|Error" "$log" | head -n 40 || true
  tail -n 20 "$log"
  echo "build failed (full log: $log)" >&2
  exit 1
fi
warnings=$(grep -c "warning:" "$log" || true)
echo "Built in $((SECONDS - start)) s, ${warnings} compiler warning(s)."
