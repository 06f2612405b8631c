#!/usr/bin/env bash
# Installs from Debian's packages what the project needs; idempotent: when every package is already
# there it only checks and returns.
#   scripts/setup.sh        everything: the build, the tests, the fuzzers and the benchmarks
#   scripts/setup.sh demo   only what the libraries, the simulated front and the demo need
# Package-manager output goes to build/setup.log; the terminal gets one line per step.
set -euo pipefail
cd "$(dirname "$0")/.."

demo_packages=(
  cmake ninja-build g++
  libboost-dev
  nlohmann-json3-dev  # the JSON of simfront's control port
  zlib1g-dev  # the quote recordings' gzip
)
test_packages=(
  make pkg-config
  dpkg-dev file
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev clang-format
  python3 python3-dev python3-pytest pybind11-dev
  python3-pandas  # the DataFrame of a quote recording in the Python tests
  libreadline-dev
  tshark  # reads the captures in the tools tests; noninteractive: no non-root capturing
  chromium chromium-driver python3-selenium  # the web page of simfront's control port, in a real browser
)

case "${1:-all}" in
  demo) packages=("${demo_packages[@]}") ;;
  all) packages=("${demo_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: scripts/setup.sh [demo]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0

mkdir -p build
log=build/setup.log
sudo_cmd=""
[ "$(id -u)" = 0 ] || sudo_cmd="sudo"
export DEBIAN_FRONTEND=noninteractive
echo "setup: updating the package lists (output in $log)"
$sudo_cmd apt-get update -q >"$log" 2>&1 || { tail -n 20 "$log"; exit 1; }
echo "setup: installing ${missing[*]}"
$sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}" >>"$log" 2>&1 ||
  { tail -n 20 "$log"; exit 1; }
