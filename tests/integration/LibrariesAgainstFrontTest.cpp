// Both libraries as a trading program loads them (libordergate.so and libquotegate.so, through their
// public headers only) against the simulated front running in this process on 127.0.0.1: two accounts
// trading with each other, a program cut off in the middle of its notifications that reconnects and
// resumes, quotes of subscribed instruments only, every reason an order is refused, and a program with a
// Boost.Asio io_context of its own beside both libraries.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include "ZantuVextMdApi.h"
#include "ZantuVextTraderApi.h"
#include "tests/support/RecordingMdSpi.h"
#include "tests/integration/TraderProgram.h"
#include "tests/support/RecordingTraderSpi.h"
#include "tools/simfront/FrontCore.h"
#include "tools/simfront/SimFront.h"

namespace {

using namespace std::chrono_literals;
using namespace traderprogram;

// The simulated front with its built-in accounts and instruments. With a quote interval of 0 the market
// stands still, so that prices set by a test stay where they are.
class Front {
  public:
    explicit Front(std::chrono::milliseconds quoteInterval = 0ms)
        : Server(simfront::DefaultSetup(), simfront::CoreOptions{}, Network(quoteInterval)) {
        Server.Start();
    }
    std::string TradeAddress() const { return "tcp://127.0.0.1:" + std::to_string(Server.Ports().Trade); }
    std::string QuoteAddress() const { return "tcp://127.0.0.1:" + std::to_string(Server.Ports().Quote); }

    // Puts the synthetic market of an instrument at a last price of `ticks` and returns its best offer.
    double OfferAfterMoving(const std::string& instrument, int64_t ticks) {
        double offer = 0;
        Server.WithCore([&](simfront::CFrontCore& core) {
            const size_t i = *core.Market().Find(instrument);
            core.Market().Synthetic.MoveTo(i, ticks);
            offer = core.Market().Price(i, core.Market().Synthetic.At(i).Asks[0].Ticks);
        });
        return offer;
    }

    simfront::CSimFront Server;

  private:
    static simfront::NetworkOptions Network(std::chrono::milliseconds quoteInterval) {
        simfront::NetworkOptions network;
        network.QuoteInterval = quoteInterval;
        return network;
    }
};

using OrderChange = std::tuple<std::string, char, int>;  // OrderSysCode, OrderState, FilledQuantity

// Two programs on the two accounts, both logged in.
class Counterparties : public ::testing::Test {
  protected:
    void SetUp() override {
        seller.LogIn();
        buyer.LogIn();
    }

