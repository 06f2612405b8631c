// The market-data protocol of the simulated front: login, subscription replies and the quotes pushed
// to subscribers.
#include "tools/simfront/QuoteDesk.h"

#include <cstring>

#include <gtest/gtest.h>

#include "tests/tools/simfront/CoreHarness.h"

namespace simtest {
namespace {

using simfront::Channel;
using simfront::TextOf;

// Builds a market-data subscribe or unsubscribe request for one instrument; strcpy needs the
// instrument text to fit the record's ID field.
Payload Subscribe(const char* instrument, bool subscribe = true) {
    if (!subscribe) {
        quot::QuotUnSubscribeReq req{};
        std::strcpy(req.InstrumentID, instrument);
        return AnyRequest(9, req, 0);
    }
    quot::QuotSubscribeReq req{};
    std::strcpy(req.InstrumentID, instrument);
    return AnyRequest(7, req, 0);
}

// The result of the read is discarded, so a caller sees only the info, which is zeroed before the
// read.
quot::RspInfo QuotInfoOf(const Payload& p) {
    COpened opened(p);
    quot::RspInfo info{};
    (void)ReadElement(*opened, info);
    return info;
}

TEST(QuoteDesk, SubscribersGetAQuoteAtOnceAndAfterEveryStep) {
    CCoreHarness h;
    const uint32_t client = h.Connect(Channel::Quote);
    // Before login a subscribe is answered with RspNo 1, not ignored.
    EXPECT_EQ(QuotInfoOf(h.Send(client, Subscribe("cu2409")).at(0)).RspNo, 1) << "subscribing needs a login";

    // The login is answered with one package of service 117, RspNo 0 and the harness's trade date.
    const std::vector<Payload> loggedIn = h.Send(client, QuoteLoginRequest("10001", 4));
    ASSERT_EQ(loggedIn.size(), 1u);
    EXPECT_EQ(ServiceOf(loggedIn[0]), 117);
    EXPECT_EQ(QuotInfoOf(loggedIn[0]).RspNo, 0);
    EXPECT_EQ(TextOf(RecordOf<quot::LoginRsp>(loggedIn[0]).TradeDate), TestTradeDate);

    // An instrument the front does not know is refused with RspNo 10, and the reply still carries
    // the ID that was asked for.
    const std::vector<Payload> unknown = h.Send(client, Subscribe("zz1"));
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(ServiceOf(unknown[0]), 8);
    EXPECT_EQ(QuotInfoOf(unknown[0]).RspNo, 10);
    EXPECT_EQ(TextOf(RecordOf<quot::QuotSubscribeRsp>(unknown[0]).InstrumentID), "zz1");

    // A known instrument gets two packages: the subscribe answer and, at once, a first quote of
    // service 125, so the subscriber need not wait for a step.
    const std::vector<Payload> subscribed = h.Send(client, Subscribe("cu2409"));
    ASSERT_EQ(subscribed.size(), 2u);
    EXPECT_EQ(QuotInfoOf(subscribed[0]).RspNo, 0);
    EXPECT_EQ(ServiceOf(subscribed[1]), 125);
    const auto quote = RecordOf<quot::Quot>(subscribed[1]);
    EXPECT_EQ(TextOf(quote.InstrumentID), "cu2409");
    EXPECT_EQ(TextOf(quote.ExchangeID), "SHFE") << "ExchangeID and AskQty5 share a tag and both arrive";
    EXPECT_GT(quote.AskQty5, 0);
    // The fifth ask lies 40 above the best ask, four levels up at cu2409's tick of 10.
    EXPECT_EQ(quote.AskPrice5 - quote.AskPrice, 40);
    // 77040 is the previous settlement 72000 plus 7 %.
    EXPECT_EQ(quote.HighLimit, 77040);
    EXPECT_EQ(quote.PreSettle, 72000);
    EXPECT_EQ(TextOf(quote.ModifyTime), "09:30:00");

    // Tick advances the market one step, and the subscriber gets exactly one new quote for its one
    // instrument.
    h.Core->Tick();
    const std::vector<Payload> stepped = h.Take(client);
    ASSERT_EQ(stepped.size(), 1u);
    EXPECT_EQ(ServiceOf(stepped[0]), 125);

    // After the unsubscribe a further step pushes nothing to this client.
    const std::vector<Payload> unsubscribed = h.Send(client, Subscribe("cu2409", false));
    ASSERT_EQ(unsubscribed.size(), 1u);
    EXPECT_EQ(ServiceOf(unsubscribed[0]), 10);
    h.Core->Tick();
    EXPECT_TRUE(h.Take(client).empty());
}

// A trading program pointed at this port logs in (the login is the same in both protocols), then
// hears for each trading request, the flow subscription first, that this is the market-data port; an
// order entry comes back echoed so that the program sees its rejection.
TEST(QuoteDesk, TradingRequestsAreAnsweredWithTheNameOfThisPort) {
    CCoreHarness h;
    const uint32_t client = h.Connect(Channel::Quote);
    ASSERT_EQ(QuotInfoOf(h.Send(client, QuoteLoginRequest("10001", 4)).at(0)).RspNo, 0);
    trade::InputOrder order{};
    std::strcpy(order.InstrumentID, "cu2409");
    std::strcpy(order.OrderRef, "7");
    const struct {
        Payload Request;
        uint16_t ReplyNo;
    } cases[] = {
        {AnyRequest(3, trade::FlowSubscribeReq{}, 0), 4},
        {AnyRequest(122, order, 8), 123},
        {AnyRequest(137, trade::OrderQueryReq{}, 9), 138},
    };
    // Each request, under its own request ID, must be answered with the reply service paired with
    // it in the table and RspNo 43.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ReplyNo);
        const std::vector<Payload> reply = h.Send(client, c.Request);
        ASSERT_EQ(reply.size(), 1u);
        EXPECT_EQ(ServiceOf(reply[0]), c.ReplyNo);
        COpened opened(reply[0]);
        trade::RspInfo info{};
        ASSERT_TRUE(ReadElement(*opened, info));
        EXPECT_EQ(info.RspNo, 43);
        EXPECT_EQ(TextOf(info.RspDesc), "this is the market-data port of simfront; trading has its own port");
    }
    // For an order entry the reply's record is the order as sent, which is checked through its
    // OrderRef.
    EXPECT_EQ(TextOf(RecordOf<trade::InputOrder>(h.Send(client, AnyRequest(122, order, 8)).at(0)).OrderRef),
              "7");
}

TEST(QuoteDesk, QuotesShowRestingOrdersInTheDepth) {
    CCoreHarness h;
    const uint32_t trader = h.LoggedIn("10002");
    // The synthetic book for cu2409 is moved to 7200 ticks and its best ask size is read before
    // any order, so the expected depth is that size plus the resting order.
    h.Core->Market().Synthetic.MoveTo(*h.Core->Market().Find("cu2409"), 7200);
    const int32_t syntheticAsk = h.Core->Market().Synthetic.At(*h.Core->Market().Find("cu2409")).Asks[0].Qty;
    (void)h.Send(trader, Request<122>(LimitOrder("cu2409", 'S', 'O', 72010, 7)));

    const uint32_t client = h.Connect(Channel::Quote);
    (void)h.Send(client, QuoteLoginRequest("10001"));
    // Element 1 is the first quote, after the subscribe answer.
    const auto quote = RecordOf<quot::Quot>(h.Send(client, Subscribe("cu2409")).at(1));
    EXPECT_EQ(quote.AskPrice, 72010);
    // The sell of 7 at 72010 rests at the synthetic best ask, so the quote shows that price with
    // the two quantities added together.
    EXPECT_EQ(quote.AskQty, syntheticAsk + 7);
}

}  // namespace
}  // namespace simtest
