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

# shellcheck source=scripts/lib/simfront.sh
. "$here/../../scripts/lib/simfront.sh"
start_simfront "$prefix/bin/simfront" "$work/simfront.log" --quote-interval 100 ||
    { echo "consumer: $prefix/bin/simfront did not start"; exit 1; }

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

# The installed recorder against the installed front: a few quotes, SIGTERM, a complete gzip file, read
# back by the installed Python reader where the prefix has it.
"$prefix/bin/quote_recorder" --front "tcp://$quote" --user 10001 --password 123456 --instruments cu2409,rb2410 \
    --output "$work/quotes.csv.gz" --flush-ms 100 --quiet 2>"$work/recorder.log" &
recorder=$!
for _ in $(seq 300); do  # at most 30 s; the file is the only signal there is
    [ "$(gzip -dc "$work/quotes.csv.gz" 2>/dev/null | wc -l)" -gt 11 ] && break  # header and 11 rows
    sleep 0.1
done
kill -TERM "$recorder"
wait "$recorder" || { echo "consumer: quote_recorder failed"; cat "$work/recorder.log"; exit 1; }
gzip -t "$work/quotes.csv.gz" || { echo "consumer: the recording is not a complete gzip file"; exit 1; }
rows=$(($(gzip -dc "$work/quotes.csv.gz" | wc -l) - 1))
[ "$rows" -gt 10 ] || { echo "consumer: quote_recorder wrote $rows rows"; cat "$work/recorder.log"; exit 1; }
echo "quote_recorder: $rows quotes recorded"
if [ -d "$pydir/quotegate" ]; then
    PYTHONPATH="$pydir" /usr/bin/python3 -c '
import sys
from quotegate import recording
rows = list(recording.read(sys.argv[1]))
assert len(rows) == int(sys.argv[2]), (len(rows), sys.argv[2])
print("python: %d quotes read back" % len(rows))
' "$work/quotes.csv.gz" "$rows" || { echo "consumer: the installed Python reader failed"; exit 1; }
fi

# The installed front replays that recording as fast as a client reads and stops at its end; the
# installed recorder records the replay: the same quotes, every member (all columns but the receive
# time), in the same order.
timeout 120 "$prefix/bin/simfront" --replay "$work/quotes.csv.gz" --speed max --exit-at-end --trade-port 0 \
    --quote-port 0 --quiet >"$work/replay.out" 2>&1 &
replayer=$!
for _ in $(seq 100); do
    grep -q 'quote=' "$work/replay.out" && break
    sleep 0.1
done
replay_quote=$(grep -o 'quote=[^ ]*' "$work/replay.out" | cut -d= -f2)
[ -n "$replay_quote" ] || { echo "consumer: simfront --replay did not start"; cat "$work/replay.out"; exit 1; }
"$prefix/bin/quote_recorder" --front "tcp://$replay_quote" --user 10001 --password 123456 \
    --instruments cu2409,rb2410 --output "$work/replayed.csv" --flush-ms 100 --quiet 2>"$work/replay-recorder.log" &
recorder=$!
for _ in $(seq 300); do  # at most 30 s
    [ "$(($(wc -l <"$work/replayed.csv" 2>/dev/null || echo 0) - 1))" -ge "$rows" ] && break
    sleep 0.1
done
kill -TERM "$recorder"
wait "$recorder" || true  # the replaying front may have gone first: the recorder was reconnecting
wait "$replayer" || { echo "consumer: simfront --replay failed"; cat "$work/replay.out"; exit 1; }
grep -q '^replay end' "$work/replay.out" || { echo "consumer: no end of the replay"; cat "$work/replay.out"; exit 1; }
cmp <(gzip -dc "$work/quotes.csv.gz" | cut -d, -f2-) <(cut -d, -f2- "$work/replayed.csv") ||
    { echo "consumer: the replay is not the recording"; exit 1; }
echo "simfront --replay: the $rows recorded quotes replayed and recorded again, every member the same"
