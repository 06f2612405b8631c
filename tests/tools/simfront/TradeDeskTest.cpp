// The trading protocol of the simulated front, driven with packages: login checks, order checks,
// matching against the synthetic market and between accounts, cancellation, queries, and the flow
// journal replayed from a position.
#include "tools/simfront/TradeDesk.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "tests/tools/simfront/CoreHarness.h"

namespace simtest {
namespace {

using simfront::TextOf;

// Fixture holding one harness per test, with helpers to find an instrument, move its synthetic
// quote and send an order request.
class TradeDeskTest : public ::testing::Test {
  protected:
    // The instrument id must be known to the market, because the result of Find is dereferenced.
    size_t Index(const char* id) { return *h.Core->Market().Find(id); }
    // Puts the synthetic best bid of an instrument at bid (ticks); the best offer is one tick above.
    void MoveMarket(const char* id, int64_t bid) { h.Core->Market().Synthetic.MoveTo(Index(id), bid); }
    // Wraps the order in a service 122 request and returns every payload the harness collected for
    // that client in response.
    std::vector<Payload> Order(uint32_t client, const trade::InputOrder& order, int32_t requestId = 1) {
        return h.Send(client, Request<122>(order, requestId));
    }

    CCoreHarness h;
};

TEST_F(TradeDeskTest, LoginChecksUserAndPasswordAndReportsDateAndSession) {
    const struct {
        const char* User;
        const char* Password;
        int16_t RspNo;
        const char* Text;
    } cases[] = {
        {"10001", "wrong", 3, "wrong password"},
        {"99999", "123456", 2, "unknown user"},
        {"", "", 2, "unknown user"},
        {"10002", "123456", 0, ""},
    };
    // Each case opens a new connection, so the session number counts connections: the fourth case
    // expects SessionID 0x100000004.
    uint32_t sessionNumber = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.User);
        const uint32_t client = h.Connect();
        ++sessionNumber;
        const std::vector<Payload> reply = h.Send(client, LoginRequest(c.User, c.Password, 77));
        ASSERT_EQ(reply.size(), 1u);
        // 117 is the login reply whatever the outcome; the request id 77 must be echoed back.
        EXPECT_EQ(ServiceOf(reply[0]), 117);
        EXPECT_EQ(RequestIDOf(reply[0]), 77);
        EXPECT_EQ(InfoOf(reply[0]).RspNo, c.RspNo);
        EXPECT_EQ(TextOf(InfoOf(reply[0]).RspDesc), c.Text);
        const auto rsp = RecordOf<trade::LoginRsp>(reply[0]);
        EXPECT_EQ(TextOf(rsp.TradeDate), TestTradeDate) << "a failed login carries the date too";
        EXPECT_EQ(rsp.SessionID, (int64_t{1} << 32) | sessionNumber);
        if (c.RspNo == 0) {
            EXPECT_EQ(TextOf(rsp.InvestorName), "Demo trader B");
        }
    }
}

// A logged-in connection answers a second login with RspNo 4; after a logout (service 118) the
// same connection may log in as another user.
TEST_F(TradeDeskTest, AConnectionLoggedInAsOneUserRefusesAnother) {
    const uint32_t client = h.LoggedIn("10001", false);
    EXPECT_EQ(InfoOf(h.Send(client, LoginRequest("10002")).at(0)).RspNo, 4);
    (void)h.Send(client, Request<118>(trade::LogoutReq{}));
    EXPECT_EQ(InfoOf(h.Send(client, LoginRequest("10002")).at(0)).RspNo, 0);
}

// Wrong old password gives RspNo 3, the same code as a wrong login password; after the change only
// the new password authenticates.
TEST_F(TradeDeskTest, PasswordChangeChecksTheOldPasswordAndTakesEffect) {
    const uint32_t client = h.LoggedIn("10001", false);
    trade::ChangePasswordReq change{};
    std::strcpy(change.InvestorOldPassword, "bad");
    std::strcpy(change.InvestorNewPassword, "654321");
    EXPECT_EQ(InfoOf(h.Send(client, Request<120>(change)).at(0)).RspNo, 3);
    std::strcpy(change.InvestorOldPassword, "123456");
    const std::vector<Payload> reply = h.Send(client, Request<120>(change));
    EXPECT_EQ(ServiceOf(reply.at(0)), 121);
    EXPECT_EQ(InfoOf(reply.at(0)).RspNo, 0);
    EXPECT_EQ(TextOf(RecordOf<trade::ChangePasswordRsp>(reply[0]).InvestorID), "10001");
    EXPECT_EQ(h.Core->Trading().Authenticate("10001", "123456"), simfront::SimError::WrongPassword);
    EXPECT_EQ(h.Core->Trading().Authenticate("10001", "654321"), simfront::SimError::None);
}

