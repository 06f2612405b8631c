// Queries of the trade desk: instruments and their rates, quotes, products, exchanges, and an
// account's orders, trades, positions, position details and funds.
#include "codec/ReplyReading.h"
#include "quot/session/QuotRecords.h"
#include "tools/simfront/TradeDeskParts.h"

namespace simfront {
namespace {

using desk::Status;

// An empty filter matches everything.
template <size_t N>
bool Matches(const char (&filter)[N], const std::string& value) {
    // Compares the filter text with the value exactly.
    return filter[0] == '\0' || TextOf(filter) == value;
}

// The flat instrument record shows the open fee as FeeRate, the long margin as MarginRate and the
// tick as both MinMovement and PriceScale. ShortAllowed is always 1, and the expiry doubles as the
// delivery date.
trade::Instrument InstrumentRecord(const InstrumentSpec& s) {
    trade::Instrument x{};
    SetText(x.InstrumentID, s.ID);
    SetText(x.InstrumentName, s.Name);
    x.FeeType = s.FeeType;
    x.FeeRate = s.OpenFee;
    x.MarginRateType = s.MarginType;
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

template <typename Item>
bool CTradeDesk::RefusedUnlessLoggedIn(Request& r, uint16_t replyNo) {
    // When no one is logged in, it replies NotLoggedIn with no item and returns true so the caller
    // stops.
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
    // The count is fixed now, while fetch is called by index as the client reads, each time
    // filling one item or skipping it.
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
    // Everything is built at once, and Finish splits the list into as many packages as it needs.
    CListReply<trade::RspInfo> reply(replyNo, r.Package.RequestID, Status(SimError::None), listTag);
    each(q, [&](const Item& item) { reply.Add(item); });
    for (const Payload& package : reply.Finish())
        Send(r.ClientID, package);
}

// Dispatches on ServiceNo. Unknown services end in one of three ways: a market-data service is
// told this is a trading port, a service with no reply number is only logged, and any other gets
// NotOffered.
void CTradeDesk::OnQueries(Request& r) {
    const uint16_t service = r.Package.ServiceNo;
    const uint16_t replyNo = TradeReplyNoOf(service);
    // Walks every instrument in setup order, keeps those passing both filters and adds the record
    // that make builds.
    const auto instruments = [&](const auto& q, auto&& add, auto&& make) {
        for (size_t i = 0; i < Market.Setup.Instruments.size(); ++i) {
            const InstrumentSpec& s = Market.Definition(i);
            if (Matches(q.InstrumentID, s.ID) && Matches(q.ExchangeID, s.Exchange)) add(make(i, s));
        }
    };
    // Dereferences User, so it only runs inside ListQuery handlers, after the login check.
    const auto positions = [&](const auto& q, auto&& each) {
        for (const auto& [key, p] : r.Session.User->Positions) {
            const InstrumentSpec& s = Market.Definition(p.Instrument);
            if (Matches(q.InstrumentID, s.ID) && Matches(q.ExchangeID, s.Exchange)) each(p);
        }
    };
    // Empty when no one is logged in; the rate queries that use it are refused by ListQuery before
    // they run.
    const std::string user = r.Session.User != nullptr ? r.Session.User->Definition.User : std::string();
    switch (service) {
        case 131:
            return ListQuery<trade::QuotQueryReq, trade::Quot>(
                r, replyNo, fld::QuotList.Tag, [&](const auto& q, auto&& add) {
                    // One timestamp is taken for all quotes of the reply.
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
                    // OrderRecord serves working orders from Orders and finished ones from their
                    // last notice on the private flow.
                    return std::make_pair(a.Orders.size(), [this, q, &a](size_t i, trade::Order& item) {
                        item = OrderRecord(a.Orders[i]);
                        return Matches(q.InstrumentID, TextOf(item.InstrumentID)) &&
                               Matches(q.ExchangeID, TextOf(item.ExchangeID));
                    });
                });
        case 139:
            return StreamQuery<trade::TradeQueryReq, trade::Trade>(
                r, replyNo, fld::TradeList.Tag, [](const trade::TradeQueryReq& q, const Account& a) {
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
        // A single fund record; the query's fields are ignored.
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
                        // Each lot is copied, so the floating profit computed here exists only in
                        // the reply.
                        for (trade::PosiDetail lot : p.Lots) {
                            // For example, 1 long lot at 4000 with the last price at 4012 and
                            // multiplier 10 gives +120.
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
                        // A '\0' InstrumentType matches every product type.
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
                        // The exchange's rate is the same record as the investor's, converted
                        // field by field.
                        return ConvertRecord<trade::ExchangeMarginRate>(MarginRateOf(i, user));
                    });
                });
        default:
            break;
    }
    if (const uint16_t quoteReplyNo = QuotReplyNoOf(service)) {
        // A market-data program pointed at this port: told so, never left waiting.
        Send(r.ClientID,
             Reply(quoteReplyNo, r.Package.RequestID, MakeRspInfo<quot::RspInfo>(SimError::TradingPort),
                   static_cast<const quot::RspInfo*>(nullptr)));
        return;
    }
    if (replyNo == 0) {
        Log("trade client " + std::to_string(r.ClientID) + ": ServiceNo " + std::to_string(service) +
            " ignored");
        return;
    }
    Send(r.ClientID, Reply(replyNo, r.Package.RequestID, Status(SimError::NotOffered),
                           static_cast<const trade::RspInfo*>(nullptr)));
}

}  // namespace simfront
