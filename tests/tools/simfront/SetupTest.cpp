// The configuration files of the front: the built-in set loads, limits land on the grid, and bad
// lines are refused with their line number and reason.
#include "tools/simfront/FrontSetup.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "tools/simfront/PriceGrid.h"

namespace simfront {
namespace {

// Throws std::out_of_range with the ID when no instrument matches, so a test fails on a missing ID
// instead of reading a wrong one.
const InstrumentSpec& Named(const FrontSetup& setup, const std::string& id) {
    for (const InstrumentSpec& s : setup.Instruments) {
        if (s.ID == id) return s;
    }
    throw std::out_of_range(id);
}

TEST(FrontSetup, BuiltInSetCoversFiveExchangesWithLimitsOnTheGrid) {
    const FrontSetup setup = DefaultSetup();
    ASSERT_EQ(setup.Accounts.size(), 2u);
    EXPECT_EQ(setup.Accounts[0].User, "10001");
    EXPECT_EQ(setup.Accounts[0].Password, "123456");
    EXPECT_EQ(setup.Exchanges.size(), 5u);
    const InstrumentSpec& cu = Named(setup, "cu2409");
    // Prices are held in ticks: 7200 ticks are 72000 at cu2409's tick of 10, and the limits 7704
    // and 6696 lie 7 % above and below.
    EXPECT_EQ(cu.PreSettleTicks, 7200);
    EXPECT_EQ(cu.HighLimitTicks, 7704);  // 72000 + 7 %
    EXPECT_EQ(cu.LowLimitTicks, 6696);
    const InstrumentSpec& au = Named(setup, "au2410");
    EXPECT_EQ(au.PreSettleTicks, 28000);
    // The high limit is converted back to a price and compared with EXPECT_DOUBLE_EQ, because
    // ticks times tick need not be exact in binary.
    EXPECT_DOUBLE_EQ(TicksToPrice(au.HighLimitTicks, au.Tick), 604.8);
    EXPECT_EQ(Named(setup, "IO2409-P-3500").OptionType, 'P');
    // Every built-in instrument must have a band that lies strictly around its previous
    // settlement.
    for (const InstrumentSpec& s : setup.Instruments) {
        SCOPED_TRACE(s.ID);
        EXPECT_LT(s.LowLimitTicks, s.PreSettleTicks);
        EXPECT_GT(s.HighLimitTicks, s.PreSettleTicks);
    }
}

TEST(FrontSetup, PricesOffTheGridAreTold) {
    int64_t ticks = 0;
    // 560.02 at a tick of 0.02 is 28001 ticks; 560.01 lies halfway between two ticks and is
    // refused, as are a price too large to count in ticks and NaN.
    EXPECT_TRUE(PriceToTicks(560.02, 0.02, ticks));
    EXPECT_EQ(ticks, 28001);
    EXPECT_FALSE(PriceToTicks(560.01, 0.02, ticks));
    EXPECT_FALSE(PriceToTicks(1e300, 0.02, ticks));
    EXPECT_FALSE(PriceToTicks(std::numeric_limits<double>::quiet_NaN(), 1, ticks));
}

// The grid's rounding against std::round: the same verdict and the same ticks for prices on, near and
// halfway between ticks, negative ones and those near the largest count.
TEST(FrontSetup, TicksOfAPriceAgreeWithStdRound) {
    // The reference accepts a finite price with a positive tick, fewer than 1e15 ticks in
    // magnitude, and within 1e-6 of a whole count after std::round.
    const auto reference = [](double price, double tick, int64_t& ticks) {
        if (!std::isfinite(price) || !(tick > 0)) return false;
        const double n = price / tick;
        if (!(std::fabs(n) < 1e15)) return false;
        const double whole = std::round(n);
        if (std::fabs(n - whole) > 1e-6) return false;
        ticks = static_cast<int64_t>(whole);
        return true;
    };
    // The fixed seed makes the 200000 samples the same on every run.
    std::mt19937_64 random(7);
    const double ticks[] = {0.02, 0.2, 0.5, 1, 5, 10, 0.001};
    for (int i = 0; i < 200000; ++i) {
        const double tick = ticks[random() % std::size(ticks)];
        // Counts are drawn in plus or minus 1e15 and then shifted right by 0 to 49 bits, so both
        // small and large magnitudes are sampled.
        const int64_t count = static_cast<int64_t>(random() % 2000000000000000) - 1000000000000000;
        // The offsets test exact ticks, exact halves, and fractions just inside and outside the
        // 1e-6 rule: 1e-7 must be accepted and 0.4999999 refused.
        const double offsets[] = {0, 0.5, -0.5, 1e-7, -1e-7, 1e-5, 0.4999999, 0.5000001};
        const double price = (static_cast<double>(count >> (random() % 50)) + offsets[random() % 8]) * tick;
        int64_t fast = -1, general = -1;
        const bool onGrid = PriceToTicks(price, tick, fast);
        // The verdicts must agree in every sample, and the tick counts are compared only for
        // accepted prices.
        ASSERT_EQ(onGrid, reference(price, tick, general)) << price << " / " << tick;
        if (onGrid) {
            ASSERT_EQ(fast, general) << price << " / " << tick;
        }
    }
}

TEST(FrontSetup, BadLinesAreRefusedWithLineAndReason) {
    const std::string head =
        "exchange id=SHFE\n"
        "product exchange=SHFE id=cu type=F\n";
    // This line is complete except for presettle, which each case appends together with its fault.
    const std::string cu = "instrument id=cu1 exchange=SHFE product=cu type=F tick=10 multiplier=5";
    // Each case gives the text to load and a part of the message it must be refused with, such as
    // a line number, a key or a reason.
    struct Case {
        const char* Name;
        std::string Text;
        const char* Error;
    } cases[] = {
        {"unknown product",
         head + "instrument id=x exchange=SHFE product=zz type=F tick=1 multiplier=1 presettle=1",
         "line 3: unknown product zz"},
        {"zero tick",
         head + "instrument id=x exchange=SHFE product=cu type=F tick=0 multiplier=1 presettle=1",
         "tick must be positive"},
        {"price off the grid", head + cu + " presettle=72005",
         "presettle must be a positive price on the tick grid"},
        {"unknown key", head + cu + " presettle=72000 colour=red", "unknown key 'colour'"},
        {"missing key", head + "instrument id=x exchange=SHFE product=cu type=F tick=1 presettle=1",
         "needs multiplier="},
        {"unterminated quote", "exchange id=SHFE name=\"Shanghai\n", "line 1: unterminated quote"},
        {"option without strike",
         head + "instrument id=o exchange=SHFE product=cu type=O tick=1 multiplier=5 presettle=9 "
                "underlying=cu1 option=C",
         "an option needs"},
        {"key twice", head + cu + " presettle=72000 tick=5", "line 3: tick is given twice"},
        {"wrong kind", head + "future id=x", "line 3: expected exchange, product or instrument"},
        {"bad code", head + cu + " presettle=72000 feetype=X", "feetype must be one of RA"},
        {"nothing", "# empty\n", "no instrument defined"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case loads into a fresh built-in setup, and a refused load must leave the
        // instrument count as it was built.
        FrontSetup setup = DefaultSetup();
        std::string error;
        EXPECT_FALSE(LoadReferenceData(c.Text, setup, error));
        // Only part of the message is matched, so the text around it may differ.
        EXPECT_NE(error.find(c.Error), std::string::npos) << error;
        EXPECT_EQ(setup.Instruments.size(), DefaultSetup().Instruments.size())
            << "a failed load changes nothing";
    }
}

TEST(FrontSetup, AccountsFileReplacesTheAccounts) {
    FrontSetup setup = DefaultSetup();
    std::string error;
    // The loaded file replaces the two built-in accounts instead of adding to them, and the quoted
    // name keeps its space.
    ASSERT_TRUE(LoadAccounts("account user=7 password=x name=\"Seven Seas\" balance=5\n", setup, error))
        << error;
    ASSERT_EQ(setup.Accounts.size(), 1u);
    EXPECT_EQ(setup.Accounts[0].Name, "Seven Seas");
    EXPECT_EQ(setup.Accounts[0].Balance, 5);

    const struct {
        const char* Text;
        const char* Error;
    } bad[] = {
        {"account user=7 password=x\naccount user=7 password=y\n", "line 2: user 7 is defined twice"},
        {"account user=7\n", "needs password="},
        {"account user=1234567890123456 password=x\n", "user is longer than 15"},
        {"account user=7 password=x balance=-1\n", "balance must not be negative"},
    };
    // The setup and error string are reused across the cases, so each refusal must set its own
    // message for the find to match.
    for (const auto& c : bad) {
        SCOPED_TRACE(c.Text);
        EXPECT_FALSE(LoadAccounts(c.Text, setup, error));
        EXPECT_NE(error.find(c.Error), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace simfront
