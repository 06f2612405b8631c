// Orders against a replayed market: a small hand-made recording of cu2409 (tick 10) played quote by
// quote through the front's core, orders placed between quotes. The recorded book is the depth an
// order meets; resting orders fill from what later quotes show traded.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tools/simfront/CoreHarness.h"
#include "tests/tools/simfront/ReplayFixtures.h"
#include "tools/simfront/ReplayFeed.h"

namespace simtest {
namespace {

using simfront::TextOf;

// The market the cases start from, and the same book later with more volume or another last price.
const std::vector<Level> Bids = {{72000, 4}, {71990, 6}};
const std::vector<Level> Asks = {{72010, 3}, {72020, 5}, {72030, 10}};
// Every quote has the same depth; only the time, last price and cumulative volume change, and
// resting orders are filled from those.
Book At(const char* time, double last, int volume) {
    return {time, last, volume, Bids, Asks};
}

// Quote plays the next recorded row, Buy and Sell place limit orders, BuyNow places a buy with
// TimeCondition '1', and Cancel cancels the order remembered from an earlier step.
struct Step {
    enum Kind { Quote, Buy, Sell, BuyNow, Cancel } What;
    double Price = 0;
    int Qty = 0;
    std::vector<Level> Fills{};  // the trades this step makes, in order
    char Status = 0;             // of the step's order (or the last order) afterwards; 0: not checked
    int Refused = 0;             // the RspNo of a refused order
};

// The Quotes are written to a recording and the Steps run against it in order.
struct Case {
    const char* Name;
    std::vector<Book> Quotes;
    std::vector<Step> Steps;
};

// Plays the case; all gets its trades.
void Play(const Case& c, std::vector<trade::Trade>& all) {
    // Each play opens a fresh feed and harness, so a case starts from the recording's first row
    // with no orders left from another case.
    auto feed = std::make_shared<simfront::CReplayFeed>();
    std::string error;
    EXPECT_TRUE(feed->Open({WriteRecording(c.Quotes)}, error)) << error;
    CCoreHarness h(simfront::DefaultSetup(), [&](simfront::CoreOptions& o) {
        o.Replay = feed;
        // With the trade date cleared, trades take the recording's trading day, which the
        // determinism test checks.
        o.TradeDate.clear();
    });
    const uint32_t trader = h.LoggedIn("10001");
    // Plays the first recorded row before any order, so the steps start from the first book; its
    // messages to the trader are discarded.
    EXPECT_EQ(h.Core->Play(INT64_MAX, 1), 1u);
    (void)h.Take(trader);
    // Holds the OrderID from the first order package of the latest non-quote step, for a later
    // Cancel.
    std::string lastOrder;
    for (size_t n = 0; n < c.Steps.size(); ++n) {
        const Step& step = c.Steps[n];
        SCOPED_TRACE("step " + std::to_string(n));
        std::vector<Payload> out;
        if (step.What == Step::Quote) {
            EXPECT_EQ(h.Core->Play(INT64_MAX, 1), 1u);
            out = h.Take(trader);
        } else if (step.What == Step::Cancel) {
            trade::OrderCancelReq cancel{};
            std::strcpy(cancel.OrderID, lastOrder.c_str());
            out = h.Send(trader, Request<127>(cancel));
        } else {
            trade::InputOrder in =
                LimitOrder("cu2409", step.What == Step::Sell ? 'S' : 'B', 'O', step.Price, step.Qty);
            if (step.What == Step::BuyNow) in.TimeCondition = '1';
            out = h.Send(trader, Request<122>(in));
            // A refused order gets a single reply carrying the expected RspNo, and the fill and
            // status checks are skipped for it.
            if (step.Refused != 0) {
                ASSERT_EQ(out.size(), 1u);
                EXPECT_EQ(InfoOf(out[0]).RspNo, step.Refused);
                continue;
            }
        }
        // The trades are compared with the expected fills in order, by price and quantity.
        const std::vector<trade::Trade> trades = CCoreHarness::TradesIn(out);
        std::vector<Level> fills;
        for (const trade::Trade& t : trades)
            fills.push_back({t.Price, t.Qty});
        ASSERT_EQ(fills.size(), step.Fills.size());
        for (size_t k = 0; k < fills.size(); ++k) {
            EXPECT_EQ(fills[k].Price, step.Fills[k].Price) << "fill " << k;
            EXPECT_EQ(fills[k].Qty, step.Fills[k].Qty) << "fill " << k;
        }
        const std::vector<trade::Order> orders = CCoreHarness::OrdersIn(out);
        // A Quote step can report fills on an earlier order, so only a step that sent a request
        // updates lastOrder.
        if (!orders.empty() && step.What != Step::Quote) lastOrder = TextOf(orders.front().OrderID);
        // The status is taken from the step's last order package, which is the order's state after
        // all its fills.
        if (step.Status != 0) {
            ASSERT_FALSE(orders.empty());
            EXPECT_EQ(orders.back().OrderStatus, step.Status);
        }
        all.insert(all.end(), trades.begin(), trades.end());
    }
}

// Worked example, fifth case: the buy of 2 at 72000 queues behind the 4 recorded at that bid;
// volume 100 to 103 trades 3 (1 still ahead), 105 trades 2 more (the 1 ahead, then 1 for the
// order), and a last of 71990 below its price trades the remaining 1 through. In the last case the
// sell at 72050 rests because it crosses no bid, and the buy at 72050 would meet it, so it is
// refused with RspNo 40.
const Case Cases[] = {
    {"a crossing buy fills at the recorded offers, level by level, up to their volumes",
     {At("21:00:01", 72000, 100)},
     {{Step::Buy, 72020, 6, {{72010, 3}, {72020, 3}}, 'F'}}},
    {"a crossing sell fills at the recorded bids",
     {At("21:00:01", 72000, 100)},
     {{Step::Sell, 71990, 8, {{72000, 4}, {71990, 4}}, 'F'}}},
    {"a second order at a level gets only what the first left; the rest rests",
     {At("21:00:01", 72000, 100)},
     {{Step::Buy, 72020, 6, {{72010, 3}, {72020, 3}}, 'F'}, {Step::Buy, 72020, 4, {{72020, 2}}, 'I'}}},
    {"what was taken comes back with the next quote, which fills a resting order it crosses at its price",
     {At("21:00:01", 72000, 100), At("21:00:02", 72000, 100)},
     {{Step::Buy, 72010, 4, {{72010, 3}}, 'I'}, {Step::Quote, 0, 0, {{72010, 1}}, 'F'}}},
    {"a resting buy fills once the volume queued ahead of it has traded, then when traded through",
     {At("21:00:01", 72000, 100), At("21:00:02", 72000, 103), At("21:00:03", 72000, 105),
      At("21:00:04", 71990, 106)},
     {{Step::Buy, 72000, 2, {}, 'I'},
      {Step::Quote, 0, 0, {}},  // 3 traded at 72000: still 1 of the 4 ahead
      {Step::Quote, 0, 0, {{72000, 1}}, 'I'},
      {Step::Quote, 0, 0, {{72000, 1}}, 'F'}}},
    {"no fill from trades above a resting buy, nor from a last price without new volume",
     {At("21:00:01", 72000, 100), At("21:00:02", 72010, 150), At("21:00:03", 71980, 150)},
     {{Step::Buy, 71990, 1, {}, 'I'}, {Step::Quote, 0, 0, {}}, {Step::Quote, 0, 0, {}}}},
    {"a resting sell mirrors the buy: traded through when the last price is above it",
     {At("21:00:01", 72000, 100), At("21:00:02", 72040, 101)},
     {{Step::Sell, 72030, 2, {}, 'I'}, {Step::Quote, 0, 0, {{72030, 2}}, 'F'}}},
    {"a partly filled resting order cancelled fills no more",
     {At("21:00:01", 72000, 100), At("21:00:02", 72000, 105), At("21:00:03", 71990, 110)},
     {{Step::Buy, 72000, 3, {}, 'I'},
      {Step::Quote, 0, 0, {{72000, 1}}, 'I'},
      {Step::Cancel, 0, 0, {}, 'C'},
      {Step::Quote, 0, 0, {}}}},
    {"immediate-or-cancel takes what crosses and cancels the rest",
     {At("21:00:01", 72000, 100)},
     {{Step::BuyNow, 72020, 10, {{72010, 3}, {72020, 5}}, 'C'}}},
    {"an order that would meet a resting order of its own account is refused whole",
     {At("21:00:01", 72000, 100)},
     {{Step::Sell, 72050, 1, {}, 'I'}, {Step::Buy, 72050, 1, {}, 0, 40}}},
};

// Play's expectations carry the checks; the trades it collects are not used here.
TEST(ReplayMatching, OrdersMeetTheRecordedBookAndRestingOrdersFillFromRecordedTrades) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        std::vector<trade::Trade> trades;
        Play(c, trades);
    }
}

