// The recorded market: recorded quotes back into pushed quotes, the recorded depth in ticks.
#include "tools/simfront/ReplayMarket.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "quot/api/MarketSnapshot.h"
#include "tools/simfront/PriceGrid.h"
#include "translate/TextCopy.h"

namespace simfront {
namespace {

// The inverses of the conversions that turn a pushed quote into a depth record. Where none exists the
// wire member is left so that the check of WireQuoteOf tells.
namespace inverse {

template <size_t WireWidth, size_t Width>
void Text(char (&wire)[WireWidth], const char (&member)[Width]) {
    translate::CopyText(wire, WireWidth, member, Width);
}

// Eight digits pass through unchanged.
template <size_t WireWidth, size_t Width>
void Date(char (&wire)[WireWidth], const char (&member)[Width]) {
    Text(wire, member);
}

template <typename T>
void Same(T& wire, const T& member) {
    wire = member;
}

void LowWord(int64_t& wire, int member) {
    wire = member;
}

// A count read as unsigned: a whole number from 0 up to (not including) 2^64.
void Count(int64_t& wire, double member) {
    if (member >= 0 && member < 18446744073709551616.0 && std::trunc(member) == member)
        wire = static_cast<int64_t>(static_cast<uint64_t>(member));
}

}  // namespace inverse

// A level of recorded depth that an order can meet: a quantity and a price on the tick grid.
DepthLevel LevelOf(double price, int qty, double tick) {
    int64_t ticks = 0;
    if (qty <= 0 || !(price > 0) || !PriceToTicks(price, tick, ticks)) return {};
    return {ticks, qty};
}

}  // namespace

bool WireQuoteOf(const CZantuVextMarketSnapshot& snapshot, quot::Quot& q, std::string& reason) {
    q = quot::Quot{};
#define KDX_SNAPSHOT_MEMBER(member, quotMember, convert) inverse::convert(q.quotMember, snapshot.member);
#include "quot/api/SnapshotMembers.def"
#undef KDX_SNAPSHOT_MEMBER
    const CZantuVextMarketSnapshot back = ToMarketSnapshot(q);
    if (std::memcmp(&back, &snapshot, sizeof back) == 0) return true;
    const unsigned char* a = reinterpret_cast<const unsigned char*>(&back);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&snapshot);
    size_t at = 0;
    while (a[at] == b[at])
        ++at;
    reason = "no pushed quote gives this record (it differs at byte " + std::to_string(at) + ")";
#define KDX_SNAPSHOT_MEMBER(member, quotMember, convert)                                            \
    if (at - offsetof(CZantuVextMarketSnapshot, member) < sizeof(CZantuVextMarketSnapshot::member)) \
        reason = "no pushed quote gives its " #member " with the other members as recorded";
#include "quot/api/SnapshotMembers.def"
#undef KDX_SNAPSHOT_MEMBER
    return false;
}

CReplayMarket::CReplayMarket(const std::vector<InstrumentSpec>& instruments)
    : Definitions(instruments), States(instruments.size()) {}

bool CReplayMarket::Apply(size_t i, const CZantuVextMarketSnapshot& s, std::string& reason) {
    quot::Quot wire;
    if (!WireQuoteOf(s, wire, reason)) return false;
    State& m = States[i];
    const double tick = Definitions[i].Tick;
    const struct {
        double BidPrice;
        int BidQty;
        double AskPrice;
        int AskQty;
    } levels[] = {
        {s.Bid1Price, s.Bid1Qty, s.Ask1Price, s.Ask1Qty}, {s.Bid2Price, s.Bid2Qty, s.Ask2Price, s.Ask2Qty},
        {s.Bid3Price, s.Bid3Qty, s.Ask3Price, s.Ask3Qty}, {s.Bid4Price, s.Bid4Qty, s.Ask4Price, s.Ask4Qty},
        {s.Bid5Price, s.Bid5Qty, s.Ask5Price, s.Ask5Qty},
    };
    m.Bids = m.Asks = Depth{};
    int bids = 0;
    int asks = 0;
    for (const auto& level : levels) {
        if (const DepthLevel bid = LevelOf(level.BidPrice, level.BidQty, tick); bid.Qty > 0)
            m.Bids[bids++] = bid;
        if (const DepthLevel ask = LevelOf(level.AskPrice, level.AskQty, tick); ask.Qty > 0)
            m.Asks[asks++] = ask;
    }
    m.LastOnGrid = s.LastTradePrice > 0 && PriceToTicks(s.LastTradePrice, tick, m.LastTicks);
    // The volume of a day only grows; a fall (a new day, a restarted feed) trades nothing.
    m.Traded = m.Seen ? std::max<int64_t>(0, int64_t{s.TotalVolume} - m.TotalVolume) : 0;
    m.TotalVolume = s.TotalVolume;
    m.Wire = wire;
    m.Seen = true;
    return true;
}

double CReplayMarket::LastPrice(size_t i) const {
    const State& m = States[i];
    return m.Seen && std::isfinite(m.Wire.Price) && m.Wire.Price > 0 ? m.Wire.Price
                                                                     : Definitions[i].PreSettle;
}

int64_t CReplayMarket::QueueAt(size_t i, char side, int64_t ticks) const {
    for (const DepthLevel& level : side == 'B' ? States[i].Bids : States[i].Asks) {
        if (level.Qty > 0 && level.Ticks == ticks) return level.Qty;
    }
    return 0;
}

std::vector<Fill> CReplayMarket::CrossResting(size_t i, COrderBook& book) {
    State& m = States[i];
    // A resting order that the new book crosses fills at its own price from the quantity it crosses,
    // as against the synthetic depth; then the quote's trades fill what they reach.
    std::vector<Fill> fills = simfront::CrossResting(book, m.Bids, m.Asks);
    const int64_t traded = std::exchange(m.Traded, 0);
    if (!m.LastOnGrid) return fills;
    const std::vector<Fill> fromTrades = book.FillFromTrades(m.LastTicks, traded);
    fills.insert(fills.end(), fromTrades.begin(), fromTrades.end());
    return fills;
}

void CReplayMarket::Quote(quot::Quot& q, size_t i, const COrderBook&, const QuoteStamp&) const {
    q = States[i].Wire;
}

}  // namespace simfront
