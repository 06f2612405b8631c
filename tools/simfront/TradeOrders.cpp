// Orders of the trade desk: the checks an order passes, its entry, matching against the order book
// and the market, fills with what they do to positions and funds, cancellation and retirement.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "codec/ReplyReading.h"
#include "tools/simfront/TradeDeskParts.h"

namespace simfront {
namespace {

using desk::OrderNotice;
using desk::Status;
using desk::TradeNotice;

// %.10g gives up to ten significant digits without trailing zeros, so 4000.0 prints as "4000" and
// 0.2 as "0.2".
std::string FormatPrice(double price) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", price);
    return text;
}

// The order rules this front carries out: no condition (ConditionType P), day and immediate-or-cancel
// orders (TimeCondition 3 or 1), any volume (VolumeCondition 1), no stop or trigger price; an empty
// code is taken as the plain one. Anything else is refused rather than run as a plain order.
SimError CheckRules(const trade::InputOrder& in, std::string& detail) {
    // Each entry pairs a request field with the characters allowed for it and the refusal to
    // return otherwise.
    const struct {
        char Code;
        const char* Offered;
        SimError Refusal;
    } codes[] = {
        {in.ConditionType, "P", SimError::ConditionNotOffered},
        {in.TimeCondition, "13", SimError::TimeRuleNotOffered},
        {in.VolumeCondition, "1", SimError::VolumeRuleNotOffered},
    };
    // The first field that fails decides the refusal. For example, ConditionType 'P' with
    // TimeCondition '2' returns TimeRuleNotOffered, with the escaped '2' as detail.
    for (const auto& c : codes) {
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
    // Any nonzero stop or trigger price is refused. A positive finite one is simply not offered; a
    // negative, infinite or NaN one is a bad price, since NaN is not equal to 0 and fails
    // isfinite.
    for (const auto& p : prices) {
        if (p.Value == 0) continue;  // not used
        detail = std::string(p.Name) + " " + FormatPrice(p.Value);
        return std::isfinite(p.Value) && p.Value > 0 ? SimError::StopNotOffered : SimError::BadStopPrice;
    }
    return SimError::None;
}

// The key of an OrderRef in the set of those taken: per user and session.
std::string RefKey(const std::string& user, int64_t sessionId, const std::string& orderRef) {
    // Newlines separate the parts: user "a", session 12 and ref "7" give "a\n12\n7".
    return user + '\n' + std::to_string(sessionId) + '\n' + orderRef;
}

}  // namespace

// ---- orders

SimError CTradeDesk::CheckOrderLimits(Account& account, std::string& detail) {
    // A token bucket: the allowance refills at MaxOrdersPerSecond per second up to that same cap,
    // and each order spends one. For example, at rate 5 an allowance of 0.2 becomes 0.2+0.3×5 =
    // 1.7 after 0.3 s; the order passes and leaves 0.7.
    const auto now = std::chrono::steady_clock::now();
    const double rate = Options.MaxOrdersPerSecond;
    const double seconds = std::chrono::duration<double>(now - account.AllowanceRefilled).count();
    account.OrderAllowance = std::min(rate, account.OrderAllowance + std::max(seconds, 0.0) * rate);
    account.AllowanceRefilled = now;
    if (account.OrderAllowance < 1) {
        detail = "at most " + FormatPrice(rate);
        return SimError::OrderRateAboveLimit;
    }
    account.OrderAllowance -= 1;
    // The token is spent before the daily count is checked, so an order refused for the day limit
    // still uses up allowance. A rate refusal spends nothing.
    if (account.Orders.size() >= Options.MaxOrdersPerDay) {
        detail = std::to_string(Options.MaxOrdersPerDay) + " orders";
        return SimError::OrderLimitReached;
    }
    return SimError::None;
}

// Checks run in a fixed order, and the first failure is the answer. The rate and day limits come
// first, so even a malformed order is counted. On success, o holds the instrument, limit ticks,
// open flag, immediacy and, for opens, the per-lot margin and fee.
SimError CTradeDesk::CheckOrder(const Client& c, const trade::InputOrder& in, OrderEntry& o,
                                std::string& detail) {
    if (c.User == nullptr) return SimError::NotLoggedIn;
    if (const SimError limit = CheckOrderLimits(*c.User, detail); limit != SimError::None) return limit;
    const Account& account = *c.User;
    // An empty InvestorID is taken to mean the logged-in account; the same goes for ExchangeID
    // below.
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
    if (in.OCFlag != 'O' && in.OCFlag != 'C' && in.OCFlag != 'T') return SimError::BadOffset;
    if (in.PriceType != 'L' && in.PriceType != 'M') return SimError::BadPriceType;
    if (const SimError refusal = CheckRules(in, detail); refusal != SimError::None) return refusal;
    if (in.Qty <= 0) return SimError::BadQuantity;
    if (in.Qty > s.MaxOrderQty) {
        detail = "at most " + std::to_string(s.MaxOrderQty);
        return SimError::QuantityAboveLimit;
    }
    // The day's price limits, as prices, from the instrument's limit ticks.
    const double low = Market.Price(i, s.LowLimitTicks);
    const double high = Market.Price(i, s.HighLimitTicks);
    if (in.PriceType == 'L') {
        const std::string range = FormatPrice(low) + " to " + FormatPrice(high);
        if (!std::isfinite(in.Price)) {
            detail = FormatPrice(in.Price);
            return SimError::NonFinitePrice;
        }
        // The half-tick slack lets a price that is a rounding error beyond a limit reach the tick
        // conversion. The check on the converted ticks below then decides on the exact limit.
        if (in.Price < low - s.Tick / 2 || in.Price > high + s.Tick / 2) {
            detail = range;
            return SimError::PriceOutsideLimits;
        }
        // When PriceToTicks returns false, the price is reported as off the tick grid.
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
    // An empty OrderRef is neither checked nor recorded, so orders without a reference never
    // collide.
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
        // The 1e-6 slack absorbs floating-point rounding. For example, margin 4000 plus fee 4 per
        // lot for 3 lots needs 12012.
        const double needed = (o.MarginPerLot + o.FeePerLot) * in.Qty;
        const double available = Available(account);
        if (needed > available + 1e-6) {
            detail = "needs " + FormatPrice(needed) + ", available " + FormatPrice(available);
            return SimError::InsufficientFunds;
        }
    } else {
        // The position to close is on the side opposite the order's BSFlag.
        const int32_t closable = ClosableQty(account, i, OppositeSide(in.BSFlag));
        if (in.Qty > closable) {
            // A negative closable quantity is shown as 0.
            detail = std::to_string(std::max(closable, 0)) + " lot(s) can be closed";
            return SimError::InsufficientPosition;
        }
    }
    return SimError::None;
}

// The entry path runs fault injection, then CheckOrder, then builds the record, stores and
// notifies it, and only then calls Execute. The client therefore sees the accepted order before
// any trade on it.
void CTradeDesk::OnInputOrder(Request& r, uint16_t replyNo) {
    trade::InputOrder in;
    (void)ReadElement(r.Package, in);
    // The session is the connection's, whatever the request says: it is what the OrderRef is unique
    // in, what the order carries and what a refusal echoes.
    in.SessionID = r.Session.SessionID;
    // Faults only apply to logged-in sessions. A fault refusal carries the fault's own code and
    // text, echoes the request and uses no order key.
    if (r.Session.User != nullptr && !Faults.Empty()) {
        trade::RspInfo refusal{};
        std::string text;
        int32_t code = 0;
        if (Faults.RefuseOrder({r.ClientID, Channel::Trade, &r.Session.User->Definition.User},
                               TextOf(in.InstrumentID), code, text)) {
            refusal.RspNo = static_cast<int16_t>(code);
            SetText(refusal.RspDesc, text);
            Send(r.ClientID, Reply(replyNo, r.Package.RequestID, refusal, &in));
            Log("order refused by a fault: " + TextOf(in.InstrumentID) + ": " + text);
            return;
        }
    }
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
    // Keys are drawn only after every check has passed. The same number becomes OrderID, and
    // zero-padded, OrderSysID.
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
    // The 64-bit session splits into a high half and a low half: 0x0000000300000007 gives 3 and 7.
    rec.QVLFrontID = static_cast<int32_t>(rec.SessionID >> 32);
    rec.QVLSessionID = static_cast<int32_t>(rec.SessionID & 0xFFFFFFFF);
    translate::CopyText(rec.QVLOrderRef, in.OrderRef);
    char sysId[32];
    // Zero-padded to 12 digits, so key 42 becomes "000000000042". LookUpForCancel parses that back
    // to 42.
    std::snprintf(sysId, sizeof sysId, "%012llu", static_cast<unsigned long long>(key));
    SetText(rec.OrderSysID, sysId);
    SetText(rec.UserProductInfo, r.Session.ProductInfo);
    // The reference stays in OrderRefs after the order finishes, so it cannot be reused within
    // that session.
    if (in.OrderRef[0] != '\0')
        OrderRefs.emplace(RefKey(account.Definition.User, rec.SessionID, TextOf(in.OrderRef)), key);

    // The entry must be in Orders, the account's list and its active set before Execute, which
    // looks the order up by key.
    OrderEntry& entry = Orders.emplace(key, std::move(o)).first->second;
    account.Orders.push_back(key);
    account.Active.insert(key);
    NotifyOrder(entry, account);
    Log("order " + std::to_string(key) + " accepted: " + account.Definition.User + " " + in.BSFlag +
        in.OCFlag + " " + std::to_string(in.Qty) + " " + s.ID +
        (in.PriceType == 'M' ? " at market" : " @ " + FormatPrice(in.Price)));
    Execute(key);
}

// Matches the order against the book and the market's opposite side. Each fill goes to the taker
// and then to any resting maker. An immediate remainder is cancelled; any other remainder rests at
// the limit, queued behind the market's volume at that price.
void CTradeDesk::Execute(uint64_t key) {
    OrderEntry& o = Orders.at(key);
    const char side = o.Record.BSFlag;
    CMarketSource& market = Market.Source();
    const std::vector<Fill> fills =
        MatchIncoming(Market.Books[o.Instrument], market.Opposite(o.Instrument, side), side, o.LimitTicks,
                      o.Record.QtyLeft, Accounts.at(o.User).Owner);
    for (const Fill& fill : fills) {
        const std::string matchId = std::to_string(++LastMatch);
        // Open interest grows when both sides open and shrinks when both close; against the market the
        // order alone decides.
        int64_t oiChange = o.Opens ? fill.Qty : -fill.Qty;
        if (fill.Maker != 0) {
            const bool makerOpens = Orders.at(fill.Maker).Opens;
            oiChange = o.Opens == makerOpens ? oiChange : 0;
        }
        // Taker and maker share the match number, price and quantity.
        ApplyFill(key, fill.Ticks, fill.Qty, matchId);
        if (fill.Maker != 0) ApplyFill(fill.Maker, fill.Ticks, fill.Qty, matchId);
        market.RecordTrade(o.Instrument, fill.Ticks, fill.Qty, oiChange, side);
    }
    // ApplyFill only queues a filled key in Retiring and does not erase it, so o is still valid
    // here.
    if (o.Record.QtyLeft == 0) return;
    if (o.Immediate) {
        Cancel(key, "remaining quantity cancelled");
        return;
    }
    Market.Books[o.Instrument].Add(side, key, o.LimitTicks, o.Record.QtyLeft, Accounts.at(o.User).Owner,
                                   market.QueueAt(o.Instrument, side, o.LimitTicks));
}

void CTradeDesk::CrossResting() {
    for (size_t i = 0; i < Market.Books.size(); ++i)
        CrossResting(i);
}

// Fills from the market crossing the book: each has a resting maker, and the market is the other
// side. The maker alone decides the open interest change, and the trade is recorded as aggressed
// from the opposite side.
void CTradeDesk::CrossResting(size_t instrument) {
    CMarketSource& market = Market.Source();
    for (const Fill& fill : market.CrossResting(instrument, Market.Books[instrument])) {
        const OrderEntry& o = Orders.at(fill.Maker);
        const char makerSide = o.Record.BSFlag;
        const int64_t oiChange = o.Opens ? fill.Qty : -fill.Qty;
        ApplyFill(fill.Maker, fill.Ticks, fill.Qty, std::to_string(++LastMatch));
        market.RecordTrade(instrument, fill.Ticks, fill.Qty, oiChange, OppositeSide(makerSide));
    }
    // Orders filled in full by the crossing leave Orders here.
    Retire();
}

// Updates the order's record, builds the trade, and then either adds a lot or closes lots. It
// sends the trade notice before the order notice.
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
    // The average over filled quantity: 2 lots at 4000 and then 3 at 4010 give (8000+12030)/5 =
    // 4006.
    rec.AvgPrice = o.FilledAmount / (rec.Qty - rec.QtyLeft);
    const double fee = FeeFor(o.Instrument, o.Opens, ticks, qty);
    // Margin is charged at the fill price, not the price it was frozen at.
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
        // operator[] creates the position on its first opening fill.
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
            // Margin is released in proportion, using the lot's count before this take. For
            // example, 8000 on 2 lots, taking 1, releases 4000.
            lot.Margin -= lot.Margin * take / lot.QtyLeft;
            lot.QtyLeft -= take;
            lot.ClosedPL += pl;
            lot.CloseProfitByDate += pl;
            lot.CloseProfitByTrade += pl;
            lot.CloseVolume += take;
            lot.CloseAmount += price * take * s.Multiplier;
            p.ClosedPL += pl;
            left -= take;
            // An emptied lot is dropped so that the next oldest comes to the front.
            if (lot.QtyLeft == 0) p.Lots.pop_front();
        }
        p.CloseVolume += qty;
        p.CloseAmount += price * qty * s.Multiplier;
        p.Fee += fee;
    }
    // What stays frozen follows the remaining quantity; for closing orders it uses the
    // MarginPerLot that CheckOrder left unset.
    rec.FrozenMargin = o.MarginPerLot * rec.QtyLeft;
    rec.OrderStatus = rec.QtyLeft == 0 ? 'F' : 'I';
    SetText(rec.ModifyDate, now.Date);
    SetText(rec.ModifyTime, now.Time);
    // A filled order leaves the active set but stays in Orders until the next Retire.
    if (rec.QtyLeft == 0) {
        o.Active = false;
        account.Active.erase(key);
        Retiring.push_back(key);
    }
    account.Trades.push_back(t);
    NotifyPrivate(account, TradeNotice, t);
    NotifyOrder(o, account);
    Log("trade " + matchId + ": order " + std::to_string(key) + " " + account.Definition.User + " " + side +
        rec.OCFlag + " " + std::to_string(qty) + " " + s.ID + " @ " + FormatPrice(price) +
        (rec.QtyLeft == 0 ? ", filled" : ", partly filled"));
}

