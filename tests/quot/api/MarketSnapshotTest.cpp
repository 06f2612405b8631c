// The quote translation into the public depth record, checked member by member against a table written
// from the record's layout (offset, width, source), independently of the translation's own table.
#include "quot/api/MarketSnapshot.h"

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/FastPathDifferential.h"
#include "tests/support/RecordChecks.h"

namespace {

// How a snapshot member is made of its quote member.
enum class Made { Same, Text, Date, LowWord, Count };

// One row of the independent layout table. It gives the member's byte offset and width in the
// snapshot and names its Quot source by text, so a mistake in the translation's own table is not
// copied into the expectation.
struct SnapshotCase {
    const char* member;
    size_t offset;
    // For Made::Same the width must equal the source's capacity. For Text and Date it includes the
    // terminating byte, which must stay zero.
    size_t width;
    const char* source;  // Quot member
    Made made;
};

// clang-format off
const SnapshotCase Members[] = {
    {"TradingDate",          0, 9, "TradeDate",    Made::Date},
    {"InstrumentCode",       9, 31, "InstrumentID", Made::Text},
    {"ExchangeCode",        40, 9, "ExchangeID",   Made::Text},
    {"LastTradePrice",      80, 8, "Price",        Made::Same},
    {"PriorSettle",         88, 8, "PreSettle",    Made::Same},
    {"PriorClose",          96, 8, "PreClose",     Made::Same},
    {"PriorOpenInterest",  104, 8, "PreOI",        Made::Count},
    {"SessionOpen",        112, 8, "OpenPrice",    Made::Same},
    {"SessionHigh",        120, 8, "HighestPrice", Made::Same},
    {"SessionLow",         128, 8, "LowestPrice",  Made::Same},
    {"TotalVolume",        136, 4, "QtyTotal",     Made::LowWord},
    {"TotalTurnover",      144, 8, "Amount",       Made::Same},
    {"CurrentOpenInterest",152, 8, "OI",           Made::Count},
    {"LastPriceCopy",      160, 8, "Price",        Made::Same},
    {"CurrentSettle",      168, 8, "SettlePrice",  Made::Same},
    {"LimitUp",            176, 8, "HighLimit",    Made::Same},
    {"LimitDown",          184, 8, "LowLimit",     Made::Same},
    {"SnapshotTime",       208, 9, "ModifyTime",   Made::Text},
    {"Bid1Price",          224, 8, "BidPrice",     Made::Same},
    {"Bid1Qty",            232, 4, "BidQty",       Made::Same},
    {"Ask1Price",          240, 8, "AskPrice",     Made::Same},
    {"Ask1Qty",            248, 4, "AskQty",       Made::Same},
    {"Bid2Price",          256, 8, "BidPrice2",    Made::Same},
    {"Bid2Qty",            264, 4, "BidQty2",      Made::Same},
    {"Ask2Price",          272, 8, "AskPrice2",    Made::Same},
    {"Ask2Qty",            280, 4, "AskQty2",      Made::Same},
    {"Bid3Price",          288, 8, "BidPrice3",    Made::Same},
    {"Bid3Qty",            296, 4, "BidQty3",      Made::Same},
    {"Ask3Price",          304, 8, "AskPrice3",    Made::Same},
    {"Ask3Qty",            312, 4, "AskQty3",      Made::Same},
    {"Bid4Price",          320, 8, "BidPrice4",    Made::Same},
    {"Bid4Qty",            328, 4, "BidQty4",      Made::Same},
    {"Ask4Price",          336, 8, "AskPrice4",    Made::Same},
    {"Ask4Qty",            344, 4, "AskQty4",      Made::Same},
    {"Bid5Price",          352, 8, "BidPrice5",    Made::Same},
    {"Bid5Qty",            360, 4, "BidQty5",      Made::Same},
    {"Ask5Price",          368, 8, "AskPrice5",    Made::Same},
    {"Ask5Qty",            376, 4, "AskQty5",      Made::Same},
    {"ChangeDate",         392, 9, "ModifyDate",   Made::Date},
};
// clang-format on

const FieldBinding& BindingNamed(const RecordBindings<quot::Quot>& bindings, const std::string& name) {
    // A linear search by descriptor name. If the name is missing, the test is marked failed and
    // the first entry is returned, only so that the caller has a reference to continue with.
    for (const FieldBinding& b : bindings.Entries)
        if (name == b.Descriptor->Name) return b;
    ADD_FAILURE() << "no Quot member " << name;
    return bindings.Entries[0];
}

// Byte view of the snapshot, so the checks read by offset and never through the record's member
// names.
const unsigned char* Raw(const CZantuVextMarketSnapshot& s) {
    return reinterpret_cast<const unsigned char*>(&s);
}

// strnlen bounds the read to the member's width even when no terminator is found. The check on the
// last byte catches a text that fills its member completely.
std::string TextAt(const CZantuVextMarketSnapshot& s, size_t offset, size_t width) {
    const char* text = reinterpret_cast<const char*>(Raw(s) + offset);
    EXPECT_EQ(text[width - 1], '\0') << "the last byte of a text member stays zero";
    return std::string(text, strnlen(text, width));
}

// memcpy reads the value from an arbitrary offset without needing an aligned, typed pointer into
// the record.
template <typename T>
T ValueAt(const CZantuVextMarketSnapshot& s, size_t offset) {
    T value;
    std::memcpy(&value, Raw(s) + offset, sizeof value);
    return value;
}

}  // namespace

