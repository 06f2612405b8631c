// Every market-data record read straight through and written in blocks against the general codec, on
// random records and on mutated encodings of them; and the quote whose two members share a tag.
// Linked with the market-data dictionary.
#include <algorithm>
#include <cstring>
#include <random>
#include <typeinfo>

#include <gtest/gtest.h>

#include "quot/session/QuotRecords.h"
#include "tests/support/FastPathDifferential.h"

namespace {

TEST(QuotRecordFastPath, DecodesAndEncodesAsTheGeneralCodec) {
    std::mt19937 random(20240316);
    quot::ForEachRecordType([&]<typename R>(std::type_identity<R>) {
        SCOPED_TRACE(typeid(R).name());
        EXPECT_EQ(differential::CheckRecordType<R>(random, 40), "");
    });
}

// AskQty5 and ExchangeID share a tag and are told apart by order. A quote whose ExchangeID (six
// characters) comes before AskQty5 stops the straight-through read at AskQty5's place, whose element
// has that tag but not the number's length; the general decoder goes on from there as it always did.
TEST(QuotRecordFastPath, SharedTagOutOfOrderGoesTheGeneralWay) {
    quot::Quot q{};
    q.AskQty5 = 9;
    std::strcpy(q.ExchangeID, "SHFE01");
    differential::ByteVector encoded(4096);
    const int n = EncodeRecord(q, encoded.data(), static_cast<uint32_t>(encoded.size()));
    ASSERT_GT(n, 0);
    encoded.resize(static_cast<size_t>(n));
    std::vector<differential::ByteVector> elements = differential::SplitElements(encoded);
    ASSERT_EQ(elements.size(), MemberCount<quot::Quot>);
    const auto exchange = elements.end() - 1;
    const auto askQty5 = elements.begin() + 38;  // binding position of AskQty5
    ASSERT_EQ((*askQty5)[0], (*exchange)[0]);
    ASSERT_EQ((*askQty5)[1], (*exchange)[1]);
    std::rotate(askQty5, exchange, elements.end());  // ExchangeID moved before AskQty5
    differential::ByteVector run;
    for (const auto& e : elements)
        run.insert(run.end(), e.begin(), e.end());
    for (const uint8_t earlier : {0x00, 0x5A})
        EXPECT_EQ(
            differential::CheckDecode<quot::Quot>(run.data(), static_cast<uint32_t>(run.size()), earlier),
            "");
}

}  // namespace
