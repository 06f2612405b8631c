#include "trade/session/VOSKTradeApiImp.h"

#include "trade/session/ReplyDispatcher.h"
#include "transport/Diagnostics.h"
#include "transport/PostRecord.h"

CVOSKTradeApiImp::CVOSKTradeApiImp(const CConnectionSettings& settings) : Core(*this, settings) {}

// The I/O thread is joined before any member goes away.
CVOSKTradeApiImp::~CVOSKTradeApiImp() {
    Core.Shutdown();
}

void CVOSKTradeApiImp::Release() {
    Spi = nullptr;
    Core.Release([this] { delete this; });
}

void CVOSKTradeApiImp::SetSpi(CVOSKTradeSpi* spi) {
    Spi = spi;
}

int CVOSKTradeApiImp::Init() {
    return Core.Init();
}

int CVOSKTradeApiImp::Shutdown() {
    return Core.Shutdown();
}

int CVOSKTradeApiImp::AddFront(const char* address) {
    return Core.AddFront(address);
}

const char* CVOSKTradeApiImp::GetErrorText(int code) {
    return CSessionCore::GetErrorText(code);
}

// The positions asked for are read and stored on the I/O thread, in order with the flow packages.
// Made by the facade on the I/O thread when a login succeeds, before the user sees the login reply:
// sent at once, so that it reaches the front before any order that another thread enters as soon as
// the reply is seen (a queued post would follow such an order, and its notifications would be lost).
int CVOSKTradeApiImp::SubscribeFlows(int privateMode, int publicMode) {
    return Core.Post(
        [this, privateMode, publicMode](CServerConnection& connection) {
            CAPIPackage package;
            trade::BuildFlowSubscription(package, connection.SendBuffer() + 4, privateMode, publicMode,
                                         Flows);
            if (diag::On())
                diag::Write(
                    "subscribing the flows (mode 0: not subscribed): private mode %d at %u, public "
                    "mode %d at %u",
                    privateMode, Flows.PrivateSeqNo, publicMode, Flows.PublicSeqNo);
            (void)connection.SendPackage(package);
        },
        CSessionCore::AtOnceOnIoThread);
}

#define KDX_SERVICE(serviceNo, slot, operation, record, replyNo)                   \
    int CVOSKTradeApiImp::operation(const trade::record* request, int requestId) { \
        return PostRecord(Core, serviceNo, request, requestId);                    \
    }
#include "trade/session/TradeServices.def"
#undef KDX_SERVICE

const char* CVOSKTradeApiImp::ServiceName(uint16_t serviceNo) const {
    switch (serviceNo) {
#define KDX_SERVICE(number, slot, operation, record, replyNo) \
    case number:                                              \
        return #operation;
#include "trade/session/TradeServices.def"
#undef KDX_SERVICE
#define KDX_REPLY(number, family, bodyRow, record, callback) \
    case number:                                             \
        return #callback;
#include "trade/session/TradeReplies.def"
#undef KDX_REPLY
        case trade::PrivateFlowServiceNo:
            return "PrivateFlow";
        case trade::PublicFlowServiceNo:
            return "PublicFlow";
        case trade::FlowSubscribeServiceNo:
            return "SubscribeFlows";
        case trade::FlowSubscribeReplyNo:
            return "OnFlowSubscribeRsp";
        case trade::AccountBindNoticeNo:
            return "OnAccountBindNty";
        default:
            return nullptr;
    }
}

void CVOSKTradeApiImp::OnConnected() {
    CallSpi<CVOSKTradeSpi>(Spi, &CVOSKTradeSpi::OnConnected);
}

void CVOSKTradeApiImp::OnDisconnected() {
    CallSpi<CVOSKTradeSpi>(Spi, &CVOSKTradeSpi::OnDisconnected);
}

int CVOSKTradeApiImp::Dispatch(CServerConnection&, CAPIPackage& package) {
    return trade::DispatchPackage(package, Flows, Spi);
}
