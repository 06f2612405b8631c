// The trading protocol of the front: login, logout and password change against the accounts; order
// entry with its checks, matching, cancellation; positions, position details and funds per account;
// every query the trading library sends; the private flow of each account and the public flow, kept
// in journals and replayed on flow subscription. Requests come in as opened packages, everything goes
// out through the outbox. Sans-I/O; core thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "codec/APIPackage.h"
#include "tools/simfront/CoreTypes.h"
#include "tools/simfront/Faults.h"
#include "tools/simfront/LogGate.h"
#include "tools/simfront/MarketState.h"
#include "tools/simfront/SimErrors.h"
#include "trade/session/TradeRecords.h"

namespace simfront {

// One account's holding of an instrument on one side ('B' long, 'S' short), all lots of today.
struct Position {
    size_t Instrument = 0;
    char Side = 'B';
    int32_t OpenVolume = 0;
    int32_t CloseVolume = 0;
    double OpenAmount = 0;
    double CloseAmount = 0;
    double Fee = 0;
    double ClosedPL = 0;
    std::deque<trade::PosiDetail> Lots;  // open lots, oldest first, each with QtyLeft > 0
};

// Every order of the day is kept, with its notifications in the account's flow: about 1.3 KB per order
// and 1.5 KB more per fill (the trade, two notifications, the lot it opens). While it works it is an
// OrderEntry; once filled or cancelled, a FinishedOrder.
struct OrderEntry {
    trade::Order Record;  // kept current: it is what notifications and queries carry
    std::string User;
    size_t Instrument = 0;
    int64_t LimitTicks = 0;  // the limit price, or the daily limit a market order may reach
    bool Opens = true;
    bool Immediate = false;  // market and immediate-or-cancel orders do not rest
    bool Active = true;
    double MarginPerLot = 0;  // frozen for each lot still to fill of an opening order
    double FeePerLot = 0;
    double FilledAmount = 0;  // sum of price x lots, for the average price
    uint32_t LastNotice = 0;  // sequence number of its latest notification in the account's flow
};

struct Account;

// A finished order keeps only where its last notification is: its record is read back from there
// when a query lists it (some 60 bytes instead of the record's 0.8 KB).
struct FinishedOrder {
    const Account* Owner = nullptr;
    uint32_t Notice = 0;
};

struct Account {
    AccountSpec Definition;
    uint64_t Owner = 0;  // the account's number in the order books, from 1
    std::map<std::pair<size_t, char>, Position> Positions;
    std::vector<uint64_t> Orders;  // every order of the day, in entry order
    std::set<uint64_t> Active;
    std::vector<trade::Trade> Trades;
    CFlowJournal PrivateFlow;
    double OrderAllowance = 0;  // orders it may send now; refilled at the rate of CoreOptions
    std::chrono::steady_clock::time_point AllowanceRefilled{};
};

class CTradeDesk {
  public:
    CTradeDesk(CMarketState& market, const CoreOptions& options, const std::string& tradeDate, CLogGate& log,
               COutbox& out, CFaults& faults);

    void Open(uint32_t client, int64_t sessionId);
    void Close(uint32_t client);
    void Handle(uint32_t client, CAPIPackage& package);
    bool LoggedIn(uint32_t client) const;
    // Fills the resting orders that the market reaches after it moved: every instrument, or one.
    void CrossResting();
    void CrossResting(size_t instrument);

    // None when user and password match an account; also used by the market-data login.
    [[nodiscard]] SimError Authenticate(const std::string& user, const std::string& password) const;
    const Account* FindAccount(const std::string& user) const;
    // The trading clients logged in as user.
    std::vector<uint32_t> ClientsOf(const std::string& user) const;
    trade::Fund FundOf(const Account& account) const;
    const CFlowJournal& PublicFlow() const { return PublicJournal; }
    // Orders accepted and trades made today.
    uint64_t OrderCount() const { return LastOrder; }
    uint64_t TradeCount() const { return LastMatch; }
    // The user logged in on a client, or null.
    const std::string* UserOf(uint32_t client) const;
    // The flow positions of a client: the last package of its account's private flow and of the public
    // flow when subscribed to them, else 0.
    std::pair<uint32_t, uint32_t> FlowPositions(uint32_t client) const;
    // A market status of an exchange on the public flow, to every client subscribed to it.
    void PublishMarketStatus(const std::string& exchange, char status, const std::string& text);
    // An instrument's trading halted or resumed, as a market status of its exchange naming it.
    void AnnounceInstrument(size_t instrument, bool halted);
    // The trading day ended: every resting order is a day order and is cancelled, with its order
    // notification on the private flow. Order and trade queries and the day's order limit start the
    // new day empty. Positions stay, today's lots included: this is no settlement.
    void EndDay();

