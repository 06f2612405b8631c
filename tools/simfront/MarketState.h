// The market both protocols see: the reference data, the market source (the synthetic market unless a
// replay takes its place), the resting orders of every instrument, and the quotes. Core thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "tools/simfront/FrontSetup.h"
#include "tools/simfront/OrderBook.h"
#include "tools/simfront/Packages.h"
#include "tools/simfront/PriceGrid.h"
#include "tools/simfront/RecordText.h"
#include "tools/simfront/SyntheticMarket.h"

namespace simfront {

class CMarketState {
  public:
    CMarketState(const FrontSetup& setup, uint64_t seed);

    const FrontSetup& Setup;
    CSyntheticMarket Synthetic;     // the source unless another is used
    std::vector<COrderBook> Books;  // one per instrument, in the order of Setup.Instruments

    // The index of an instrument, or nothing.
    [[nodiscard]] std::optional<size_t> Find(const std::string& instrumentId) const;
    const InstrumentSpec& Definition(size_t i) const { return Setup.Instruments[i]; }
    double Price(size_t i, int64_t ticks) const { return TicksToPrice(ticks, Definition(i).Tick); }
    double LastPrice(size_t i) const { return Source().LastPrice(i); }

    // The market the front serves: the synthetic one, or another source from now on (kept by the caller).
    CMarketSource& Source() { return *Current; }
    const CMarketSource& Source() const { return *Current; }
    void UseSource(CMarketSource& source) { Current = &source; }

    // Fills a quote record (trading or market-data table: both have the same members) of instrument i.
    template <typename Q>
    void FillQuot(Q& q, size_t i, const std::string& tradeDate, const std::string& date,
                  const std::string& time) const;

  private:
    std::unordered_map<std::string, size_t> ByID;
    CMarketSource* Current = &Synthetic;
};

template <typename Q>
void CMarketState::FillQuot(Q& q, size_t i, const std::string& tradeDate, const std::string& date,
                            const std::string& time) const {
    quot::Quot quote;
    Source().Quote(quote, i, Books[i], QuoteStamp{tradeDate, date, time});
    if constexpr (std::is_same_v<Q, quot::Quot>)
        q = quote;
    else
        q = ConvertRecord<Q>(quote);
}

}  // namespace simfront