// Does nothing for an order that is no longer active. Otherwise it takes the order off the book,
// marks it 'C' with nothing frozen and notifies it. An empty reason is logged as the user's own
// cancel.
void CTradeDesk::Cancel(uint64_t key, const std::string& reason) {
    OrderEntry& o = Orders.at(key);
    if (!o.Active) return;
    Account& account = Accounts.at(o.User);
    const WallTime now = Now();
    o.Active = false;
    account.Active.erase(key);
    Retiring.push_back(key);
    Market.Books[o.Instrument].Remove(key);
    o.Record.OrderStatus = 'C';
    o.Record.FrozenMargin = 0;
    SetText(o.Record.OrderStatusDesc, reason);
    SetText(o.Record.ModifyDate, now.Date);
    SetText(o.Record.ModifyTime, now.Time);
    NotifyOrder(o, account);
    Log("order " + std::to_string(key) + " cancelled: " + (reason.empty() ? "by the user" : reason));
}

void CTradeDesk::EndDay() {
    // In order of entry, so that each account's notifications come in the order of its orders.
    std::vector<uint64_t> resting;
    for (const auto& [key, o] : Orders) {
        if (o.Active) resting.push_back(key);
    }
    // Keys rise with entry, so sorting them gives the order of entry.
    std::sort(resting.begin(), resting.end());
    for (const uint64_t key : resting)
        Cancel(key, TextOf(SimError::TradingDayEnded));
    // Moves the cancelled orders to Finished before the day's lists are cleared.
    Retire();
    // The new day's orders and trades are listed and counted from none; the private flows keep what
    // they carried, so a client resumes them as before.
    for (auto& [user, account] : Accounts) {
        account.Orders.clear();
        account.Trades.clear();
    }
}

