"""ordergate against the simulated front: login, orders, cancellation, trades, queries."""
import threading
import weakref

import ordergate
import quotegate
from conftest import BOUND, USER

Code = ordergate.ZantuVextCode


def snapshot(api, recorder, code="cu2409", request_id=50):
    assert api.QueryMarketSnapshot(ordergate.CZantuVextSnapshotQuery(InstrumentCode=code), request_id) == 0
    (record, status, _, _), = recorder.wait("OnMarketSnapshotQueryReply", where=lambda a: a[2] == request_id)
    assert record is not None and record.InstrumentCode == code, status
    return record


def limit_buy(ref, price, code="cu2409"):
    return ordergate.CZantuVextInputOrder(
        InvestorCode=USER, InstrumentCode=code, ExchangeCode="SHFE", OrderRef=ref,
        PriceKind=Code.PriceKind.Limit, Side=Code.Side.Buy, OpenClose=Code.OpenClose.Open, Price=price, Quantity=1,
        TimeRule=Code.TimeRule.Day, VolumeRule=Code.VolumeRule.Any)


def test_both_modules_name_the_same_codes():
    for group in ("PriceKind", "Side", "OpenClose", "TimeRule", "VolumeRule", "OrderState"):
        ours, theirs = getattr(Code, group), getattr(quotegate.ZantuVextCode, group)
        assert {k: v for k, v in vars(ours).items() if not k.startswith("_")} == \
            {k: v for k, v in vars(theirs).items() if not k.startswith("_")}
        assert all(isinstance(v, str) and len(v) == 1 for k, v in vars(ours).items() if not k.startswith("_"))


def test_login_reply_and_trading_day(trader):
    api, recorder, reply = trader
    assert reply.UserCode == USER and len(reply.TradingDate) == 8
    assert api.CurrentTradingDay() == reply.TradingDate
    assert recorder.of("OnLoginReply")[0][2:] == (1, True)


def test_order_trade_and_cancel(trader):
    api, recorder, login = trader
    market = snapshot(api, recorder)
    # The market moves under the test: buy at the upper limit to cross it, at the lower one to rest.
    assert api.SubmitOrder(limit_buy("1", market.LimitUp), 2) == 0
    assert api.SubmitOrder(limit_buy("2", market.LimitDown), 3) == 0

    (trade,), = recorder.wait("OnTradeUpdate", where=lambda a: a[0].OrderRef == "1")
    assert (trade.Quantity, trade.Side) == (1, Code.Side.Buy) and market.LimitDown < trade.Price <= market.LimitUp
    filled = recorder.wait("OnOrderUpdate",
                           where=lambda a: a[0].OrderRef == "1" and a[0].OrderState == Code.OrderState.Filled)
    assert filled[0][0].StateText == "全部成交"  # GBK on the wire, str here
    (resting,), = recorder.wait("OnOrderUpdate", where=lambda a: a[0].OrderRef == "2")
    assert resting.OrderState == Code.OrderState.Entered and resting.RemainingQuantity == 1

    cancel = ordergate.CZantuVextOrderAction(
        InvestorCode=USER, OrderRef="2", ExchangeCode="SHFE", OrderSysCode=resting.OrderSysCode,
        InstrumentCode="cu2409", FrontNumber=login.FrontNumber, SessionNumber=login.SessionNumber)
    assert api.SubmitOrderCancel(cancel, 4) == 0
    (cancelled,), = recorder.wait("OnOrderUpdate", where=lambda a: a[0].OrderRef == "2" and a[0].OrderState == Code.OrderState.Cancelled)
    assert cancelled.StateText == "已撤消"
    # Records handed to callbacks are copies: still whole long after their callbacks returned.
    assert resting.OrderState == "3" and trade.OrderRef == "1"


def test_rejected_order_arrives_with_its_status(trader):
    api, recorder, _ = trader
    assert api.SubmitOrder(limit_buy("9", 72000.0, code="nosuch"), 7) == 0
    (order, status, request_id, is_last), = recorder.wait("OnOrderInsertReply")
    assert (order.OrderRef, request_id, is_last) == ("9", 7, True)
    assert status.ErrorCode != 0 and status.ErrorText


def test_order_codes_outside_their_set_raise_before_sending(trader):
    # A forgotten or misspelt code must not trade as a sell or a close.
    api, recorder, _ = trader
    for member, value, shown in (("Side", "", "0x00"), ("Side", "x", "'x'"), ("Side", "B", "'B'"),
                                 ("OpenClose", "", "0x00"), ("OpenClose", "open", "'o'"),
                                 ("OpenClose", "2", "'2'")):
        order = limit_buy("8", 72000.0)
        setattr(order, member, value)
        try:
            api.SubmitOrder(order, 8)
        except ValueError as error:
            assert f"CZantuVextInputOrder.{member}: {member} {shown} is not an order code" in str(error)
        else:
            raise AssertionError(f"{member}={value!r} was sent")
    assert api.QueryOrders(ordergate.CZantuVextOrderQuery(), 9) == 0
    recorder.wait("OnOrderQueryReply", where=lambda a: a[3])
    assert all(a[0] is None or a[0].OrderRef != "8" for a in recorder.of("OnOrderQueryReply"))
    assert not recorder.of("OnOrderInsertReply")


