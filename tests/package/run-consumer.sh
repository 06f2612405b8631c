#!/usr/bin/env bash
# Builds the consumer program against the libraries installed under PREFIX, once through find_package
# and once through pkg-config, and runs both against PREFIX's own simfront: log in to both fronts, receive
# a quote, trade.
#   tests/package/run-consumer.sh PREFIX WORKDIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(cd "$1" && pwd)
work=$2
mkdir -p "$work"
work=$(cd "$work" && pwd)

libdir=$(dirname "$(find "$prefix" -name 'libordergate.so' -print -quit)")
[ -n "$libdir" ] || { echo "consumer: no libordergate.so under $prefix"; exit 1; }

echo "consumer: find_package against $prefix"
cmake -S "$here/consumer" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_BUILD_TYPE=Release >"$work/cmake-configure.log" 2>&1 || { cat "$work/cmake-configure.log"; exit 1; }
cmake --build "$work/cmake" >/dev/null

echo "consumer: pkg-config against $prefix"
flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs ordergate quotegate)
# shellcheck disable=SC2086 # the flags are a list of words
g++ -std=c++11 -Wall -Wextra -Werror -O2 -o "$work/consumer-pkgconfig" "$here/consumer/Consumer.cpp" $flags

ports=$(mktemp)
"$prefix/bin/simfront" --trade-port 0 --quote-port 0 --quote-interval 100 >"$ports" 2>"$work/simfront.log" &
front=$!
trap 'kill "$front" 2>/dev/null || true; wait "$front" 2>/dev/null || true; rm -f "$ports"' EXIT
for _ in $(seq 100); do
    grep -q 'quote=' "$ports" && break
    kill -0 "$front" 2>/dev/null || { cat "$work/simfront.log"; exit 1; }
    sleep 0.1
done
trade=$(grep -o 'trade=[^ ]*' "$ports" | cut -d= -f2)
quote=$(grep -o 'quote=[^ ]*' "$ports" | cut -d= -f2)
[ -n "$trade" ] && [ -n "$quote" ] || { echo "consumer: $prefix/bin/simfront did not start"; exit 1; }

# Each run logs in as its own account, so that the second does not meet the first one's orders.
"$work/cmake/consumer" "tcp://$trade" "tcp://$quote" 10001 123456 >"$work/cmake-run.log" ||
    { cat "$work/cmake-run.log"; exit 1; }
echo "consumer (find_package): $(cat "$work/cmake-run.log")"
LD_LIBRARY_PATH="$libdir" "$work/consumer-pkgconfig" "tcp://$trade" "tcp://$quote" 10002 123456 \
    >"$work/pkgconfig-run.log" || { cat "$work/pkgconfig-run.log"; exit 1; }
echo "consumer (pkg-config): $(cat "$work/pkgconfig-run.log")"

# The Python packages, where the prefix has them (they are built whenever Python and pybind11 are found).
pydir="$prefix/lib/python3/dist-packages"
if [ -d "$pydir/ordergate" ]; then
    PYTHONPATH="$pydir" /usr/bin/python3 -c '
import ordergate, quotegate
print("python:", ordergate.CZantuVextTraderApi.GetApiVersion(), quotegate.CZantuVextMdApi.GetApiVersion())
trader = ordergate.CZantuVextTraderApi.CreateVextTraderApi("")
md = quotegate.CZantuVextMdApi.CreateVextMdApi("", False, False)
trader.Release()
md.Release()
' || { echo "consumer: the installed Python packages do not load"; exit 1; }
fi
