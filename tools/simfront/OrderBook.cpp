// Price-time book and matching.
#include "tools/simfront/OrderBook.h"

#include <algorithm>

namespace simfront {
namespace {

// Turns a price into the map key of its side so that ascending key order puts the best price
// first. A bid at 105 becomes -105 and sorts before a bid at 100 (-100); an offer at 99 stays 99
// and sorts before 101.
int64_t Priority(char side, int64_t ticks) {
    return side == 'B' ? -ticks : ticks;
}

// True when a price p of the side is better than q.
bool Better(char side, int64_t p, int64_t q) {
    // Strict: an equal price is not better. Callers write !Better(...) to mean "at or better
    // than".
    return side == 'B' ? p > q : p < q;
}

// The first synthetic level with quantity left, or null.
DepthLevel* FirstLevel(Depth& depth) {
    // Fills lower a level's Qty to zero rather than removing it, so exhausted levels are skipped;
    // because Depth is best first, the first one with quantity is the best left.
    for (DepthLevel& level : depth) {
        if (level.Qty > 0) return &level;
    }
    return nullptr;
}

}  // namespace

// Appending to the back of the price's queue gives time priority. Owned is a multiset because one
// owner may rest several orders at the same price.
void COrderBook::Add(char side, uint64_t key, int64_t ticks, int32_t qty, uint64_t owner, int64_t ahead) {
    const int64_t priority = Priority(side, ticks);
    SideOf(side)[priority].push_back({key, ticks, qty, owner, ahead});
    Where[key] = {side, priority};
    if (owner != 0) Owned[{owner, side}].insert(priority);
}

void COrderBook::Unown(const RestingOrder& order, char side, int64_t priority) {
    if (order.Owner == 0) return;
    const auto it = Owned.find({order.Owner, side});
    if (it == Owned.end()) return;
    // Erases a single entry through its iterator; erasing by value would drop every order this
    // owner rests at that priority.
    it->second.erase(it->second.find(priority));
    if (it->second.empty()) Owned.erase(it);
}

std::optional<int64_t> COrderBook::BestPriorityOf(char side, uint64_t owner) const {
    const auto it = Owned.find({owner, side});
    if (it == Owned.end()) return std::nullopt;
    // The smallest priority is the owner's best price on that side; it is returned as a priority,
    // so for bids the caller negates it.
    return *it->second.begin();
}

bool COrderBook::Remove(uint64_t key) {
    const auto where = Where.find(key);
    if (where == Where.end()) return false;
    Side& side = SideOf(where->second.first);
    const auto level = side.find(where->second.second);
    auto& queue = level->second;
    const auto order =
        std::find_if(queue.begin(), queue.end(), [&](const RestingOrder& o) { return o.Key == key; });
    Unown(*order, where->second.first, where->second.second);
    queue.erase(order);
    // Dropping an emptied level keeps every queue in a side non-empty, which Best and TakeFromBest
    // rely on when they read begin()->second.front().
    if (queue.empty()) side.erase(level);
    Where.erase(where);
    return true;
}

const RestingOrder* COrderBook::Best(char side) const {
    const Side& s = SideOf(side);
    return s.empty() ? nullptr : &s.begin()->second.front();
}

// Precondition: the side is not empty and qty is at most the front order's quantity. A partial
// fill leaves the order at the front, keeping its time priority.
void COrderBook::TakeFromBest(char side, int32_t qty) {
    Side& s = SideOf(side);
    auto& queue = s.begin()->second;
    RestingOrder& order = queue.front();
    order.Qty -= qty;
    if (order.Qty > 0) return;
    Unown(order, side, s.begin()->first);
    Where.erase(order.Key);
    queue.pop_front();
    if (queue.empty()) s.erase(s.begin());
}

std::vector<Fill> COrderBook::FillFromTrades(int64_t last, int64_t volume) {
    std::vector<Fill> fills;
    if (volume <= 0) return fills;
    for (const char side : {'B', 'S'}) {
        Side& s = SideOf(side);
        // Strictly better than the last price means traded through, so these fill whole at their
        // own prices.
        while (!s.empty() && Better(side, s.begin()->second.front().Ticks, last)) {
            const RestingOrder order = s.begin()->second.front();
            fills.push_back({order.Key, order.Ticks, order.Qty});
            TakeFromBest(side, order.Qty);
        }
        const auto at = s.find(Priority(side, last));
        if (at == s.end()) continue;
        // Fills are gathered first and applied afterwards, because Remove would erase from the
        // deque that this loop is iterating.
        std::vector<Fill> here;
        // Every earlier order of the front at the price counts as ahead; the market's queue ahead of
        // an order shrinks by the volume its earlier orders did not take.
        int64_t oursAhead = 0;
        int64_t oursFilled = 0;
        for (RestingOrder& order : at->second) {
            // Example: volume 10, A (Ahead 4, Qty 3) then B (Ahead 4, Qty 5). A gets min(10-4-0,
            // 3) = 3 and its Ahead becomes 0. B gets min(10-4-3, 5) = 3 and its Ahead becomes
            // max(0, 4-7) = 0.
            const int64_t beyond = std::min<int64_t>(volume - order.Ahead - oursAhead, order.Qty);
            oursAhead += order.Qty;
            order.Ahead = std::max<int64_t>(0, order.Ahead - (volume - oursFilled));
            if (beyond <= 0) continue;
            here.push_back({order.Key, order.Ticks, static_cast<int32_t>(beyond)});
            oursFilled += beyond;
        }
        for (const Fill& fill : here) {
            auto& queue = s.find(Priority(side, last))->second;  // a removal may have erased the level
            const auto order = std::find_if(queue.begin(), queue.end(),
                                            [&](const RestingOrder& o) { return o.Key == fill.Maker; });
            // A partial fill changes the quantity in place and keeps the order's queue position. A
            // full fill goes through Remove so that Where and Owned stay consistent.
            if (order->Qty > fill.Qty)
                order->Qty -= fill.Qty;
            else
                (void)Remove(fill.Maker);
        }
        fills.insert(fills.end(), here.begin(), here.end());
    }
    return fills;
}

Depth COrderBook::Aggregate(char side) const {
    Depth depth{};
    int n = 0;
    for (const auto& [priority, queue] : SideOf(side)) {
        // Beyond ten prices the rest are dropped; unused entries stay at Ticks 0, Qty 0.
        if (n == DepthLevels) break;
        depth[n].Ticks = queue.front().Ticks;
        for (const RestingOrder& o : queue)
            depth[n].Qty += o.Qty;
        ++n;
    }
    return depth;
}

bool MeetsOwn(const COrderBook& book, char side, int64_t limit, uint64_t owner) {
    if (owner == 0) return false;
    const char other = OppositeSide(side);
    const std::optional<int64_t> own = book.BestPriorityOf(other, owner);
    // The incoming order reaches the other side's prices up to its limit.
    return own && !Better(other, limit, other == 'B' ? -*own : *own);
}

std::vector<Fill> MatchIncoming(COrderBook& book, Depth& synthetic, char side, int64_t limit, int32_t qty,
                                uint64_t owner) {
    std::vector<Fill> fills;
    if (MeetsOwn(book, side, limit, owner)) return fills;
    const char other = OppositeSide(side);
    const auto crosses = [&](int64_t ticks) { return !Better(other, limit, ticks); };
    // Each pass takes from one source only, and the loop stops when qty runs out or neither the
    // resting order nor the level crosses the limit.
    while (qty > 0) {
        const RestingOrder* resting = book.Best(other);
        DepthLevel* level = FirstLevel(synthetic);
        const bool restingCrosses = resting != nullptr && crosses(resting->Ticks);
        const bool levelCrosses = level != nullptr && crosses(level->Ticks);
        if (!restingCrosses && !levelCrosses) break;
        // At one price the resting order goes first: it was there before the synthetic level.
        if (restingCrosses && (!levelCrosses || !Better(other, level->Ticks, resting->Ticks))) {
            const int32_t n = std::min(qty, resting->Qty);
            fills.push_back({resting->Key, resting->Ticks, n});
            book.TakeFromBest(other, n);
            qty -= n;
        } else {
            const int32_t n = std::min(qty, level->Qty);
            // Maker 0 marks a fill from the synthetic depth.
            fills.push_back({0, level->Ticks, n});
            level->Qty -= n;
            qty -= n;
        }
    }
    return fills;
}

std::vector<Fill> CrossResting(COrderBook& book, Depth& syntheticBids, Depth& syntheticAsks) {
    std::vector<Fill> fills;
    for (const char side : {'B', 'S'}) {
        Depth& opposite = side == 'B' ? syntheticAsks : syntheticBids;
        for (;;) {
            const RestingOrder* resting = book.Best(side);
            DepthLevel* level = FirstLevel(opposite);
            if (resting == nullptr || level == nullptr) break;
            // Example: a bid at 100 against a synthetic offer at 99: Better('B', 99, 100) is
            // false, so the bid fills at 100. Both sides are best first, so the first level that
            // does not cross ends the side.
            if (!Better(side, level->Ticks, resting->Ticks)) {
                const int32_t n = std::min(resting->Qty, level->Qty);
                fills.push_back({resting->Key, resting->Ticks, n});
                level->Qty -= n;
                book.TakeFromBest(side, n);
            } else {
                break;
            }
        }
    }
    return fills;
}

Depth MergeDepth(const Depth& synthetic, const Depth& resting, char side) {
    std::map<int64_t, int64_t> byPriority;  // priority -> quantity
    for (const Depth* d : {&synthetic, &resting}) {
        for (const DepthLevel& level : *d) {
            // Zero-quantity entries are skipped so that empty synthetic slots at Ticks 0 never
            // appear. Equal prices from both depths add up.
            if (level.Qty > 0) byPriority[Priority(side, level.Ticks)] += level.Qty;
        }
    }
    Depth depth{};
    int n = 0;
    for (const auto& [priority, qty] : byPriority) {
        if (n == DepthLevels) break;
        depth[n].Ticks = side == 'B' ? -priority : priority;
        // The int64 total is clamped because two int32 quantities summed can exceed INT32_MAX.
        depth[n].Qty = static_cast<int32_t>(std::min<int64_t>(qty, INT32_MAX));
        ++n;
    }
    return depth;
}

}  // namespace simfront
