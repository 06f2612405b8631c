# Sourced by the scripts that run programs against the simulated front.
# start_simfront BINARY LOG [OPTION...]: starts the front on free loopback ports with its log in LOG,
# waits until it listens and sets front (its process), trade and quote (HOST:PORT of each listener). The
# front is stopped when the calling script exits.
start_simfront() {
    local bin=$1 log=$2
    shift 2
    simfront_ports=$(mktemp)
    "$bin" --trade-port 0 --quote-port 0 "$@" >"$simfront_ports" 2>"$log" &
    front=$!
    trap 'kill "$front" 2>/dev/null || true; wait "$front" 2>/dev/null || true; rm -f "$simfront_ports"' EXIT
    # The front prints "... trade=HOST:PORT quote=HOST:PORT" once it listens.
    for _ in $(seq 100); do
        grep -q 'quote=' "$simfront_ports" && break
        kill -0 "$front" 2>/dev/null || { cat "$log"; return 1; }
        sleep 0.1
    done
    trade=$(grep -o 'trade=[^ ]*' "$simfront_ports" | cut -d= -f2)
    quote=$(grep -o 'quote=[^ ]*' "$simfront_ports" | cut -d= -f2)
    [ -n "$trade" ] && [ -n "$quote" ] || { echo "$bin did not start"; cat "$log"; return 1; }
}