    Front front;
    Trader seller{front.TradeAddress(), "10001"};
    Trader buyer{front.TradeAddress(), "10002"};
};

TEST_F(Counterparties, TradeWithEachOther) {
    const double offer = front.OfferAfterMoving("cu2409", 7200);

    // The seller's order rests at the synthetic offer; at that price it comes before the market.
    seller.Submit(seller.Limit("cu2409", '1', offer, 3, "s1"));
    ASSERT_TRUE(seller.Spi.WaitFor("OnOrderUpdate", 1, Bound));
    EXPECT_EQ(seller.Records<CZantuVextOrder>("OnOrderUpdate")[0].OrderState, '3')
        << "resting, nothing filled";
    buyer.Submit(buyer.Limit("cu2409", '0', offer, 2, "b1"));
    ASSERT_TRUE(buyer.Spi.WaitFor("OnTradeUpdate", 1, Bound));
    ASSERT_TRUE(seller.Spi.WaitFor("OnTradeUpdate", 1, Bound));

    const CZantuVextTrade sold = seller.Records<CZantuVextTrade>("OnTradeUpdate").at(0);
    const CZantuVextTrade bought = buyer.Records<CZantuVextTrade>("OnTradeUpdate").at(0);
    EXPECT_STREQ(sold.TradeCode, bought.TradeCode) << "one match, seen from both sides";
    EXPECT_EQ(sold.Side, '1');
    EXPECT_EQ(bought.Side, '0');
    EXPECT_EQ(sold.Quantity, 2);
    EXPECT_EQ(bought.Quantity, 2);
    EXPECT_EQ(sold.Price, offer);
    EXPECT_STREQ(sold.OrderRef, "s1");
    EXPECT_STREQ(bought.OrderRef, "b1");

    ASSERT_TRUE(seller.Spi.WaitFor("OnOrderUpdate", 2, Bound));
    const CZantuVextOrder partly = seller.Records<CZantuVextOrder>("OnOrderUpdate").at(1);
    EXPECT_EQ(partly.OrderState, '1') << "partly filled, the rest still rests";
    EXPECT_EQ(partly.FilledQuantity, 2);
    EXPECT_EQ(partly.RemainingQuantity, 1);
    ASSERT_TRUE(buyer.Spi.WaitFor("OnOrderUpdate", 2, Bound));
    EXPECT_EQ(buyer.Records<CZantuVextOrder>("OnOrderUpdate").back().OrderState, '0') << "all filled";

    const std::vector<CZantuVextPosition> shortSide = seller.Positions();
    const std::vector<CZantuVextPosition> longSide = buyer.Positions();
    ASSERT_EQ(shortSide.size(), 1u);
    ASSERT_EQ(longSide.size(), 1u);
    EXPECT_EQ(shortSide[0].PositionSide, '3');
    EXPECT_EQ(shortSide[0].Quantity, 2);
    EXPECT_EQ(longSide[0].PositionSide, '2');
    EXPECT_EQ(longSide[0].Quantity, 2);
    EXPECT_STREQ(longSide[0].InstrumentCode, "cu2409");
}

// The seller rests one large order; the buyer takes it a lot at a time while the seller's connection
// is cut, while the seller is away and after it has logged in again. The seller has then seen each
// change of its order and each of its trades once: as many notifications as its private flow holds,
// none twice, and the same trades as a query of them returns.
TEST_F(Counterparties, ProgramCutOffMidStreamResumesWithoutLossOrDuplicate) {
    constexpr int Lots = 30;
    const double offer = front.OfferAfterMoving("rb2410", 3600);
    seller.Submit(seller.Limit("rb2410", '1', offer, Lots, "big"));
    ASSERT_TRUE(seller.Spi.WaitFor("OnOrderUpdate", 1, Bound));

    // One lot at a time, each once the previous one has filled, so that the fills go on over time.
    const auto buy = [&](int from, int to) {
        for (int lot = from; lot < to; ++lot) {
            buyer.Submit(buyer.Limit("rb2410", '0', offer, 1, "b" + std::to_string(lot)));
            if (!buyer.Spi.WaitFor("OnTradeUpdate", static_cast<size_t>(lot) + 1, Bound)) return;
        }
    };
    // A stream of fills, and the cut while it goes on.
    std::thread stream([&] { buy(0, 20); });
    EXPECT_TRUE(seller.Spi.WaitFor("OnTradeUpdate", 3, Bound));
    EXPECT_EQ(front.Server.DropUser("10001"), 1u);
    stream.join();
    ASSERT_TRUE(seller.Spi.WaitFor("OnDisconnected", 1, Bound));
    // While the seller is away (reconnected or not, not logged in) it gets nothing of these.
    buy(20, 25);
    ASSERT_TRUE(buyer.Spi.WaitFor("OnTradeUpdate", 25, Bound));
    seller.LogIn(2);
    buy(25, Lots);
    ASSERT_TRUE(buyer.Spi.WaitFor("OnTradeUpdate", Lots, Bound));
    seller.QueryOrdersAndTrades();

    uint32_t flowLength = 0;
    front.Server.WithCore([&](simfront::CFrontCore& core) {
        flowLength = core.Trading().FindAccount("10001")->PrivateFlow.Last();
    });
    const std::vector<CZantuVextOrder> orders = seller.Records<CZantuVextOrder>("OnOrderUpdate");
    const std::vector<CZantuVextTrade> trades = seller.Records<CZantuVextTrade>("OnTradeUpdate");
    EXPECT_EQ(trades.size(), static_cast<size_t>(Lots));
    EXPECT_EQ(orders.size() + trades.size(), flowLength);

    std::set<OrderChange> changes;
    for (const CZantuVextOrder& o : orders) {
        EXPECT_TRUE(changes.emplace(o.OrderSysCode, o.OrderState, o.FilledQuantity).second)
            << "order change seen twice: " << o.OrderSysCode << " " << o.OrderState << " "
            << o.FilledQuantity;
    }
    ASSERT_FALSE(orders.empty());
    EXPECT_EQ(orders.back().OrderState, '0');
    EXPECT_EQ(orders.back().FilledQuantity, Lots);
    for (int filled = 0; filled <= Lots; ++filled) {
        const bool seen = std::any_of(orders.begin(), orders.end(),
                                      [&](const CZantuVextOrder& o) { return o.FilledQuantity == filled; });
        EXPECT_TRUE(seen) << "no notification of the order with " << filled << " lots filled";
    }

    std::set<std::string> notified;
    for (const CZantuVextTrade& t : trades)
        EXPECT_TRUE(notified.insert(t.TradeCode).second) << "trade seen twice: " << t.TradeCode;
    std::set<std::string> queried;
    for (const CZantuVextTrade& t : seller.Records<CZantuVextTrade>("OnTradeQueryReply")) {
        if (t.TradeCode[0] != '\0') queried.insert(t.TradeCode);
    }
    EXPECT_EQ(notified, queried);
}

TEST(LibrariesAgainstFront, EveryRefusalComesBackThroughTheOrderInsertReply) {
    Front front;
    Trader trader(front.TradeAddress(), "10001");
    trader.LogIn();
    const struct {
        const char* Name;
        CZantuVextInputOrder Order;
        int ErrorCode;
        const char* Text;
    } cases[] = {
        {"unknown instrument", trader.Limit("xx9999", '0', 100, 1, "r1"), 10, "unknown instrument"},
        {"zero quantity", trader.Limit("cu2409", '0', 72000, 0, "r2"), 15, "the quantity must be positive"},
        {"negative quantity", trader.Limit("cu2409", '0', 72000, -1, "r3"), 15,
         "the quantity must be positive"},
        {"price off the tick grid", trader.Limit("cu2409", '0', 72005, 1, "r4"), 17,
         "the price is not on the tick grid"},
        {"price above the daily limits", trader.Limit("cu2409", '0', 77050, 1, "r5"), 18,
         "the price is outside the daily limits"},
        {"price below the daily limits", trader.Limit("cu2409", '1', 66950, 1, "r6"), 18,
         "the price is outside the daily limits"},
        {"insufficient funds", trader.Limit("cu2409", '0', 72000, 1000, "r7"), 19, "insufficient funds"},
    };
    std::map<int, size_t> caseOfRequest;
    for (size_t i = 0; i < std::size(cases); ++i)
        caseOfRequest[trader.Submit(cases[i].Order)] = i;
    ASSERT_TRUE(trader.Spi.WaitFor("OnOrderInsertReply", std::size(cases), Bound));

    for (const TraderEvent& reply : trader.Spi.Events("OnOrderInsertReply")) {
        ASSERT_EQ(caseOfRequest.count(reply.RequestId), 1u) << reply.RequestId;
        const auto& c = cases[caseOfRequest[reply.RequestId]];
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(reply.HasStatus);
        EXPECT_EQ(reply.Status.ErrorCode, c.ErrorCode);
        EXPECT_EQ(std::string(reply.Status.ErrorText).rfind(c.Text, 0), 0u) << reply.Status.ErrorText;
        EXPECT_TRUE(reply.IsLast);
        const CZantuVextInputOrder echoed = reply.As<CZantuVextInputOrder>();
        EXPECT_STREQ(echoed.OrderRef, c.Order.OrderRef);
        EXPECT_STREQ(echoed.InstrumentCode, c.Order.InstrumentCode);
    }
    trader.QueryOrdersAndTrades();
    EXPECT_TRUE(trader.Spi.Events("OnOrderUpdate").empty()) << "a refused order is not entered";
}

// A program that enters an order from another thread as soon as it sees the login reply, while the
// callback is still running, gets the order's notifications: the flow subscription that the library
// makes at login reaches the front before the order. Only new notifications are asked for, so an
// order that overtook the subscription would never be reported.
TEST(LibrariesAgainstFront, OrderEnteredWhileTheLoginReplyRunsIsNotified) {
    // The callback returns only once the order has been entered from the test's thread.
    class SlowLogin : public RecordingTraderSpi {
      public:
        std::shared_future<void> OrderEntered;
        void OnLoginReply(CZantuVextLoginReply* reply, CZantuVextRspInfo* status, int requestId,
                          bool isLast) override {
            RecordingTraderSpi::OnLoginReply(reply, status, requestId, isLast);
            EXPECT_EQ(OrderEntered.wait_for(Bound), std::future_status::ready);
        }
    };
    std::promise<void> orderEntered;
    Front front;
    SlowLogin spi;
    spi.OrderEntered = orderEntered.get_future().share();
    CZantuVextTraderApi* api = CZantuVextTraderApi::CreateVextTraderApi("");
    api->SetSpi(&spi);
    std::string address = front.TradeAddress();
    api->AddFront(&address[0]);
    api->SetPrivateResumeMode(2);
    api->Init();
    ASSERT_TRUE(spi.WaitFor("OnConnected", 1, Bound));
    CZantuVextLoginRequest login{};
    SetText(login.BrokerCode, "0001");
    SetText(login.UserCode, "10001");
    SetText(login.LoginPassword, Password);
    ASSERT_EQ(api->SubmitLogin(&login, 1), 0);
    ASSERT_TRUE(spi.WaitFor("OnLoginReply", 1, Bound));
    CZantuVextInputOrder order{};
    SetText(order.InvestorCode, "10001");
    SetText(order.InstrumentCode, "cu2409");
    SetText(order.OrderRef, "1");
    order.PriceKind = '2';
    order.Side = '0';
    order.OpenClose[0] = '0';
    order.Price = 70000;
    order.Quantity = 1;
    order.TimeRule = '3';
    order.VolumeRule = '1';
    EXPECT_EQ(api->SubmitOrder(&order, 2), 0);
    orderEntered.set_value();
    EXPECT_TRUE(spi.WaitFor("OnOrderUpdate", 1, Bound));
    api->Release();
}

// One market-data program: the library with a recording callback object, logged in and subscribed.
class QuoteReader {
  public:
    QuoteReader(const std::string& front, std::vector<std::string> instruments)
        : Api(CZantuVextMdApi::CreateVextMdApi("", false, false)) {
        Api->SetSpi(&Spi);
        std::string address = front;
        Api->AddFront(&address[0]);
        Api->Init();
        EXPECT_TRUE(Spi.WaitFor("OnConnected", 1, Bound));
        CZantuVextLoginRequest login{};
        SetText(login.UserCode, "10002");
        SetText(login.LoginPassword, Password);
        EXPECT_EQ(Api->SubmitLogin(&login, 1), 0);
        EXPECT_TRUE(Spi.WaitFor("OnLoginReply", 1, Bound));
        Subscribe(instruments);
    }
    ~QuoteReader() { Api->Release(); }
    QuoteReader(const QuoteReader&) = delete;
    QuoteReader& operator=(const QuoteReader&) = delete;