TEST_F(TradeDeskTest, RefusedOrdersAreAnsweredWithReasonAndTheEchoedOrder) {
    const uint32_t client = h.LoggedIn("10001");
    const struct {
        const char* Name;
        trade::InputOrder Order;
        int16_t RspNo;
        const char* Text;
    } cases[] = {
        {"unknown instrument", LimitOrder("xx9999", 'B', 'O', 100, 1), 10, "unknown instrument: xx9999"},
        {"zero quantity", LimitOrder("cu2409", 'B', 'O', 72000, 0), 15, "the quantity must be positive"},
        {"negative quantity", LimitOrder("cu2409", 'B', 'O', 72000, -2), 15, "the quantity must be positive"},
        {"off the tick grid", LimitOrder("cu2409", 'B', 'O', 72005, 1), 17, "not on the tick grid: tick 10"},
        {"above the limit", LimitOrder("cu2409", 'B', 'O', 77050, 1), 18,
         "outside the daily limits: 66960 to 77040"},
        {"zero price", LimitOrder("cu2409", 'S', 'O', 0, 1), 18, "outside the daily limits"},
        {"insufficient funds", LimitOrder("cu2409", 'B', 'O', 72000, 1000), 19, "insufficient funds: needs"},
        {"nothing to close", LimitOrder("cu2409", 'S', 'C', 72000, 1), 20, "not enough position to close: 0"},
        {"bad side", LimitOrder("cu2409", 'X', 'O', 72000, 1), 12, "BSFlag"},
        {"above the per-order limit", LimitOrder("cu2409", 'B', 'O', 72000, 1001), 16, "at most 1000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<Payload> reply = Order(client, c.Order, 31);
        ASSERT_EQ(reply.size(), 1u) << "a refusal is one reply and no notification";
        EXPECT_EQ(ServiceOf(reply[0]), 123);
        EXPECT_EQ(RequestIDOf(reply[0]), 31);
        EXPECT_EQ(InfoOf(reply[0]).RspNo, c.RspNo);
        EXPECT_NE(TextOf(InfoOf(reply[0]).RspDesc).find(c.Text), std::string::npos)
            << TextOf(InfoOf(reply[0]).RspDesc);
        EXPECT_EQ(TextOf(RecordOf<trade::InputOrder>(reply[0]).InstrumentID), TextOf(c.Order.InstrumentID));
    }
    trade::InputOrder wrongExchange = LimitOrder("cu2409", 'B', 'O', 72000, 1);
    std::strcpy(wrongExchange.ExchangeID, "DCE");
    EXPECT_EQ(InfoOf(Order(client, wrongExchange).at(0)).RspNo, 11);
    // A connection that never logged in gets RspNo 1.
    EXPECT_EQ(InfoOf(Order(h.Connect(), LimitOrder("cu2409", 'B', 'O', 72000, 1)).at(0)).RspNo, 1);
}

// With the bid at 7200 ticks of 10 (72000) and the offer at 72010, a buy at 72010 fills at once:
// the first notification is 'I' with 1 left, the second 'F' with 0 left, plus one trade, three
// payloads in all.
TEST_F(TradeDeskTest, AnOrderCrossingTheSyntheticOfferFillsAndOpensAPosition) {
    const uint32_t client = h.LoggedIn("10001");
    MoveMarket("cu2409", 7200);  // bid 72000, offer 72010
    trade::InputOrder in = LimitOrder("cu2409", 'B', 'O', 72010, 1, "7");
    // The first connection's session is (1 << 32) | 1, so this value matches it and must come back
    // unchanged.
    in.SessionID = 0x0000000100000001;
    const std::vector<Payload> out = Order(client, in);
    const auto orders = CCoreHarness::OrdersIn(out);
    const auto trades = CCoreHarness::TradesIn(out);
    ASSERT_EQ(orders.size(), 2u);
    ASSERT_EQ(trades.size(), 1u);
    EXPECT_EQ(out.size(), 3u) << "accepted orders get no reply, only notifications";
    EXPECT_EQ(orders[0].OrderStatus, 'I');
    EXPECT_EQ(orders[0].QtyLeft, 1);
    EXPECT_EQ(orders[1].OrderStatus, 'F');
    EXPECT_EQ(orders[1].QtyLeft, 0);
    EXPECT_EQ(orders[1].AvgPrice, 72010);
    EXPECT_EQ(TextOf(orders[1].OrderRef), "7");
    EXPECT_EQ(orders[1].SessionID, 0x0000000100000001);
    EXPECT_EQ(TextOf(orders[1].ExchangeID), "SHFE");
    EXPECT_EQ(TextOf(orders[1].OrderSysID), "000000000001");
    EXPECT_EQ(TextOf(orders[1].OrderID), "1");
    EXPECT_EQ(trades[0].Price, 72010);
    EXPECT_EQ(TextOf(trades[0].OrderSysID), "000000000001");
    // The notifications are numbered on the account's private flow, after nothing.
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(EndFlagOf(out[i]), static_cast<int32_t>(i + 1));

    // Service 141 queries positions. Margin is 72010 × 5 × 0.10 = 36005 and fee is 72010 × 5 ×
    // 0.00005 = 18.0025.
    const std::vector<Payload> posi = h.Send(client, Request<141>(trade::PosiQueryReq{}));
    ASSERT_EQ(posi.size(), 1u);
    const auto positions = ListOf<trade::Posi>(posi[0], fld::PosiList.Tag);
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0].BSFlag, 'B');
    EXPECT_EQ(positions[0].Qty, 1);
    EXPECT_DOUBLE_EQ(positions[0].Margin, 72010 * 5 * 0.10);
    EXPECT_DOUBLE_EQ(positions[0].Fee, 72010 * 5 * 0.00005);

    const auto fund =
        ListOf<trade::Fund>(h.Send(client, Request<143>(trade::FundQueryReq{})).at(0), fld::FundList.Tag);
    ASSERT_EQ(fund.size(), 1u);
    EXPECT_DOUBLE_EQ(fund[0].Margin, positions[0].Margin);
    EXPECT_DOUBLE_EQ(fund[0].Fee, positions[0].Fee);
    // The free balance must be at most the 10,000,000 start less margin and fee; 1e-6 absorbs
    // rounding.
    EXPECT_LE(fund[0].FreeBalance, 10000000 - fund[0].Margin - fund[0].Fee + 1e-6);

    // Closing the lot at a higher bid books the profit.
    MoveMarket("cu2409", 7210);  // bid 72100
    // A sell to close at the new bid of 72100 fills, booking (72100 − 72010) × 5 = 450 of closed
    // profit with the position left at 0 lots.
    const auto closing = CCoreHarness::OrdersIn(Order(client, LimitOrder("cu2409", 'S', 'C', 72100, 1)));
    ASSERT_EQ(closing.back().OrderStatus, 'F');
    const auto after =
        ListOf<trade::Posi>(h.Send(client, Request<141>(trade::PosiQueryReq{})).at(0), fld::PosiList.Tag);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].Qty, 0);
    EXPECT_DOUBLE_EQ(after[0].ClosedPL, 90 * 5);
}