  private:
    struct Client {
        int64_t SessionID = 0;
        Account* User = nullptr;
        bool Private = false;  // subscribed to the account's private flow
        bool Public = false;
        std::string ProductInfo;
    };
    struct Request {
        uint32_t ClientID;
        Client& Session;
        CAPIPackage& Package;
    };

    void OnLogin(Request& r);
    void OnLogout(Request& r);
    void OnChangePassword(Request& r);
    void OnFlowSubscribe(Request& r);
    void OnInputOrder(Request& r, uint16_t replyNo);
    void OnOrderCancel(Request& r);
    void Route(uint32_t client, CAPIPackage& package);
    template <typename Item>
    bool RefusedUnlessLoggedIn(Request& r, uint16_t replyNo);
    template <typename Query, typename Item, typename Each>
    void ListQuery(Request& r, uint16_t replyNo, uint16_t listTag, Each&& each);
    template <typename Query, typename Item, typename Rows>
    void StreamQuery(Request& r, uint16_t replyNo, uint16_t listTag, Rows&& rows);
    void OnQueries(Request& r);

    SimError CheckOrder(const Client& c, const trade::InputOrder& in, OrderEntry& entry, std::string& detail);
    // The account's order limits: the day's orders and the rate. Takes one order from the allowance.
    SimError CheckOrderLimits(Account& account, std::string& detail);
    void Execute(uint64_t key);
    void ApplyFill(uint64_t key, int64_t ticks, int32_t qty, const std::string& matchId);
    void Cancel(uint64_t key, const std::string& reason);
    // The account's order a cancel request names; 0 when there is none.
    uint64_t LookUpForCancel(const Client& c, const trade::OrderCancelReq& req) const;
    // The order notification of an order, and where it is kept.
    void NotifyOrder(OrderEntry& o, Account& account);
    // The orders finished since the last call become FinishedOrders.
    void Retire();
    // The current record of any order of the day.
    trade::Order OrderRecord(uint64_t key) const;

    void Notify(Account& account, int32_t code, Payload package);
    template <typename R>
    void NotifyPrivate(Account& account, int32_t code, const R& record);
    void Send(uint32_t client, const Payload& payload);
    void Log(const std::string& line) const { Logs.Line(line); }
    WallTime Now() const;

    double Available(const Account& account) const;
    int32_t ClosableQty(const Account& account, size_t instrument, char side) const;
    trade::Posi PosiOf(const Account& account, const Position& p) const;
    double FloatingPL(const Position& p) const;
    trade::InvestorMarginRate MarginRateOf(size_t instrument, const std::string& user) const;
    double MarginPerLot(size_t instrument, char side, int64_t ticks) const;
    double FeeFor(size_t instrument, bool opens, int64_t ticks, int32_t qty) const;

    CMarketState& Market;
    const CoreOptions& Options;
    const std::string& TradeDate;  // the core's, changed when the day rolls
    CLogGate& Logs;
    COutbox& Out;
    CFaults& Faults;
    std::map<std::string, Account> Accounts;
    std::unordered_map<uint32_t, Client> Clients;
    std::unordered_map<uint64_t, OrderEntry> Orders;       // working orders, by order number
    std::unordered_map<uint64_t, FinishedOrder> Finished;  // the others
    std::vector<uint64_t> Retiring;                        // finished, still in Orders
    // The order of each user, SessionID and OrderRef.
    std::unordered_map<std::string, uint64_t> OrderRefs;
    CFlowJournal PublicJournal;
    uint64_t LastOrder = 0;
    uint64_t LastMatch = 0;
};

}  // namespace simfront
