// libFuzzer body shared by the fast-path fuzzers: the straight-through record codec against the general
// one on arbitrary bytes. Input: one byte choosing the record type of the table, one byte the record's
// earlier contents, then a run of elements. The run is decoded as that record both ways, searched for
// the record's element both ways (the earlier byte also the cursor), opened as a payload both ways,
// and taken as the member bytes of a record encoded both ways into a buffer whose room also comes from
// the input. Any difference traps.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/FastPathDifferential.h"

namespace fuzz {

template <typename Table>
int CompareFastPath(const uint8_t* data, size_t size, Table forEachRecordType) {
    if (size < 2 || size > MaxPayloadLength) return 0;
    size_t types = 0;
    forEachRecordType([&](auto) { ++types; });
    const size_t chosen = data[0] % types;
    const uint8_t earlier = data[1];
    std::vector<uint8_t> run(data + 2, data + size);  // exact size: a read past it is caught
    const uint32_t length = static_cast<uint32_t>(run.size());
    size_t index = 0;
    forEachRecordType([&]<typename R>(std::type_identity<R>) {
        if (index++ != chosen) return;
        if (!differential::CheckDecode<R>(run.data(), length, earlier).empty()) __builtin_trap();
        if (!differential::CheckReadElement<R>(run, earlier).empty()) __builtin_trap();
        const R record = differential::RecordFromBytes<R>(run.data(), run.size());
        if (!differential::CheckEncode(record, earlier * 8u + length % 8).empty()) __builtin_trap();
        if (!differential::CheckEncode(record, 8192).empty()) __builtin_trap();
    });
    if (!differential::CheckOpenPackage(run.data(), length).empty()) __builtin_trap();
    return 0;
}

}  // namespace fuzz