// The sell of 3 at 72010 sits at the synthetic offer, not at the bid, so it rests. The buy of 2 at
// 72010 then meets both the resting sell and the synthetic level at that price. The resting order
// must come first, giving one trade of 2 shared by both accounts under one MatchID, with 1 lot
// left on a's order.
TEST_F(TradeDeskTest, TwoAccountsTradeWithEachOtherAtTheRestingPrice) {
    const uint32_t a = h.LoggedIn("10001");
    const uint32_t b = h.LoggedIn("10002");
    MoveMarket("cu2409", 7200);  // synthetic offer 72010
    const auto resting = CCoreHarness::OrdersIn(Order(a, LimitOrder("cu2409", 'S', 'O', 72010, 3)));
    ASSERT_EQ(resting.size(), 1u) << "below the synthetic bid nothing fills";

    const std::vector<Payload> bOut = Order(b, LimitOrder("cu2409", 'B', 'O', 72010, 2));
    // The seller's notifications are pushed rather than replied, so they are taken from its queue
    // after b's send.
    const std::vector<Payload> aOut = h.Take(a);
    const auto bTrades = CCoreHarness::TradesIn(bOut);
    const auto aTrades = CCoreHarness::TradesIn(aOut);
    ASSERT_EQ(bTrades.size(), 1u) << "the resting order comes before the synthetic level at its price";
    ASSERT_EQ(aTrades.size(), 1u);
    EXPECT_EQ(TextOf(aTrades[0].MatchID), TextOf(bTrades[0].MatchID));
    EXPECT_EQ(aTrades[0].BSFlag, 'S');
    EXPECT_EQ(aTrades[0].Qty, 2);
    const auto aOrders = CCoreHarness::OrdersIn(aOut);
    ASSERT_EQ(aOrders.size(), 1u);
    EXPECT_EQ(aOrders[0].OrderStatus, 'I');
    EXPECT_EQ(aOrders[0].QtyLeft, 1);
    // Everything for b came back with its own Send, so nothing waits for b.
    EXPECT_EQ(h.Take(b).size(), 0u);
}

TEST_F(TradeDeskTest, AnOrderThatWouldMeetItsOwnAccountsRestingOrderIsRefusedAndTheRestingOneStays) {
    const uint32_t a = h.LoggedIn("10001");
    const uint32_t a2 = h.LoggedIn("10001");  // the same account on another connection
    const uint32_t b = h.LoggedIn("10002");
    MoveMarket("cu2409", 7200);  // synthetic bid 72000, offer 72010
    // A buy of 2 at the synthetic bid rests and yields one notification.
    ASSERT_EQ(CCoreHarness::OrdersIn(Order(a, LimitOrder("cu2409", 'B', 'O', 72000, 2))).size(), 1u);
    (void)h.Take(a2);

    trade::InputOrder market = LimitOrder("cu2409", 'S', 'O', 0, 1);
    market.PriceType = 'M';
    // Each sell would meet the account's own resting buy, whether at its price, through it, or as
    // a market order priced 0. Each one must be refused with RspNo 40 alone, and a must get no
    // trade.
    const trade::InputOrder meeting[] = {
        LimitOrder("cu2409", 'S', 'O', 72000, 1),  // at the resting price
        LimitOrder("cu2409", 'S', 'O', 71000, 1),  // through it: the synthetic bid comes first
        market,
    };
    for (const trade::InputOrder& order : meeting) {
        const std::vector<Payload> out = Order(a2, order);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(ServiceOf(out[0]), 123);
        EXPECT_EQ(InfoOf(out[0]).RspNo, 40);
        EXPECT_EQ(TextOf(InfoOf(out[0]).RspDesc),
                  "the order would trade with a resting order of the same account");
    }
    EXPECT_TRUE(CCoreHarness::TradesIn(h.Take(a)).empty());
    EXPECT_EQ(CCoreHarness::OrdersIn(Order(a, LimitOrder("cu2409", 'S', 'O', 72010, 1))).size(), 1u)
        << "a sell above its own bid does not meet it and rests";

    // Another account meets the resting buy as before.
    const auto bTrades = CCoreHarness::TradesIn(Order(b, LimitOrder("cu2409", 'S', 'O', 72000, 2)));
    ASSERT_EQ(bTrades.size(), 1u);
    EXPECT_EQ(bTrades[0].Qty, 2);
    EXPECT_EQ(CCoreHarness::TradesIn(h.Take(a)).size(), 1u);
}

