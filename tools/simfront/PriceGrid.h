// Prices on an instrument's tick grid. Inside the front every price is a whole number of ticks;
// doubles appear only on the wire and in configuration files.
#pragma once

#include <cmath>
#include <cstdint>

namespace simfront {

// The price of a number of ticks, rounded to 1e-9 so that 28000 ticks of 0.02 read as 560.
inline double TicksToPrice(int64_t ticks, double tick) {
    return std::round(static_cast<double>(ticks) * tick * 1e9) / 1e9;
}

// The number of ticks of a price that lies on the grid; false for a price between two ticks, a price
// that is not finite, or one too large to count in ticks.
[[nodiscard]] inline bool PriceToTicks(double price, double tick, int64_t& ticks) {
    if (!std::isfinite(price) || !(tick > 0)) return false;
    const double n = price / tick;
    if (!(std::fabs(n) < 1e15)) return false;
    // std::round without the library call (every level of every replayed quote comes here): below
    // 2^52 the truncation and the fraction it leaves are exact, so this rounds half away from zero
    // as std::round does.
    const double truncated = static_cast<double>(static_cast<int64_t>(n));
    const double fraction = n - truncated;
    const double whole = fraction >= 0.5 ? truncated + 1 : fraction <= -0.5 ? truncated - 1 : truncated;
    if (std::fabs(n - whole) > 1e-6) return false;
    ticks = static_cast<int64_t>(whole);
    return true;
}

}  // namespace simfront
