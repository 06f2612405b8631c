// The project's demo: a trading program written only against the public headers of both libraries. It
// connects to a market-data front and a trading front, logs in to both, subscribes two instruments and
// prints a few depth snapshots, enters a limit order that crosses the market and one that rests, shows
// the order and trade updates with their state texts, queries position and account, cancels the resting
// order, logs out and releases both objects. Exits 0 only when every step happened in time.
//
//   demo [TRADE_FRONT QUOTE_FRONT [USER PASSWORD [SECONDS]]]      (demo --help says more)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "ZantuVextCodes.h"
#include "ZantuVextMdApi.h"
#include "ZantuVextTraderApi.h"
#include "examples/DemoSupport.h"

namespace {

using demo::Copy;
using demo::Readable;
using demo::Seconds;
using demo::Status;
namespace code = ZantuVextCode;

constexpr const char Usage[] =
    "usage: demo [TRADE_FRONT QUOTE_FRONT [USER PASSWORD [SECONDS]]]\n"
    "  Runs both libraries against a front: market data, login, two orders, position, account, cancel.\n"
    "  TRADE_FRONT, QUOTE_FRONT  host:port or tcp://host:port (default 127.0.0.1:17001 127.0.0.1:17002,\n"
    "                            where build/tools/simfront/simfront listens by default)\n"
    "  USER PASSWORD             default 10001 123456, an account of the simulated front\n"
    "  SECONDS                   how long to wait for each step (default 20)\n"
    "  KDX_DIAG=stderr demo ...  prints the libraries' diagnostics log as it goes\n";

const char* const Instruments[] = {"cu2409", "rb2410"};
constexpr const char* Exchange = "SHFE";
// One price step of copper; the order prices are offsets of whole ticks from the best bid and ask.
constexpr double CopperTick = 10;

// Market-data callbacks. They run on a library thread, so anything main reads back (Copper) is
// written under the Progress mutex, and each event is reported to Progress under a name that main
// waits for.
class MarketData : public CZantuVextMdSpi {
  public:
    explicit MarketData(demo::Progress& progress) : Steps(progress) {}

    void OnConnected() override {
        std::printf("[md]    connected\n");
        Steps.Count("md connected");
    }
    void OnDisconnected(int reason) override { std::printf("[md]    disconnected (%d)\n", reason); }
    void OnLoginReply(CZantuVextLoginReply* reply, CZantuVextRspInfo* status, int, bool) override {
        std::printf("[md]    login %s, trading day %s\n", Status(status).c_str(),
                    reply ? reply->TradingDate : "?");
        // A refusal is reported as a failure instead of being counted, so main does not wait out
        // the whole bound for a login that will never come.
        if (demo::Succeeded(status))
            Steps.Count("md login");
        else
            Steps.Fail("the market-data front refused the login: " + Status(status));
    }
    void OnSubscribeReply(CZantuVextInstrumentId* instrument, CZantuVextRspInfo* status, int, bool) override {
        std::printf("[md]    subscribed %s: %s\n", instrument ? instrument->InstrumentCode : "?",
                    Status(status).c_str());
        // Counted whatever the status says; main waits for two of these, one per instrument.
        Steps.Count("subscribed");
    }
    void OnLogoutReply(CZantuVextLogoutRecord*, CZantuVextRspInfo* status, int, bool) override {
        std::printf("[md]    logout %s\n", Status(status).c_str());
        Steps.Count("md logout");
    }
    void OnMarketSnapshot(CZantuVextMarketSnapshot* s) override {
        // Every snapshot is counted, but only the first six are printed. Shown is bumped under the
        // lock, so two snapshots that arrive together cannot both take the same number.
        int shown;
        {
            std::lock_guard<std::mutex> lock(Steps.Mutex);
            // Only copper's latest snapshot is kept. Main copies it under the same mutex before
            // pricing the orders.
            if (std::strcmp(s->InstrumentCode, Instruments[0]) == 0) Copper = *s;
            shown = Shown++;
        }
        if (shown < 6) {
            std::printf(
                "[md]    %-7s %s last %.2f  bid %.2f x %d  ask %.2f x %d  volume %d  open interest %.0f\n",
                s->InstrumentCode, s->SnapshotTime, s->LastTradePrice, s->Bid1Price, s->Bid1Qty, s->Ask1Price,
                s->Ask1Qty, s->TotalVolume, s->CurrentOpenInterest);
        }
        Steps.Count(std::string("snapshot ") + s->InstrumentCode);
    }

