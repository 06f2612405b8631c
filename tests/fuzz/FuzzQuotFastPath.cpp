// libFuzzer entry: the fast record codec against the general one for every market-data record. Linked
// with the market-data dictionary.
#include "quot/session/QuotRecords.h"
#include "tests/fuzz/FuzzFastPath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::CompareFastPath(data, size, [](auto visit) { quot::ForEachRecordType(visit); });
}
