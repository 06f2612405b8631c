// libFuzzer entry: one cell read into one member (the first byte picks it) by the fast reading and by
// the general one. Both must give the same verdict and leave the record with the same bytes.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tools/recording/Cells.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const recording::Column& column = recording::MemberColumns[data[0] % recording::MemberCount];
    const std::string_view cell(reinterpret_cast<const char*>(data + 1), size - 1);
    CZantuVextMarketSnapshot general;
    std::memset(&general, 0x5A, sizeof general);
    CZantuVextMarketSnapshot fast = general;
    const char* generalWhy = recording::ParseCell(cell, column, general);
    const char* fastWhy = recording::ParseCellFast(cell, column, fast);
    if ((generalWhy == nullptr) != (fastWhy == nullptr)) std::abort();
    if (generalWhy != nullptr && std::strcmp(generalWhy, fastWhy) != 0) std::abort();
    if (std::memcmp(&general, &fast, sizeof general) != 0) std::abort();
    return 0;
}