    CZantuVextMarketSnapshot Copper{};

  private:
    demo::Progress& Steps;
    int Shown = 0;
};

// Trading callbacks. Front, Session and Resting are written here under the Progress mutex and read
// by main under that mutex when it builds the cancel request.
class Trading : public CZantuVextTraderSpi {
  public:
    explicit Trading(demo::Progress& progress) : Steps(progress) {}

    void OnConnected() override {
        std::printf("[trade] connected\n");
        Steps.Count("trade connected");
    }
    void OnDisconnected(int reason) override { std::printf("[trade] disconnected (%d)\n", reason); }
    void OnLoginReply(CZantuVextLoginReply* reply, CZantuVextRspInfo* status, int, bool) override {
        std::printf("[trade] login %s, trading day %s, front %d, session %d\n", Status(status).c_str(),
                    reply ? reply->TradingDate : "?", reply ? reply->FrontNumber : 0,
                    reply ? reply->SessionNumber : 0);
        // Front and session numbers are kept only from a successful reply that has a body; the
        // cancel request names the order by them together with its reference.
        if (reply != nullptr && demo::Succeeded(status)) {
            std::lock_guard<std::mutex> lock(Steps.Mutex);
            Front = reply->FrontNumber;
            Session = reply->SessionNumber;
        }
        if (demo::Succeeded(status))
            Steps.Count("trade login");
        else
            Steps.Fail("the trading front refused the login: " + Status(status));
    }
    // Counted as "rejected", which main never waits for: a refused order shows up as a timeout on
    // "trade 1" or "order 2".
    void OnOrderInsertReply(CZantuVextInputOrder* order, CZantuVextRspInfo* status, int, bool) override {
        std::printf("[trade] order %s rejected: %s\n", order ? order->OrderRef : "?", Status(status).c_str());
        Steps.Count("rejected");
    }
    void OnOrderCancelReply(CZantuVextOrderAction* action, CZantuVextRspInfo* status, int, bool) override {
        std::printf("[trade] cancel of %s refused: %s\n", action ? action->OrderRef : "?",
                    Status(status).c_str());
        Steps.Count("cancel refused");
    }
    void OnOrderUpdate(CZantuVextOrder* o) override {
        std::printf("[trade] order %s #%d %s %d @ %.2f: state %c \"%s\", filled %d, left %d\n", o->OrderRef,
                    o->OrderNumber, o->Side == code::Side::Buy ? "buy" : "sell", o->Quantity, o->Price,
                    o->OrderState, Readable(o->StateText).c_str(), o->FilledQuantity, o->RemainingQuantity);
        {
            std::lock_guard<std::mutex> lock(Steps.Mutex);
            // Keeps the latest update of the resting order. Its OrderSysCode is copied into the
            // cancel request.
            if (std::strcmp(o->OrderRef, "2") == 0) Resting = *o;
        }
        // Each update is counted twice. The name with the state lets main wait for one particular
        // state (the cancel waits for state 5). The name without it lets main wait for any update
        // of that order.
        Steps.Count(std::string("order ") + o->OrderRef + " state " + o->OrderState);
        Steps.Count(std::string("order ") + o->OrderRef);
    }
    void OnTradeUpdate(CZantuVextTrade* t) override {
        std::printf("[trade] trade %s of order %s: %d @ %.2f at %s %s\n", t->TradeCode, t->OrderRef,
                    t->Quantity, t->Price, t->FillDate, t->FillTime);
        Steps.Count(std::string("trade ") + t->OrderRef);
    }
    void OnPositionQueryReply(CZantuVextPosition* p, CZantuVextRspInfo* status, int, bool isLast) override {
        // A null record together with a status means the reply holds no position; isLast still
        // ends the step either way.
        if (p != nullptr)
            std::printf("[trade] position %s %s: %d (today's open %d), margin %.2f\n", p->InstrumentCode,
                        p->PositionSide == code::PositionSide::Long ? "long" : "short", p->Quantity,
                        p->OpenQuantity, p->UsedMargin);
        else
            std::printf("[trade] positions: none (%s)\n", Status(status).c_str());
        if (isLast) Steps.Count("positions");
    }
    void OnAccountQueryReply(CZantuVextAccount* a, CZantuVextRspInfo* status, int, bool isLast) override {
        if (a != nullptr)
            std::printf("[trade] account: balance %.2f, available %.2f, margin %.2f, fee %.2f\n", a->Balance,
                        a->Available, a->UsedMargin, a->Fee);
        else
            std::printf("[trade] account: none (%s)\n", Status(status).c_str());
        if (isLast) Steps.Count("account");
    }
    void OnLogoutReply(CZantuVextLogoutRecord*, CZantuVextRspInfo* status, int, bool) override {
        std::printf("[trade] logout %s\n", Status(status).c_str());
        Steps.Count("trade logout");
    }

