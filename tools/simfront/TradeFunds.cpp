// Funds and positions of the trade desk: margin and fees, floating and closed profit, the fund and
// position records of an account.
#include <algorithm>

#include "tools/simfront/TradeDeskParts.h"

namespace simfront {

// ---- money

double CTradeDesk::MarginPerLot(size_t instrument, char side, int64_t ticks) const {
    // Margin type 'A' takes the side's rate as a fixed amount per lot. Any other type multiplies
    // the rate by the price at ticks and by the multiplier. For example, rate 0.1 at price 4000
    // with multiplier 10 gives 4000 per lot. 'B' uses LongMargin and any other side uses
    // ShortMargin.
    const InstrumentSpec& s = Market.Definition(instrument);
    const double rate = side == 'B' ? s.LongMargin : s.ShortMargin;
    return s.MarginType == 'A' ? rate : rate * Market.Price(instrument, ticks) * s.Multiplier;
}

// Fee type 'A' charges the rate per lot. Other types charge it on the traded value: rate 0.0001 at
// price 4000, multiplier 10 and 2 lots gives 8.
double CTradeDesk::FeeFor(size_t instrument, bool opens, int64_t ticks, int32_t qty) const {
    const InstrumentSpec& s = Market.Definition(instrument);
    // Every lot is of today, so closing pays the close-today rate.
    const double rate = opens ? s.OpenFee : s.CloseTodayFee;
    return s.FeeType == 'A' ? rate * qty : rate * Market.Price(instrument, ticks) * s.Multiplier * qty;
}

// Each lot's profit is (last price − its open price) × lots left × multiplier, and the sign flips
// for a short position. For example, 2 short lots at 4000 with the last price at 3990 and
// multiplier 10 give (3990−4000)×2×10×−1 = +200.
double CTradeDesk::FloatingPL(const Position& p) const {
    const InstrumentSpec& s = Market.Definition(p.Instrument);
    const double last = Market.LastPrice(p.Instrument);
    const double sign = p.Side == 'B' ? 1 : -1;
    double pl = 0;
    for (const trade::PosiDetail& lot : p.Lots)
        pl += (last - lot.Price) * lot.QtyLeft * s.Multiplier * sign;
    return pl;
}

// The fund record is rebuilt on every call from the account's positions and active orders; nothing
// is cached between calls.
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
    for (const uint64_t key : a.Active) {
        const OrderEntry& o = Orders.at(key);
        // Only the unfilled quantity of a working order keeps margin and fee frozen; as it fills,
        // the frozen part shrinks.
        f.FrozenMargin += o.MarginPerLot * o.Record.QtyLeft;
        f.FeeFrozen += o.FeePerLot * o.Record.QtyLeft;
    }
    f.ProfitLoss = f.ClosedPL + f.FloatingPL;
    f.TotalPL = f.ProfitLoss - f.Fee;
    f.FloatBalance = f.LastBalance + f.ClosedPL + f.FloatingPL - f.Fee;
    // FrozenBalance is subtracted whole from the free balance below. For example, last balance
    // 100000, closed +500, floating +300, fee 20, margin 8000 and frozen 2000 give a free balance
    // of 100000+500+0−20−8000−2000 = 90480; the floating +300 is left out.
    f.FrozenBalance = f.FrozenMargin + f.FeeFrozen;
    // A floating profit is not yet money to trade with; a floating loss already counts.
    f.FreeBalance =
        f.LastBalance + f.ClosedPL + std::min(f.FloatingPL, 0.0) - f.Fee - f.Margin - f.FrozenBalance;
    return f;
}

// Builds a whole fund record just to read FreeBalance, so each call walks all positions and active
// orders.
double CTradeDesk::Available(const Account& account) const {
    return FundOf(account).FreeBalance;
}

// Returns the lots left on the {instrument, side} position, less the remaining quantity of active
// closing orders aimed at it. With no position, only the subtraction remains.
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
        // A closing order trades against the side it closes, so a 'S' close reduces the 'B'
        // position; hence the comparison with the opposite of its BSFlag.
        if (!o.Opens && o.Instrument == instrument && OppositeSide(o.Record.BSFlag) == side)
            qty -= o.Record.QtyLeft;
    }
    return qty;
}

// Builds the position record from its lots. Price is the average open price,
// Cost/(Qty×Multiplier). For example, 2 lots at 4000 and 1 at 4030 with multiplier 10 give Cost
// 120300 and Price 4010; an empty position gives 0.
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
    x.Price = x.Qty > 0 ? x.Cost / (x.Qty * static_cast<double>(s.Multiplier)) : 0;
    // Every lot is counted as today's, in line with FeeFor charging the close-today rate, so the
    // today figures equal the totals.
    x.TodayQty = x.Qty;
    x.ClosedPL = p.ClosedPL;
    x.FloatingPL = FloatingPL(p);
    x.Fee = p.Fee;
    // Working orders on the same instrument freeze this position in two ways: closing orders aimed
    // at its side freeze lots, and opening orders on its side freeze quantity, margin and fee.
    for (const uint64_t key : a.Active) {
        const OrderEntry& o = Orders.at(key);
        if (o.Instrument != p.Instrument) continue;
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
    // The settlement price shown is the current last price, the same price FloatingPL values the
    // lots at.
    x.SettlePrice = Market.LastPrice(p.Instrument);
    x.OpenCost = x.Cost;
    x.CloseProfitByDate = p.ClosedPL;
    x.CloseProfitByTrade = p.ClosedPL;
    x.MarginRateType = s.MarginType;
    x.MarginRate = p.Side == 'B' ? s.LongMargin : s.ShortMargin;
    return x;
}

// The rates come from the instrument alone, so every user gets the same figures; the user only
// fills InvestorID.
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

}  // namespace simfront
