#include "trade/session/VOSKTradeApiImp.h"

#include "trade/session/ReplyDispatcher.h"
#include "transport/Diagnostics.h"
#include "transport/SendRecord.h"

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

// The positions asked for are read and stored on the I/O thread, in order with the flow packages. From
// that thread (the login reply) the subscription leaves at once, ahead of any request made after it;
// from another thread it is handed to the I/O thread.
int CVOSKTradeApiImp::SubscribeFlows(int privateMode, int publicMode) {
    const auto build = [this, privateMode, publicMode](CAPIPackage& package, uint8_t* payload) {
        const auto built = trade::BuildFlowSubscription(package, payload, privateMode, publicMode, Flows);
        if (diag::On())
            diag::Write(
                "subscribing the flows (mode 0: not subscribed): private mode %d at %u, public mode %d at %u",
                privateMode, Flows.PrivateSeqNo, publicMode, Flows.PublicSeqNo);
        return built;
    };
    if (Core.OnIoThread()) return Core.Send(build);
    return Core.Post([build](CServerConnection& connection) { (void)connection.SendBuilt(build); });
}

#define KDX_SERVICE(serviceNo, slot, operation, record, replyNo)                   \
    int CVOSKTradeApiImp::operation(const trade::record* request, int requestId) { \
        return SendRecord(Core, serviceNo, request, requestId);                    \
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