    int Front = 0;
    int Session = 0;
    CZantuVextOrder Resting{};

  private:
    demo::Progress& Steps;
};

// A one-lot day limit order that opens a buy on copper at the given price; `ref` is the order
// reference that the updates are matched on.
CZantuVextInputOrder LimitBuy(const char* user, const char* ref, double price) {
    CZantuVextInputOrder order{};
    Copy(order.InvestorCode, user);
    Copy(order.InstrumentCode, Instruments[0]);
    Copy(order.ExchangeCode, Exchange);
    Copy(order.OrderRef, ref);
    order.PriceKind = code::PriceKind::Limit;
    order.Side = code::Side::Buy;
    order.OpenClose[0] = code::OpenClose::Open;
    order.Price = price;
    order.Quantity = 1;
    order.TimeRule = code::TimeRule::Day;
    order.VolumeRule = code::VolumeRule::Any;
    return order;
}

void Step(const char* text) {
    std::printf("\n== %s\n", text);
}

// Waits for a connection; without one, says what was tried and why it failed.
void RequireConnection(demo::Progress& steps, const std::string& what, const char* front,
                       const demo::Diagnostics& diagnostics, Seconds bound) {
    try {
        steps.Require(what, bound);
    } catch (const std::runtime_error&) {
        throw std::runtime_error("no connection to " + std::string(front) + " after " +
                                 std::to_string(bound.count()) + " s:" + diagnostics.Connection());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Argument checks: one argument other than help (only a trade front) or three (a user without
    // a password) print the usage to stderr and exit 2. So does anything above five arguments, a
    // first argument starting with '-', or a SECONDS that atoi reads as 0 or less, such as "abc".
    const bool help = argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
    const int seconds = argc > 5 ? std::atoi(argv[5]) : 20;
    if (help || argc == 2 || argc == 4 || argc > 6 || seconds <= 0 || (argc > 1 && argv[1][0] == '-')) {
        std::fputs(Usage, help ? stdout : stderr);
        return help ? 0 : 2;
    }
    std::string tradeFront = argc > 2 ? argv[1] : "127.0.0.1:17001";
    std::string quoteFront = argc > 2 ? argv[2] : "127.0.0.1:17002";
    const char* user = argc > 4 ? argv[3] : "10001";
    const char* password = argc > 4 ? argv[4] : "123456";
    const Seconds bound(seconds);
    // Line-buffered so that output printed from the callback threads and from main comes out in
    // order, even when piped.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    const demo::Diagnostics diagnostics;  // before the libraries' first object
    demo::Progress steps;
    MarketData marketData(steps);
    Trading trading(steps);
    CZantuVextMdApi* md = CZantuVextMdApi::CreateVextMdApi("", false, false);
    CZantuVextTraderApi* trader = CZantuVextTraderApi::CreateVextTraderApi("");
    // Stays 1 unless the last step is reached. On any error the catch prints it and falls through,
    // so both library objects are still released.
    int result = 1;
    try {
        std::printf("libraries %s / %s\n", CZantuVextMdApi::GetApiVersion(),
                    CZantuVextTraderApi::GetApiVersion());
        CZantuVextLoginRequest login{};
        Copy(login.BrokerCode, "0001");
        Copy(login.UserCode, user);
        Copy(login.LoginPassword, password);

        Step("market data: connect, log in, subscribe");
        md->SetSpi(&marketData);
        md->AddFront(&quoteFront[0]);
        std::printf("market-data front %s\n", quoteFront.c_str());
        md->Init();
        // Market data comes first, because the order prices need a copper snapshot. Two snapshots
        // of each instrument are awaited before trading starts.
        RequireConnection(steps, "md connected", quoteFront.c_str(), diagnostics, bound);
        if (md->SubmitLogin(&login, 1) != 0) throw std::runtime_error("market-data login not sent");
        steps.Require("md login", bound);
        char* codes[] = {const_cast<char*>(Instruments[0]), const_cast<char*>(Instruments[1])};
        md->SubscribeQuotes(codes, 2);
        steps.Require("subscribed", bound, 2);
        steps.Require(std::string("snapshot ") + Instruments[0], bound, 2);
        steps.Require(std::string("snapshot ") + Instruments[1], bound, 2);

        Step("trading: connect, log in");
        trader->SetSpi(&trading);
        trader->AddFront(&tradeFront[0]);
        trader->SetPrivateResumeMode(2);  // only what happens from now on
        trader->SetPublicResumeMode(2);
        std::printf("trading front %s\n", tradeFront.c_str());
        trader->Init();
        RequireConnection(steps, "trade connected", tradeFront.c_str(), diagnostics, bound);
        if (trader->SubmitLogin(&login, 1) != 0) throw std::runtime_error("trading login not sent");
        steps.Require("trade login", bound);
        std::printf("trading day %s\n", trader->CurrentTradingDay());

        // Example: ask 68000 and bid 67990 give a crossing price of 68000 + 50 = 68050 and a
        // resting price of 67990 − 200 = 67790, raised to LimitDown if that is lower, so the front
        // does not refuse it for its price.
        CZantuVextMarketSnapshot copper;
        {
            std::lock_guard<std::mutex> lock(steps.Mutex);
            copper = marketData.Copper;
        }
        const double crossing = copper.Ask1Price + 5 * CopperTick;  // still crossing if the market moves
        double resting = copper.Bid1Price - 20 * CopperTick;
        if (resting < copper.LimitDown) resting = copper.LimitDown;
        Step("orders: one that crosses the market, one that rests");
        CZantuVextInputOrder taker = LimitBuy(user, "1", crossing);
        CZantuVextInputOrder maker = LimitBuy(user, "2", resting);
        std::printf("buy 1 %s at %.2f (above the best ask), buy 1 at %.2f (below the best bid)\n",
                    Instruments[0], crossing, resting);
        // The crossing order goes first. Main then waits for a trade on order 1 and for any update
        // of order 2, which is what Resting needs before the cancel.
        if (trader->SubmitOrder(&taker, 2) != 0 || trader->SubmitOrder(&maker, 3) != 0)
            throw std::runtime_error("orders not sent");
        steps.Require("trade 1", bound);
        steps.Require("order 2", bound);

        Step("position and account");
        CZantuVextPositionQuery positions{};
        // A zero-filled position query and a null account query, each awaited until its last
        // reply.
        trader->QueryPositions(&positions, 4);
        steps.Require("positions", bound);
        trader->QueryAccount(nullptr, 5);
        steps.Require("account", bound);

        Step("cancel the resting order");
        CZantuVextOrderAction cancel{};
        {
            // Resting, Front and Session are read under the lock because the trading callbacks may
            // still be writing them.
            std::lock_guard<std::mutex> lock(steps.Mutex);
            Copy(cancel.InvestorCode, user);
            Copy(cancel.OrderRef, "2");
            Copy(cancel.ExchangeCode, Exchange);
            Copy(cancel.OrderSysCode, trading.Resting.OrderSysCode);
            Copy(cancel.InstrumentCode, Instruments[0]);
            cancel.FrontNumber = trading.Front;
            cancel.SessionNumber = trading.Session;
        }
        if (trader->SubmitOrderCancel(&cancel, 6) != 0) throw std::runtime_error("cancel not sent");
        // The cancel is confirmed by the order update that reaches state 5, not by a reply; a
        // refusal only counts "cancel refused", so it ends in a timeout.
        steps.Require("order 2 state 5", bound);

        Step("log out and release");
        CZantuVextLogoutRecord logout{};
        // The return values of the logout calls are not checked; the waits that follow are what
        // decides this step.
        trader->SubmitLogout(&logout, 7);
        steps.Require("trade logout", bound);
        md->SubmitLogout(&logout, 2);
        steps.Require("md logout", bound);
        std::printf("\ndemo: every step done\n");
        result = 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "\ndemo: %s\n", error.what());
    }
    // Released after the try, on success and failure alike.
    trader->Release();
    md->Release();
    return result;
}
