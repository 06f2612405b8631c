// A trading program built against an installed copy of both libraries (C++11, public headers only): it
// logs in to the market-data front, subscribes one instrument and waits for a quote, logs in to the
// trading front, buys one lot ten ticks above the quoted offer and waits for the trade. Exits 0 when all of
// it happened within the bound.
//
//   consumer TRADE_FRONT QUOTE_FRONT USER PASSWORD
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "ZantuVextMdApi.h"
#include "ZantuVextTraderApi.h"

namespace {

const std::chrono::seconds Bound(20);
const char Instrument[] = "cu2409";
const double Tick = 10;

// What the callbacks have seen; they come on the libraries' threads.
struct Seen {
    std::mutex Mutex;
    std::condition_variable Changed;
    bool MdConnected = false, MdLoggedIn = false, Quoted = false;
    bool TradeConnected = false, TradeLoggedIn = false, Traded = false, Refused = false;
    double Offer = 0;

    template <typename Predicate>
    bool Wait(const char* what, Predicate done) {
        std::unique_lock<std::mutex> lock(Mutex);
        if (Changed.wait_for(lock, Bound, done)) return true;
        std::fprintf(stderr, "consumer: no %s within %d s\n", what, static_cast<int>(Bound.count()));
        return false;
    }
    void Set(bool& flag) {
        std::lock_guard<std::mutex> lock(Mutex);
        flag = true;
        Changed.notify_all();
    }
};

bool Ok(const CZantuVextRspInfo* status) {
    return status == nullptr || status->ErrorCode == 0;
}

template <size_t Width>
void Copy(char (&member)[Width], const char* text) {
    std::strncpy(member, text, Width - 1);
    member[Width - 1] = '\0';
}

class MarketData : public CZantuVextMdSpi {
  public:
    explicit MarketData(Seen& seen) : S(seen) {}
    void OnConnected() { S.Set(S.MdConnected); }
    void OnLoginReply(CZantuVextLoginReply*, CZantuVextRspInfo* status, int, bool) {
        if (Ok(status)) S.Set(S.MdLoggedIn);
    }
    void OnMarketSnapshot(CZantuVextMarketSnapshot* snapshot) {
        if (std::strcmp(snapshot->InstrumentCode, Instrument) != 0 || snapshot->Ask1Price <= 0) return;
        std::lock_guard<std::mutex> lock(S.Mutex);
        S.Offer = snapshot->Ask1Price;
        S.Quoted = true;
        S.Changed.notify_all();
    }

  private:
    Seen& S;
};

class Trading : public CZantuVextTraderSpi {
  public:
    explicit Trading(Seen& seen) : S(seen) {}
    void OnConnected() { S.Set(S.TradeConnected); }
    void OnLoginReply(CZantuVextLoginReply*, CZantuVextRspInfo* status, int, bool) {
        if (Ok(status)) S.Set(S.TradeLoggedIn);
    }
    void OnOrderInsertReply(CZantuVextInputOrder*, CZantuVextRspInfo* status, int, bool) {
        std::fprintf(stderr, "consumer: order refused: %d\n", status ? status->ErrorCode : 0);
        S.Set(S.Refused);
    }
    void OnTradeUpdate(CZantuVextTrade* trade) {
        if (std::strcmp(trade->OrderRef, "1") == 0) S.Set(S.Traded);
    }

  private:
    Seen& S;
};

bool Run(CZantuVextMdApi* md, CZantuVextTraderApi* trader, char** argv, Seen& seen) {
    CZantuVextLoginRequest login;
    std::memset(&login, 0, sizeof login);
    Copy(login.BrokerCode, "0001");
    Copy(login.UserCode, argv[3]);
    Copy(login.LoginPassword, argv[4]);

    md->AddFront(argv[2]);
    md->Init();
    if (!seen.Wait("market-data connection", [&] { return seen.MdConnected; })) return false;
    if (md->SubmitLogin(&login, 1) != 0 || !seen.Wait("market-data login", [&] { return seen.MdLoggedIn; }))
        return false;
    char code[sizeof Instrument];
    std::memcpy(code, Instrument, sizeof Instrument);
    char* codes[] = {code};
    md->SubscribeQuotes(codes, 1);
    if (!seen.Wait("quote", [&] { return seen.Quoted; })) return false;

    trader->AddFront(argv[1]);
    trader->SetPrivateResumeMode(0);  // the private flow from its start: no order of ours can be missed
    trader->Init();
    if (!seen.Wait("trading connection", [&] { return seen.TradeConnected; })) return false;
    if (trader->SubmitLogin(&login, 1) != 0 ||
        !seen.Wait("trading login", [&] { return seen.TradeLoggedIn; }))
        return false;
    CZantuVextInputOrder order;
    std::memset(&order, 0, sizeof order);
    Copy(order.InvestorCode, argv[3]);
    Copy(order.InstrumentCode, Instrument);
    Copy(order.ExchangeCode, "SHFE");
    Copy(order.OrderRef, "1");
    order.PriceKind = '2';  // limit
    order.Side = '0';       // buy
    order.OpenClose[0] = '0';
    {
        std::lock_guard<std::mutex> lock(seen.Mutex);
        order.Price = seen.Offer + 10 * Tick;  // crosses even if the market has moved up a little
    }
    order.Quantity = 1;
    order.TimeRule = '3';    // good for the day
    order.VolumeRule = '1';  // any volume
    if (trader->SubmitOrder(&order, 2) != 0) return false;
    return seen.Wait("trade", [&] { return seen.Traded || seen.Refused; }) && !seen.Refused;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: consumer TRADE_FRONT QUOTE_FRONT USER PASSWORD\n");
        return 2;
    }
    Seen seen;
    MarketData marketData(seen);
    Trading trading(seen);
    CZantuVextMdApi* md = CZantuVextMdApi::CreateVextMdApi("", false, false);
    CZantuVextTraderApi* trader = CZantuVextTraderApi::CreateVextTraderApi("");
    md->SetSpi(&marketData);
    trader->SetSpi(&trading);
    const bool done = Run(md, trader, argv, seen);
    trader->Release();
    md->Release();
    if (done)
        std::printf("consumer %s/%s: logged in, quoted, traded\n", CZantuVextTraderApi::GetApiVersion(),
                    CZantuVextMdApi::GetApiVersion());
    return done ? 0 : 1;
}
