// The resting orders of one instrument in price-time priority, and the matching of an order against
// them and against the synthetic depth. Prices in ticks, sides 'B' (bid) and 'S' (offer). Orders are
// known here only by key; their owners keep the rest. Sans-I/O; one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace simfront {

constexpr int DepthLevels = 10;

struct DepthLevel {
    int64_t Ticks = 0;
    int32_t Qty = 0;  // 0: the level is empty
};
using Depth = std::array<DepthLevel, DepthLevels>;  // best first

}  // namespace simfront

namespace simfront {

struct RestingOrder {
    uint64_t Key;
    int64_t Ticks;
    int32_t Qty;
    uint64_t Owner = 0;  // the account that placed it; 0: none
    // The recorded market's quantity queued ahead of it at its price, lowered by what trades there.
    int64_t Ahead = 0;
};

struct Fill {
    uint64_t Maker;  // the resting order filled, 0 for the synthetic depth
    int64_t Ticks;   // the maker's price
    int32_t Qty;
    bool operator==(const Fill&) const = default;
};

inline char OppositeSide(char side) {
    return side == 'B' ? 'S' : 'B';
}

class COrderBook {
  public:
    // Appends an order behind those resting at its price. An owner other than 0 is the account that
    // placed it: an incoming order of the same owner never trades with it.
    // ahead is the market's quantity queued before it at its price (see FillFromTrades).
    void Add(char side, uint64_t key, int64_t ticks, int32_t qty, uint64_t owner = 0, int64_t ahead = 0);
    // Takes an order out; false when it is not resting.
    bool Remove(uint64_t key);
    // The first order of the best price of a side, or null.
    const RestingOrder* Best(char side) const;
    // Fills qty lots (at most its quantity) of the best order of a side, which leaves when used up.
    void TakeFromBest(char side, int32_t qty);
    // Resting orders that trades of the market reach, filled at their own prices: volume lots traded
    // since the previous quote, the last at last (ticks). Bids above the last price and offers below
    // it were traded through and fill whole. At the last price an order fills with what traded beyond
    // the market's queue ahead of it and the front's earlier orders at that price; that queue shrinks
    // by the volume the earlier orders did not take. No volume, no fills: a last price alone may be
    // stale.
    std::vector<Fill> FillFromTrades(int64_t last, int64_t volume);
    // The side's orders added up per price, best first, ten prices at most.
    Depth Aggregate(char side) const;
    size_t Size() const { return Where.size(); }
    // The priority of the best order an owner rests on a side, or nothing.
    std::optional<int64_t> BestPriorityOf(char side, uint64_t owner) const;

  private:
    // Keyed by priority: -ticks for bids, ticks for offers, so that the first entry is the best.
    using Side = std::map<int64_t, std::deque<RestingOrder>>;
    Side& SideOf(char side) { return side == 'B' ? Bids : Offers; }
    const Side& SideOf(char side) const { return side == 'B' ? Bids : Offers; }

    Side Bids;
    Side Offers;
    std::unordered_map<uint64_t, std::pair<char, int64_t>> Where;  // key -> side, priority
    // The priorities each owner rests at, per side: (owner, side) -> priorities.
    std::map<std::pair<uint64_t, char>, std::multiset<int64_t>> Owned;
    void Unown(const RestingOrder& order, char side, int64_t priority);
};

// True when an order of side with a limit (ticks) would reach a resting order of the same owner on the
// other side: such an order must not trade (no trade of an account with itself). Owner 0: never.
bool MeetsOwn(const COrderBook& book, char side, int64_t limit, uint64_t owner);

// An order of side with a limit (ticks) for qty lots against the resting orders of the other side and
// the synthetic depth it meets, best price first; at one price the resting orders come before the
// synthetic level. Both lose what was filled. Fills in order; their total may be below qty. An order
// that MeetsOwn does not trade at all: no fills; its owner refuses it.
std::vector<Fill> MatchIncoming(COrderBook& book, Depth& synthetic, char side, int64_t limit, int32_t qty,
                                uint64_t owner = 0);

// Resting orders that the synthetic depth now crosses (a bid at or above a synthetic offer, an offer at
// or below a synthetic bid) fill at their own price from the synthetic quantity they cross. Maker of
// each fill is the resting order.
std::vector<Fill> CrossResting(COrderBook& book, Depth& syntheticBids, Depth& syntheticAsks);

// The depth a quote shows: synthetic levels and resting orders added up per price, best first.
Depth MergeDepth(const Depth& synthetic, const Depth& resting, char side);

}  // namespace simfront