// Records the flow sequence of the order's latest notice; OrderRecord reads it back once the order
// is finished.
void CTradeDesk::NotifyOrder(OrderEntry& o, Account& account) {
    NotifyPrivate(account, OrderNotice, o.Record);
    o.LastNotice = account.PrivateFlow.Last();
}

// Keys already gone or still active are passed over. Finished keeps only the owner and the
// sequence of the last notice; the record itself is dropped with the entry.
void CTradeDesk::Retire() {
    for (const uint64_t key : Retiring) {
        const auto it = Orders.find(key);
        if (it == Orders.end() || it->second.Active) continue;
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
    // The notice is copied into a local buffer, cut to MaxPayloadLength bytes, and decoded from
    // there.
    uint8_t copy[MaxPayloadLength];
    const size_t size = std::min(notice.size(), sizeof copy);
    std::memcpy(copy, notice.data(), size);
    CAPIPackage package;
    package.OpenPackage(copy, static_cast<uint32_t>(size));
    trade::Order record{};
    (void)ReadElement(package, record);
    return record;
}

// Returns 0 when nothing is found or the order belongs to another account.
uint64_t CTradeDesk::LookUpForCancel(const Client& c, const trade::OrderCancelReq& req) const {
    const Account& account = *c.User;
    // The exchange's order number first, then the front's, then the session's own reference.
    uint64_t key = 0;
    if (req.OrderSysID[0] != '\0' || req.OrderID[0] != '\0') {
        const std::string number = TextOf(req.OrderSysID[0] != '\0' ? req.OrderSysID : req.OrderID);
        // Only digits and at most 18 of them, so std::stoull cannot overflow. "000000000042" gives
        // 42.
        if (number.find_first_not_of("0123456789") != std::string::npos || number.size() > 18) return 0;
        key = std::stoull(number);
    } else if (req.OrderRef[0] != '\0') {
        // Every order carries the session the front gave it, so a SessionID finds only the orders of
        // one of this account's own sessions.
        const auto it = OrderRefs.find(RefKey(account.Definition.User, req.SessionID, TextOf(req.OrderRef)));
        if (it != OrderRefs.end()) key = it->second;
    }
    // Working orders are matched to the account by user name, finished ones by account pointer.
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
    if (error == SimError::None) {
        Cancel(key, "");
        return;
    }
    const trade::OrderCancelRsp rsp = ConvertRecord<trade::OrderCancelRsp>(req);
    // A refusal answers with service 127's reply number and echoes the request as searched.
    Send(r.ClientID, Reply(trade::Service<127>::ReplyNo, r.Package.RequestID, Status(error), &rsp));
    Log(std::string("cancel refused: ") + TextOf(error));
}

}  // namespace simfront
