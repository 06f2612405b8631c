// The trading library as a program loads it, against the simulated front steered through its control
// port: what a program sees when the front kicks it, answers late, rejects its orders, repeats or skips
// a notification, halts an instrument or refuses connections.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "ZantuVextTraderApi.h"
#include "tests/integration/TraderProgram.h"
#include "tests/tools/simfront/ControlClient.h"
#include "tools/simfront/ControlServer.h"
#include "tools/simfront/FrontCore.h"
#include "tools/simfront/SimFront.h"

namespace {

using namespace std::chrono_literals;
using namespace traderprogram;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The front with its control port; the market stands still.
class Bench : public ::testing::Test {
  protected:
    Bench() : Front(simfront::DefaultSetup(), simfront::CoreOptions{}, Network()), Control(Front, {}) {
        Front.Start();
        Control.Start();
    }
    ~Bench() override {
        Control.Stop();
        Front.Stop();
    }
    static simfront::NetworkOptions Network() {
        simfront::NetworkOptions network;
        network.QuoteInterval = 0ms;
        return network;
    }
    std::string TradeAddress() const { return "tcp://127.0.0.1:" + std::to_string(Front.Ports().Trade); }
    double OfferAfterMoving(const std::string& instrument, int64_t ticks) {
        double offer = 0;
        Front.WithCore([&](simfront::CFrontCore& core) {
            const size_t i = *core.Market().Find(instrument);
            core.Market().Synthetic.MoveTo(i, ticks);
            offer = core.Market().Price(i, core.Market().Synthetic.At(i).Asks[0].Ticks);
        });
        return offer;
    }
    // The order notifications and trade notifications a program has had, once every notification the
    // front sent before has arrived.
    static std::pair<size_t, size_t> Notified(Trader& t) {
        t.QueryOrdersAndTrades();
        return {t.Spi.Events("OnOrderUpdate").size(), t.Spi.Events("OnTradeUpdate").size()};
    }

