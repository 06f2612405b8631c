// The reply families both sessions share: a received package read with the patterns of
// codec/ReplyReading.h and handed to the session's callback object through CallSpi. Session I/O thread.
#pragma once

#include <cstdint>
#include <type_traits>

#include "codec/APIPackage.h"
#include "codec/ReplyReading.h"
#include "transport/ProgramCalls.h"

// For a callback interface Spi whose reply operations take (const R*, const Info*, int requestId, int
// flag). The callback object is read before each call
// (CallSpi): with none the package is decoded and nothing is called, and once the session is released
// from a callback the rest of the package reaches nobody. Every pointer refers to a copy in automatic
// storage, valid during the call only.
template <typename Spi, typename R, typename Info>
using ReplyCallback = void (Spi::*)(const R*, const Info*, int, int);
template <typename Spi>
using SpiHandleOf = std::type_identity_t<CSpiHandle<Spi>>;

// Record and status always reported, zero where absent or unreadable; flag is the package's EndFlag.
template <typename Info, typename R, typename Spi>
void FixedReply(CAPIPackage& package, uint16_t tag, SpiHandleOf<Spi> spi,
                ReplyCallback<Spi, R, Info> callback) {
    R record;
    Info info;
    (void)ReadElement(package, tag, record);
    (void)ReadElement(package, info);
    CallSpi(spi, callback, &record, &info, package.RequestID, package.EndFlag);
}

// Record and status each null unless present and read without error.
template <typename Info, typename R, typename Spi>
void SingleReply(CAPIPackage& package, uint16_t tag, SpiHandleOf<Spi> spi,
                 ReplyCallback<Spi, R, Info> callback) {
    Info info;
    R record;
    const bool hasInfo = ReadElement(package, info);
    const bool hasRecord = ReadElement(package, tag, record);
    CallSpi(spi, callback, hasRecord ? &record : nullptr, hasInfo ? &info : nullptr, package.RequestID,
            package.EndFlag);
}

// One call per list item with the more flag (WalkList), the same status (or null) for every call.
template <typename Info, typename R, typename Spi>
void ListReply(CAPIPackage& package, uint16_t listTag, SpiHandleOf<Spi> spi,
               ReplyCallback<Spi, R, Info> callback) {
    Info info;
    const Info* infoPtr = ReadElement(package, info) ? &info : nullptr;
    WalkList<R>(package, listTag, [&](const R* item, int more) {
        CallSpi(spi, callback, item, infoPtr, package.RequestID, more);
    });
}

// A pushed record under its own row's tag, reported even when absent (all zero).
template <typename R, typename Spi>
void NotifyRecord(CAPIPackage& package, SpiHandleOf<Spi> spi, void (Spi::*callback)(const R*)) {
    R record;
    (void)ReadElement(package, record);
    CallSpi(spi, callback, &record);
}