TEST(MarketSnapshot, EveryMemberComesFromItsQuoteMemberAndAllOtherBytesAreZero) {
    quot::Quot quote{};
    const RecordBindings<quot::Quot> bindings(quote);
    // Because every source is non-zero and distinct, a zero or a swapped value at any covered
    // offset shows up as a mismatch.
    FillDistinct(bindings);  // every member non-zero, levels 6 to 10, MatchID, Qty and BSFlag too
    // The two dates differ, so swapping TradeDate and ModifyDate would be caught. The dashed form
    // gives the Date rule the characters it picks out.
    std::strcpy(quote.TradeDate, "2024-03-15");
    std::strcpy(quote.ModifyDate, "2024-03-14");

    const CZantuVextMarketSnapshot s = ToMarketSnapshot(quote);
    // One flag per snapshot byte, set for every byte some row claims. After the loop, any byte
    // left unclaimed must be zero.
    std::vector<bool> covered(sizeof s, false);
    for (const SnapshotCase& c : Members) {
        SCOPED_TRACE(c.member);
        const FieldBinding& source = BindingNamed(bindings, c.source);
        const char* text = static_cast<const char*>(source.Value);
        switch (c.made) {
            case Made::Same:
                // Requiring equal widths lets memcmp compare exactly the source's whole value,
                // with no bytes left over and none missing.
                EXPECT_EQ(source.Capacity, c.width);
                EXPECT_EQ(std::memcmp(Raw(s) + c.offset, source.Value, c.width), 0);
                break;
            case Made::Text:
                // The source is cut to width − 1 characters, leaving the last byte for the
                // terminator. For example, ExchangeCode has width 9 and keeps at most 8
                // characters.
                EXPECT_EQ(TextAt(s, c.offset, c.width), std::string(text, strnlen(text, c.width - 1)));
                break;
            case Made::Date:
                // Keeps characters 0–3, 5–6 and 8–9. For example, "2024-03-15" gives "2024" + "03"
                // + "15" = "20240315".
                EXPECT_EQ(TextAt(s, c.offset, c.width),
                          std::string(text).substr(0, 4) + text[5] + text[6] + text[8] + text[9]);
                break;
            case Made::LowWord:
                // The 64-bit total is narrowed to 32 bits, so only its low word is expected in the
                // snapshot.
                EXPECT_EQ(ValueAt<int32_t>(s, c.offset),
                          static_cast<int32_t>(*static_cast<int64_t*>(source.Value)));
                break;
            case Made::Count:
                // The 64-bit count is read as unsigned and converted to double. This is why a
                // negative source comes out as a large positive value.
                EXPECT_EQ(ValueAt<double>(s, c.offset),
                          static_cast<double>(*static_cast<uint64_t*>(source.Value)));
                break;
        }
        for (size_t i = c.offset; i < c.offset + c.width; ++i)
            covered[i] = true;
    }
    // Reserved stretches (49, 192, 217, the double at 384) and padding: zero.
    for (size_t i = 0; i < sizeof s; ++i)
        if (!covered[i]) {
            // Every byte no row claims, whether reserved or padding, must come out zero.
            EXPECT_EQ(Raw(s)[i], 0) << "byte " << i;
        }
}

