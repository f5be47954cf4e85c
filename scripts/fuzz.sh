#!/usr/bin/env bash
# libFuzzer targets of fuzz/, built with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in a build tree of their own.
#
#   scripts/fuzz.sh build                      build every target
#   scripts/fuzz.sh run NAME [SECONDS] [JOBS]  fuzz one target (default 600 s, 1 job)
#   scripts/fuzz.sh replay [NAME]              run targets once over seeds and regressions
#   scripts/fuzz.sh list                       the target names
#
# NAME is a target without "_fuzz" (xml_reader, decode_write, validate). A
# target is fuzz/NAME_fuzz.cpp plus its line in fuzz/CMakeLists.txt; its seeds
# are fuzz/corpus/NAME, its dictionary fuzz/NAME.dict (else fuzz/xml.dict),
# its regression inputs fuzz/regressions/NAME (replayed by the normal tests).
# New inputs and crashes go under the build tree (VELMARIN_FUZZ_BUILD, default
# build-fuzz): copy a crash into fuzz/regressions/NAME once it is fixed.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${VELMARIN_FUZZ_BUILD:-$ROOT/build-fuzz}"
CXX="${CXX_FUZZ:-clang++}"

targets() {
  local f
  for f in "$ROOT"/fuzz/*_fuzz.cpp; do
    f="$(basename "$f")"
    echo "${f%_fuzz.cpp}"
  done
}

build() {
  command -v "$CXX" >/dev/null || { echo "$CXX not found: apt-get install clang libclang-rt-14-dev" >&2; exit 2; }
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$CXX" \
    "${launcher[@]}" -DVELMARIN_FUZZ=ON -DBUILD_TESTING=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link -fno-omit-frame-pointer" \
    -DPython3_EXECUTABLE="${PYTHON:-/usr/bin/python3}" >/dev/null
  local names=()
  for t in $(targets); do names+=("${t}_fuzz"); done
  cmake --build "$BUILD" -j "${JOBS:-6}" --target "${names[@]}"
}

dictionary() {
  if [[ -f "$ROOT/fuzz/$1.dict" ]]; then echo "$ROOT/fuzz/$1.dict"; else echo "$ROOT/fuzz/xml.dict"; fi
}

run() {
  local name="$1" seconds="${2:-600}" jobs="${3:-1}"
  local exe="$BUILD/fuzz/${name}_fuzz"
  [[ -x "$exe" ]] || { echo "no target $name: run '$0 build' first" >&2; exit 2; }
  local work="$BUILD/runs/$name"
  mkdir -p "$work/corpus" "$work/artifacts"
  cd "$work"
  "$exe" -dict="$(dictionary "$name")" -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" \
    -timeout=20 -rss_limit_mb=3072 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" "$ROOT/fuzz/corpus/$name"
}

replay() {
  local name
  [[ $# -gt 0 ]] || set -- $(targets)
  for name in "$@"; do
    local inputs=("$ROOT/fuzz/corpus/$name")
    [[ -d "$ROOT/fuzz/regressions/$name" ]] && inputs+=("$ROOT/fuzz/regressions/$name")
    "$BUILD/fuzz/${name}_fuzz" -runs=0 "${inputs[@]}"
  done
}

case "${1:-}" in
  build) build ;;
  run) shift; run "$@" ;;
  replay) shift; replay "$@" ;;
  list) targets ;;
  *) sed -n '2,16p' "$0" >&2; exit 2 ;;
esac
