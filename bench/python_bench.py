#!/usr/bin/env python3
"""Figures of the Python modules (prints only; see bench/README.md):
1. quotes per second delivered into a Python OnMarketSnapshot;
2. the round trip of an order from Python (SubmitOrder to its first OnOrderUpdate) beside the same
   from C++ (build/bench/simfront_roundtrip), each against a fresh simfront.

    /usr/bin/python3 bench/python_bench.py [--build DIR] [--orders N] [--seconds S]
"""
import argparse
import os
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def start(command, key):
    """Starts a helper that prints KEY=ADDRESS once listening; returns (process, {key: address})."""
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True)
    line = process.stdout.readline()
    fields = dict(part.split("=", 1) for part in line.split() if "=" in part)
    if key not in fields:
        process.kill()
        raise SystemExit("%s did not start: %r" % (command[0], line))
    return process, fields


def stop(process):
    process.stdin.close()
    process.terminate()
    process.wait(timeout=10)


def quote_rate(quotegate, build, seconds):
    class Counting(quotegate.CZantuVextMdSpi):
        count = 0
        total = 0.0

        def OnMarketSnapshot(self, snapshot):
            self.count += 1
            self.total += snapshot.LastTradePrice

    server, fields = start([os.path.join(build, "bench", "quotes"), "--serve"], "quote")
    try:
        spi = Counting()
        api = quotegate.CZantuVextMdApi.CreateVextMdApi()
        api.SetSpi(spi)
        api.AddFront("tcp://" + fields["quote"])
        api.Init()
        deadline = time.monotonic() + 5
        while spi.count == 0 and time.monotonic() < deadline:
            time.sleep(0.01)
        time.sleep(0.2)
        before, start_time = spi.count, time.monotonic()
        time.sleep(seconds)
        rate = (spi.count - before) / (time.monotonic() - start_time)
        api.Release()
        return rate
    finally:
        stop(server)


def python_round_trip(ordergate, front, orders):
    class Waiting(ordergate.CZantuVextTraderSpi):
        def __init__(self):
            super().__init__()
            self.event = threading.Event()
            self.snapshot = None

        def OnConnected(self):
            self.event.set()

        def OnLoginReply(self, reply, status, requestId, isLast):
            self.event.set()

        def OnMarketSnapshotQueryReply(self, snapshot, status, requestId, isLast):
            self.snapshot = snapshot
            self.event.set()

        def OnOrderUpdate(self, order):
            self.event.set()

    spi = Waiting()
    api = ordergate.CZantuVextTraderApi.CreateVextTraderApi()
    api.SetSpi(spi)
    api.AddFront(front)
    api.SetPrivateResumeMode(2)
    api.Init()

    def wait():
        if not spi.event.wait(10):
            raise SystemExit("python_bench: no answer from " + front)
        spi.event.clear()

    wait()
    api.SubmitLogin(ordergate.CZantuVextLoginRequest(BrokerCode="0001", UserCode="10001", LoginPassword="123456"), 1)
    wait()
    api.QueryMarketSnapshot(ordergate.CZantuVextSnapshotQuery(InstrumentCode="cu2409"), 2)
    wait()
    micros = []
    for i in range(orders):
        order = ordergate.CZantuVextInputOrder(
            InvestorCode="10001", InstrumentCode="cu2409", ExchangeCode="SHFE", OrderRef=str(i + 1), PriceKind="2",
            Side="0", OpenClose="0", Price=spi.snapshot.LimitDown, Quantity=1, TimeRule="3", VolumeRule="1")
        began = time.perf_counter()
        api.SubmitOrder(order, 10 + i)
        wait()
        micros.append((time.perf_counter() - began) * 1e6)
    api.Release()
    micros.sort()
    return micros[len(micros) // 2], micros[len(micros) * 99 // 100]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--orders", type=int, default=200)
    parser.add_argument("--seconds", type=float, default=1.0)
    options = parser.parse_args()
    sys.path.insert(0, os.path.join(options.build, "python"))
    import ordergate
    import quotegate

    rates = [quote_rate(quotegate, options.build, options.seconds) for _ in range(3)]
    print("quotes into a Python OnMarketSnapshot: %.0f quotes/s (best of 3 windows of %.1f s; goal 100000)" % (
        max(rates), options.seconds))
    simfront = [os.path.join(options.build, "tools", "simfront", "simfront"), "--trade-port", "0", "--quote-port",
                "0", "--quote-interval", "0", "--quiet"]
    front, fields = start(simfront, "trade")
    try:
        p50, p99 = python_round_trip(ordergate, "tcp://" + fields["trade"], options.orders)
    finally:
        stop(front)
    print("Python order round trip: %d orders, p50 %.0f us, p99 %.0f us" % (options.orders, p50, p99))
    front, fields = start(simfront, "trade")
    try:
        subprocess.run([os.path.join(options.build, "bench", "simfront_roundtrip"), "tcp://" + fields["trade"],
                        str(options.orders)], check=True)
    finally:
        stop(front)


if __name__ == "__main__":
    main()
