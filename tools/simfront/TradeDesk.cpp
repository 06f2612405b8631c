// Trading protocol handlers, order life cycle and account keeping, in the order of a session's life:
// login, flows, orders, fills, cancellation, queries.
#include "tools/simfront/TradeDesk.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "codec/ReplyReading.h"
#include "quot/session/QuotRecords.h"
#include "tools/simfront/Packages.h"
#include "trade/session/RequestEncoders.h"

namespace simfront {
namespace {

// ServiceNo of the notices carried on the private and public flows; the flow-subscribe reply is
// the request number plus one.
constexpr uint16_t PrivateFlowServiceNo = 1;
constexpr uint16_t PublicFlowServiceNo = 2;
constexpr uint16_t FlowSubscribeReplyNo = trade::FlowSubscribeServiceNo + 1;

// The notification code of a record on a flow, as the notification table gives it.
constexpr int32_t NoticeCode(int32_t flowId, std::string_view record) {
// Each row of the table expands to one comparison. The function is constexpr, so the codes below
// are found at compile time, and 0 means no row matched.
#define KDX_NOTICE(flow, code, rec, callback) \
    if (flowId == (flow) && record == #rec) return code;
#include "trade/session/TradeNotifications.def"
#undef KDX_NOTICE
    return 0;
}
constexpr int32_t OrderNotice = NoticeCode(trade::PrivateFlowID, "Order");
constexpr int32_t TradeNotice = NoticeCode(trade::PrivateFlowID, "Trade");
constexpr int32_t MarketStatusNotice = NoticeCode(trade::PublicFlowID, "MarketStatusNty");
// Fails the build if the notification table lacks any of the three records this desk sends.
static_assert(OrderNotice != 0 && TradeNotice != 0 && MarketStatusNotice != 0);

// The reply ServiceNo of a request of the service table, 0 for any other number.
uint16_t ReplyNoOf(uint16_t serviceNo) {
    switch (serviceNo) {
// Each row of the service table becomes a case that returns that request's reply number.
#define KDX_SERVICE(no, slot, operation, record, replyNo) \
    case no:                                              \
        return replyNo;
#include "trade/session/TradeServices.def"
#undef KDX_SERVICE
        default:
            return 0;
    }
}

// The reply ServiceNo of a request of the market-data protocol that the trading protocol does not
// share; 0 for any other number.
uint16_t QuotReplyNoOf(uint16_t serviceNo) {
    // A number that the trading table knows is handled as trading, so it is never answered as
    // market data.
    if (ReplyNoOf(serviceNo) != 0) return 0;
    switch (serviceNo) {
// Every market-data row becomes a case label that falls through to the shared return of serviceNo
// + 1.
#define KDX_QUOT_SERVICE(no, operation, record) case no:
#include "quot/session/QuotServices.def"
#undef KDX_QUOT_SERVICE
        return serviceNo + 1;
        default:
            return 0;
    }
}

// The market status every exchange announces on the public flow when the front starts.
constexpr char TradingStatus = '2';
const char TradingStatusText[] = "continuous trading";

// An empty filter matches everything.
template <size_t N>
bool Matches(const char (&filter)[N], const std::string& value) {
    // A non-empty filter must equal the value exactly; there is no prefix or pattern match.
    return filter[0] == '\0' || TextOf(filter) == value;
}

std::string FormatPrice(double price) {
    char text[32];
    // %.10g keeps up to ten significant digits and drops trailing zeros, so 3500.0 prints as
    // "3500" and 0.2 as "0.2".
    std::snprintf(text, sizeof text, "%.10g", price);
    return text;
}

trade::RspInfo Status(SimError error, const std::string& detail = {}) {
    return MakeRspInfo<trade::RspInfo>(error, detail);
}

// The order rules this front carries out: no condition (ConditionType P), day and immediate-or-cancel
// orders (TimeCondition 3 or 1), any volume (VolumeCondition 1), no stop or trigger price; an empty
// code is taken as the plain one. Anything else is refused rather than run as a plain order.
SimError CheckRules(const trade::InputOrder& in, std::string& detail) {
    const struct {
        char Code;
        const char* Offered;
        SimError Refusal;
    } codes[] = {
        {in.ConditionType, "P", SimError::ConditionNotOffered},
        {in.TimeCondition, "13", SimError::TimeRuleNotOffered},
        {in.VolumeCondition, "1", SimError::VolumeRuleNotOffered},
    };
    for (const auto& c : codes) {
        // A code not in its offered list refuses the order. For example, TimeCondition '2' is not
        // in "13", so the result is TimeRuleNotOffered with detail "2".
        if (c.Code == '\0' || std::strchr(c.Offered, c.Code) != nullptr) continue;
        detail = EscapeText(std::string_view(&c.Code, 1));
        return c.Refusal;
    }
    const struct {
        const char* Name;
        double Value;
    } prices[] = {
        {"ProfitStopPrice", in.ProfitStopPrice},
        {"LossStopPrice", in.LossStopPrice},
        {"ConditionPrice", in.ConditionPrice},
    };
    for (const auto& p : prices) {
        // Any non-zero price refuses the order.
        if (p.Value == 0) continue;  // not used
        detail = std::string(p.Name) + " " + FormatPrice(p.Value);
        // A positive finite stop is refused as not offered; a negative, NaN or infinite one is
        // refused as a bad price.
        return std::isfinite(p.Value) && p.Value > 0 ? SimError::StopNotOffered : SimError::BadStopPrice;
    }
    return SimError::None;
}

// The key of an OrderRef in the set of those taken: per user and session.
std::string RefKey(const std::string& user, int64_t sessionId, const std::string& orderRef) {
    // The newline separator keeps the three parts from running into each other as one string.
    return user + '\n' + std::to_string(sessionId) + '\n' + orderRef;
}

}  // namespace

CTradeDesk::CTradeDesk(CMarketState& market, const CoreOptions& options, const std::string& tradeDate,
                       CLogGate& log, COutbox& out)
    : Market(market), Options(options), TradeDate(tradeDate), Logs(log), Out(out) {
    for (const AccountSpec& definition : market.Setup.Accounts) {
        // Accounts is keyed by user. A repeated user in the setup overwrites the definition but
        // keeps the Owner number given at first insertion.
        const auto [it, added] = Accounts.try_emplace(definition.User);
        Account& account = it->second;
        account.Definition = definition;
        // Owner numbers count up from 1 in order of first appearance; the order books use them to
        // tell accounts apart.
        if (added) account.Owner = Accounts.size();
        // The per-second allowance starts full, so a new account can send a burst of
        // MaxOrdersPerSecond orders at once.
        account.OrderAllowance = options.MaxOrdersPerSecond;
    }
    // One market-status notice per exchange is journaled at start, so every public-flow subscriber
    // receives it on replay.
    for (const ExchangeSpec& exchange : market.Setup.Exchanges) {
        trade::MarketStatusNty status{};
        status.MarketStatus = TradingStatus;
        SetText(status.MarketStatusDesc, TradingStatusText);
        SetText(status.ExchangeID, exchange.ID);
        PublicJournal.Append(
            FlowNotice(PublicFlowServiceNo, MarketStatusNotice, PublicJournal.NextSequence(), status));
    }
}

WallTime CTradeDesk::Now() const {
    // An injected clock, when set, replaces local wall time for every date and time stamped on
    // orders and trades.
    return Options.Clock ? Options.Clock() : LocalWallTime();
}

void CTradeDesk::Send(uint32_t client, const Payload& payload) {
    Out.Deliver(client, payload);
}

void CTradeDesk::Open(uint32_t client, int64_t sessionId) {
    // Creates the session entry if absent. The client stays logged out until OnLogin sets User.
    Clients[client].SessionID = sessionId;
}

void CTradeDesk::Close(uint32_t client) {
    // Drops only the connection; the account's orders, positions and flows stay.
    Clients.erase(client);
}

bool CTradeDesk::LoggedIn(uint32_t client) const {
    const auto it = Clients.find(client);
    return it != Clients.end() && it->second.User != nullptr;
}

SimError CTradeDesk::Authenticate(const std::string& user, const std::string& password) const {
    const auto it = Accounts.find(user);
    if (it == Accounts.end()) return SimError::UnknownUser;
    if (it->second.Definition.Password != password) return SimError::WrongPassword;
    return SimError::None;
}

const Account* CTradeDesk::FindAccount(const std::string& user) const {
    const auto it = Accounts.find(user);
    return it == Accounts.end() ? nullptr : &it->second;
}

std::vector<uint32_t> CTradeDesk::ClientsOf(const std::string& user) const {
    std::vector<uint32_t> found;
    for (const auto& [id, client] : Clients) {
        if (client.User != nullptr && client.User->Definition.User == user) found.push_back(id);
    }
    return found;
}

void CTradeDesk::Handle(uint32_t client, CAPIPackage& package) {
    // Retirement is deferred until routing ends. Execute keeps an OrderEntry reference across
    // fills, so erasing an order from Orders mid-handling would leave that reference dangling.
    Route(client, package);
    Retire();
}

void CTradeDesk::Route(uint32_t client, CAPIPackage& package) {
    const auto it = Clients.find(client);
    // Packages from a connection that was never opened, or was already closed, are dropped without
    // reply.
    if (it == Clients.end()) return;
    Request r{client, it->second, package};
    switch (package.ServiceNo) {
        // Heartbeats get no reply.
        case 0:  // heartbeat
            return;
        case trade::FlowSubscribeServiceNo:
            return OnFlowSubscribe(r);
        case 116:
            return OnLogin(r);
        case 118:
            return OnLogout(r);
        case 120:
            return OnChangePassword(r);
        case 122:
            // Both order services share one handler and differ only in the reply number they
            // answer with.
            return OnInputOrder(r, trade::Service<122>::ReplyNo);
        case 159:
            return OnInputOrder(r, trade::Service<159>::ReplyNo);
        case 127:
            return OnOrderCancel(r);
        default:
            // Every other number, known or not, goes to the query dispatcher, which also decides
            // whether to refuse or ignore it.
            return OnQueries(r);
    }
}

// ---- login, logout, password

void CTradeDesk::OnLogin(Request& r) {
    trade::LoginReq req;
    (void)ReadElement(r.Package, req);
    const std::string user = TextOf(req.InvestorID);
    SimError error = Authenticate(user, TextOf(req.InvestorPassword));
    // Logging in again as the same user on one connection is accepted; switching to another user
    // is refused.
    if (error == SimError::None && r.Session.User != nullptr && r.Session.User->Definition.User != user) {
        error = SimError::OtherUserLoggedIn;
    }
    trade::LoginRsp rsp{};
    SetText(rsp.InvestorID, user);
    SetText(rsp.TradeDate, TradeDate);
    SetText(rsp.SysName, "simfront");
    // The reply always carries the connection's session, even when login fails; the investor name
    // is filled only on success.
    rsp.SessionID = r.Session.SessionID;
    if (error == SimError::None) {
        Account& account = Accounts[user];
        SetText(rsp.InvestorName, account.Definition.Name);
        r.Session.User = &account;
        // A fresh login starts unsubscribed, so the client must subscribe to its flows again
        // before notices reach it.
        r.Session.Private = r.Session.Public = false;
        r.Session.ProductInfo = TextOf(req.UserProductInfo);
    }
    Send(r.ClientID, Reply(trade::Service<116>::ReplyNo, r.Package.RequestID, Status(error), &rsp));
    Log("trade client " + std::to_string(r.ClientID) + " login " + user + ": " +
        (error == SimError::None ? "ok" : TextOf(error)));
}

void CTradeDesk::OnLogout(Request& r) {
    trade::LogoutRsp rsp{};
    // Logout always replies. It reports NotLoggedIn when there was no user, and the session is
    // cleared either way.
    const SimError error = r.Session.User == nullptr ? SimError::NotLoggedIn : SimError::None;
    if (r.Session.User != nullptr) SetText(rsp.InvestorID, r.Session.User->Definition.User);
    r.Session.User = nullptr;
    r.Session.Private = r.Session.Public = false;
    Send(r.ClientID, Reply(trade::Service<118>::ReplyNo, r.Package.RequestID, Status(error), &rsp));
}

void CTradeDesk::OnChangePassword(Request& r) {
    trade::ChangePasswordReq req;
    (void)ReadElement(r.Package, req);
    trade::ChangePasswordRsp rsp{};
    SimError error = SimError::None;
    Account* account = r.Session.User;
    // Checks run in this order and the first failure wins; an empty InvestorID in the request
    // means the logged-in user.
    if (account == nullptr)
        error = SimError::NotLoggedIn;
    else if (req.InvestorID[0] != '\0' && TextOf(req.InvestorID) != account->Definition.User)
        error = SimError::InvestorMismatch;
    else if (TextOf(req.InvestorOldPassword) != account->Definition.Password)
        error = SimError::WrongPassword;
    else if (req.InvestorNewPassword[0] == '\0')
        error = SimError::EmptyNewPassword;
    if (account != nullptr) SetText(rsp.InvestorID, account->Definition.User);
    // Only the desk's copy of the account is changed, so later logins need the new password while
    // the setup's list is untouched.
    if (error == SimError::None) account->Definition.Password = TextOf(req.InvestorNewPassword);
    Send(r.ClientID, Reply(trade::Service<120>::ReplyNo, r.Package.RequestID, Status(error), &rsp));
}

// ---- flows

void CTradeDesk::OnFlowSubscribe(Request& r) {
    COutPackage reply(FlowSubscribeReplyNo, r.Package.RequestID);
    Account* account = r.Session.User;
    // Not logged in: the reply carries only the refusal, with no list of granted flows.
    if (account == nullptr) {
        (void)reply.Write(Status(SimError::NotLoggedIn));
        Send(r.ClientID, reply.Bytes());
        return;
    }
    (void)reply.Write(Status(SimError::None));
    CKDXRecordSet granted;
    (void)reply.Body().BeginRecordSet(fld::FlowSubscribeRspList.Tag, granted);
    struct Replay {
        const CFlowJournal* Journal;
        uint32_t From;
    };
    std::vector<Replay> replays;
    // Each flow is granted and replayed once per request: a repeated item is merged into the first.
    bool asked[2] = {false, false};
    WalkList<trade::FlowSubscribeReq>(
        r.Package, fld::FlowSubscribeReqList.Tag, [&](const trade::FlowSubscribeReq* item, int) {
            if (item == nullptr) return;
            const bool isPrivate = item->FlowID == trade::PrivateFlowID;
            // Flow IDs other than private and public are skipped and get no record in the reply.
            if (!isPrivate && item->FlowID != trade::PublicFlowID) return;
            if (std::exchange(asked[isPrivate ? 0 : 1], true)) return;
            const CFlowJournal& journal = isPrivate ? account->PrivateFlow : PublicJournal;
            trade::FlowSubscribeRsp rsp{};
            rsp.FlowID = item->FlowID;
            // The granted position is the package after which replay starts: replay runs from
            // PkgNo + 1 to the journal's last package.
            rsp.PkgNo = static_cast<int32_t>(journal.Grant(static_cast<uint32_t>(item->PkgNo)));
            const RecordBindings bindings(rsp);
            (void)granted.AddRecord(bindings);
            // Replays are gathered here and started only after the reply is sent, because the
            // client reads its positions from the reply first.
            replays.push_back({&journal, static_cast<uint32_t>(rsp.PkgNo)});
            (isPrivate ? r.Session.Private : r.Session.Public) = true;
        });
    Send(r.ClientID, reply.Bytes());
    // The client takes the granted positions from the reply first, then the packages after them, sent
    // as it reads; later notifications follow them.
    for (const Replay& replay : replays) {
        // Nothing is replayed when the granted position already equals the journal's last package.
        if (replay.From < replay.Journal->Last())
            Out.Stream(r.ClientID, std::make_unique<CJournalStream>(*replay.Journal, replay.From + 1,
                                                                    replay.Journal->Last()));
    }
    Log("trade client " + std::to_string(r.ClientID) + " subscribed " + std::to_string(replays.size()) +
        " flow(s)");
}

void CTradeDesk::Notify(Account& account, int32_t code, Payload package) {
    (void)code;
    // The notice is journaled first, so a connection that subscribes later gets it on replay. It
    // then goes live only to this account's connections that subscribed to the private flow.
    account.PrivateFlow.Append(std::move(package));
    const Payload& stored = account.PrivateFlow.At(account.PrivateFlow.Last());
    for (const auto& [id, client] : Clients) {
        if (client.User == &account && client.Private) Send(id, stored);
    }
}

template <typename R>
void CTradeDesk::NotifyPrivate(Account& account, int32_t code, const R& record) {
    // The notice is built with the journal's next sequence number and then appended; no other
    // append may come between the two.
    Notify(account, code, FlowNotice(PrivateFlowServiceNo, code, account.PrivateFlow.NextSequence(), record));
}

// ---- money

double CTradeDesk::MarginPerLot(size_t instrument, char side, int64_t ticks) const {
    const InstrumentSpec& s = Market.Definition(instrument);
    const double rate = side == 'B' ? s.LongMargin : s.ShortMargin;
    // With MarginType 'A' the rate is an amount per lot. Otherwise it is a ratio of contract
    // value: rate 0.1 at price 3500 with Multiplier 10 gives 3500 per lot.
    return s.MarginType == 'A' ? rate : rate * Market.Price(instrument, ticks) * s.Multiplier;
}

double CTradeDesk::FeeFor(size_t instrument, bool opens, int64_t ticks, int32_t qty) const {
    const InstrumentSpec& s = Market.Definition(instrument);
    // Every lot is of today, so closing pays the close-today rate.
    const double rate = opens ? s.OpenFee : s.CloseTodayFee;
    // Example with a non-'A' fee rate of 0.0001 on 2 lots at 3500 with Multiplier 10: 0.0001 ×
    // 3500 × 10 × 2 = 7.
    return s.FeeType == 'A' ? rate * qty : rate * Market.Price(instrument, ticks) * s.Multiplier * qty;
}

double CTradeDesk::FloatingPL(const Position& p) const {
    const InstrumentSpec& s = Market.Definition(p.Instrument);
    const double last = Market.LastPrice(p.Instrument);
    // A short gains when the price falls. For 2 short lots opened at 3500 with last price 3490 and
    // Multiplier 10: (3490 - 3500) × 2 × 10 × -1 = +200.
    const double sign = p.Side == 'B' ? 1 : -1;
    double pl = 0;
    for (const trade::PosiDetail& lot : p.Lots)
        pl += (last - lot.Price) * lot.QtyLeft * s.Multiplier * sign;
    return pl;
}

trade::Fund CTradeDesk::FundOf(const Account& a) const {
    trade::Fund f{};
    SetText(f.TradeDate, TradeDate);
    SetText(f.InvestorID, a.Definition.User);
    SetText(f.InvestorName, a.Definition.Name);
    f.LastBalance = a.Definition.Balance;
    for (const auto& [key, p] : a.Positions) {
        f.Fee += p.Fee;
        f.ClosedPL += p.ClosedPL;
        f.FloatingPL += FloatingPL(p);
        for (const trade::PosiDetail& lot : p.Lots)
            f.Margin += lot.Margin;
    }
    // Only working orders freeze money, and only for their remaining lots, so a partly filled
    // order freezes less as it fills.
    for (const uint64_t key : a.Active) {
        const OrderEntry& o = Orders.at(key);
        f.FrozenMargin += o.MarginPerLot * o.Record.QtyLeft;
        f.FeeFrozen += o.FeePerLot * o.Record.QtyLeft;
    }
    f.ProfitLoss = f.ClosedPL + f.FloatingPL;
    f.TotalPL = f.ProfitLoss - f.Fee;
    f.FloatBalance = f.LastBalance + f.ClosedPL + f.FloatingPL - f.Fee;
    f.FrozenBalance = f.FrozenMargin + f.FeeFrozen;
    // A floating profit is not yet money to trade with; a floating loss already counts.
    f.FreeBalance =
        f.LastBalance + f.ClosedPL + std::min(f.FloatingPL, 0.0) - f.Fee - f.Margin - f.FrozenBalance;
    return f;
}

double CTradeDesk::Available(const Account& account) const {
    return FundOf(account).FreeBalance;
}

int32_t CTradeDesk::ClosableQty(const Account& account, size_t instrument, char side) const {
    int32_t qty = 0;
    const auto it = account.Positions.find({instrument, side});
    if (it != account.Positions.end()) {
        for (const trade::PosiDetail& lot : it->second.Lots)
            qty += lot.QtyLeft;
    }
    // Closing orders still working hold their lots.
    for (const uint64_t key : account.Active) {
        const OrderEntry& o = Orders.at(key);
        if (!o.Opens && o.Instrument == instrument && OppositeSide(o.Record.BSFlag) == side)
            qty -= o.Record.QtyLeft;
    }
    return qty;
}

// ---- orders

SimError CTradeDesk::CheckOrderLimits(Account& account, std::string& detail) {
    // Uses a token bucket on the steady clock, so changes to wall time do not refill it. With a
    // rate of 5, an empty bucket regains 2 orders after 0.4 s, capped at 5.
    const auto now = std::chrono::steady_clock::now();
    const double rate = Options.MaxOrdersPerSecond;
    const double seconds = std::chrono::duration<double>(now - account.AllowanceRefilled).count();
    account.OrderAllowance = std::min(rate, account.OrderAllowance + std::max(seconds, 0.0) * rate);
    account.AllowanceRefilled = now;
    if (account.OrderAllowance < 1) {
        detail = "at most " + FormatPrice(rate);
        return SimError::OrderRateAboveLimit;
    }
    // The token is spent before the daily count is checked, so an order refused for the daily
    // limit still uses up allowance.
    account.OrderAllowance -= 1;
    // Every accepted order of the day counts, finished or not; refused orders are never added to
    // account.Orders.
    if (account.Orders.size() >= Options.MaxOrdersPerDay) {
        detail = std::to_string(Options.MaxOrdersPerDay) + " orders";
        return SimError::OrderLimitReached;
    }
    return SimError::None;
}

SimError CTradeDesk::CheckOrder(const Client& c, const trade::InputOrder& in, OrderEntry& o,
                                std::string& detail) {
    if (c.User == nullptr) return SimError::NotLoggedIn;
    // The rate limit is checked before any validation, so a malformed order also spends allowance.
    if (const SimError limit = CheckOrderLimits(*c.User, detail); limit != SimError::None) return limit;
    const Account& account = *c.User;
    if (in.InvestorID[0] != '\0' && TextOf(in.InvestorID) != account.Definition.User)
        return SimError::InvestorMismatch;
    const std::optional<size_t> found = Market.Find(TextOf(in.InstrumentID));
    if (!found) {
        detail = TextOf(in.InstrumentID);
        return SimError::UnknownInstrument;
    }
    const size_t i = *found;
    const InstrumentSpec& s = Market.Definition(i);
    if (in.ExchangeID[0] != '\0' && TextOf(in.ExchangeID) != s.Exchange) {
        detail = s.ID + " is listed on " + s.Exchange;
        return SimError::ExchangeMismatch;
    }
    if (in.BSFlag != 'B' && in.BSFlag != 'S') return SimError::BadSide;
    // Only 'O' opens (see Opens below); 'C' and 'T' are both handled as closing today's lots.
    if (in.OCFlag != 'O' && in.OCFlag != 'C' && in.OCFlag != 'T') return SimError::BadOffset;
    if (in.PriceType != 'L' && in.PriceType != 'M') return SimError::BadPriceType;
    if (const SimError refusal = CheckRules(in, detail); refusal != SimError::None) return refusal;
    if (in.Qty <= 0) return SimError::BadQuantity;
    if (in.Qty > s.MaxOrderQty) {
        detail = "at most " + std::to_string(s.MaxOrderQty);
        return SimError::QuantityAboveLimit;
    }
    const double low = Market.Price(i, s.LowLimitTicks);
    const double high = Market.Price(i, s.HighLimitTicks);
    if (in.PriceType == 'L') {
        const std::string range = FormatPrice(low) + " to " + FormatPrice(high);
        if (!std::isfinite(in.Price)) {
            detail = FormatPrice(in.Price);
            return SimError::NonFinitePrice;
        }
        // This first range test on the raw price allows half a tick either side, so a price at a
        // limit with floating error passes. The test after rounding then settles the range in
        // ticks.
        if (in.Price < low - s.Tick / 2 || in.Price > high + s.Tick / 2) {
            detail = range;
            return SimError::PriceOutsideLimits;
        }
        if (!PriceToTicks(in.Price, s.Tick, o.LimitTicks)) {
            detail = "tick " + FormatPrice(s.Tick);
            return SimError::PriceOffTick;
        }
        if (o.LimitTicks < s.LowLimitTicks || o.LimitTicks > s.HighLimitTicks) {
            detail = range;
            return SimError::PriceOutsideLimits;
        }
    } else {
        // A market order may trade up to the daily limit on its side.
        o.LimitTicks = in.BSFlag == 'B' ? s.HighLimitTicks : s.LowLimitTicks;
    }
    // Orders with an empty OrderRef are not tracked, so any number of them can be sent.
    if (in.OrderRef[0] != '\0' &&
        OrderRefs.count(RefKey(account.Definition.User, c.SessionID, TextOf(in.OrderRef))) > 0) {
        return SimError::DuplicateOrderRef;
    }
    // An order that would meet one of the account's own resting orders is refused whole: the resting
    // order keeps its place.
    if (MeetsOwn(Market.Books[i], in.BSFlag, o.LimitTicks, account.Owner)) return SimError::SelfTrade;
    o.Instrument = i;
    o.Opens = in.OCFlag == 'O';
    // Market orders and immediate-or-cancel orders (TimeCondition '1') never rest.
    o.Immediate = in.PriceType == 'M' || in.TimeCondition == '1';
    if (o.Opens) {
        // Money is frozen at the limit price; a market order is frozen at the upper limit.
        const int64_t frozenAt = in.PriceType == 'L' ? o.LimitTicks : s.HighLimitTicks;
        o.MarginPerLot = MarginPerLot(i, in.BSFlag, frozenAt);
        o.FeePerLot = FeeFor(i, true, frozenAt, 1);
        // Margin and fee for every lot must fit. The 1e-6 allows for rounding when the available
        // balance is exactly enough.
        const double needed = (o.MarginPerLot + o.FeePerLot) * in.Qty;
        const double available = Available(account);
        if (needed > available + 1e-6) {
            detail = "needs " + FormatPrice(needed) + ", available " + FormatPrice(available);
            return SimError::InsufficientFunds;
        }
    } else {
        // A buy closes a short position and a sell closes a long one.
        const int32_t closable = ClosableQty(account, i, OppositeSide(in.BSFlag));
        if (in.Qty > closable) {
            detail = std::to_string(std::max(closable, 0)) + " lot(s) can be closed";
            return SimError::InsufficientPosition;
        }
    }
    return SimError::None;
}

void CTradeDesk::OnInputOrder(Request& r, uint16_t replyNo) {
    trade::InputOrder in;
    (void)ReadElement(r.Package, in);
    // The session is the connection's, whatever the request says: it is what the OrderRef is unique
    // in, what the order carries and what a refusal echoes.
    in.SessionID = r.Session.SessionID;
    OrderEntry o;
    std::string detail;
    const SimError error = CheckOrder(r.Session, in, o, detail);
    if (error != SimError::None) {
        Send(r.ClientID, Reply(replyNo, r.Package.RequestID, Status(error, detail), &in));
        Log("order rejected: " + TextOf(in.InvestorID) + " " + in.BSFlag + in.OCFlag + " " +
            std::to_string(in.Qty) + " " + TextOf(in.InstrumentID) + " @ " + FormatPrice(in.Price) + ": " +
            TextOf(error) + (detail.empty() ? "" : ": " + detail));
        return;
    }
    Account& account = *r.Session.User;
    // The key also serves as the OrderID, and zero-padded as the OrderSysID, so LookUpForCancel
    // finds the order by either.
    const uint64_t key = ++LastOrder;
    const WallTime now = Now();
    const InstrumentSpec& s = Market.Definition(o.Instrument);
    o.User = account.Definition.User;
    // What the order shares with the request is echoed; the rest is the front's.
    trade::Order& rec = o.Record;
    rec = ConvertRecord<trade::Order>(in);
    SetText(rec.InvestorID, account.Definition.User);
    SetText(rec.TradeDate, TradeDate);
    SetText(rec.OrderID, std::to_string(key));
    SetText(rec.OrderDate, now.Date);
    SetText(rec.OrderTime, now.Time);
    SetText(rec.InstrumentID, s.ID);
    rec.QtyLeft = in.Qty;
    SetText(rec.ModifyDate, now.Date);
    SetText(rec.ModifyTime, now.Time);
    rec.OrderStatus = 'I';
    rec.FrozenMargin = o.MarginPerLot * in.Qty;
    SetText(rec.ExchangeID, s.Exchange);
    if (rec.AccountID[0] == '\0') SetText(rec.AccountID, account.Definition.User);
    if (rec.ClientID[0] == '\0') SetText(rec.ClientID, account.Definition.User);
    // The 64-bit session splits into its high and low halves: 0x0000000300000007 gives front 3 and
    // session 7.
    rec.QVLFrontID = static_cast<int32_t>(rec.SessionID >> 32);
    rec.QVLSessionID = static_cast<int32_t>(rec.SessionID & 0xFFFFFFFF);
    translate::CopyText(rec.QVLOrderRef, in.OrderRef);
    char sysId[32];
    // Key 42 becomes "000000000042", which LookUpForCancel reads back as 42.
    std::snprintf(sysId, sizeof sysId, "%012llu", static_cast<unsigned long long>(key));
    SetText(rec.OrderSysID, sysId);
    SetText(rec.UserProductInfo, r.Session.ProductInfo);
    // The OrderRef is taken only after every check has passed, so a refused order does not use up
    // its reference.
    if (in.OrderRef[0] != '\0')
        OrderRefs.emplace(RefKey(account.Definition.User, rec.SessionID, TextOf(in.OrderRef)), key);

    OrderEntry& entry = Orders.emplace(key, std::move(o)).first->second;
    account.Orders.push_back(key);
    account.Active.insert(key);
    // The accepted notice with status 'I' goes out before any fill, so the client sees the order
    // before its trades.
    NotifyOrder(entry, account);
    Log("order " + std::to_string(key) + " accepted: " + account.Definition.User + " " + in.BSFlag +
        in.OCFlag + " " + std::to_string(in.Qty) + " " + s.ID +
        (in.PriceType == 'M' ? " at market" : " @ " + FormatPrice(in.Price)));
    Execute(key);
}

void CTradeDesk::Execute(uint64_t key) {
    OrderEntry& o = Orders.at(key);
    const char side = o.Record.BSFlag;
    const std::vector<Fill> fills =
        MatchIncoming(Market.Books[o.Instrument], Market.Synthetic.Opposite(o.Instrument, side), side,
                      o.LimitTicks, o.Record.QtyLeft, Accounts.at(o.User).Owner);
    for (const Fill& fill : fills) {
        const std::string matchId = std::to_string(++LastMatch);
        // Open interest grows when both sides open and shrinks when both close; against the synthetic
        // market the order alone decides.
        int64_t oiChange = o.Opens ? fill.Qty : -fill.Qty;
        if (fill.Maker != 0) {
            const bool makerOpens = Orders.at(fill.Maker).Opens;
            // Example: an opening buy that fills against a resting close leaves open interest
            // unchanged, because one side opens and the other closes.
            oiChange = o.Opens == makerOpens ? oiChange : 0;
        }
        ApplyFill(key, fill.Ticks, fill.Qty, matchId);
        if (fill.Maker != 0) ApplyFill(fill.Maker, fill.Ticks, fill.Qty, matchId);
        // Every fill, including one between two resting-book orders, moves the synthetic last
        // price, volume and open interest, so quotes show it.
        Market.Synthetic.RecordTrade(o.Instrument, fill.Ticks, fill.Qty, oiChange, side);
    }
    // A fully filled order has already been made inactive and queued for retirement by ApplyFill.
    if (o.Record.QtyLeft == 0) return;
    if (o.Immediate) {
        Cancel(key, "remaining quantity cancelled");
        return;
    }
    // Only a day order with quantity left rests, at its limit price with its remaining quantity.
    Market.Books[o.Instrument].Add(side, key, o.LimitTicks, o.Record.QtyLeft, Accounts.at(o.User).Owner);
}

void CTradeDesk::CrossResting() {
    for (size_t i = 0; i < Market.Books.size(); ++i) {
        InstrumentMarket const& m = Market.Synthetic.At(i);
        // The crossing works on copies of the depth. The reduced copies are written back through
        // Opposite: the bids are what a seller meets and the asks what a buyer meets.
        Depth bids = m.Bids;
        Depth asks = m.Asks;
        const std::vector<Fill> fills = simfront::CrossResting(Market.Books[i], bids, asks);
        for (const Fill& fill : fills) {
            const OrderEntry& o = Orders.at(fill.Maker);
            const char makerSide = o.Record.BSFlag;
            // Against the synthetic market the resting order alone decides the open-interest
            // change.
            const int64_t oiChange = o.Opens ? fill.Qty : -fill.Qty;
            ApplyFill(fill.Maker, fill.Ticks, fill.Qty, std::to_string(++LastMatch));
            // The taker side is the synthetic one, opposite to the resting order.
            Market.Synthetic.RecordTrade(i, fill.Ticks, fill.Qty, oiChange, OppositeSide(makerSide));
        }
        Market.Synthetic.Opposite(i, 'S') = bids;
        Market.Synthetic.Opposite(i, 'B') = asks;
    }
    // Orders filled completely by crossing are retired here, because this path does not go through
    // Handle.
    Retire();
}

void CTradeDesk::ApplyFill(uint64_t key, int64_t ticks, int32_t qty, const std::string& matchId) {
    OrderEntry& o = Orders.at(key);
    Account& account = Accounts.at(o.User);
    const InstrumentSpec& s = Market.Definition(o.Instrument);
    const WallTime now = Now();
    const double price = Market.Price(o.Instrument, ticks);
    trade::Order& rec = o.Record;
    const char side = rec.BSFlag;

    rec.QtyLeft -= qty;
    o.FilledAmount += price * qty;
    // Example: 2 lots at 3500 then 1 at 3503 give (7000 + 3503) / 3 = 3501. The divisor is never 0
    // because qty is taken off first.
    rec.AvgPrice = o.FilledAmount / (rec.Qty - rec.QtyLeft);
    const double fee = FeeFor(o.Instrument, o.Opens, ticks, qty);
    // The margin booked is at the fill price, not the price it was frozen at.
    const double margin = o.Opens ? MarginPerLot(o.Instrument, side, ticks) * qty : 0;

    // The trade carries what it shares with its order; the lot it opens, what it shares with the trade.
    trade::Trade t = ConvertRecord<trade::Trade>(rec);
    SetText(t.MatchID, matchId);
    t.Price = price;
    t.Qty = qty;
    SetText(t.MatchDate, now.Date);
    SetText(t.MatchTime, now.Time);
    t.FeeRate = o.Opens ? s.OpenFee : s.CloseTodayFee;
    t.Margin = margin;
    if (o.Opens) {
        // An opening fill creates the position on first use.
        Position& p = account.Positions[{o.Instrument, side}];
        p.Instrument = o.Instrument;
        p.Side = side;
        trade::PosiDetail lot = ConvertRecord<trade::PosiDetail>(t);
        lot.QtyLeft = qty;
        SetText(lot.InvestorName, account.Definition.Name);
        lot.Fee = fee;
        SetText(lot.CreateDate, now.Date);
        SetText(lot.CreateTime, now.Time);
        lot.CreatePrice = price;
        SetText(lot.CreateTradeDate, TradeDate);
        lot.MarginRateType = s.MarginType;
        lot.MarginRate = side == 'B' ? s.LongMargin : s.ShortMargin;
        lot.PreSettle = s.PreSettle;
        p.Lots.push_back(lot);
        p.OpenVolume += qty;
        p.OpenAmount += price * qty * s.Multiplier;
        p.Fee += fee;
        rec.Margin += margin;
    } else {
        // Lots close oldest first.
        Position& p = account.Positions.at({o.Instrument, OppositeSide(side)});
        const double sign = p.Side == 'B' ? 1 : -1;
        int32_t left = qty;
        while (left > 0 && !p.Lots.empty()) {
            trade::PosiDetail& lot = p.Lots.front();
            const int32_t take = std::min(left, lot.QtyLeft);
            const double pl = (price - lot.Price) * take * s.Multiplier * sign;
            // Margin is released in proportion before QtyLeft drops. A lot with margin 300 over 3
            // lots, closing 1, keeps 200.
            lot.Margin -= lot.Margin * take / lot.QtyLeft;
            lot.QtyLeft -= take;
            lot.ClosedPL += pl;
            lot.CloseProfitByDate += pl;
            lot.CloseProfitByTrade += pl;
            lot.CloseVolume += take;
            lot.CloseAmount += price * take * s.Multiplier;
            p.ClosedPL += pl;
            left -= take;
            if (lot.QtyLeft == 0) p.Lots.pop_front();
        }
        p.CloseVolume += qty;
        p.CloseAmount += price * qty * s.Multiplier;
        p.Fee += fee;
    }
    // Frozen margin shrinks to what the remaining lots need.
    rec.FrozenMargin = o.MarginPerLot * rec.QtyLeft;
    rec.OrderStatus = rec.QtyLeft == 0 ? 'F' : 'I';
    SetText(rec.ModifyDate, now.Date);
    SetText(rec.ModifyTime, now.Time);
    // A filled order leaves the working set at once but stays in Orders until Retire runs.
    if (rec.QtyLeft == 0) {
        o.Active = false;
        account.Active.erase(key);
        Retiring.push_back(key);
    }
    account.Trades.push_back(t);
    // The trade notice goes out before the updated order notice.
    NotifyPrivate(account, TradeNotice, t);
    NotifyOrder(o, account);
    Log("trade " + matchId + ": order " + std::to_string(key) + " " + account.Definition.User + " " + side +
        rec.OCFlag + " " + std::to_string(qty) + " " + s.ID + " @ " + FormatPrice(price) +
        (rec.QtyLeft == 0 ? ", filled" : ", partly filled"));
}

void CTradeDesk::Cancel(uint64_t key, const std::string& reason) {
    OrderEntry& o = Orders.at(key);
    // Cancelling an order that is already filled or cancelled does nothing, so no second notice is
    // sent.
    if (!o.Active) return;
    Account& account = Accounts.at(o.User);
    const WallTime now = Now();
    o.Active = false;
    account.Active.erase(key);
    Retiring.push_back(key);
    Market.Books[o.Instrument].Remove(key);
    o.Record.OrderStatus = 'C';
    // A cancelled order freezes nothing; its fee freeze also ends, because FundOf counts only
    // working orders.
    o.Record.FrozenMargin = 0;
    SetText(o.Record.OrderStatusDesc, reason);
    SetText(o.Record.ModifyDate, now.Date);
    SetText(o.Record.ModifyTime, now.Time);
    NotifyOrder(o, account);
    // An empty reason marks a cancel asked for by the user.
    Log("order " + std::to_string(key) + " cancelled: " + (reason.empty() ? "by the user" : reason));
}

void CTradeDesk::NotifyOrder(OrderEntry& o, Account& account) {
    NotifyPrivate(account, OrderNotice, o.Record);
    // The notice's journal position is kept so that OrderRecord can still read the final record
    // after the order is retired.
    o.LastNotice = account.PrivateFlow.Last();
}

void CTradeDesk::Retire() {
    for (const uint64_t key : Retiring) {
        const auto it = Orders.find(key);
        // A key queued twice, or an order that is active again, is skipped.
        if (it == Orders.end() || it->second.Active) continue;
        // A retired order is then known only by its owner and the journal position of its last
        // notice.
        Finished[key] = {&Accounts.at(it->second.User), it->second.LastNotice};
        Orders.erase(it);
    }
    Retiring.clear();
}

trade::Order CTradeDesk::OrderRecord(uint64_t key) const {
    if (const auto it = Orders.find(key); it != Orders.end()) return it->second.Record;
    // The last notification of a finished order carries its final record.
    const FinishedOrder& f = Finished.at(key);
    const Payload& notice = f.Owner->PrivateFlow.At(f.Notice);
    // The stored notice is copied into a local buffer, cut to MaxPayloadLength, and parsed there,
    // so the journal entry itself is not handed to the parser.
    uint8_t copy[MaxPayloadLength];
    const size_t size = std::min(notice.size(), sizeof copy);
    std::memcpy(copy, notice.data(), size);
    CAPIPackage package;
    package.OpenPackage(copy, static_cast<uint32_t>(size));
    trade::Order record{};
    (void)ReadElement(package, record);
    return record;
}

uint64_t CTradeDesk::LookUpForCancel(const Client& c, const trade::OrderCancelReq& req) const {
    const Account& account = *c.User;
    // The exchange's order number first, then the front's, then the session's own reference.
    uint64_t key = 0;
    if (req.OrderSysID[0] != '\0' || req.OrderID[0] != '\0') {
        const std::string number = TextOf(req.OrderSysID[0] != '\0' ? req.OrderSysID : req.OrderID);
        // Text with a non-digit, or longer than 18 digits, finds nothing. Eighteen digits always
        // fit in 64 bits, so stoull cannot overflow.
        if (number.find_first_not_of("0123456789") != std::string::npos || number.size() > 18) return 0;
        key = std::stoull(number);
    } else if (req.OrderRef[0] != '\0') {
        // Every order carries the session the front gave it, so a SessionID finds only the orders of
        // one of this account's own sessions.
        const auto it = OrderRefs.find(RefKey(account.Definition.User, req.SessionID, TextOf(req.OrderRef)));
        if (it != OrderRefs.end()) key = it->second;
    }
    // An order of another account is reported the same as a missing one.
    if (const auto it = Orders.find(key); it != Orders.end())
        return it->second.User == account.Definition.User ? key : 0;
    if (const auto it = Finished.find(key); it != Finished.end())
        return it->second.Owner == &account ? key : 0;
    return 0;
}

void CTradeDesk::OnOrderCancel(Request& r) {
    trade::OrderCancelReq req;
    (void)ReadElement(r.Package, req);
    // SessionID 0 names this connection's session; the echo of a refusal says which was searched.
    if (req.SessionID == 0) req.SessionID = r.Session.SessionID;
    SimError error = SimError::None;
    uint64_t key = 0;
    if (r.Session.User == nullptr)
        error = SimError::NotLoggedIn;
    else if ((key = LookUpForCancel(r.Session, req)) == 0)
        error = SimError::OrderNotFound;
    else if (Orders.count(key) == 0 || !Orders.at(key).Active)
        error = SimError::OrderFinished;
    // A successful cancel sends no direct reply: the client learns of it from the order notice
    // with status 'C' on its private flow.
    if (error == SimError::None) {
        Cancel(key, "");
        return;
    }
    // A refusal echoes the request, including the session that was searched.
    const trade::OrderCancelRsp rsp = ConvertRecord<trade::OrderCancelRsp>(req);
    Send(r.ClientID, Reply(trade::Service<127>::ReplyNo, r.Package.RequestID, Status(error), &rsp));
    Log(std::string("cancel refused: ") + TextOf(error));
}

// ---- queries

template <typename Item>
bool CTradeDesk::RefusedUnlessLoggedIn(Request& r, uint16_t replyNo) {
    // The refusal carries an empty item list, so the client is answered and not left waiting.
    if (r.Session.User != nullptr) return false;
    Send(r.ClientID, Reply(replyNo, r.Package.RequestID, Status(SimError::NotLoggedIn),
                           static_cast<const Item*>(nullptr)));
    return true;
}

// The day's orders or trades of an account can fill many packages: they are built as the client reads.
// Rows gives the number of candidate rows and the fetch of one (false: filtered out).
template <typename Query, typename Item, typename Rows>
void CTradeDesk::StreamQuery(Request& r, uint16_t replyNo, uint16_t listTag, Rows&& rows) {
    if (RefusedUnlessLoggedIn<Item>(r, replyNo)) return;
    Query q;
    (void)ReadElement(r.Package, q);
    // The fetch keeps a reference to the account and is called later, as the client drains the
    // stream.
    auto [count, fetch] = rows(q, *r.Session.User);
    Out.Stream(r.ClientID,
               std::make_unique<CListStream<trade::RspInfo, Item>>(
                   replyNo, r.Package.RequestID, Status(SimError::None), listTag, count, std::move(fetch)));
}

template <typename Query, typename Item, typename Each>
void CTradeDesk::ListQuery(Request& r, uint16_t replyNo, uint16_t listTag, Each&& each) {
    if (RefusedUnlessLoggedIn<Item>(r, replyNo)) return;
    Query q;
    (void)ReadElement(r.Package, q);
    CListReply<trade::RspInfo> reply(replyNo, r.Package.RequestID, Status(SimError::None), listTag);
    each(q, [&](const Item& item) { reply.Add(item); });
    // The finished reply can span several packages, which are sent in order.
    for (const Payload& package : reply.Finish())
        Send(r.ClientID, package);
}

trade::Posi CTradeDesk::PosiOf(const Account& a, const Position& p) const {
    const InstrumentSpec& s = Market.Definition(p.Instrument);
    trade::Posi x{};
    SetText(x.TradeDate, TradeDate);
    SetText(x.InvestorID, a.Definition.User);
    SetText(x.ExchangeID, s.Exchange);
    SetText(x.InstrumentID, s.ID);
    x.BSFlag = p.Side;
    for (const trade::PosiDetail& lot : p.Lots) {
        x.Qty += lot.QtyLeft;
        x.Margin += lot.Margin;
        x.Cost += lot.Price * lot.QtyLeft * s.Multiplier;
    }
    // Example with lots of 2 at 3500 and 1 at 3503, Multiplier 10: Cost 105030 divided by 30 gives
    // an average of 3501.
    x.Price = x.Qty > 0 ? x.Cost / (x.Qty * static_cast<double>(s.Multiplier)) : 0;
    // Every lot was opened today, so all of it is today's quantity.
    x.TodayQty = x.Qty;
    x.ClosedPL = p.ClosedPL;
    x.FloatingPL = FloatingPL(p);
    x.Fee = p.Fee;
    for (const uint64_t key : a.Active) {
        const OrderEntry& o = Orders.at(key);
        if (o.Instrument != p.Instrument) continue;
        // Working close orders hold position lots; working open orders on the same side add frozen
        // lots and money.
        if (!o.Opens && OppositeSide(o.Record.BSFlag) == p.Side) x.QtyFrozen += o.Record.QtyLeft;
        if (o.Opens && o.Record.BSFlag == p.Side) {
            (p.Side == 'B' ? x.LongFrozen : x.ShortFrozen) += o.Record.QtyLeft;
            (p.Side == 'B' ? x.LongFrozenAmount : x.ShortFrozenAmount) += o.MarginPerLot * o.Record.QtyLeft;
            x.FrozenMargin += o.MarginPerLot * o.Record.QtyLeft;
            x.FeeFrozen += o.FeePerLot * o.Record.QtyLeft;
        }
    }
    x.TodayQtyFrozen = x.QtyFrozen;
    x.PositionDate = '1';
    x.OpenVolume = p.OpenVolume;
    x.CloseVolume = p.CloseVolume;
    x.OpenAmount = p.OpenAmount;
    x.CloseAmount = p.CloseAmount;
    x.PreSettle = s.PreSettle;
    // There is no settlement during the day, so the last price stands in as the settle price.
    x.SettlePrice = Market.LastPrice(p.Instrument);
    x.OpenCost = x.Cost;
    x.CloseProfitByDate = p.ClosedPL;
    x.CloseProfitByTrade = p.ClosedPL;
    x.MarginRateType = s.MarginType;
    x.MarginRate = p.Side == 'B' ? s.LongMargin : s.ShortMargin;
    return x;
}

namespace {

trade::Instrument InstrumentRecord(const InstrumentSpec& s) {
    trade::Instrument x{};
    SetText(x.InstrumentID, s.ID);
    SetText(x.InstrumentName, s.Name);
    x.FeeType = s.FeeType;
    x.FeeRate = s.OpenFee;
    x.MarginRateType = s.MarginType;
    // Only the long margin rate fits in this record; the short rate is reported by the margin-rate
    // queries.
    x.MarginRate = s.LongMargin;
    x.DailyPriceLimit = s.LimitRatio;
    x.TradeUnit = s.Multiplier;
    x.MinMovement = s.Tick;
    x.PriceScale = s.Tick;
    x.PriceCoefficient = 1;
    x.PriceMultiply = 1;
    x.EachQtyLimt = s.MaxOrderQty;
    SetText(x.GoodsName, s.Product);
    SetText(x.ExchangeID, s.Exchange);
    x.InstrumentType = s.Type;
    SetText(x.UnderlyingInstrID, s.Underlying);
    x.StrikePrice = s.Strike;
    x.OptionsType = s.OptionType;
    x.CloseFeeRate = s.CloseFee;
    x.CloseTodayFeeRate = s.CloseTodayFee;
    SetText(x.ExpiredDate, s.ExpireDate);
    SetText(x.OpenDate, s.ListDate);
    SetText(x.DeliveryDate, s.ExpireDate);
    x.ShortAllowed = 1;
    return x;
}

}  // namespace

trade::InvestorMarginRate CTradeDesk::MarginRateOf(size_t instrument, const std::string& user) const {
    const InstrumentSpec& s = Market.Definition(instrument);
    trade::InvestorMarginRate x{};
    SetText(x.InvestorID, user);
    SetText(x.ExchangeID, s.Exchange);
    SetText(x.InstrumentID, s.ID);
    x.MarginRateType = s.MarginType;
    x.LongMarginRate = s.LongMargin;
    x.ShortMarginRate = s.ShortMargin;
    return x;
}

void CTradeDesk::OnQueries(Request& r) {
    const uint16_t service = r.Package.ServiceNo;
    const uint16_t replyNo = ReplyNoOf(service);
    // Lists each instrument whose ID and exchange match the query's filters; empty filters match
    // all of them.
    const auto instruments = [&](const auto& q, auto&& add, auto&& make) {
        for (size_t i = 0; i < Market.Setup.Instruments.size(); ++i) {
            const InstrumentSpec& s = Market.Definition(i);
            if (Matches(q.InstrumentID, s.ID) && Matches(q.ExchangeID, s.Exchange)) add(make(i, s));
        }
    };
    const auto positions = [&](const auto& q, auto&& each) {
        // Runs only inside the list callbacks, which ListQuery calls after its login check, so
        // User is never null here.
        for (const auto& [key, p] : r.Session.User->Positions) {
            const InstrumentSpec& s = Market.Definition(p.Instrument);
            if (Matches(q.InstrumentID, s.ID) && Matches(q.ExchangeID, s.Exchange)) each(p);
        }
    };
    // Empty when logged out; the lambdas that read it run only after the login check has passed.
    const std::string user = r.Session.User != nullptr ? r.Session.User->Definition.User : std::string();
    switch (service) {
        case 131:
            return ListQuery<trade::QuotQueryReq, trade::Quot>(
                r, replyNo, fld::QuotList.Tag, [&](const auto& q, auto&& add) {
                    const WallTime now = Now();
                    instruments(q, add, [&](size_t i, const InstrumentSpec&) {
                        trade::Quot quot;
                        Market.FillQuot(quot, i, TradeDate, now.Date, now.Time);
                        return quot;
                    });
                });
        case 137:
            return StreamQuery<trade::OrderQueryReq, trade::Order>(
                r, replyNo, fld::OrderList.Tag, [this](const trade::OrderQueryReq& q, const Account& a) {
                    return std::make_pair(a.Orders.size(), [this, q, &a](size_t i, trade::Order& item) {
                        // Orders are read through OrderRecord, so a retired order shows its final
                        // record from the last notice.
                        item = OrderRecord(a.Orders[i]);
                        return Matches(q.InstrumentID, TextOf(item.InstrumentID)) &&
                               Matches(q.ExchangeID, TextOf(item.ExchangeID));
                    });
                });
        case 139:
            return StreamQuery<trade::TradeQueryReq, trade::Trade>(
                r, replyNo, fld::TradeList.Tag, [](const trade::TradeQueryReq& q, const Account& a) {
                    // Trades stay on the account for the whole day, so the fetch copies them
                    // straight from account.Trades.
                    return std::make_pair(a.Trades.size(), [q, &a](size_t i, trade::Trade& item) {
                        const trade::Trade& t = a.Trades[i];
                        if (!Matches(q.InstrumentID, TextOf(t.InstrumentID)) ||
                            !Matches(q.ExchangeID, TextOf(t.ExchangeID)))
                            return false;
                        item = t;
                        return true;
                    });
                });
        case 141:
            return ListQuery<trade::PosiQueryReq, trade::Posi>(
                r, replyNo, fld::PosiList.Tag, [&](const auto& q, auto&& add) {
                    positions(q, [&](const Position& p) { add(PosiOf(*r.Session.User, p)); });
                });
        case 143:
            return ListQuery<trade::FundQueryReq, trade::Fund>(
                r, replyNo, fld::FundList.Tag,
                [&](const auto&, auto&& add) { add(FundOf(*r.Session.User)); });
        case 145:
            return ListQuery<trade::InstrumentQueryReq, trade::Instrument>(
                r, replyNo, fld::InstrumentList.Tag, [&](const auto& q, auto&& add) {
                    instruments(q, add, [](size_t, const InstrumentSpec& s) { return InstrumentRecord(s); });
                });
        case 147:
            return ListQuery<trade::PosiDetailQueryReq, trade::PosiDetail>(
                r, replyNo, fld::PosiDetailList.Tag, [&](const auto& q, auto&& add) {
                    positions(q, [&](const Position& p) {
                        const double last = Market.LastPrice(p.Instrument);
                        const double sign = p.Side == 'B' ? 1 : -1;
                        // Each lot is copied so that its floating profit at the current last price
                        // is filled for the reply only.
                        for (trade::PosiDetail lot : p.Lots) {
                            lot.FloatingPL = (last - lot.Price) * lot.QtyLeft *
                                             Market.Definition(p.Instrument).Multiplier * sign;
                            lot.PositionProfitByDate = lot.PositionProfitByTrade = lot.FloatingPL;
                            lot.SettlePrice = last;
                            add(lot);
                        }
                    });
                });
        case 301:
            return ListQuery<trade::ProductQueryReq, trade::Product>(
                r, replyNo, fld::ProductList.Tag, [&](const auto& q, auto&& add) {
                    for (const ProductSpec& p : Market.Setup.Products) {
                        if (!Matches(q.ExchangeID, p.Exchange) || !Matches(q.ProductID, p.ID)) continue;
                        if (q.InstrumentType != '\0' && q.InstrumentType != p.Type) continue;
                        trade::Product x{};
                        SetText(x.ExchangeID, p.Exchange);
                        x.InstrumentType = p.Type;
                        SetText(x.ProductID, p.ID);
                        SetText(x.ProductName, p.Name);
                        add(x);
                    }
                });
        case 303:
            return ListQuery<trade::ExchangeQueryReq, trade::Exchange>(
                r, replyNo, fld::ExchangeList.Tag, [&](const auto& q, auto&& add) {
                    for (const ExchangeSpec& e : Market.Setup.Exchanges) {
                        if (!Matches(q.ExchangeID, e.ID)) continue;
                        trade::Exchange x{};
                        SetText(x.ExchangeID, e.ID);
                        SetText(x.ExchangeName, e.Name);
                        add(x);
                    }
                });
        case 305:
            return ListQuery<trade::InvestorFeeRateQueryReq, trade::InvestorFeeRate>(
                r, replyNo, fld::InvestorFeeRateList.Tag, [&](const auto& q, auto&& add) {
                    instruments(q, add, [&](size_t, const InstrumentSpec& s) {
                        trade::InvestorFeeRate x{};
                        SetText(x.InvestorID, user);
                        SetText(x.ExchangeID, s.Exchange);
                        SetText(x.InstrumentID, s.ID);
                        x.FeeType = s.FeeType;
                        x.FeeRate = s.OpenFee;
                        x.CloseFeeRate = s.CloseFee;
                        x.CloseTodayFeeRate = s.CloseTodayFee;
                        return x;
                    });
                });
        case 307:
            return ListQuery<trade::InvestorMarginRateQueryReq, trade::InvestorMarginRate>(
                r, replyNo, fld::InvestorMarginRateList.Tag, [&](const auto& q, auto&& add) {
                    instruments(q, add,
                                [&](size_t i, const InstrumentSpec&) { return MarginRateOf(i, user); });
                });
        case 309:
            return ListQuery<trade::ExchangeMarginRateQueryReq, trade::ExchangeMarginRate>(
                r, replyNo, fld::ExchangeMarginRateList.Tag, [&](const auto& q, auto&& add) {
                    instruments(q, add, [&](size_t i, const InstrumentSpec&) {
                        return ConvertRecord<trade::ExchangeMarginRate>(MarginRateOf(i, user));
                    });
                });
        default:
            break;
    }
    // A market-data service not shared with trading gets a TradingPort refusal on its own reply
    // number.
    if (const uint16_t quoteReplyNo = QuotReplyNoOf(service)) {
        // A market-data program pointed at this port: told so, never left waiting.
        Send(r.ClientID,
             Reply(quoteReplyNo, r.Package.RequestID, MakeRspInfo<quot::RspInfo>(SimError::TradingPort),
                   static_cast<const quot::RspInfo*>(nullptr)));
        return;
    }
    // A number with no reply in either table is only logged; there is nothing to answer with.
    if (replyNo == 0) {
        Log("trade client " + std::to_string(r.ClientID) + ": ServiceNo " + std::to_string(service) +
            " ignored");
        return;
    }
    // A trading service this desk does not handle is answered as NotOffered with an empty list.
    Send(r.ClientID, Reply(replyNo, r.Package.RequestID, Status(SimError::NotOffered),
                           static_cast<const trade::RspInfo*>(nullptr)));
}

}  // namespace simfront