    void Subscribe(std::vector<std::string> instruments) { Change(instruments, true); }
    void Unsubscribe(std::vector<std::string> instruments) { Change(instruments, false); }

    // The instruments of the snapshots, in order of arrival, after the first `skip` events.
    std::vector<std::string> SnapshotsAfter(size_t skip) const {
        const std::vector<MdEvent> events = Spi.Events();
        std::vector<std::string> codes;
        for (size_t i = skip; i < events.size(); ++i) {
            if (events[i].Name == "OnMarketSnapshot")
                codes.push_back(events[i].As<CZantuVextMarketSnapshot>().InstrumentCode);
        }
        return codes;
    }
    // Waits until `count` snapshots of an instrument have arrived after the first `skip` events.
    bool WaitForSnapshots(const std::string& instrument, size_t count, size_t skip = 0) const {
        const auto deadline = std::chrono::steady_clock::now() + Bound;
        for (;;) {
            const size_t seen = Spi.EventsNamed("OnMarketSnapshot").size();
            const std::vector<std::string> codes = SnapshotsAfter(skip);
            if (static_cast<size_t>(std::count(codes.begin(), codes.end(), instrument)) >= count) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms || !Spi.WaitFor("OnMarketSnapshot", seen + 1, left)) return false;
        }
    }
    // The number of events up to and including the last reply of that name.
    size_t EventsThrough(const std::string& reply) const {
        const std::vector<MdEvent> events = Spi.Events();
        for (size_t i = events.size(); i > 0; --i) {
            if (events[i - 1].Name == reply) return i;
        }
        return 0;
    }

