// Random walk, depth and synthetic trades.
#include "tools/simfront/SyntheticMarket.h"

#include <algorithm>

#include "tools/simfront/PriceGrid.h"
#include "tools/simfront/RecordText.h"

namespace simfront {

// Definitions keeps a reference to instruments, so the vector passed in must outlive the market.
// Each instrument starts with its last price at the pre-settlement price and its depth drawn
// around it. With one seed and one standard library, the same calls repeat the same depths and
// trades.
CSyntheticMarket::CSyntheticMarket(const std::vector<InstrumentSpec>& instruments, uint64_t seed)
    : Definitions(instruments), States(instruments.size()), BestBid(instruments.size()), Random(seed) {
    for (size_t i = 0; i < Definitions.size(); ++i) {
        States[i].Last = Definitions[i].PreSettleTicks;
        States[i].OpenInterest = Definitions[i].PreOpenInterest;
        DrawDepth(i, Definitions[i].PreSettleTicks);
    }
}

// Draws uniformly from 1 to most inclusive. A drawn level therefore always has at least one lot,
// so a quantity of 0 can mark an empty level.
int32_t CSyntheticMarket::DrawQty(int32_t most) {
    return std::uniform_int_distribution<int32_t>(1, most)(Random);
}

void CSyntheticMarket::DrawDepth(size_t i, int64_t bestBid) {
    const InstrumentSpec& s = Definitions[i];
    // The best bid stays inside the limits with room for one offer above it.
    bestBid = std::clamp(bestBid, s.LowLimitTicks, std::max(s.LowLimitTicks, s.HighLimitTicks - 1));
    // BestBid is the walk's own state: Step moves on from here, not from the last traded price.
    BestBid[i] = bestBid;
    InstrumentMarket& m = States[i];
    // Example with limits 100 to 110 and a requested best bid of 112: the clamp gives 109 and the
    // bids run from 109 down to 100. The first offer is 110, and every offer above the upper limit
    // is left as an empty DepthLevel.
    for (int level = 0; level < DepthLevels; ++level) {
        const int64_t bid = bestBid - level;
        const int64_t ask = bestBid + 1 + level;
        m.Bids[level] = bid >= s.LowLimitTicks ? DepthLevel{bid, DrawQty(60)} : DepthLevel{};
        m.Asks[level] = ask <= s.HighLimitTicks ? DepthLevel{ask, DrawQty(60)} : DepthLevel{};
    }
}

// Only the depth moves. Last, and so the reported price, stays until a trade is booked.
void CSyntheticMarket::MoveTo(size_t i, int64_t bestBid) {
    DrawDepth(i, bestBid);
}

void CSyntheticMarket::Step() {
    for (size_t i = 0; i < States.size(); ++i) {
        // The walk moves by -1, 0 or +1 tick with equal chance, then DrawDepth clamps it.
        const int64_t move = std::uniform_int_distribution<int>(-1, 1)(Random);
        DrawDepth(i, BestBid[i] + move);
        // Seven of the ten values 0 to 9 lead to a trade, so about 70% of steps trade.
        if (std::uniform_int_distribution<int>(0, 9)(Random) < 7) {
            const char side = std::uniform_int_distribution<int>(0, 1)(Random) ? 'B' : 'S';
            // A buy takes the best offer and a sell hits the best bid. Only the level's price is
            // used; its quantity is not reduced.
            const DepthLevel& top = side == 'B' ? States[i].Asks[0] : States[i].Bids[0];
            // An empty top level skips the trade, and continue moves on to the next instrument.
            if (top.Qty == 0) continue;
            const int32_t qty = DrawQty(20);
            // The open-interest change is drawn from -qty to qty, so a 5-lot trade moves it by at
            // most 5 either way.
            RecordTrade(i, top.Ticks, qty, std::uniform_int_distribution<int64_t>(-qty, qty)(Random), side);
        }
    }
}

void CSyntheticMarket::RecordTrade(size_t i, int64_t ticks, int32_t qty, int64_t oiChange, char takerSide) {
    InstrumentMarket& m = States[i];
    m.Last = ticks;
    // Open 0 means no trade yet, so the first trade sets Open, High and Low together.
    if (m.Open == 0) m.Open = m.High = m.Low = ticks;
    m.High = std::max(m.High, ticks);
    m.Low = std::min(m.Low, ticks);
    m.LastQty = qty;
    m.LastSide = takerSide;
    m.Volume += qty;
    // Turnover is money: price times lots times Multiplier, e.g. 3500.0 × 2 × 10 = 70000.
    m.Turnover += TicksToPrice(ticks, Definitions[i].Tick) * qty * Definitions[i].Multiplier;
    m.OpenInterest = std::max<int64_t>(0, m.OpenInterest + oiChange);
    ++m.Trades;
}

double CSyntheticMarket::LastPrice(size_t i) const {
    return TicksToPrice(States[i].Last, Definitions[i].Tick);
}

std::vector<Fill> CSyntheticMarket::CrossResting(size_t i, COrderBook& book) {
    return simfront::CrossResting(book, States[i].Bids, States[i].Asks);
}

void CSyntheticMarket::Quote(quot::Quot& q, size_t i, const COrderBook& book, const QuoteStamp& stamp) const {
    const InstrumentSpec& s = Definitions[i];
    const InstrumentMarket& m = States[i];
    const Depth bids = MergeDepth(m.Bids, book.Aggregate('B'), 'B');
    const Depth asks = MergeDepth(m.Asks, book.Aggregate('S'), 'S');
    // Empty levels and the untraded Open, High and Low hold 0 ticks and are reported as price 0
    // rather than converted.
    const auto price = [&](int64_t ticks) { return ticks == 0 ? 0.0 : TicksToPrice(ticks, s.Tick); };
    // Reset first, so every field not set below goes out as zero.
    q = quot::Quot{};
    SetText(q.MatchID, std::to_string(m.Trades));
    SetText(q.TradeDate, stamp.TradeDate);
    SetText(q.InstrumentID, s.ID);
    q.Price = TicksToPrice(m.Last, s.Tick);
    q.Qty = m.LastQty;
    q.OpenPrice = price(m.Open);
    q.HighestPrice = price(m.High);
    q.LowestPrice = price(m.Low);
    q.HighLimit = TicksToPrice(s.HighLimitTicks, s.Tick);
    q.LowLimit = TicksToPrice(s.LowLimitTicks, s.Tick);
    q.OI = m.OpenInterest;
    q.PreClose = s.PreClose;
    q.PreSettle = s.PreSettle;
    q.PreOI = s.PreOpenInterest;
    q.QtyTotal = m.Volume;
    q.Amount = m.Turnover;
    SetText(q.ModifyDate, stamp.Date);
    SetText(q.ModifyTime, stamp.Time);
    q.BSFlag = m.LastSide;
    SetText(q.ExchangeID, s.Exchange);
    // Level 1 has unnumbered members, levels 2 to 10 numbered ones.
    q.BidPrice = price(bids[0].Ticks);
    q.BidQty = bids[0].Qty;
    q.AskPrice = price(asks[0].Ticks);
    q.AskQty = asks[0].Qty;
// Level n is read from index n - 1 of the merged depth.
#define SIM_LEVEL(n)                          \
    q.BidPrice##n = price(bids[n - 1].Ticks); \
    q.BidQty##n = bids[n - 1].Qty;            \
    q.AskPrice##n = price(asks[n - 1].Ticks); \
    q.AskQty##n = asks[n - 1].Qty;
    SIM_LEVEL(2)
    SIM_LEVEL(3)
    SIM_LEVEL(4)
    SIM_LEVEL(5)
    SIM_LEVEL(6)
    SIM_LEVEL(7)
    SIM_LEVEL(8)
    SIM_LEVEL(9)
    SIM_LEVEL(10)
#undef SIM_LEVEL
}

}  // namespace simfront