def test_query_with_several_reply_records(trader):
    api, recorder, _ = trader
    assert api.QueryInstrument(ordergate.CZantuVextInstrumentQuery(), 11) == 0
    (last,) = recorder.wait("OnInstrumentQueryReply", where=lambda a: a[3])
    replies = recorder.of("OnInstrumentQueryReply")
    assert len(replies) > 5 and all(r[2] == 11 for r in replies)
    assert [r[3] for r in replies] == [False] * (len(replies) - 1) + [True]
    codes = {r[0].InstrumentCode for r in replies}
    assert {"cu2409", "IF2409", "m2409-C-3300"} <= codes
    # A filtered query; an empty result is one final callback with no record.
    assert api.QueryOrders(ordergate.CZantuVextOrderQuery(InstrumentCode="rb2410"), 12) == 0
    (record, status, _, is_last), = recorder.wait("OnOrderQueryReply", where=lambda a: a[2] == 12)
    assert record is None and is_last


def test_locally_answered_requests(trader):
    api, recorder, _ = trader
    request = {"anything": "the caller passes"}
    assert api.RefusedRequest31(request, 21) == 0
    assert api.EmptyQuery37(None, 22) == 0
    assert api.QueryZeroValue(None, 23) == 0
    (mine, status, request_id, _), = recorder.wait("OnRefusedReply19")
    assert mine is request and (status.ErrorCode, status.ErrorText, request_id) == (99, "Not supported", 21)
    assert recorder.wait("OnEmptyReply25")[0] == (None, None, 22, True)
    (zero, none, _, _), = recorder.wait("OnZeroValueReply")
    assert zero.Value == 0 and none is None
    assert api.Unsupported16(None, 24) == -3


def test_requests_before_init_and_after_release():
    api = ordergate.CZantuVextTraderApi.CreateVextTraderApi()
    assert ordergate.CZantuVextTraderApi.GetApiVersion() == "6.3.19_P1"
    assert api.SubmitLogin(ordergate.CZantuVextLoginRequest(), 1) == -1
    assert api.Join() == 0  # not started: nothing to wait for
    api.Release()
    api.Release()  # a second Release does nothing
    try:
        api.SubmitLogin(ordergate.CZantuVextLoginRequest(), 1)
    except RuntimeError:
        pass
    else:
        raise AssertionError("a released object took a request")


def test_order_entered_while_the_login_reply_runs_is_notified(front):
    # The flow subscription made at login must reach the front before an order that another thread
    # enters as soon as it sees the login reply, while the callback is still running.
    import threading
    import time
    from conftest import RecordingTraderSpi, login_request

    class SlowLogin(RecordingTraderSpi):
        def __init__(self):
            super().__init__()
            self.logged_in = threading.Event()

        def OnLoginReply(self, *args):
            self.logged_in.set()
            time.sleep(0.2)

    api = ordergate.CZantuVextTraderApi.CreateVextTraderApi()
    spi = SlowLogin()
    api.SetSpi(spi)
    api.AddFront(front.trade)
    api.SetPrivateResumeMode(2)
    api.Init()
    try:
        spi.recorder.wait("OnConnected")
        api.SubmitLogin(login_request(), 1)
        assert spi.logged_in.wait(BOUND)
        assert api.SubmitOrder(limit_buy("1", 70000.0), 2) == 0
        spi.recorder.wait("OnOrderUpdate")
    finally:
        api.Release()


class Request:
    """A request object that tells when Python frees it."""


def watched(refs):
    """A request and the event set when it is freed (its weak reference kept in refs)."""
    request, freed = Request(), threading.Event()
    refs.append(weakref.ref(request, lambda _: freed.set()))
    return request, freed


def test_refused_request_objects_are_let_go_once_their_replies_are_delivered_or_dropped():
    entered, go_on, later = threading.Event(), threading.Event(), threading.Event()

    class Blocking(ordergate.CZantuVextTraderSpi):  # keeps no reference to the requests
        def OnRefusedReply19(self, request, status, request_id, is_last):
            entered.set()
            go_on.wait(BOUND)

    class Other(ordergate.CZantuVextTraderSpi):
        def OnRefusedReply21(self, request, status, request_id, is_last):
            later.set()

    api = ordergate.CZantuVextTraderApi.CreateVextTraderApi()
    refs = []
    try:
        first, other = Blocking(), Other()
        api.SetSpi(first)
        api.Init()
        # Delivered: let go once its callback has returned.
        delivered, delivered_freed = watched(refs)
        assert api.RefusedRequest31(delivered, 1) == 0
        del delivered
        assert entered.wait(BOUND)
        # Queued for `first` behind the running callback, then dropped: another object is registered.
        dropped, dropped_freed = watched(refs)
        assert api.RefusedRequest32(dropped, 2) == 0
        del dropped
        api.SetSpi(other)
        answered, answered_freed = watched(refs)
        assert api.RefusedRequest33(answered, 3) == 0
        del answered
        go_on.set()
        assert later.wait(BOUND)
        assert delivered_freed.wait(BOUND), "a delivered reply's request object was kept"
        assert dropped_freed.wait(BOUND), "a dropped reply's request object was kept"
        assert answered_freed.wait(BOUND)
        # No callback object: nothing will answer, so the object is let go at once.
        api.SetSpi(None)
        unanswered, unanswered_freed = watched(refs)
        assert api.RefusedRequest34(unanswered, 4) == 0
        del unanswered
        assert unanswered_freed.is_set()
    finally:
        go_on.set()
        api.Release()
