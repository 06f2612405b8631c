"""The asyncio layers end to end against the simulated front."""
import asyncio
import socket

import pytest

import ordergate
from conftest import BOUND, BROKER, PASSWORD, USER
from ordergate.aio import ConnectTimeout, ReplyError, TraderClient, WaitTimeout
from quotegate.aio import MdClient


def run(coroutine):
    return asyncio.run(asyncio.wait_for(coroutine, 3 * BOUND))


def test_quotes_orders_trades_and_queries(front):
    async def scenario():
        async with MdClient() as md, TraderClient() as trader:
            await md.connect(front.quote)
            assert len((await md.login(BROKER, USER, PASSWORD)).TradingDate) == 8
            with md.quotes() as quotes:
                statuses = await md.subscribe(["cu2409", "rb2410"])
                assert set(statuses) == {"cu2409", "rb2410"}
                seen = set()
                async for quote in quotes:
                    seen.add(quote.InstrumentCode)
                    if quote.InstrumentCode == "cu2409":
                        copper = quote
                    if seen == {"cu2409", "rb2410"}:
                        break
            await md.unsubscribe(["rb2410"])

            await trader.connect(front.trade)
            login = await trader.login(BROKER, USER, PASSWORD)
            assert login.UserCode == USER
            order = ordergate.CZantuVextInputOrder(
                InvestorCode=USER, InstrumentCode="cu2409", ExchangeCode="SHFE", OrderRef="1", PriceKind="2",
                Side="0", OpenClose="0", Price=copper.LimitUp, Quantity=1, TimeRule="3", VolumeRule="1")
            with trader.orders() as orders, trader.trades() as trades:
                trader.submit_order(order)
                trade = await trades.next(BOUND)
                assert trade.OrderRef == "1" and trade.Quantity == 1
                async for update in orders:
                    if update.OrderState == "0":
                        break
            # A query whose reply has several records, gathered until the last.
            instruments = await trader.request("QueryInstrument", ordergate.CZantuVextInstrumentQuery(ExchangeCode="SHFE"))
            assert len(instruments) >= 2 and {i.ExchangeCode for i in instruments} == {"SHFE"}
            (position,) = await trader.request("QueryPositions", ordergate.CZantuVextPositionQuery())
            assert (position.InstrumentCode, position.PositionSide, position.Quantity) == ("cu2409", "2", 1)
            assert await trader.request("QueryOrders", ordergate.CZantuVextOrderQuery(InstrumentCode="rb2410")) == []

            with trader.rejections() as rejections:
                trader.submit_order(ordergate.CZantuVextInputOrder(
                    InstrumentCode="nosuch", Quantity=1, OrderRef="2", Side="0", OpenClose="0"))
                rejected = await rejections.next(BOUND)
                assert rejected.record.OrderRef == "2" and rejected.status.ErrorCode != 0
            await trader.logout()
            await md.logout()

    run(scenario())


def test_refused_login_raises_and_close_cancels(front):
    async def scenario():
        trader = TraderClient()
        await trader.connect(front.trade)
        with pytest.raises(ReplyError) as refused:
            await trader.login(BROKER, USER, "wrong")
        assert refused.value.status.ErrorCode != 0
        await trader.login(BROKER, USER, PASSWORD)
        # An accepted order has no reply: the request waits until the client closes.
        resting = ordergate.CZantuVextInputOrder(
            InvestorCode=USER, InstrumentCode="IF2409", ExchangeCode="CFFEX", OrderRef="3", PriceKind="2", Side="0",
            OpenClose="0", Price=3200.0, Quantity=1, TimeRule="3", VolumeRule="1")
        with trader.orders() as orders:
            waiting = asyncio.ensure_future(trader.request("SubmitOrder", resting))
            await orders.next(BOUND)
        trader.close()
        with pytest.raises(asyncio.CancelledError):
            await waiting

    run(scenario())


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# A newcomer's mistakes, each ending within its timeout with an error that says what was awaited.
def test_a_closed_port_or_no_front_raises_instead_of_waiting():
    async def scenario():
        closed = "tcp://127.0.0.1:%d" % free_port()
        async with TraderClient() as trader:
            with pytest.raises(ConnectTimeout) as timed_out:
                await trader.connect(closed, timeout=0.5)
            assert timed_out.value.fronts == [closed]
            assert "no front connected within 0.5 s; tried " + closed in str(timed_out.value)
            assert "Connection refused" in timed_out.value.reason
        for fronts, text in (((), "at least one front"), (("127.0.0.1:104953",), "port from 1 to 65535"),
                             (("tcp://127.0.0.1:abc",), "port from 1 to 65535")):
            async with MdClient() as md:
                with pytest.raises(ValueError, match=text):
                    await md.connect(*fronts)

    run(scenario())


def test_a_front_that_never_answers_times_out_naming_the_request():
    async def scenario():
        with socket.socket() as silent:
            silent.bind(("127.0.0.1", 0))
            silent.listen()
            async with TraderClient() as trader:
                await trader.connect("127.0.0.1:%d" % silent.getsockname()[1])
                with pytest.raises(WaitTimeout, match=r"the reply to SubmitLogin \(request 1\): nothing within 0.3 s"):
                    await trader.login(BROKER, USER, PASSWORD, timeout=0.3)
                assert not trader._pending

    run(scenario())


def test_subscribe_gives_a_status_per_code_and_refuses_codes_too_long_to_send(front):
    async def scenario():
        async with MdClient() as md:
            await md.connect(front.quote)
            await md.login(BROKER, USER, PASSWORD)
            statuses = await md.subscribe(["cu2409", "zz0000"])
            assert statuses["cu2409"] is None or statuses["cu2409"].ErrorCode == 0
            assert statuses["zz0000"].ErrorCode != 0
            with pytest.raises(ValueError, match="longer than the 15 characters"):
                await md.subscribe(["cu2409", "IO2409-C-3500-extra"])

    run(scenario())


def test_a_trading_client_at_the_market_data_port_is_told_so(front):
    async def scenario():
        async with TraderClient() as trader:
            await trader.connect(front.quote)
            await trader.login(BROKER, USER, PASSWORD)  # the same login in both protocols
            with pytest.raises(ReplyError, match="this is the market-data port of simfront") as refused:
                await trader.request("QueryOrders", ordergate.CZantuVextOrderQuery())
            assert refused.value.status.ErrorCode == 43

    run(scenario())