TEST(MarketSnapshot, DatesBecomeYYYYMMDDAndEightDigitsPassThrough) {
    struct Case {
        const char* server;
        const char* expected;
    };
    // A dashed date is cut to eight digits, eight digits are kept as they are, and an empty date
    // stays empty. The same inputs are given to both date members.
    const Case cases[] = {
        {"2024-03-15", "20240315"},
        {"20240315", "20240315"},  // not cut to "202431"
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        quot::Quot quote{};
        std::strcpy(quote.TradeDate, c.server);
        std::strcpy(quote.ModifyDate, c.server);
        const CZantuVextMarketSnapshot s = ToMarketSnapshot(quote);
        EXPECT_STREQ(s.TradingDate, c.expected);
        EXPECT_STREQ(s.ChangeDate, c.expected);
    }
}

TEST(MarketSnapshot, CountsKeepTheLowWordOrBecomeUnsignedDoubles) {
    quot::Quot quote{};
    // 2^32 + 5 has low word 5.
    quote.QtyTotal = (int64_t{1} << 32) + 5;
    // -1 read as uint64 is 2^64 − 1, which rounds to 2^64 as a double.
    quote.OI = -1;
    // 2^40 is exact in a double.
    quote.PreOI = int64_t{1} << 40;
    CZantuVextMarketSnapshot s = ToMarketSnapshot(quote);
    EXPECT_EQ(s.TotalVolume, 5);
    EXPECT_EQ(s.CurrentOpenInterest, std::ldexp(1.0, 64));
    EXPECT_EQ(s.PriorOpenInterest, std::ldexp(1.0, 40));

    // A low word of 2^31 does not fit a positive int32, so it comes out as INT32_MIN.
    quote.QtyTotal = int64_t{1} << 31;
    s = ToMarketSnapshot(quote);
    EXPECT_EQ(s.TotalVolume, INT32_MIN);
}

TEST(MarketSnapshot, TextsAreCutToTheirMembers) {
    quot::Quot quote{};
    // ExchangeCode has width 9, so 16 characters are cut to 8. A short instrument code passes
    // unchanged.
    std::strcpy(quote.ExchangeID, "ABCDEFGHIJKLMNOP");
    std::strcpy(quote.InstrumentID, "cu2405");
    const CZantuVextMarketSnapshot s = ToMarketSnapshot(quote);
    EXPECT_STREQ(s.ExchangeCode, "ABCDEFGH");
    EXPECT_STREQ(s.InstrumentCode, "cu2405");
}

TEST(MarketSnapshot, ZeroQuoteGivesZeroSnapshot) {
    // A zero quote gives an all-zero snapshot: empty dates stay empty and no member gets a default
    // value.
    const CZantuVextMarketSnapshot s = ToMarketSnapshot(quot::Quot{});
    const CZantuVextMarketSnapshot zero{};
    EXPECT_EQ(std::memcmp(&s, &zero, sizeof s), 0);
}

// Pushed quotes have their texts copied as whole blocks: for padded texts, the same snapshot.
TEST(MarketSnapshot, PaddedTextsCopiedAsBlocksGiveTheSameSnapshot) {
    // The fixed seed makes any failing round reproducible.
    std::mt19937 random(20241213);
    for (int round = 0; round < 2000; ++round) {
        const quot::Quot quote = differential::PaddedRecord<quot::Quot>(random);
        const CZantuVextMarketSnapshot general = ToMarketSnapshot(quote, translate::SourceTexts::Any);
        const CZantuVextMarketSnapshot blocks = ToMarketSnapshot(quote, translate::SourceTexts::Padded);
        // The general text path and the whole-block path must give byte-identical snapshots,
        // padding included.
        ASSERT_EQ(std::memcmp(&general, &blocks, sizeof general), 0) << "round " << round;
    }
}