    simfront::CSimFront Front;
    simfront::CControlServer Control;
    simtest::CControlClient Ctl() const { return simtest::CControlClient(Control.Port()); }
};

TEST_F(Bench, AKickedProgramReconnectsLogsInAgainAndResumesItsFlowWithNothingLostOrDoubled) {
    Trader seller(TradeAddress(), "10001");
    Trader buyer(TradeAddress(), "10002");
    seller.LogIn();
    buyer.LogIn();
    const double offer = OfferAfterMoving("cu2409", 7200);
    seller.Submit(seller.Limit("cu2409", '1', offer, 3, "s1"));
    ASSERT_TRUE(seller.Spi.WaitFor("OnOrderUpdate", 1, Bound));

    ASSERT_EQ(Ctl().AddFault({{"kind", "kick"}, {"target", {{"user", "10001"}}}, {"reason", "test"}}), 0);
    ASSERT_TRUE(seller.Spi.WaitFor("OnDisconnected", 1, Bound));
    // While the seller is away its order fills: the notifications wait in its flow.
    buyer.Submit(buyer.Limit("cu2409", '0', offer, 2, "b1"));
    ASSERT_TRUE(buyer.Spi.WaitFor("OnTradeUpdate", 1, Bound));

    seller.LogIn(2);
    ASSERT_TRUE(seller.Spi.WaitFor("OnTradeUpdate", 1, Bound));
    EXPECT_EQ(Notified(seller), std::make_pair(size_t{2}, size_t{1}))
        << "resting, then partly filled; one trade: nothing lost, nothing twice";
    EXPECT_EQ(seller.Records<CZantuVextOrder>("OnOrderUpdate")[1].FilledQuantity, 2);
}

TEST_F(Bench, LatencyDelaysTheRoundTripAndAFaultWithACountEndsByItself) {
    Trader t(TradeAddress(), "10001");
    t.LogIn();
    ASSERT_GT(Ctl().AddFault(
                  {{"kind", "latency"}, {"delay_ms", 50}, {"target", {{"user", "10001"}}}, {"count", 1}}),
              0);
    const Clock::time_point sent = Clock::now();
    t.QueryOrdersAndTrades();
    EXPECT_GE(Clock::now() - sent, 50ms);
    EXPECT_EQ(Ctl().Get("/api/faults").Json(), json::array()) << "its one use taken, the fault is gone";
}

TEST_F(Bench, ARejectedOrderReachesTheProgramWithTheCodeAndTextGivenAndOnlyOnce) {
    Trader t(TradeAddress(), "10001");
    t.LogIn();
    ASSERT_GT(Ctl().AddFault(
                  {{"kind", "reject_orders"}, {"code", 77}, {"text", "risk limit: try later"}, {"count", 1}}),
              0);
    t.Submit(t.Limit("cu2409", '0', 71000, 1, "r1"));
    ASSERT_TRUE(t.Spi.WaitFor("OnOrderInsertReply", 1, Bound));
    const TraderEvent reply = t.Spi.Events("OnOrderInsertReply")[0];
    EXPECT_EQ(reply.Status.ErrorCode, 77);
    EXPECT_STREQ(reply.Status.ErrorText, "risk limit: try later");

    t.Submit(t.Limit("cu2409", '0', 71000, 1, "r2"));
    ASSERT_TRUE(t.Spi.WaitFor("OnOrderUpdate", 1, Bound)) << "the next order is accepted";
    EXPECT_EQ(t.Spi.Events("OnOrderInsertReply").size(), 1u);
}

// The library drops a repeated notification (its sequence number is not above the last one) and takes
// the one after a gap without noticing the gap: the skipped notification is lost for the program, and
// stays lost after a reconnection, which resumes the flow after the last number received.
TEST_F(Bench, ARepeatedNotificationIsDroppedAndASkippedOneIsLostEvenAfterReconnecting) {
    Trader t(TradeAddress(), "10001");
    t.LogIn();
    const json me = {{"user", "10001"}};
    ASSERT_GT(Ctl().AddFault({{"kind", "duplicate_flow"}, {"target", me}, {"count", 1}}), 0);
    t.Submit(t.Limit("cu2409", '0', 71000, 1, "d1"));
    EXPECT_EQ(Notified(t).first, 1u) << "the repeat is dropped";
    EXPECT_EQ(Ctl().Get("/api/faults").Json(), json::array()) << "the notification was sent twice";

    ASSERT_GT(Ctl().AddFault({{"kind", "skip_flow"}, {"target", me}, {"count", 1}}), 0);
    t.Submit(t.Limit("cu2409", '0', 71000, 1, "d2"));
    t.Submit(t.Limit("cu2409", '0', 71000, 1, "d3"));
    EXPECT_EQ(Notified(t).first, 2u) << "d2's notification is skipped, d3's arrives";
    EXPECT_STREQ(t.Records<CZantuVextOrder>("OnOrderUpdate")[1].OrderRef, "d3");

    ASSERT_EQ(Ctl().AddFault({{"kind", "kick"}, {"target", me}}), 0);
    t.LogIn(2);
    EXPECT_EQ(Notified(t).first, 2u) << "the resumed flow starts after d3's notification";
}

TEST_F(Bench, AHaltRefusesOrdersWithItsOwnReasonUntilItEnds) {
    Trader t(TradeAddress(), "10001");
    t.LogIn();
    const int64_t halt = Ctl().AddFault({{"kind", "halt"}, {"instrument", "cu2409"}});
    ASSERT_GT(halt, 0);
    t.Submit(t.Limit("cu2409", '0', 71000, 1, "h1"));
    ASSERT_TRUE(t.Spi.WaitFor("OnOrderInsertReply", 1, Bound));
    EXPECT_EQ(t.Spi.Events("OnOrderInsertReply")[0].Status.ErrorCode, 50);
    EXPECT_NE(std::string(t.Spi.Events("OnOrderInsertReply")[0].Status.ErrorText).find("halted"),
              std::string::npos);
    EXPECT_EQ(Ctl().Get("/api/state").Json()["instruments"][0]["status"], "halted");

    ASSERT_EQ(Ctl().Delete("/api/faults/" + std::to_string(halt)).Status, 200);
    t.Submit(t.Limit("cu2409", '0', 71000, 1, "h2"));
    EXPECT_TRUE(t.Spi.WaitFor("OnOrderUpdate", 1, Bound)) << "accepted once trading resumes";
}

TEST_F(Bench, WhileConnectionsAreRefusedTheProgramRetriesAfterASecondOnTheNextFront) {
    Trader t(TradeAddress(), "10001", 2);
    t.LogIn();
    ASSERT_GT(Ctl().AddFault(
                  {{"kind", "refuse_connections"}, {"target", {{"port", "trade"}}}, {"duration_ms", 1500}}),
              0);
    ASSERT_EQ(Ctl().AddFault({{"kind", "kick"}, {"target", {{"user", "10001"}}}}), 0);
    ASSERT_TRUE(t.Spi.WaitFor("OnDisconnected", 1, Bound));
    const Clock::time_point lost = Clock::now();
    t.LogIn(2);
    EXPECT_GE(Clock::now() - lost, 1s) << "the first attempts are refused; each next one waits a second";
    EXPECT_EQ(Ctl().Get("/api/faults").Json(), json::array()) << "the refusal ended with its duration";
}

}  // namespace
