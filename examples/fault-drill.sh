#!/usr/bin/env bash
# A fault drill: simfront with its control port, the fault_drill program against it, and faults set
# through the control port while it runs. The first order is rejected with a code and text of ours;
# then the front kicks the program, which must reconnect, log in again and have its next order taken.
#   examples/fault-drill.sh [BUILD_DIR]        (default: build)
set -euo pipefail
build=${1:-build}
ctl=(python3 "$(dirname "$0")/../tools/simfront/simfront-ctl")
out=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$out"' EXIT

"$build/tools/simfront/simfront" --trade-port 0 --quote-port 0 --control-port 0 --quiet >"$out/front" &
until grep -q control= "$out/front"; do sleep 0.1; done
read -r _ trade _ control < <(tr '=' ' ' <"$out/front" | awk '{print $1, $3, $4, $7}')
export SIMFRONT_CONTROL=$control
echo "front tcp://$trade, control $control"

"${ctl[@]}" add reject_orders code=77 'text=drill: refused' count=1 >/dev/null
"$build/examples/fault_drill" "tcp://$trade" 10001 123456 2 30 | tee "$out/drill" &
drill=$!
until grep -q "rejected" "$out/drill"; do sleep 0.1; done
"${ctl[@]}" add kick target.user=10001 reason=drill >/dev/null
wait $drill
grep -q "order 1 rejected: 77 drill: refused" "$out/drill"
grep -q "disconnected" "$out/drill"
grep -q "order 2: state" "$out/drill"
echo "drill passed: the rejection came with our code and text, and the program came back after the kick"
