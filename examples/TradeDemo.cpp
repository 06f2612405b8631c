// A small trading program written only against the public headers of the trading library: it connects
// to a front, logs in, asks for its account, positions and an instrument, enters one limit order when a
// price is given, prints every callback, logs out and releases the object.
//
//   trade_demo FRONT BROKER USER PASSWORD [INSTRUMENT EXCHANGE [PRICE]] [SECONDS]   (--help says more)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "ZantuVextCodes.h"
#include "ZantuVextTraderApi.h"
#include "examples/DemoSupport.h"

namespace {

using demo::Copy;
using demo::Status;
namespace code = ZantuVextCode;

// Printed to stdout with exit 0 for --help or -h, and to stderr with exit 2 for any other bad
// call. SECONDS goes fifth only when no instrument follows; after INSTRUMENT EXCHANGE it can only
// come after PRICE.
constexpr const char Usage[] =
    "usage: trade_demo FRONT BROKER USER PASSWORD [INSTRUMENT EXCHANGE [PRICE]] [SECONDS]\n"
    "  Logs in to a trading front, shows account, positions and an instrument, buys one lot at PRICE.\n"
    "  FRONT     host:port or tcp://host:port (the simulated front: 127.0.0.1:17001)\n"
    "  SECONDS   how long to wait for each step (default 10); a SECONDS of its own comes fifth\n"
    "  example:  trade_demo 127.0.0.1:17001 0001 10001 123456 rb2410 SHFE 3700\n"
    "  KDX_DIAG=stderr trade_demo ...  prints the library's diagnostics log as it goes\n";

// Prints every callback and counts named moments in the shared Progress. main waits on the same
// names, so a name counted here must match its Require exactly, or that wait runs out its bound.
class DemoSpi : public CZantuVextTraderSpi {
  public:
    explicit DemoSpi(demo::Progress& progress) : Seen(progress) {}

    void OnConnected() override {
        std::printf("connected\n");
        // The library counts this again after each reconnection; main needs only one.
        Seen.Count("connected");
    }
    void OnDisconnected(int reason) override { std::printf("disconnected (%d)\n", reason); }
    void OnLoginReply(CZantuVextLoginReply* reply, CZantuVextRspInfo* status, int, bool) override {
        std::printf("login: %s", Status(status).c_str());
        if (reply != nullptr)
            std::printf(", trading day %s, front %d, session %d", reply->TradingDate, reply->FrontNumber,
                        reply->SessionNumber);
        std::printf("\n");
        // Fail ends every wait, later ones too. A refused login makes main throw the refusal at
        // once instead of waiting out the bound.
        if (demo::Succeeded(status))
            Seen.Count("logged in");
        else
            Seen.Fail("the front refused the login: " + Status(status));
    }
    void OnLogoutReply(CZantuVextLogoutRecord* reply, CZantuVextRspInfo* status, int, bool) override {
        std::printf("logout of %s: %s\n", reply != nullptr ? reply->UserCode : "?", Status(status).c_str());
        // Counted whatever the status, so a refused logout still lets main finish with result 0.
        Seen.Count("logged out");
    }
    void OnAccountQueryReply(CZantuVextAccount* account, CZantuVextRspInfo* status, int,
                             bool isLast) override {
        if (account != nullptr)
            std::printf("account: balance %.2f, available %.2f %s\n", account->Balance, account->Available,
                        account->CurrencyCode);
        else
            std::printf("account: none (%s)\n", Status(status).c_str());
        // Counting only on isLast lets main go on once the whole reply has arrived. An empty
        // result is one callback with a null record and isLast set.
        if (isLast) Seen.Count("account");
    }
    void OnPositionQueryReply(CZantuVextPosition* position, CZantuVextRspInfo*, int, bool isLast) override {
        if (position != nullptr)
            std::printf("position: %s side %c quantity %d\n", position->InstrumentCode,
                        position->PositionSide, position->Quantity);
        // The status is ignored, so a failed position query also counts.
        if (isLast) Seen.Count("positions");
    }
    void OnInstrumentQueryReply(CZantuVextInstrument* instrument, CZantuVextRspInfo*, int,
                                bool isLast) override {
        if (instrument != nullptr)
            std::printf("instrument: %s on %s, multiplier %d, tick %.4f, expires %s\n",
                        instrument->InstrumentCode, instrument->ExchangeCode, instrument->Multiplier,
                        instrument->TickSize, instrument->ExpireDate);
        if (isLast) Seen.Count("instrument");
    }
    void OnOrderInsertReply(CZantuVextInputOrder* order, CZantuVextRspInfo* status, int, bool) override {
        std::printf("order %s rejected: %s\n", order != nullptr ? order->OrderRef : "?",
                    Status(status).c_str());
        // This callback comes only for a rejection, either from the server or as the library's own
        // refusal with status 98. That rejection ends the order step.
        Seen.Count("order done");
    }
    void OnOrderUpdate(CZantuVextOrder* order) override {
        std::printf("order %s (%d): state %c \"%s\", filled %d, left %d\n", order->OrderRef,
                    order->OrderNumber, order->OrderState, demo::Readable(order->StateText).c_str(),
                    order->FilledQuantity, order->RemainingQuantity);
        // Only filled or cancelled count. An order that rests (entered, accepted or partly filled)
        // leaves the "order done" wait to give up when its bound passes.
        if (order->OrderState == code::OrderState::Filled || order->OrderState == code::OrderState::Cancelled)
            Seen.Count("order done");
    }
    void OnTradeUpdate(CZantuVextTrade* trade) override {
        std::printf("trade %s: %d at %.4f on %s %s\n", trade->TradeCode, trade->Quantity, trade->Price,
                    trade->FillDate, trade->FillTime);
    }

