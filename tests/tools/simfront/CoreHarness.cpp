/*
 * Builds request payloads for tests, reads fields back out of the payloads the core sends, and
 * runs a CFrontCore in-process with the harness as its outbox. Each reader opens its own COpened
 * copy, so one payload can be read any number of times. The constructor assembles options (log
 * capture, fixed clock, seed), lets adjust override them, then creates the core; the core's
 * Deliver calls fill a per-client inbox that Send drains through Take. Client ids come only from
 * Connect, so Connect must come before Send for that id.
 */
#include "tests/tools/simfront/CoreHarness.h"

#include <cstring>

#include "tools/simfront/Packages.h"

namespace simtest {

uint16_t ServiceOf(const Payload& payload) {
    COpened p(payload);
    return p->ServiceNo;
}

int32_t EndFlagOf(const Payload& payload) {
    COpened p(payload);
    return p->EndFlag;
}

int32_t RequestIDOf(const Payload& payload) {
    COpened p(payload);
    return p->RequestID;
}

trade::RspInfo InfoOf(const Payload& payload) {
    COpened p(payload);
    // Value-initialised, so when ReadElement finds no element the caller gets all-zero fields,
    // RspNo included.
    trade::RspInfo info{};
    (void)ReadElement(*p, info);
    return info;
}

Payload FlowSubscription(const std::vector<std::pair<int32_t, int32_t>>& items) {
    // Request id 0; each pair becomes one record in the list under the FlowSubscribeReqList tag,
    // so {{1, 0}, {2, -1}} gives two records.
    simfront::COutPackage out(trade::FlowSubscribeServiceNo, 0);
    CKDXRecordSet set;
    (void)out.Body().BeginRecordSet(fld::FlowSubscribeReqList.Tag, set);
    for (const auto& [flow, pkgNo] : items) {
        trade::FlowSubscribeReq item{flow, pkgNo};
        const RecordBindings bindings(item);
        (void)set.AddRecord(bindings);
    }
    return out.Bytes();
}

Payload LoginRequest(const char* user, const char* password, int32_t requestId) {
    trade::LoginReq login{};
    // The record is zeroed and at most size-1 bytes are copied, so the last byte stays a
    // terminator and longer names are cut short.
    std::strncpy(login.InvestorID, user, sizeof login.InvestorID - 1);
    std::strncpy(login.InvestorPassword, password, sizeof login.InvestorPassword - 1);
    return Request<116>(login, requestId);
}

quot::LoginReq QuoteLogin(const char* user) {
    quot::LoginReq login{};
    std::strncpy(login.InvestorID, user, sizeof login.InvestorID - 1);
    std::strcpy(login.InvestorPassword, "123456");
    return login;
}

Payload QuoteLoginRequest(const char* user, int32_t requestId) {
    return AnyRequest(116, QuoteLogin(user), requestId);
}

trade::InputOrder LimitOrder(const char* instrument, char side, char offset, double price, int32_t qty,
                             const char* orderRef) {
    trade::InputOrder o{};
    std::strncpy(o.InstrumentID, instrument, sizeof o.InstrumentID - 1);
    o.BSFlag = side;
    o.OCFlag = offset;
    o.PriceType = 'L';
    o.Price = price;
    o.Qty = qty;
    std::strncpy(o.OrderRef, orderRef, sizeof o.OrderRef - 1);
    o.TimeCondition = '3';
    o.VolumeCondition = '1';
    return o;
}

namespace {
simfront::CoreOptions TestOptions(std::vector<std::string>& logged) {
    simfront::CoreOptions options;
    // Captures the vector by reference; Logged is declared before Core, so the core is destroyed
    // first and never logs into a dead vector.
    options.Log = [&logged](const std::string& line) { logged.push_back(line); };
    options.TradeDate = TestTradeDate;
    options.Seed = 7;
    options.Clock = [] { return simfront::WallTime{"2024-03-15", "09:30:00"}; };
    return options;
}
}  // namespace

CCoreHarness::CCoreHarness() : CCoreHarness(simfront::DefaultSetup()) {}

CCoreHarness::CCoreHarness(simfront::FrontSetup setup,
                           const std::function<void(simfront::CoreOptions&)>& adjust) {
    simfront::CoreOptions options = TestOptions(Logged);
    // Runs after every default is set, so it can override any of them.
    if (adjust) adjust(options);
    // The harness is passed as the outbox, so every package the core sends arrives through
    // Deliver.
    Core = std::make_unique<simfront::CFrontCore>(std::move(setup), std::move(options), *this);
}

uint32_t CCoreHarness::Connect(simfront::Channel channel) {
    // Pre-increment makes the first id 1 and never reuses an id within one harness.
    Core->Open(++LastClient, channel);
    return LastClient;
}

std::vector<Payload> CCoreHarness::Send(uint32_t client, const Payload& request) {
    ExactBuffer copy(request);
    Core->Receive(client, copy.data(), copy.size());
    return Take(client);
}

std::vector<Payload> CCoreHarness::Take(uint32_t client) {
    // operator[] creates an empty entry for an unknown client; clearing the moved-from vector
    // leaves it in a defined empty state for the next Deliver.
    std::vector<Payload> packages = std::move(Inbox[client]);
    Inbox[client].clear();
    return packages;
}

uint32_t CCoreHarness::LoggedIn(const char* user, bool subscribe) {
    const uint32_t client = Connect();
    // at(0) throws if the login produced no reply at all.
    const std::vector<Payload> reply = Send(client, LoginRequest(user));
    EXPECT_EQ(InfoOf(reply.at(0)).RspNo, 0);
    // The subscription's replies are dropped so later Sends see only their own packages.
    if (subscribe) (void)Send(client, FlowSubscription({{1, 0}, {2, -1}}));
    return client;
}

std::vector<trade::Order> CCoreHarness::OrdersIn(const std::vector<Payload>& packages) {
    std::vector<trade::Order> orders;
    for (const Payload& p : packages) {
        // A package counts only when both its ServiceNo is 1 and its RequestID matches.
        if (ServiceOf(p) == 1 && RequestIDOf(p) == 124) orders.push_back(RecordOf<trade::Order>(p));
    }
    return orders;
}

std::vector<trade::Trade> CCoreHarness::TradesIn(const std::vector<Payload>& packages) {
    std::vector<trade::Trade> trades;
    for (const Payload& p : packages) {
        if (ServiceOf(p) == 1 && RequestIDOf(p) == 130) trades.push_back(RecordOf<trade::Trade>(p));
    }
    return trades;
}

}  // namespace simtest
