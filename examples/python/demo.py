#!/usr/bin/env python3
"""The demo in Python, on the asyncio layers of both modules: connects to a market-data front and a
trading front, logs in to both, subscribes two instruments and prints a few depth snapshots, enters a
limit order that crosses the market and one that rests, shows the order and trade updates with their
state texts, queries position and account, cancels the resting order, logs out and releases both
objects. Exits 0 only when every step happened in time.

    PYTHONPATH=build/python examples/python/demo.py [TRADE_FRONT QUOTE_FRONT [USER PASSWORD [SECONDS]]]
    defaults: tcp://127.0.0.1:17001 tcp://127.0.0.1:17002 10001 123456 20
"""
import asyncio
import sys

import ordergate
import quotegate
from ordergate.aio import TraderClient
from quotegate.aio import MdClient

INSTRUMENTS = ["cu2409", "rb2410"]
EXCHANGE = "SHFE"
COPPER_TICK = 10.0


def step(text):
    print("\n== " + text)


def show_order(o):
    print('[trade] order %s #%d %s %d @ %.2f: state %s "%s", filled %d, left %d' % (
        o.OrderRef, o.OrderNumber, "buy" if o.Side == "0" else "sell", o.Quantity, o.Price, o.OrderState,
        o.StateText, o.FilledQuantity, o.RemainingQuantity))


def limit_buy(user, ref, price):
    return ordergate.CZantuVextInputOrder(
        InvestorCode=user, InstrumentCode=INSTRUMENTS[0], ExchangeCode=EXCHANGE, OrderRef=ref,
        PriceKind="2", Side="0", OpenClose="0", Price=price, Quantity=1, TimeRule="3", VolumeRule="1")


async def demo(trade_front, quote_front, user, password):
    print("libraries %s / %s" % (quotegate.CZantuVextMdApi.GetApiVersion(),
                                 ordergate.CZantuVextTraderApi.GetApiVersion()))
    async with MdClient() as md, TraderClient() as trader:
        step("market data: connect, log in, subscribe")
        await md.connect(quote_front)
        print("[md]    connected")
        reply = await md.login("0001", user, password)
        print("[md]    login ok, trading day %s" % reply.TradingDate)
        latest = {}
        with md.quotes() as quotes:
            for code, status in (await md.subscribe(INSTRUMENTS)).items():
                print("[md]    subscribed %s: %s" % (code, "ok" if status.ErrorCode == 0 else status.ErrorText))
            async for s in quotes:
                if s.InstrumentCode not in latest:
                    print("[md]    %-7s %s last %.2f  bid %.2f x %d  ask %.2f x %d  volume %d  open interest %.0f" % (
                        s.InstrumentCode, s.SnapshotTime, s.LastTradePrice, s.Bid1Price, s.Bid1Qty, s.Ask1Price,
                        s.Ask1Qty, s.TotalVolume, s.CurrentOpenInterest))
                latest[s.InstrumentCode] = s
                if len(latest) == len(INSTRUMENTS):
                    break

        step("trading: connect, log in")
        await trader.connect(trade_front)
        print("[trade] connected")
        login = await trader.login("0001", user, password)
        print("[trade] login ok, trading day %s, front %d, session %d" % (
            login.TradingDate, login.FrontNumber, login.SessionNumber))

        copper = latest[INSTRUMENTS[0]]
        # A few ticks above the best ask, so that it still crosses when the market has moved meanwhile.
        crossing = min(copper.Ask1Price + 5 * COPPER_TICK, copper.LimitUp)
        resting = max(copper.Bid1Price - 20 * COPPER_TICK, copper.LimitDown)
        step("orders: one that crosses the market, one that rests")
        print("buy 1 %s at %.2f (above the best ask), buy 1 at %.2f (below the best bid)" % (
            INSTRUMENTS[0], crossing, resting))
        with trader.orders() as orders, trader.trades() as trades, trader.rejections() as rejections:
            trader.submit_order(limit_buy(user, "1", crossing))
            trader.submit_order(limit_buy(user, "2", resting))
            traded = rested = None

            async def show_trades():
                t = await trades.next()
                print("[trade] trade %s of order %s: %d @ %.2f at %s %s" % (
                    t.TradeCode, t.OrderRef, t.Quantity, t.Price, t.FillDate, t.FillTime))

            async def show_rejections():  # until the stream closes with this block
                async for r in rejections:
                    print("[trade] order %s rejected: %d %s" % (
                        r.record.OrderRef, r.status.ErrorCode, r.status.ErrorText))

            trade_shown = asyncio.ensure_future(show_trades())
            rejections_shown = asyncio.ensure_future(show_rejections())
            async for o in orders:
                show_order(o)
                if o.OrderRef == "1" and o.OrderState in "01":
                    traded = o
                if o.OrderRef == "2":
                    rested = o
                if traded and rested:
                    break
            await trade_shown
        await rejections_shown

        step("position and account")
        for p in await trader.request("QueryPositions", ordergate.CZantuVextPositionQuery()):
            print("[trade] position %s %s: %d (today's open %d), margin %.2f" % (
                p.InstrumentCode, "long" if p.PositionSide == "2" else "short", p.Quantity, p.OpenQuantity,
                p.UsedMargin))
        for a in await trader.request("QueryAccount"):
            print("[trade] account: balance %.2f, available %.2f, margin %.2f, fee %.2f" % (
                a.Balance, a.Available, a.UsedMargin, a.Fee))

        step("cancel the resting order")
        with trader.orders() as orders:
            trader.cancel_order(ordergate.CZantuVextOrderAction(
                InvestorCode=user, OrderRef="2", ExchangeCode=EXCHANGE, OrderSysCode=rested.OrderSysCode,
                InstrumentCode=INSTRUMENTS[0], FrontNumber=login.FrontNumber, SessionNumber=login.SessionNumber))
            async for o in orders:
                show_order(o)
                if o.OrderRef == "2" and o.OrderState == "5":
                    break

        step("log out and release")
        await trader.logout()
        print("[trade] logout ok")
        await md.logout()
        print("[md]    logout ok")
    print("\ndemo: every step done")


def main(argv):
    trade_front = argv[1] if len(argv) > 2 else "tcp://127.0.0.1:17001"
    quote_front = argv[2] if len(argv) > 2 else "tcp://127.0.0.1:17002"
    user = argv[3] if len(argv) > 4 else "10001"
    password = argv[4] if len(argv) > 4 else "123456"
    seconds = float(argv[5]) if len(argv) > 5 else 20
    try:
        asyncio.run(asyncio.wait_for(demo(trade_front, quote_front, user, password), seconds))
    except (asyncio.TimeoutError, ordergate.aio.ReplyError, ordergate.aio.RequestError) as error:
        print("\ndemo: %s" % (error or "gave up waiting"), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