  private:
    demo::Progress& Seen;
};

}  // namespace

int main(int argc, char** argv) {
    const bool help = argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
    // argc includes the program name. For "trade_demo F B U P 5", argc is 6, so argv[5] is SECONDS
    // = 5. With 9 arguments, argv[8] is SECONDS. A non-numeric SECONDS gives 0 and is refused
    // below.
    const int seconds = argc > 8 ? std::atoi(argv[8]) : argc == 6 ? std::atoi(argv[5]) : 10;
    // A first argument starting with '-' that is not a help flag is taken as an unknown option.
    if (help || argc < 5 || argc > 9 || seconds <= 0 || argv[1][0] == '-') {
        std::fputs(Usage, help ? stdout : stderr);
        return help ? 0 : 2;
    }
    // An instrument needs argc of at least 7, because with argc 6 argv[5] is SECONDS.
    const char* instrument = argc > 6 ? argv[5] : nullptr;
    const char* exchange = argc > 6 ? argv[6] : "";
    const char* price = argc > 7 ? argv[7] : nullptr;
    const demo::Seconds bound(seconds);
    // Line buffering keeps callback output from the library's threads whole, line by line, when
    // stdout is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    std::printf("trading library %s\n", CZantuVextTraderApi::GetApiVersion());
    const demo::Diagnostics diagnostics;  // before the library's first object
    demo::Progress progress;
    // Release at the end stops all callbacks before spi and progress go out of scope.
    DemoSpi spi(progress);
    CZantuVextTraderApi* api = CZantuVextTraderApi::CreateVextTraderApi("");
    api->SetSpi(&spi);
    std::string front = argv[1];
    // AddFront takes a non-const char*, so the address is copied into a mutable string.
    api->AddFront(&front[0]);
    api->SetPrivateResumeMode(2);  // only this user's orders and trades from now on
    api->SetPublicResumeMode(2);   // only what is new
    // Stays 1 unless every step through logout completes.
    int result = 1;
    try {
        std::printf("front %s\n", front.c_str());
        api->Init();
        try {
            // On a timeout, the rethrown message adds the last connection lines from the
            // diagnostics log.
            progress.Require("connected", bound);
        } catch (const std::runtime_error&) {
            throw std::runtime_error("no connection to " + front + " after " + std::to_string(seconds) +
                                     " s:" + diagnostics.Connection());
        }
        CZantuVextLoginRequest login{};
        Copy(login.BrokerCode, argv[2]);
        Copy(login.UserCode, argv[3]);
        Copy(login.LoginPassword, argv[4]);
        int requestId = 0;
        // A result of -1 means nothing was sent and no reply will follow, so the program stops now
        // instead of waiting out the bound.
        if (api->SubmitLogin(&login, ++requestId) != 0) throw std::runtime_error("login not sent");
        progress.Require("logged in", bound);
        // Stored by the library on a successful login.
        std::printf("trading day %s\n", api->CurrentTradingDay());

        // The record is not read, so null is accepted. Query results are not checked: a -1 shows
        // up only as the following wait giving up.
        api->QueryAccount(nullptr, ++requestId);
        progress.Require("account", bound);
        // All members are empty, which matches every position.
        CZantuVextPositionQuery positions{};
        api->QueryPositions(&positions, ++requestId);
        progress.Require("positions", bound);
        if (instrument != nullptr) {
            CZantuVextInstrumentQuery query{};
            Copy(query.InstrumentCode, instrument);
            Copy(query.ExchangeCode, exchange);
            api->QueryInstrument(&query, ++requestId);
            progress.Require("instrument", bound);
        }
        if (instrument != nullptr && price != nullptr) {
            CZantuVextInputOrder order{};
            Copy(order.InvestorCode, argv[3]);
            Copy(order.InstrumentCode, instrument);
            Copy(order.ExchangeCode, exchange);
            // A fixed reference, because this program enters at most one order.
            Copy(order.OrderRef, "1");
            order.PriceKind = code::PriceKind::Limit;
            order.Side = code::Side::Buy;
            order.OpenClose[0] = code::OpenClose::Open;
            // Text that is not a number becomes 0.0 and is sent as that price.
            order.Price = std::atof(price);
            order.Quantity = 1;
            order.TimeRule = code::TimeRule::Day;
            order.VolumeRule = code::VolumeRule::Any;
            api->SubmitOrder(&order, ++requestId);
            progress.Require("order done", bound);
        }
        api->SubmitLogout(nullptr, ++requestId);
        progress.Require("logged out", bound);
        result = 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "trade_demo: %s\n", error.what());
    }
    // Runs on success and on failure. No callback follows, so the objects above can then be
    // destroyed safely.
    api->Release();
    return result;
}
