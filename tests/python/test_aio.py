"""The asyncio layers end to end against the simulated front."""
import asyncio

import pytest

import ordergate
from conftest import BOUND, BROKER, PASSWORD, USER
from ordergate.aio import ReplyError, TraderClient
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
