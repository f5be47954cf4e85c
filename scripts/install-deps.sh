#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
# python3-venv gives Debian's python3 its venv and ensurepip (pip install . into a venv).
# Idempotent: packages already present are skipped, so a warm machine does no work.
# apt's output goes to build/install-deps.log; one line says what happens.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(
  cmake ninja-build g++ python3 python3-dev
  libgtest-dev nlohmann-json3-dev libssl-dev
  python3-pytest python3-rdflib libxml2-utils
  libre2-dev pkg-config
  python3-venv
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  mkdir -p build
  log=build/install-deps.log
  echo "Installing ${#missing[@]} Debian package(s): ${missing[*]} (log: $log)"
  if ! { $sudo_cmd apt-get update -qq &&
         DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    tail -n 30 "$log"
    echo "package installation failed (full log: $log)" >&2
    exit 1
  fi
fi
