"""Threads and the GIL: Release while a callback runs or from inside one, exceptions raised by
callbacks, Join."""
import sys
import threading
import time

import pytest

import ordergate
import quotegate
from conftest import BOUND, RecordingMdSpi, login_request


def started_md(front, spi):
    """A started market-data object, also set as spi.api before any callback can come."""
    api = quotegate.CZantuVextMdApi.CreateVextMdApi()
    spi.api = api
    api.SetSpi(spi)
    api.AddFront(front.quote)
    api.Init()
    return api


class SlowQuotes(quotegate.CZantuVextMdSpi):
    """Logs in and subscribes; each quote callback takes a while, with the GIL let go meanwhile."""

    def __init__(self):
        super().__init__()
        self.inside = threading.Event()
        self.running = False

    def OnConnected(self):
        self.api.SubmitLogin(login_request(module=quotegate), 1)

    def OnLoginReply(self, reply, status, requestId, isLast):
        self.api.SubscribeQuotes(["cu2409"])

    def OnMarketSnapshot(self, snapshot):
        self.running = True
        self.inside.set()
        time.sleep(0.05)
        self.running = False


def test_release_from_another_thread_while_a_callback_runs(front):
    spi = SlowQuotes()
    api = started_md(front, spi)
    assert spi.inside.wait(BOUND)
    api.Release()  # waits for the running callback, which needs the GIL to finish
    assert not spi.running
    del spi.api


class ReleasingSpi(RecordingMdSpi):
    def OnMarketSnapshot(self, snapshot):
        self.api.Release()
        self.recorder.note("released")
        self.api = None  # drops the last reference to the API object inside its own callback

    def OnConnected(self):
        self.api.SubmitLogin(login_request(module=quotegate), 1)

    def OnLoginReply(self, *args):
        self.api.SubscribeQuotes(["cu2409"])


def test_release_from_inside_a_callback(front):
    spi = ReleasingSpi()
    api = started_md(front, spi)
    spi.recorder.wait("released")
    with pytest.raises(RuntimeError):
        api.SubscribeQuotes(["rb2410"])
    del api

    trader = ordergate.CZantuVextTraderApi.CreateVextTraderApi()
    done = threading.Event()

    class ReleasingTrader(ordergate.CZantuVextTraderSpi):
        def OnZeroValueReply(self, *args):  # on the object's own callback thread
            trader.Release()
            done.set()

    trader.SetSpi(ReleasingTrader())
    trader.Init()
    trader.QueryZeroValue(None, 1)
    assert done.wait(BOUND)


def test_exception_in_a_callback_goes_to_unraisablehook(front, monkeypatch):
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", lambda info: seen.append(info))

    class Failing(RecordingMdSpi):
        def OnConnected(self):
            super().OnConnected()
            raise ValueError("from OnConnected")

    spi = Failing()
    api = started_md(front, spi)
    try:
        spi.recorder.wait("OnConnected")
        assert api.SubmitLogin(login_request(module=quotegate), 1) == 0
        spi.recorder.wait("OnLoginReply")  # the library went on
        assert len(seen) == 1 and isinstance(seen[0].exc_value, ValueError)
        assert seen[0].object is Failing.OnConnected
    finally:
        api.Release()


def test_join_waits_for_release_and_refuses_a_callback(front):
    api = ordergate.CZantuVextTraderApi.CreateVextTraderApi()
    errors = []

    class Joining(ordergate.CZantuVextTraderSpi):
        def OnZeroValueReply(self, *args):
            try:
                api.Join()
            except RuntimeError as error:
                errors.append(error)

    api.SetSpi(Joining())
    api.AddFront(front.trade)
    api.Init()
    joined = []
    joiner = threading.Thread(target=lambda: joined.append(api.Join()))
    joiner.start()
    api.QueryZeroValue(None, 1)
    deadline = time.monotonic() + BOUND
    while not errors and time.monotonic() < deadline:
        time.sleep(0.01)
    assert errors and joiner.is_alive()
    api.Release()
    joiner.join(BOUND)
    assert joined == [0]


def test_interpreter_exit_with_objects_still_running(front):
    # Quotes keep coming while the interpreter exits; the objects left alive are released at exit.
    script = """
import sys, threading, quotegate
class Spi(quotegate.CZantuVextMdSpi):
    def __init__(self):
        super().__init__()
        self.quoted = threading.Event()
    def OnConnected(self):
        self.api.SubmitLogin(quotegate.CZantuVextLoginRequest(BrokerCode='0001', UserCode='10001',
                                                              LoginPassword='123456'), 1)
    def OnLoginReply(self, *args):
        self.api.SubscribeQuotes(['cu2409', 'rb2410'])
    def OnMarketSnapshot(self, snapshot):
        self.quoted.set()
spi = Spi()
spi.api = quotegate.CZantuVextMdApi.CreateVextMdApi()
spi.api.SetSpi(spi)
spi.api.AddFront(sys.argv[1])
spi.api.Init()
assert spi.quoted.wait(10)
print('exiting')
"""
    import os
    import subprocess
    done = subprocess.run([sys.executable, "-c", script, front.quote], capture_output=True, text=True, timeout=60,
                          env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert (done.returncode, done.stdout.strip()) == (0, "exiting"), done.stderr
