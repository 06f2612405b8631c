// The quote session's reply dispatcher: routes each received package by its ServiceNo and reports through
// CVOSKQuotSpi. Runs on the session I/O thread.
#pragma once

#include "codec/APIPackage.h"
#include "quot/session/VOSKQuotApi.h"
#include "transport/ProgramCalls.h"

namespace quot {

constexpr uint16_t PushedQuoteServiceNo = 125;

// Handles one opened package; any ServiceNo outside the service table is ignored. With no callback
// object (or once the handle's object is cleared from a callback) nothing (more) is called; exceptions
// from the callbacks end at each call. Returns 0: no package closes the connection.
int DispatchPackage(CAPIPackage& package, CSpiHandle<CVOSKQuotSpi> spi);

}  // namespace quot
