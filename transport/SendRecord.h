// The one request encoder both sessions use: a request is one package whose body is one record under its
// own row's tag, built in the connection's send buffer on the calling thread and sent from there.
#pragma once

#include <cstdint>

#include "codec/APIPackage.h"
#include "codec/RecordTable.h"
#include "transport/SessionCore.h"

// Encodes the record (a null one sends a zero-filled record) under serviceNo and sends it to the current
// connection (CSessionCore::Send). 0 sent or queued; -1 before Init, after Shutdown or while no
// connection is current, and nothing is sent. The record is read before this returns.
template <typename R>
int SendRecord(CSessionCore& core, uint16_t serviceNo, const R* record, int32_t requestId) {
    static const R zero{};
    const R& body = record != nullptr ? *record : zero;
    return core.Send([&body, serviceNo, requestId](CAPIPackage& package, uint8_t* payload) {
        package.BeginPackage(serviceNo, requestId, payload);
        return WriteRecordElement(package, body);
    });
}