    RecordingMdSpi Spi;
    CZantuVextMdApi* const Api;

  private:
    void Change(std::vector<std::string>& instruments, bool subscribe) {
        const char* reply = subscribe ? "OnSubscribeReply" : "OnUnsubscribeReply";
        const size_t before = Spi.EventsNamed(reply).size();
        std::vector<char*> codes;
        for (std::string& code : instruments)
            codes.push_back(&code[0]);
        const int count = static_cast<int>(codes.size());
        EXPECT_EQ(subscribe ? Api->SubscribeQuotes(codes.data(), count)
                            : Api->UnsubscribeQuotes(codes.data(), count),
                  0);
        EXPECT_TRUE(Spi.WaitFor(reply, before + codes.size(), Bound));
    }
};

TEST(LibrariesAgainstFront, QuotesComeForSubscribedInstrumentsOnly) {
    Front front(5ms);
    QuoteReader metals(front.QuoteAddress(), {"cu2409", "rb2410"});
    QuoteReader index(front.QuoteAddress(), {"IF2409"});
    for (const char* code : {"cu2409", "rb2410"})
        EXPECT_TRUE(metals.WaitForSnapshots(code, 3)) << code;
    EXPECT_TRUE(index.WaitForSnapshots("IF2409", 3));

    // Once the unsubscription is answered, rebar no longer comes; copper still does.
    metals.Unsubscribe({"rb2410"});
    const size_t answered = metals.EventsThrough("OnUnsubscribeReply");
    ASSERT_GT(answered, 0u);
    EXPECT_TRUE(metals.WaitForSnapshots("cu2409", 5, answered));

    for (const std::string& code : metals.SnapshotsAfter(0))
        EXPECT_TRUE(code == "cu2409" || code == "rb2410") << code;
    for (const std::string& code : metals.SnapshotsAfter(answered))
        EXPECT_EQ(code, "cu2409");
    for (const std::string& code : index.SnapshotsAfter(0))
        EXPECT_EQ(code, "IF2409");
}

}  // namespace

