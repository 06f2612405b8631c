#!/usr/bin/env python3
"""The cost of simfront's control port to its fronts: the order round trip (build/bench/simfront_roundtrip:
SubmitOrder to the first order notification, one order at a time) against a fresh simfront without a
control port, and against one with --control-port and a reader of /api/events (so that the front builds
every event). Runs alternate, ROUNDS of each; it prints every run's p50 and p99 and the medians. Prints
figures, asserts nothing.

    /usr/bin/python3 bench/control_bench.py [BUILD_DIR] [ORDERS] [ROUNDS]
"""
import os
import re
import statistics
import subprocess
import sys
import threading
import urllib.request

build = sys.argv[1] if len(sys.argv) > 1 else "build"
orders = sys.argv[2] if len(sys.argv) > 2 else "2000"
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
simfront = os.path.join(build, "tools", "simfront", "simfront")
roundtrip = os.path.join(build, "bench", "simfront_roundtrip")


def run(controlled):
    args = [simfront, "--trade-port", "0", "--quote-port", "0", "--quote-interval", "0", "--quiet",
            "--max-order-rate", "1000000"]
    if controlled:
        args += ["--control-port", "0"]
    front = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
    events = [0]
    try:
        fields = dict(p.split("=", 1) for p in front.stdout.readline().split() if "=" in p)
        if controlled:
            stream = urllib.request.urlopen("http://%s/api/events" % fields["control"], timeout=60)

            def read():
                for line in stream:
                    events[0] += line.startswith(b"data: ")
            threading.Thread(target=read, daemon=True).start()
        out = subprocess.run([roundtrip, "tcp://" + fields["trade"], orders], capture_output=True, text=True,
                             timeout=300).stdout
        p50, p99 = map(float, re.search(r"p50 (\d+) us, p99 (\d+) us", out).groups())
        return p50, p99, events[0]
    finally:
        front.terminate()
        front.wait()


figures = {False: [], True: []}
for n in range(rounds):
    for controlled in (False, True):
        p50, p99, seen = run(controlled)
        figures[controlled].append((p50, p99))
        print("round %d %-40s p50 %4.0f us  p99 %4.0f us%s" % (
            n + 1, "with --control-port and /api/events" if controlled else "without a control port", p50, p99,
            "  (%d events read)" % seen if controlled else ""))
for controlled in (False, True):
    print("median %-39s p50 %4.0f us  p99 %4.0f us" % (
        "with --control-port and /api/events" if controlled else "without a control port",
        statistics.median(f[0] for f in figures[controlled]), statistics.median(f[1] for f in figures[controlled])))
