"""quotegate against the simulated front: login, subscription, quotes, unsubscription."""
import quotegate


def test_subscribe_quotes_and_unsubscribe(md):
    api, recorder = md
    assert api.SubscribeQuotes(["cu2409", "rb2410"]) == 0
    replies = recorder.wait("OnSubscribeReply", count=2)
    assert sorted(r[0].InstrumentCode for r in replies) == ["cu2409", "rb2410"]
    assert all(r[1].ErrorCode == 0 and r[3] for r in replies)
    for code in ("cu2409", "rb2410"):
        (quote,), = recorder.wait("OnMarketSnapshot", where=lambda a, code=code: a[0].InstrumentCode == code)
        assert quote.ExchangeCode == "SHFE" and quote.Bid1Price < quote.Ask1Price and len(quote.SnapshotTime) == 8

    assert api.UnsubscribeQuotes(["cu2409"]) == 0
    (instrument, status, _, _), = recorder.wait("OnUnsubscribeReply")
    assert instrument.InstrumentCode == "cu2409" and status.ErrorCode == 0
    after = len(recorder.calls)
    # Six more quotes after the reply, none of them cu2409.
    recorder.wait("OnMarketSnapshot", count=len(recorder.of("OnMarketSnapshot")) + 6,
                  where=lambda a: True)
    later = [args for name, args in recorder.calls[after:] if name == "OnMarketSnapshot"]
    assert later and all(q[0].InstrumentCode == "rb2410" for q in later)


def test_trading_day_and_logout(md):
    api, recorder = md
    (reply, status, request_id, is_last), = recorder.of("OnLoginReply")
    assert api.CurrentTradingDay() == reply.TradingDate and (request_id, is_last) == (1, True)
    assert api.SubmitLogout(quotegate.CZantuVextLogoutRecord(), 5) == 0
    (record, status, request_id, _), = recorder.wait("OnLogoutReply")
    assert status.ErrorCode == 0 and request_id == 5
    assert api.Unsupported10(None, 1) == -3 and api.Join() == 0
