// The trading session's reply dispatcher: routes each received package by its ServiceNo to the reply,
// flow, flow-subscription or account-bind handler and reports through CVOSKTradeSpi. Runs on the
// session I/O thread, which alone touches the flow state.
#pragma once

#include "codec/APIPackage.h"
#include "trade/session/RequestEncoders.h"
#include "trade/session/VOSKTradeApi.h"
#include "transport/ProgramCalls.h"

namespace trade {

// Packages that are not replies of the service table: the two flows, the reply of the flow subscription
// and the account binding notice.
constexpr uint16_t PrivateFlowServiceNo = 1;
constexpr uint16_t PublicFlowServiceNo = 2;
constexpr uint16_t FlowSubscribeReplyNo = FlowSubscribeServiceNo + 1;
constexpr uint16_t AccountBindNoticeNo = 210;

// Handles one opened package. A package of no known ServiceNo is ignored. With no callback object (or once
// the handle's object is cleared from a callback) the package is decoded and the flow state kept as usual,
// and nothing (more) is called. Exceptions from the callbacks end at each call. Returns 0: no package
// closes the connection.
int DispatchPackage(CAPIPackage& package, FlowState& flows, CSpiHandle<CVOSKTradeSpi> spi);

}  // namespace trade