// Each case is played twice from fresh harnesses, and the trades must be identical, so nothing in
// a trade may follow the wall clock.
TEST(ReplayMatching, TwoReplaysWithTheSameOrdersGiveTheSameTradesStampedByTheReplayClock) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        std::vector<trade::Trade> first;
        std::vector<trade::Trade> second;
        Play(c, first);
        Play(c, second);
        ASSERT_EQ(first.size(), second.size());
        for (size_t k = 0; k < first.size(); ++k) {
            // memcmp compares whole records, padding bytes included.
            EXPECT_EQ(std::memcmp(&first[k], &second[k], sizeof first[k]), 0) << "trade " << k;
            // The match date comes from the recording's ChangeDate and the trade date from its
            // TradingDate.
            EXPECT_EQ(TextOf(first[k].MatchDate), "2024-03-15");
            EXPECT_EQ(TextOf(first[k].TradeDate), "2024-03-18") << "the recording's trading day";
            // Only the hour and minute are fixed; the seconds follow the replay clock of the row
            // that made the trade.
            EXPECT_EQ(std::string(TextOf(first[k].MatchTime)).substr(0, 6), "21:00:");
        }
    }
}

// --from and --to: rows before the window set the market it starts from without being sent; the first
// row after it ends the replay.
TEST(ReplayWindow, RowsBeforeItSetTheMarketAndTheFirstAfterItEndsTheReplay) {
    auto feed = std::make_shared<simfront::CReplayFeed>();
    std::string error;
    ASSERT_TRUE(feed->Open(
        {WriteRecording({At("21:00:01", 72000, 100), At("21:00:02", 72010, 101), At("21:00:03", 72020, 102),
                         At("21:00:04", 72030, 103), At("21:00:05", 72040, 104)})},
        error))
        << error;
    CCoreHarness h(simfront::DefaultSetup(), [&](simfront::CoreOptions& o) {
        o.Replay = feed;
        // The window is in seconds since midnight, 21:00:03 to 21:00:04, so rows 01 and 02 only
        // set the market, 03 and 04 are sent, and 05 ends the replay.
        o.ReplayFrom = 21 * 3600 + 3;
        o.ReplayTo = 21 * 3600 + 4;
    });
    const uint32_t client = h.Connect(simfront::Channel::Quote);
    (void)h.Send(client, QuoteLoginRequest("10002"));
    quot::QuotSubscribeReq subscribe{};
    std::strcpy(subscribe.InstrumentID, "cu2409");
    (void)h.Send(client, AnyRequest(7, subscribe, 0));
    // Once NextReplayTime reports a next row, the rows before the window have been applied,
    // leaving 72010 from 21:00:02 as the last price.
    ASSERT_TRUE(h.Core->NextReplayTime());
    EXPECT_EQ(h.Core->Market().LastPrice(*h.Core->Market().Find("cu2409")), 72010)
        << "the market at the start";
    // Asked for up to 100 rows, the replay plays only the two inside the window.
    EXPECT_EQ(h.Core->Play(INT64_MAX, 100), 2u);
    std::vector<double> sent;
    for (const Payload& p : h.Take(client))
        sent.push_back(RecordOf<quot::Quot>(p).Price);
    EXPECT_EQ(sent, (std::vector<double>{72020, 72030}));
    EXPECT_TRUE(h.Core->Replay().Ended);
}

}  // namespace
}  // namespace simtest