// Each case builds its own harness with changed options. With 3 orders a day, the fourth order is
// refused with 41. With 5 a second, 30 orders sent back to back exhaust the burst and are refused
// with 42.
TEST(TradeDeskLimits, AnAccountOverItsDailyOrdersOrItsRateIsRefusedWithTheReason) {
    const struct {
        uint32_t PerDay;
        double PerSecond;
        int Orders;
        int16_t RspNo;
        const char* Text;
    } cases[] = {
        {3, 1e6, 4, 41, "the account's order limit for the day is reached: 3 orders"},
        // 30 orders at a rate of 5 a second: the burst of 5 is spent long before a second has passed.
        {1000, 5, 30, 42, "too many orders a second for this account: at most 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.RspNo);
        CCoreHarness h(simfront::DefaultSetup(), [&](simfront::CoreOptions& options) {
            options.MaxOrdersPerDay = c.PerDay;
            options.MaxOrdersPerSecond = c.PerSecond;
        });
        const uint32_t client = h.LoggedIn("10001");
        const uint32_t other = h.LoggedIn("10002");
        int refused = 0;
        std::string text;
        for (int i = 0; i < c.Orders; ++i) {
            for (const Payload& p : h.Send(client, Request<122>(LimitOrder("cu2409", 'B', 'O', 70000, 1)))) {
                // Only refusals count: a refusal comes as service 123 with a nonzero RspNo, and
                // the order notifications of accepted orders are skipped.
                if (ServiceOf(p) != 123 || InfoOf(p).RspNo == 0) continue;
                EXPECT_EQ(InfoOf(p).RspNo, c.RspNo);
                text = TextOf(InfoOf(p).RspDesc);
                ++refused;
            }
        }
        EXPECT_GE(refused, 1);
        // The text checked is that of the last refusal seen.
        EXPECT_EQ(text, c.Text);
        // Limits are per account: another one still trades.
        EXPECT_EQ(
            CCoreHarness::OrdersIn(h.Send(other, Request<122>(LimitOrder("cu2409", 'B', 'O', 70000, 1))))
                .size(),
            1u);
    }
}

// A resting buy of 2 at 71000 freezes 2 × 71000 × 5 × 0.10 = 71000 of margin. An accepted cancel
// (service 127) answers only with a 'C' notification that keeps QtyLeft 2, and it releases the
// frozen margin.
TEST_F(TradeDeskTest, CancellationStopsARestingOrderOnceAndFreesItsMoney) {
    const uint32_t client = h.LoggedIn("10001");
    MoveMarket("cu2409", 7200);
    const auto placed = CCoreHarness::OrdersIn(Order(client, LimitOrder("cu2409", 'B', 'O', 71000, 2, "r1")));
    ASSERT_EQ(placed.size(), 1u);
    const auto frozen =
        ListOf<trade::Fund>(h.Send(client, Request<143>(trade::FundQueryReq{})).at(0), fld::FundList.Tag);
    EXPECT_DOUBLE_EQ(frozen.at(0).FrozenMargin, 2 * 71000 * 5 * 0.10);

    trade::OrderCancelReq cancel{};
    std::strcpy(cancel.OrderSysID, TextOf(placed[0].OrderSysID).c_str());
    const std::vector<Payload> out = h.Send(client, Request<127>(cancel));
    ASSERT_EQ(out.size(), 1u) << "an accepted cancellation has no reply";
    const auto cancelled = CCoreHarness::OrdersIn(out);
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(cancelled[0].OrderStatus, 'C');
    EXPECT_EQ(cancelled[0].QtyLeft, 2);
    const auto freed =
        ListOf<trade::Fund>(h.Send(client, Request<143>(trade::FundQueryReq{})).at(0), fld::FundList.Tag);
    EXPECT_EQ(freed.at(0).FrozenMargin, 0);

    // A second cancel of the same order is answered on service 128 with RspNo 31 and echoes the
    // OrderSysID; an unknown OrderSysID gives 30.
    const std::vector<Payload> again = h.Send(client, Request<127>(cancel, 9));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(ServiceOf(again[0]), 128);
    EXPECT_EQ(InfoOf(again[0]).RspNo, 31);
    EXPECT_EQ(TextOf(RecordOf<trade::OrderCancelRsp>(again[0]).OrderSysID), TextOf(placed[0].OrderSysID));

    std::strcpy(cancel.OrderSysID, "424242");
    EXPECT_EQ(InfoOf(h.Send(client, Request<127>(cancel)).at(0)).RspNo, 30);

    // By the session's own reference, as the trading library sends it.
    (void)Order(client, LimitOrder("cu2409", 'B', 'O', 71000, 1, "r2"));
    trade::OrderCancelReq byRef{};
    std::strcpy(byRef.OrderRef, "r2");
    // SessionID 0 with an OrderRef finds the order among this session's own orders.
    byRef.SessionID = 0;
    const trade::Order byRefCancelled = CCoreHarness::OrdersIn(h.Send(client, Request<127>(byRef))).at(0);
    EXPECT_EQ(byRefCancelled.OrderStatus, 'C');
    EXPECT_EQ(InfoOf(h.Send(client, Request<127>(byRef)).at(0)).RspNo, 31) << "found by its reference again";

    // A finished order is listed as its last notification left it, and filtered like the others.
    trade::OrderQueryReq query{};
    std::strcpy(query.InstrumentID, "cu2409");
    // Both finished orders are listed in placement order; the byte-for-byte compare shows the
    // listed order is exactly its last notification.
    const std::vector<trade::Order> listed =
        ListOf<trade::Order>(h.Send(client, Request<137>(query)).at(0), fld::OrderList.Tag);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(TextOf(listed[0].OrderSysID), TextOf(placed[0].OrderSysID));
    EXPECT_EQ(listed[0].OrderStatus, 'C');
    EXPECT_EQ(listed[0].QtyLeft, 2);
    EXPECT_EQ(TextOf(listed[1].OrderRef), "r2");
    EXPECT_EQ(std::memcmp(&listed[1], &byRefCancelled, sizeof byRefCancelled), 0);
    std::strcpy(query.InstrumentID, "rb2410");
    EXPECT_TRUE(ListOf<trade::Order>(h.Send(client, Request<137>(query)).at(0), fld::OrderList.Tag).empty());
    // Another account's order is not found.
    const uint32_t other = h.LoggedIn("10002");
    std::strcpy(cancel.OrderSysID, TextOf(placed[0].OrderSysID).c_str());
    // The same OrderSysID sent from another account's connection is not found (30).
    EXPECT_EQ(InfoOf(h.Send(other, Request<127>(cancel)).at(0)).RspNo, 30);
}

// The buy rests at 71000. Moving the bid to 7095 ticks puts offers from 70960 up, below the buy.
// The explicit CrossResting call runs the matching pass, and the fill must be at the resting price
// 71000, not the lower offer.
TEST_F(TradeDeskTest, RestingOrderFillsAtItsPriceWhenTheMarketComesToIt) {
    const uint32_t client = h.LoggedIn("10001");
    MoveMarket("cu2409", 7200);
    (void)Order(client, LimitOrder("cu2409", 'B', 'O', 71000, 1));
    MoveMarket("cu2409", 7095);  // offers from 70960 up, below the bid of 71000
    h.Core->Trading().CrossResting();
    const std::vector<Payload> out = h.Take(client);
    const auto trades = CCoreHarness::TradesIn(out);
    ASSERT_EQ(trades.size(), 1u);
    EXPECT_EQ(trades[0].Price, 71000);
    EXPECT_EQ(CCoreHarness::OrdersIn(out).back().OrderStatus, 'F');
}

TEST_F(TradeDeskTest, ImmediateOrdersCancelWhatDoesNotFillAtOnce) {
    const uint32_t client = h.LoggedIn("10001");
    MoveMarket("cu2409", 7200);
    trade::InputOrder ioc = LimitOrder("cu2409", 'B', 'O', 72010, 100);
    // TimeCondition '1' is immediate or cancel: 100 lots at 72010 reach only the offer level at
    // that price, so part fills and the rest ends cancelled.
    ioc.TimeCondition = '1';
    const auto orders = CCoreHarness::OrdersIn(Order(client, ioc));
    EXPECT_EQ(orders.back().OrderStatus, 'C');
    EXPECT_GT(orders.back().QtyLeft, 0) << "one synthetic level holds at most 60 lots";
    EXPECT_LT(orders.back().QtyLeft, 100);

    // A market close for 1 lot of what just filled must fill completely.
    trade::InputOrder market = LimitOrder("cu2409", 'S', 'C', 0, 1);
    market.PriceType = 'M';
    const auto closing = CCoreHarness::OrdersIn(Order(client, market));
    EXPECT_EQ(closing.back().OrderStatus, 'F');
}

TEST_F(TradeDeskTest, FlowSubscriptionReplaysFromTheAskedPositionWithoutLossOrDuplicate) {
    const uint32_t first = h.LoggedIn("10001");
    std::vector<Payload> sent;
    // Each order at 70000 rests and produces one private-flow package, so sent holds packages 1 to
    // 3.
    for (int i = 0; i < 3; ++i) {
        const std::vector<Payload> out = Order(first, LimitOrder("cu2409", 'B', 'O', 70000, 1));
        sent.insert(sent.end(), out.begin(), out.end());
    }
    ASSERT_EQ(sent.size(), 3u);

    const uint32_t resumed = h.LoggedIn("10001", false);
    // A PkgNo in the request is the last package already held: private flow 1 from 1 replays
    // packages 2 and 3, and public flow 2 from 3 replays 4 and 5. With the grant list that makes
    // five payloads.
    const std::vector<Payload> replay = h.Send(resumed, FlowSubscription({{1, 1}, {2, 3}}));
    ASSERT_EQ(replay.size(), 1u + 2u + 2u);
    EXPECT_EQ(ServiceOf(replay[0]), 4);
    const auto granted = ListOf<trade::FlowSubscribeRsp>(replay[0], fld::FlowSubscribeRspList.Tag);
    ASSERT_EQ(granted.size(), 2u);
    EXPECT_EQ(granted[0].FlowID, 1);
    EXPECT_EQ(granted[0].PkgNo, 1);
    EXPECT_EQ(granted[1].PkgNo, 3);
    EXPECT_EQ(replay[1], sent[1]);
    EXPECT_EQ(replay[2], sent[2]);
    // The public flow holds one market status per exchange.
    EXPECT_EQ(ServiceOf(replay[3]), 2);
    EXPECT_EQ(RequestIDOf(replay[3]), 129);
    EXPECT_EQ(EndFlagOf(replay[4]), 5);

    const uint32_t fresh = h.LoggedIn("10001", false);
    // −1 asks for new packages only and is granted the current last one, 3.
    const std::vector<Payload> onlyNew = h.Send(fresh, FlowSubscription({{1, -1}}));
    ASSERT_EQ(onlyNew.size(), 1u);
    EXPECT_EQ(ListOf<trade::FlowSubscribeRsp>(onlyNew[0], fld::FlowSubscribeRspList.Tag).at(0).PkgNo, 3)
        << "asking for new packages only is granted the last one, so the next is taken";

    (void)Order(first, LimitOrder("cu2409", 'B', 'O', 70000, 1));
    // The fourth order is package 4 and reaches both resumed sessions live.
    for (const uint32_t client : {resumed, fresh}) {
        const std::vector<Payload> live = h.Take(client);
        ASSERT_EQ(live.size(), 1u);
        EXPECT_EQ(EndFlagOf(live[0]), 4);
    }
    EXPECT_EQ(h.Take(h.LoggedIn("10002")).size(), 0u) << "another account's flow stays its own";
}

// Forty resting orders make the order query reply too long for one package. Every package but the
// last carries EndFlag 1 and the last 0, each stays within MaxPayloadLength, and together they
// hold all 40 orders.
TEST_F(TradeDeskTest, LongQueryRepliesAreSplitAcrossPackages) {
    const uint32_t client = h.LoggedIn("10001", false);
    constexpr int Orders = 40;
    for (int i = 0; i < Orders; ++i)
        (void)Order(client, LimitOrder("rb2410", 'B', 'O', 3400, 1));
    const std::vector<Payload> reply = h.Send(client, Request<137>(trade::OrderQueryReq{}, 5));
    ASSERT_GT(reply.size(), 1u);
    size_t items = 0;
    for (size_t i = 0; i < reply.size(); ++i) {
        EXPECT_LE(reply[i].size(), MaxPayloadLength);
        EXPECT_EQ(EndFlagOf(reply[i]), i + 1 < reply.size() ? 1 : 0);
        items += ListOf<trade::Order>(reply[i], fld::OrderList.Tag).size();
    }
    EXPECT_EQ(items, static_cast<size_t>(Orders));
}

// Each query filters by its key: one instrument (145), one exchange (303), option products (301, 3
// expected), DCE margin rates (307, 3 expected), and one quote (131) whose ask is above its bid.
TEST_F(TradeDeskTest, ReferenceQueriesFilterByInstrumentAndExchange) {
    const uint32_t client = h.LoggedIn("10001", false);
    trade::InstrumentQueryReq one{};
    std::strcpy(one.InstrumentID, "au2410");
    const auto au =
        ListOf<trade::Instrument>(h.Send(client, Request<145>(one)).at(0), fld::InstrumentList.Tag);
    ASSERT_EQ(au.size(), 1u);
    EXPECT_EQ(au[0].MinMovement, 0.02);
    EXPECT_EQ(au[0].TradeUnit, 1000);
    EXPECT_EQ(TextOf(au[0].GoodsName), "au");
    EXPECT_EQ(au[0].OverNightFeeType, 0);

    trade::ExchangeQueryReq cffex{};
    std::strcpy(cffex.ExchangeID, "CFFEX");
    const auto exchanges =
        ListOf<trade::Exchange>(h.Send(client, Request<303>(cffex)).at(0), fld::ExchangeList.Tag);
    ASSERT_EQ(exchanges.size(), 1u);
    trade::ProductQueryReq options{};
    options.InstrumentType = 'O';
    EXPECT_EQ(
        ListOf<trade::Product>(h.Send(client, Request<301>(options)).at(0), fld::ProductList.Tag).size(), 3u);
    trade::InvestorMarginRateQueryReq margin{};
    std::strcpy(margin.ExchangeID, "DCE");
    EXPECT_EQ(ListOf<trade::InvestorMarginRate>(h.Send(client, Request<307>(margin)).at(0),
                                                fld::InvestorMarginRateList.Tag)
                  .size(),
              3u);
    trade::QuotQueryReq quote{};
    std::strcpy(quote.InstrumentID, "IF2409");
    const auto quotes = ListOf<trade::Quot>(h.Send(client, Request<131>(quote)).at(0), fld::QuotList.Tag);
    ASSERT_EQ(quotes.size(), 1u);
    EXPECT_EQ(TextOf(quotes[0].ExchangeID), "CFFEX");
    EXPECT_GT(quotes[0].AskPrice, quotes[0].BidPrice);
}

TEST_F(TradeDeskTest, UnservedAndMalformedRequestsLeaveTheSessionWorking) {
    const uint32_t client = h.LoggedIn("10001", false);
    // Known but unserved service 161 gets reply service 162 with RspNo 90. An unknown service
    // number, bytes without a head and an empty payload get nothing, and the fund query afterwards
    // shows the session still answers.
    const std::vector<Payload> notOffered = h.Send(client, AnyRequest(161, trade::BulletinQueryReq{}, 3));
    ASSERT_EQ(notOffered.size(), 1u);
    EXPECT_EQ(ServiceOf(notOffered[0]), 162);
    EXPECT_EQ(InfoOf(notOffered[0]).RspNo, 90);
    EXPECT_TRUE(h.Send(client, AnyRequest(9999, trade::BulletinQueryReq{})).empty());
    EXPECT_TRUE(h.Send(client, Hex("de ad be ef 00 01 02")).empty());
    EXPECT_TRUE(h.Send(client, Payload{}).empty());
    EXPECT_EQ(h.Send(client, Request<143>(trade::FundQueryReq{})).size(), 1u);
    EXPECT_EQ(InfoOf(h.Send(h.Connect(), Request<143>(trade::FundQueryReq{})).at(0)).RspNo, 1)
        << "queries need a login";
}

// A market-data program pointed at the trading port is told so instead of waiting for ever.
TEST_F(TradeDeskTest, MarketDataRequestsAreAnsweredWithTheNameOfThisPort) {
    // The reply carries a market-data RspInfo, so it is opened and read as one instead of through
    // InfoOf. Services 7, 9 and 152 all get RspNo 44.
    const uint32_t client = h.LoggedIn("10001", false);
    quot::QuotSubscribeReq subscribe{};
    std::strcpy(subscribe.InstrumentID, "cu2409");
    for (const Payload& request : {AnyRequest(7, subscribe, 5), AnyRequest(9, quot::QuotUnSubscribeReq{}, 5),
                                   AnyRequest(152, quot::DayDataQueryReq{}, 5)}) {
        const std::vector<Payload> reply = h.Send(client, request);
        ASSERT_EQ(reply.size(), 1u);
        COpened opened(reply[0]);
        quot::RspInfo info{};
        ASSERT_TRUE(ReadElement(*opened, info));
        EXPECT_EQ(info.RspNo, 44);
        EXPECT_EQ(TextOf(info.RspDesc), "this is the trading port of simfront; market data has its own port");
    }
}

// The order rules the front does not carry out are refused, each with its own reason, rather than
// run as plain orders.
TEST_F(TradeDeskTest, OrderRulesTheFrontDoesNotCarryOutAreRefusedWithTheirReason) {
    const uint32_t client = h.LoggedIn("10001");
    MoveMarket("cu2409", 7200);  // the plain order would trade at once at 72010
    // Builds an order that would fill at once at 72010 and applies one change, so a refusal can
    // only come from that change.
    const auto order = [](auto&& change) {
        trade::InputOrder o = LimitOrder("cu2409", 'B', 'O', 72010, 1);
        change(o);
        return o;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A stop price that is NaN, infinite or negative is refused with 25. A finite, positive one is
    // still not offered and gets 26, as does a trigger price without a real condition. A
    // non-finite order price gets 45. A control character in a rule is shown escaped, as \n.
    const struct {
        const char* Name;
        trade::InputOrder Order;
        int16_t RspNo;
        const char* Text;
    } cases[] = {
        {"stop order", order([](auto& o) { o.ConditionType = '9', o.ConditionPrice = 71500; }), 22,
         "conditional orders not offered (ConditionType P only): 9"},
        {"unknown time rule", order([](auto& o) { o.TimeCondition = 'Z'; }), 23,
         "TimeCondition not offered (1 immediate or cancel, 3 day): Z"},
        {"unknown volume rule", order([](auto& o) { o.VolumeCondition = 'Z'; }), 24,
         "VolumeCondition not offered (1 any volume): Z"},
        {"control character as rule", order([](auto& o) { o.VolumeCondition = '\n'; }), 24, ": \\n"},
        {"NaN profit stop", order([&](auto& o) { o.ProfitStopPrice = nan; }), 25,
         "stop prices must be finite and positive: ProfitStopPrice nan"},
        {"negative loss stop", order([](auto& o) { o.LossStopPrice = -1; }), 25, "LossStopPrice -1"},
        {"infinite trigger", order([](auto& o) { o.ConditionPrice = -HUGE_VAL; }), 25, "ConditionPrice -inf"},
        {"valid loss stop", order([](auto& o) { o.LossStopPrice = 70000; }), 26,
         "stop prices not offered (leave them 0): LossStopPrice 70000"},
        {"trigger without condition", order([](auto& o) { o.ConditionType = 'P', o.ConditionPrice = 1; }), 26,
         "ConditionPrice 1"},
        {"NaN price", order([&](auto& o) { o.Price = nan; }), 45, "the price is not a finite number: nan"},
        {"infinite price", order([](auto& o) { o.Price = HUGE_VAL; }), 45, "not a finite number: inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<Payload> reply = Order(client, c.Order);
        ASSERT_EQ(reply.size(), 1u) << "refused: no order notification, no trade";
        EXPECT_EQ(InfoOf(reply[0]).RspNo, c.RspNo);
        EXPECT_NE(TextOf(InfoOf(reply[0]).RspDesc).find(c.Text), std::string::npos)
            << TextOf(InfoOf(reply[0]).RspDesc);
        // Every refusal text is at most 80 characters.
        EXPECT_LE(TextOf(InfoOf(reply[0]).RspDesc).size(), 80u) << "fits a public status record";
    }
    // What the trading library sends (ConditionType P, ConditionMethod 5, no prices) and what a
    // caller may leave empty are plain orders.
    for (const char time : {'3', '1', '\0'}) {
        // '3' with ConditionType P and VolumeCondition '1' is the library's form; '1' and '\0'
        // leave the other fields empty. All three fill at once at the offer.
        const trade::InputOrder plain = order([&](auto& o) {
            o.ConditionType = time == '3' ? 'P' : '\0';
            o.ConditionMethod = '5';
            o.TimeCondition = time;
            o.VolumeCondition = time == '3' ? '1' : '\0';
        });
        EXPECT_EQ(CCoreHarness::OrdersIn(Order(client, plain)).back().OrderStatus, 'F')
            << "TimeCondition " << time;
    }
}

TEST_F(TradeDeskTest, TheSessionIsTheConnectionsWhateverTheRequestSays) {
    const uint32_t client = h.LoggedIn("10001");
    // The session the core holds for connection 1; every order of this client must carry it,
    // whatever SessionID it sends.
    const int64_t own = h.Core->SessionIDOf(1);
    MoveMarket("cu2409", 7200);
    const std::vector<Payload> first = Order(client, LimitOrder("cu2409", 'B', 'O', 71000, 1, "A"));
    ASSERT_EQ(CCoreHarness::OrdersIn(first).size(), 1u);
    EXPECT_EQ(CCoreHarness::OrdersIn(first)[0].SessionID, own) << "an order without SessionID";

    // The same OrderRef again, without a SessionID and with made-up ones: refused, echoing the session.
    for (const int64_t claimed : {int64_t{0}, int64_t{0}, (int64_t{1} << 32) | 77, int64_t{-5}}) {
        trade::InputOrder again = LimitOrder("cu2409", 'B', 'O', 71000, 1, "A");
        again.SessionID = claimed;
        const std::vector<Payload> reply = Order(client, again);
        ASSERT_EQ(reply.size(), 1u) << claimed;
        EXPECT_EQ(InfoOf(reply[0]).RspNo, 21) << claimed;
        EXPECT_EQ(RecordOf<trade::InputOrder>(reply[0]).SessionID, own) << claimed;
    }
    // A new OrderRef with a forged SessionID is accepted, but under the connection's own session.
    trade::InputOrder forged = LimitOrder("cu2409", 'B', 'O', 71000, 1, "B");
    forged.SessionID = (int64_t{1} << 32) | 77;
    EXPECT_EQ(CCoreHarness::OrdersIn(Order(client, forged)).at(0).SessionID, own)
        << "a SessionID is not taken";

    // A cancel by OrderRef finds the one order "A" of this session; a session the front never gave
    // finds nothing.
    trade::OrderCancelReq cancel{};
    std::strcpy(cancel.OrderRef, "A");
    // A cancel that names a session this front never gave finds nothing (30); with 0 it finds
    // order "A" of this session, and a repeat gives 31.
    cancel.SessionID = (int64_t{1} << 32) | 77;
    const std::vector<Payload> refused = h.Send(client, Request<127>(cancel));
    EXPECT_EQ(InfoOf(refused.at(0)).RspNo, 30);
    cancel.SessionID = 0;
    const auto cancelled = CCoreHarness::OrdersIn(h.Send(client, Request<127>(cancel)));
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(TextOf(cancelled[0].OrderID), TextOf(CCoreHarness::OrdersIn(first)[0].OrderID));
    EXPECT_EQ(InfoOf(h.Send(client, Request<127>(cancel, 2)).at(0)).RspNo, 31) << "already cancelled";

    // Another session of the same account has OrderRefs of its own.
    const uint32_t second = h.LoggedIn("10001");
    EXPECT_EQ(CCoreHarness::OrdersIn(Order(second, LimitOrder("cu2409", 'B', 'O', 71000, 1, "A"))).size(),
              1u);
}

TEST_F(TradeDeskTest, AFlowAskedForTwiceInOneSubscriptionIsGrantedAndReplayedOnce) {
    const uint32_t client = h.LoggedIn("10001", false);
    // Flows 2 and 1 are each asked for twice; only the first request for each counts. Public flow
    // 2 from 3 replays packages 4 and 5, and the private flow is empty, so three payloads come
    // back.
    const std::vector<Payload> out =
        h.Send(client, FlowSubscription({{2, 3}, {1, 0}, {2, 0}, {1, 0}, {2, 3}}));
    ASSERT_EQ(out.size(), 1u + 2u) << "the public flow from 3 of 5 once, the empty private flow";
    const auto granted = ListOf<trade::FlowSubscribeRsp>(out[0], fld::FlowSubscribeRspList.Tag);
    ASSERT_EQ(granted.size(), 2u);
    EXPECT_EQ(granted[0].FlowID, 2);
    EXPECT_EQ(granted[0].PkgNo, 3) << "the first item of a flow counts";
    EXPECT_EQ(granted[1].FlowID, 1);
    EXPECT_EQ(EndFlagOf(out[1]), 4);
    EXPECT_EQ(EndFlagOf(out[2]), 5);
}

// The login user and the instrument id carry line breaks and terminal control bytes. Logged lines
// must hold none of them raw, and must show them escaped with the backslash doubled.
TEST_F(TradeDeskTest, LogLinesEscapeWireTextAndAClientsFloodIsCountedNotWritten) {
    const uint32_t client = h.Connect();
    (void)h.Send(client, LoginRequest("evil\nforged ok"));
    trade::InputOrder order = LimitOrder("x\r\x1b[2Jy\\", 'B', 'O', 1, 1);
    (void)Order(h.LoggedIn("10001"), order);
    bool loginSeen = false;
    bool orderSeen = false;
    for (const std::string& line : h.Logged) {
        EXPECT_EQ(line.find_first_of("\n\r\x1b"), std::string::npos) << line;
        loginSeen |= line.find("login evil\\nforged ok: unknown user") != std::string::npos;
        orderSeen |= line.find("x\\r\\x1b[2Jy\\\\") != std::string::npos;
    }
    EXPECT_TRUE(loginSeen);
    EXPECT_TRUE(orderSeen);

    // Every payload without an API head would be a line; past the burst they are counted, and the
    // count is written when a line passes again and when the client goes.
    h.Logged.clear();
    // 5000 headless payloads each ask for a log line. The gate writes the burst, then a steady
    // rate, and replaces the rest with "N more log line(s) dropped" lines that begin "client <id>:
    // ".
    constexpr int Payloads = 5000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < Payloads; ++i)
        (void)h.Send(client, Hex("de ad be ef"));
    // Closing the client must flush the last dropped count as the final logged line.
    h.Core->Close(client);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The burst, then the steady rate, and a count line at most once a second.
    EXPECT_LE(h.Logged.size(),
              simfront::CLogGate::Burst + simfront::CLogGate::PerSecond * (seconds + 1) + (seconds + 2));
    const std::string prefix = "client " + std::to_string(client) + ": ";
    size_t written = 0;
    size_t dropped = 0;
    for (const std::string& line : h.Logged) {
        if (line.find("payload without API head ignored") != std::string::npos) ++written;
        if (line.find("more log line(s) dropped") != std::string::npos) {
            ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
            // The count follows the prefix; stoul stops at the space after the digits.
            dropped += std::stoul(line.substr(prefix.size()));
        }
    }
    // The earlier failed login from this client used one burst slot. Written and dropped lines
    // together must account for every payload.
    EXPECT_GE(written, static_cast<size_t>(simfront::CLogGate::Burst) - 1) << "the login's line took one";
    EXPECT_EQ(written + dropped, size_t{Payloads});
    EXPECT_NE(h.Logged.back().find("more log line(s) dropped"), std::string::npos)
        << "the count at the close";
}

}  // namespace
}  // namespace simtest
