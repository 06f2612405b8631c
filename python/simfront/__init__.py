"""simfront as a test bench: start the simulated front on free loopback ports with its control port,
and steer it while a program under test trades against it.

    import simfront
    with simfront.start() as bench:          # the simfront program, on free ports
        bench.trade, bench.quote             # "tcp://127.0.0.1:PORT" front addresses
        fault = bench.control.add_fault("latency", delay_ms=50, target={"user": "10001"})
        bench.control.state()["connections"]
        bench.control.remove_fault(fault)

Only the standard library is used. The program is found through $SIMFRONT, then on $PATH.
"""
import json
import os
import shutil
import subprocess
import urllib.error
import urllib.request

__all__ = ["Bench", "Control", "ControlError", "start"]


class ControlError(Exception):
    """A request the control port refused: status is the HTTP status, message its explanation."""

    def __init__(self, status, message):
        super().__init__("%d: %s" % (status, message))
        self.status, self.message = status, message


class Control:
    """A client of simfront's control port (HTTP and JSON)."""

    def __init__(self, address, token=None, timeout=10.0):
        self.base = "http://" + address
        self.token, self.timeout = token, timeout

    def request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method)
        if data is not None:
            req.add_header("Content-Type", "application/json")
        if self.token:
            req.add_header("Authorization", "Bearer " + self.token)
        try:
            with urllib.request.urlopen(req, timeout=self.timeout) as answer:
                return json.loads(answer.read() or b"null")
        except urllib.error.HTTPError as error:
            text = error.read().decode(errors="replace")
            try:
                text = json.loads(text).get("error", text)
            except ValueError:
                pass
            raise ControlError(error.code, text) from None

    def state(self):
        """Connections, instruments (status, ten levels of each side), order and trade counts, faults."""
        return self.request("GET", "/api/state")

    def faults(self):
        return self.request("GET", "/api/faults")

    def add_fault(self, kind, **fields):
        """Adds a fault of the kind with its fields (target, count, duration_ms and the kind's own);
        returns its id (0 for the kinds that act once: kick, reset, move_price, roll_day)."""
        return self.request("POST", "/api/faults", dict(fields, kind=kind))["id"]

    def remove_fault(self, fault_id):
        return self.request("DELETE", "/api/faults/%d" % fault_id)

    def clear_faults(self):
        return self.request("DELETE", "/api/faults")

    def connection_of(self, user):
        """The number of the first connection logged in as user, or None."""
        for c in self.state()["connections"]:
            if c["user"] == user:
                return c["id"]
        return None

    def events(self):
        """The front's events, one dict each, as they happen (a generator over /api/events)."""
        req = urllib.request.Request(self.base + "/api/events")
        if self.token:
            req.add_header("Authorization", "Bearer " + self.token)
        with urllib.request.urlopen(req, timeout=self.timeout) as stream:
            for line in stream:
                if line.startswith(b"data: "):
                    yield json.loads(line[6:])


class Bench:
    """A running simfront: its front addresses (trade, quote), its control client and its process."""

    def __init__(self, process, trade, quote, control):
        self.process = process
        self.trade, self.quote = "tcp://" + trade, "tcp://" + quote
        self.control = control

    def stop(self, timeout=10.0):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def start(program=None, args=(), timeout=10.0):
    """Starts simfront on free loopback ports with its control port and returns a Bench once it listens.
    args: further options of the program (--seed, --scenario, --quote-interval ...)."""
    program = program or os.environ.get("SIMFRONT") or shutil.which("simfront")
    if not program:
        raise FileNotFoundError("simfront not found: set $SIMFRONT or put it on $PATH")
    process = subprocess.Popen([program, "--trade-port", "0", "--quote-port", "0", "--control-port", "0",
                                "--quiet"] + list(args),
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    # It prints "simfront trade=HOST:PORT quote=HOST:PORT control=HOST:PORT" once it listens.
    line = process.stdout.readline()
    fields = dict(part.split("=", 1) for part in line.split() if "=" in part)
    if not {"trade", "quote", "control"} <= fields.keys():
        process.kill()
        process.wait()
        raise RuntimeError("simfront did not start: %r" % line)
    return Bench(process, fields["trade"], fields["quote"], Control(fields["control"], timeout=timeout))
