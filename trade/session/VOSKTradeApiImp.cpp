#include "trade/session/VOSKTradeApiImp.h"

#include <string>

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

namespace {

// A flow's subscription in the terms of the program's resume types (SetPrivateResumeMode).
std::string FlowText(int mode, uint32_t position) {
    switch (mode) {
        case 0:
            return "not at all";
        case 1:
            return "from the start of the day (resume type 0)";
        case 2:
            return "after notification " + std::to_string(position) + " (resume type 1)";
        default:
            return "with new notifications only (resume type 2)";
    }
}

}  // namespace

// The positions asked for are read and stored on the I/O thread, in order with the flow packages. From
// that thread (the login reply) the subscription leaves at once, ahead of any request made after it;
// from another thread it is handed to the I/O thread.
int CVOSKTradeApiImp::SubscribeFlows(int privateMode, int publicMode) {
    const auto build = [this, privateMode, publicMode](CAPIPackage& package, uint8_t* payload) {
        const auto built = trade::BuildFlowSubscription(package, payload, privateMode, publicMode, Flows);
        if (diag::On())
            diag::Write("subscribing the private flow %s, the public flow %s",
                        FlowText(privateMode, Flows.PrivateSeqNo).c_str(),
                        FlowText(publicMode, Flows.PublicSeqNo).c_str());
        return built;
    };
    if (Core.OnIoThread()) {
        const int sent = Core.Send(build);
        if (sent == 0) WatchFlowAnswer();
        return sent;
    }
    return Core.Post([this, build](CServerConnection& connection) {
        if (connection.SendBuilt(build) == 0) WatchFlowAnswer();
    });
}

// A front that takes the login but never answers the flow subscription is most likely the market-data
// port (the login is the same in both protocols): no order or trade update would ever arrive.
void CVOSKTradeApiImp::WatchFlowAnswer() {
    if (!diag::On()) return;
    const uint32_t answered = FlowAnswers;
    (void)Core.PostAfter(FlowAnswerWait, [this, answered](CServerConnection&) {
        if (FlowAnswers == answered)
            diag::Write(
                "the flow subscription has no answer %lld s after it was sent: is this front the "
                "market-data port? No order or trade update will arrive",
                static_cast<long long>(FlowAnswerWait.count() / 1000));
    });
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
#define KDX_PACKAGE(protocol, number, name, bodyRow, record) KDX_PACKAGE_##protocol(number, name)
#define KDX_PACKAGE_Both(number, name) \
    case number:                       \
        return #name;
#define KDX_PACKAGE_Trade KDX_PACKAGE_Both
#define KDX_PACKAGE_Quote(number, name)
#include "transport/PackageNames.def"
#undef KDX_PACKAGE
#undef KDX_PACKAGE_Both
#undef KDX_PACKAGE_Trade
#undef KDX_PACKAGE_Quote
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
    if (package.ServiceNo == trade::FlowSubscribeReplyNo) ++FlowAnswers;
    return trade::DispatchPackage(package, Flows, Spi);
}
