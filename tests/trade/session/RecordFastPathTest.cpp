// Every trading record read straight through and written in blocks against the general codec, on
// random records and on mutated encodings of them. Linked with the trading dictionary.
#include <random>
#include <typeinfo>

#include <gtest/gtest.h>

#include "tests/support/FastPathDifferential.h"
#include "trade/session/TradeRecords.h"

namespace {

TEST(TradeRecordFastPath, DecodesAndEncodesAsTheGeneralCodec) {
    std::mt19937 random(20240315);
    trade::ForEachRecordType([&]<typename R>(std::type_identity<R>) {
        SCOPED_TRACE(typeid(R).name());
        EXPECT_EQ(differential::CheckRecordType<R>(random, 40), "");
    });
}

}  // namespace
