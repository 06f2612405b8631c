"""A program's pytest suite against faults, as the simfront module and its fixture let a user write it:
a kick and the reconnection, a rejected order, the bad input the control port refuses, the command
line."""
import json
import subprocess
import sys

import ordergate
import pytest
import simfront
from conftest import BOUND, USER, RecordingTraderSpi, login_request
from test_trading import limit_buy


def connect(bench, user=USER):
    api = ordergate.CZantuVextTraderApi.CreateVextTraderApi()
    spi = RecordingTraderSpi()
    api.SetSpi(spi)
    api.AddFront(bench.trade)
    api.SetPrivateResumeMode(0)
    api.Init()
    return api, spi.recorder, spi


def log_in(api, recorder, n=1):
    recorder.wait("OnConnected", n)
    assert api.SubmitLogin(login_request(), n) == 0
    assert recorder.wait("OnLoginReply", n)[-1][1].ErrorCode == 0


def test_a_kicked_program_reconnects_and_gets_each_notification_once(simfront_bench):
    api, recorder, spi = connect(simfront_bench)
    try:
        log_in(api, recorder)
        assert api.SubmitOrder(limit_buy("k1", 70000), 10) == 0
        recorder.wait("OnOrderUpdate")
        assert simfront_bench.control.add_fault("kick", target={"user": USER}, reason="pytest") == 0
        recorder.wait("OnDisconnected")
        log_in(api, recorder, 2)
        assert api.SubmitOrder(limit_buy("k2", 70000), 11) == 0
        recorder.wait("OnOrderUpdate", 2)
        # The front answers in order: once the query's last reply is in, every notification sent before is.
        assert api.QueryOrders(ordergate.CZantuVextOrderQuery(), 12) == 0
        recorder.wait("OnOrderQueryReply", where=lambda a: a[2] == 12 and a[3])
        assert [a[0].OrderRef for a in recorder.of("OnOrderUpdate")] == ["k1", "k2"]
    finally:
        api.Release()


def test_a_rejected_order_carries_the_code_and_text_and_the_fault_ends_by_its_count(simfront_bench):
    api, recorder, spi = connect(simfront_bench)
    try:
        log_in(api, recorder)
        simfront_bench.control.add_fault("reject_orders", code=31, text="limit breached", count=1)
        assert api.SubmitOrder(limit_buy("r1", 70000), 10) == 0
        (order, status, request_id, last), = recorder.wait("OnOrderInsertReply")
        assert (status.ErrorCode, status.ErrorText, request_id) == (31, "limit breached", 10)
        assert simfront_bench.control.faults() == []
    finally:
        api.Release()


@pytest.mark.parametrize("fault, says", [
    ({"kind": "latency"}, 'needs "delay_ms"'),
    ({"kind": "latency", "delay_ms": True}, '"delay_ms" must be a whole number'),
    ({"kind": "kick", "target": {"user": ""}}, '"target" must be'),
    ({"kind": "wormhole"}, 'unknown kind "wormhole"'),
])
def test_the_control_port_refuses_bad_faults_with_a_message(simfront_bench, fault, says):
    with pytest.raises(simfront.ControlError) as refused:
        simfront_bench.control.request("POST", "/api/faults", fault)
    assert refused.value.status == 400 and says in refused.value.message
    assert simfront_bench.control.faults() == []


def test_the_command_line_adds_lists_and_clears_faults(simfront_bench):
    ctl = [sys.executable, "-m", "simfront", "--control", simfront_bench.control.base[len("http://"):]]
    run = lambda *args: subprocess.run(ctl + list(args), capture_output=True, text=True, timeout=BOUND)
    added = run("add", "latency", "delay_ms=20", "target.port=trade", "count=3")
    assert added.returncode == 0, added.stderr
    listed = json.loads(run("faults").stdout)
    assert [(f["id"], f["fault"]["target"], f["remaining_count"]) for f in listed] == \
        [(json.loads(added.stdout)["id"], {"port": "trade"}, 3)]
    refused = run("add", "latency", "delay_ms=-5")
    assert refused.returncode == 1 and "from 0 to" in refused.stderr
    assert run("clear").returncode == 0 and simfront_bench.control.faults() == []
