#!/usr/bin/env bash
# The project's main job: builds everything, starts the simulated front on loopback (free ports), runs
# the demo program of both libraries against it, stops the front and exits with the demo's status.
#   scripts/demo.sh                  against the synthetic market
#   scripts/demo.sh --replay FILE    against a recorded market (quote_recorder's format), replayed at
#                                    its recorded pace; the demo trades cu2409 and rb2410
set -euo pipefail
replay=()
if [ "${1:-}" = "--replay" ]; then
    [ -n "${2:-}" ] || { echo "usage: scripts/demo.sh [--replay FILE]"; exit 2; }
    replay=(--replay "$(cd "$(dirname "$2")" && pwd)/$(basename "$2")")
fi
cd "$(dirname "$0")/.."
scripts/setup.sh demo
mkdir -p build
echo "demo: configuring (output in build/configure.log)"
# Without the test libraries installed the tests and benchmarks are left out; a tree configured for
# them before keeps them.
options=()
dpkg-query -W -f='${Status}' libgtest-dev 2>/dev/null | grep -q 'install ok installed' || options+=(-DKDX_TESTS=OFF)
dpkg-query -W -f='${Status}' libbenchmark-dev 2>/dev/null | grep -q 'install ok installed' || options+=(-DKDX_BENCH=OFF)
cmake -S . -B build -G Ninja "${options[@]}" >build/configure.log 2>&1 || { cat build/configure.log; exit 1; }
jobs=$(nproc)
echo "demo: building the two libraries, the simulated front and the demo with $jobs jobs" \
    "(about $(( (12 + jobs - 1) / jobs )) minutes from scratch; output in build/build.log)"
ninja -C build -j "$jobs" simfront demo >build/build.log 2>&1 || { tail -n 40 build/build.log; exit 1; }

log=build/simfront.log
# shellcheck source=scripts/lib/simfront.sh
. scripts/lib/simfront.sh
if [ ${#replay[@]} -gt 0 ]; then
    start_simfront build/tools/simfront/simfront "$log" "${replay[@]}" || exit 1
else
    start_simfront build/tools/simfront/simfront "$log" --quote-interval 200 || exit 1
fi
echo "simulated front: trading $trade, market data $quote (log in $log)"

status=0
build/examples/demo "tcp://$trade" "tcp://$quote" 10001 123456 20 || status=$?
exit "$status"
