// The market a front serves, behind one interface for the quote desk and the order matching: the
// synthetic random walk (CSyntheticMarket) or a replayed recording (CReplayMarket). A source gives each
// instrument's quote, the depth an incoming order meets, and fills the resting orders its moves reach.
// Prices are in ticks. Core thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quot/session/QuotRecords.h"
#include "tools/simfront/OrderBook.h"

namespace simfront {

struct QuoteStamp {
    const std::string& TradeDate;  // YYYY-MM-DD
    const std::string& Date;
    const std::string& Time;  // HH:MM:SS
};

class CMarketSource {
  public:
    virtual ~CMarketSource() = default;

    // False while instrument i has no quote to show yet.
    virtual bool HasQuote(size_t) const { return true; }
    // False when Quote ignores its stamp (a recorded quote carries its own times): the front then does
    // not read its clock for every quote.
    virtual bool StampsQuotes() const { return true; }
    // The last traded price of instrument i (its pre-settlement price before any trade).
    virtual double LastPrice(size_t i) const = 0;
    // The market's depth a taker meets: offers for a buyer, bids for a seller. Filling from it lowers
    // a level's quantity until the market moves again.
    virtual Depth& Opposite(size_t i, char takerSide) = 0;
    // The market's own quantity queued at a price on a side, ahead of an order that comes to rest there.
    virtual int64_t QueueAt(size_t i, char side, int64_t ticks) const = 0;
    // A trade of the front's orders: against the market, or between two accounts.
    virtual void RecordTrade(size_t i, int64_t ticks, int32_t qty, int64_t oiChange, char takerSide) = 0;
    // The resting orders of instrument i's book that the market's last move reaches, filled out of the
    // book at their own prices (the maker of each fill).
    virtual std::vector<Fill> CrossResting(size_t i, COrderBook& book) = 0;
    // The quote of instrument i as the front pushes it; book holds the front's resting orders, which a
    // source adds to its depth or not.
    virtual void Quote(quot::Quot& q, size_t i, const COrderBook& book, const QuoteStamp& stamp) const = 0;
};

}  // namespace simfront
