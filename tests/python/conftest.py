"""Fixtures of the Python tests: the simulated front on free loopback ports, and callback recorders
with bounded waits."""
import os
import subprocess
import sys
import threading
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.environ.get("KDX_PYTHON_DIR", os.path.join(ROOT, "build", "python")))

import ordergate  # noqa: E402
import quotegate  # noqa: E402

# The simfront_bench fixture of the installed module, on the program under test.
os.environ.setdefault("SIMFRONT", os.environ.get("KDX_SIMFRONT", os.path.join(ROOT, "build", "tools", "simfront",
                                                                                  "simfront")))
pytest_plugins = ["simfront.pytest_plugin"]

BOUND = float(__import__("os").environ.get("KDX_BOUND", "10"))  # seconds any single wait may take
USER, OTHER_USER, PASSWORD, BROKER = "10001", "10002", "123456", "0001"


class Front:
    def __init__(self, process, trade, quote):
        self.process, self.trade, self.quote = process, "tcp://" + trade, "tcp://" + quote


@pytest.fixture
def front():
    """simfront on free loopback ports; quotes every 20 ms."""
    program = os.environ.get("KDX_SIMFRONT", os.path.join(ROOT, "build", "tools", "simfront", "simfront"))
    process = subprocess.Popen([program, "--bind", "127.0.0.1", "--trade-port", "0", "--quote-port", "0",
                                "--quote-interval", "20", "--quiet"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        # It prints "simfront trade=HOST:PORT quote=HOST:PORT" once it listens.
        line = process.stdout.readline()
        fields = dict(part.split("=", 1) for part in line.split() if "=" in part)
        assert "trade" in fields and "quote" in fields, "simfront did not start: %r" % line
        yield Front(process, fields["trade"], fields["quote"])
    finally:
        process.terminate()
        process.wait(timeout=BOUND)


class Recorder:
    """Every callback it is told of, by name, with waits bounded by BOUND."""

    def __init__(self):
        self.calls = []
        self.changed = threading.Condition()

    def note(self, name, *args):
        with self.changed:
            self.calls.append((name, args))
            self.changed.notify_all()

    def of(self, name):
        with self.changed:
            return [args for called, args in self.calls if called == name]

    def wait(self, name, count=1, where=lambda args: True):
        """The first `count` calls of `name` that satisfy `where`."""
        deadline = time.monotonic() + BOUND
        with self.changed:
            while True:
                found = [args for called, args in self.calls if called == name and where(args)]
                if len(found) >= count:
                    return found[:count]
                left = deadline - time.monotonic()
                assert left > 0, "gave up waiting for %d x %s (saw %d)" % (count, name, len(found))
                self.changed.wait(left)


def recording(base):
    """A subclass of the callback class `base` that records every callback."""

    def make(name):
        def callback(self, *args):
            self.recorder.note(name, *args)
        return callback

    methods = {name: make(name) for name in base._callbacks}

    def __init__(self):
        base.__init__(self)
        self.recorder = Recorder()

    methods["__init__"] = __init__
    return type("Recording" + base.__name__, (base,), methods)


RecordingTraderSpi = recording(ordergate.CZantuVextTraderSpi)
RecordingMdSpi = recording(quotegate.CZantuVextMdSpi)


def login_request(user=USER, password=PASSWORD, module=ordergate):
    return module.CZantuVextLoginRequest(BrokerCode=BROKER, UserCode=user, LoginPassword=password)


@pytest.fixture
def trader(front):
    """A trading object logged in as USER, its recording callback object and the front."""
    api = ordergate.CZantuVextTraderApi.CreateVextTraderApi()
    spi = RecordingTraderSpi()
    api.SetSpi(spi)
    api.AddFront(front.trade)
    api.SetPrivateResumeMode(2)
    api.SetPublicResumeMode(2)
    api.Init()
    spi.recorder.wait("OnConnected")
    assert api.SubmitLogin(login_request(), 1) == 0
    (reply, status, _, _), = spi.recorder.wait("OnLoginReply")
    assert status.ErrorCode == 0, status
    yield api, spi.recorder, reply
    api.Release()


@pytest.fixture
def md(front):
    """A market-data object logged in as USER and its recorder."""
    api = quotegate.CZantuVextMdApi.CreateVextMdApi()
    spi = RecordingMdSpi()
    api.SetSpi(spi)
    api.AddFront(front.quote)
    api.Init()
    spi.recorder.wait("OnConnected")
    assert api.SubmitLogin(login_request(module=quotegate), 1) == 0
    spi.recorder.wait("OnLoginReply")
    yield api, spi.recorder
    api.Release()
