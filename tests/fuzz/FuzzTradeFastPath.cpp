// libFuzzer entry: the fast record codec against the general one for every trading record. Linked with
// the trading dictionary.
#include "tests/fuzz/FuzzFastPath.h"
#include "trade/session/TradeRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::CompareFastPath(data, size, [](auto visit) { trade::ForEachRecordType(visit); });
}
