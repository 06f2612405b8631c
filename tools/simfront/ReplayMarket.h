// A recorded market as the front's market source. Each recorded quote of an instrument replaces its
// market: the quote that subscribers receive is the recorded one, every member as recorded; the five
// recorded levels a side are the depth incoming orders meet (what they take stays taken until the
// instrument's next quote); a resting order that a new quote's depth crosses fills at its own price
// from the quantity it crosses; the volume traded since the instrument's previous quote, at its last
// price, fills resting orders (COrderBook::FillFromTrades). The front's own trades leave the recorded
// market as it is. Core thread only.
#pragma once

#include <string>
#include <vector>

#include "ZantuVextSharedRecords.h"
#include "tools/simfront/FrontSetup.h"
#include "tools/simfront/MarketSource.h"

namespace simfront {

// The pushed quote that a subscriber's library turns into exactly this depth record; false (why in
// reason) when there is none: a member no wire value can give (a count that is not a whole number
// from 0 to 2^64, two copies of the last price that differ, a date that is not eight digits...).
[[nodiscard]] bool WireQuoteOf(const CZantuVextMarketSnapshot& snapshot, quot::Quot& q, std::string& reason);

class CReplayMarket final : public CMarketSource {
  public:
    explicit CReplayMarket(const std::vector<InstrumentSpec>& instruments);

    // Makes a recorded quote the market of instrument i. False, and nothing changes, when the quote
    // could not reach a subscriber unchanged (see WireQuoteOf).
    [[nodiscard]] bool Apply(size_t i, const CZantuVextMarketSnapshot& snapshot, std::string& reason);

    bool HasQuote(size_t i) const override { return States[i].Seen; }
    double LastPrice(size_t i) const override;
    Depth& Opposite(size_t i, char takerSide) override {
        return takerSide == 'B' ? States[i].Asks : States[i].Bids;
    }
    // The recorded quantity at that price on the order's own side, as the book stands.
    int64_t QueueAt(size_t i, char side, int64_t ticks) const override;
    // The recording goes on as recorded, whatever the front's orders trade.
    void RecordTrade(size_t, int64_t, int32_t, int64_t, char) override {}
    // Once per recorded quote: resting orders its depth crosses, then those its trades reach.
    std::vector<Fill> CrossResting(size_t i, COrderBook& book) override;
    // The recorded quote; the front's resting orders are not shown in it.
    bool StampsQuotes() const override { return false; }
    void Quote(quot::Quot& q, size_t i, const COrderBook& book, const QuoteStamp& stamp) const override;

  private:
    struct State {
        bool Seen = false;
        quot::Quot Wire{};
        Depth Bids{};
        Depth Asks{};
        bool LastOnGrid = false;
        int64_t LastTicks = 0;
        int64_t TotalVolume = 0;
        int64_t Traded = 0;  // since the previous quote, not yet used to fill resting orders
    };

    const std::vector<InstrumentSpec>& Definitions;
    std::vector<State> States;
};

}  // namespace simfront