// The calling program's own Boost.Asio: an io_context on a thread of the program, with a timer that
// ticks every millisecond.
class ProgramAsio {
  public:
    ProgramAsio() {
        Arm();
        Run();
    }
    ~ProgramAsio() { Stop(); }
    ProgramAsio(const ProgramAsio&) = delete;
    ProgramAsio& operator=(const ProgramAsio&) = delete;

    void Run() {
        Io.restart();
        Thread = std::thread([this] { Io.run(); });
    }
    void Stop() {
        Io.stop();
        if (Thread.joinable()) Thread.join();
    }
    int Ticks() const {
        std::lock_guard<std::mutex> lock(Mutex);
        return Count;
    }
    // Waits until the timer has ticked more than `ticks` times in all.
    bool WaitBeyond(int ticks) {
        std::unique_lock<std::mutex> lock(Mutex);
        return Ticked.wait_for(lock, Bound, [&] { return Count > ticks; });
    }

    boost::asio::io_context Io;

  private:
    void Arm() {
        Timer.expires_after(1ms);
        Timer.async_wait([this](const boost::system::error_code& error) {
            if (error) return;
            {
                std::lock_guard<std::mutex> lock(Mutex);
                ++Count;
            }
            Ticked.notify_all();
            Arm();
        });
    }

    boost::asio::steady_timer Timer{Io};
    std::thread Thread;
    mutable std::mutex Mutex;
    std::condition_variable Ticked;
    int Count = 0;
};

// Both libraries keep their Boost.Asio to themselves: the program's context ticks on while they log in,
// trade and stream quotes; they go on when the program stops its context; and releasing both from one of
// the program's handlers returns there without stopping or holding up the program's context.
TEST(LibrariesAgainstFront, ProgramWithItsOwnAsioBesideBothLibraries) {
    Front front(5ms);
    ProgramAsio program;
    auto quotes = std::make_unique<QuoteReader>(front.QuoteAddress(), std::vector<std::string>{"cu2409"});
    auto trader = std::make_unique<Trader>(front.TradeAddress(), "10001");
    trader->LogIn();
    const int ticksBeforeTrading = program.Ticks();
    trader->Submit(trader->Limit("cu2409", '0', front.OfferAfterMoving("cu2409", 7200), 1, "own1"));
    ASSERT_TRUE(trader->Spi.WaitFor("OnTradeUpdate", 1, Bound));
    EXPECT_TRUE(quotes->WaitForSnapshots("cu2409", 3));
    EXPECT_TRUE(program.WaitBeyond(ticksBeforeTrading));

    program.Stop();
    const size_t snapshots = quotes->Spi.EventsNamed("OnMarketSnapshot").size();
    EXPECT_TRUE(quotes->Spi.WaitFor("OnMarketSnapshot", snapshots + 3, Bound))
        << "quotes stopped with the program's context";
    trader->QueryOrdersAndTrades();

    std::promise<std::thread::id> releasedOn;
    boost::asio::post(program.Io, [&] {
        trader.reset();
        quotes.reset();
        releasedOn.set_value(std::this_thread::get_id());
    });
    const int ticksBeforeRelease = program.Ticks();
    program.Run();
    std::future<std::thread::id> released = releasedOn.get_future();
    ASSERT_EQ(released.wait_for(Bound), std::future_status::ready);
    EXPECT_NE(released.get(), std::this_thread::get_id());
    EXPECT_TRUE(program.WaitBeyond(ticksBeforeRelease + 2))
        << "the program's context went on after the release";
}
