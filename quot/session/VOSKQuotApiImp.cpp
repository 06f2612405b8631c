/*
 * Implements the quote session: lifecycle calls are handed to the CSessionCore member, and
 * QuotServices.def expands into one request method per row, each passing service number, record
 * and request id to SendRecord. The core calls the private CSessionLink overrides back on its I/O
 * thread, where connection events reach the stored callback object and packages go to
 * quot::DispatchPackage. Spi is atomic because callers' threads write it through SetSpi and
 * Release while the I/O thread reads it.
 */
#include "quot/session/VOSKQuotApiImp.h"

#include "quot/session/QuotDispatcher.h"
#include "transport/SendRecord.h"

CVOSKQuotApiImp::CVOSKQuotApiImp(const CConnectionSettings& settings) : Core(*this, settings) {}

// The I/O thread is joined before any member goes away.
CVOSKQuotApiImp::~CVOSKQuotApiImp() {
    Core.Shutdown();
}

void CVOSKQuotApiImp::Release() {
    // Cleared before the core is released, so the I/O thread finds no callback object from here
    // on, whether the deletion happens at once or after a running callback returns.
    Spi = nullptr;
    Core.Release([this] { delete this; });
}

void CVOSKQuotApiImp::SetSpi(CVOSKQuotSpi* spi) {
    Spi = spi;
}

int CVOSKQuotApiImp::Init() {
    return Core.Init();
}

int CVOSKQuotApiImp::Shutdown() {
    return Core.Shutdown();
}

int CVOSKQuotApiImp::AddFront(const char* address) {
    return Core.AddFront(address);
}

const char* CVOSKQuotApiImp::GetErrorText(int code) {
    return CSessionCore::GetErrorText(code);
}

#define KDX_QUOT_SERVICE(serviceNo, operation, record)                           \
    int CVOSKQuotApiImp::operation(const quot::record* request, int requestId) { \
        return SendRecord(Core, serviceNo, request, requestId);                  \
    }
#include "quot/session/QuotServices.def"
#undef KDX_QUOT_SERVICE

void CVOSKQuotApiImp::OnConnected() {
    CallSpi<CVOSKQuotSpi>(Spi, &CVOSKQuotSpi::OnConnected);
}

// Each of the three tables adds case labels to this one switch, so a number listed in two of them
// would not compile; trade-only package rows add no case, and their numbers return null.
const char* CVOSKQuotApiImp::ServiceName(uint16_t serviceNo) const {
    switch (serviceNo) {
#define KDX_QUOT_SERVICE(number, operation, record) \
    case number:                                    \
        return #operation;
#include "quot/session/QuotServices.def"
#undef KDX_QUOT_SERVICE
#define KDX_QUOT_REPLY(number, family, bodyRow, record, callback) \
    case number:                                                  \
        return #callback;
#include "quot/session/QuotReplies.def"
#undef KDX_QUOT_REPLY
#define KDX_PACKAGE(protocol, number, name, bodyRow, record) KDX_PACKAGE_##protocol(number, name)
#define KDX_PACKAGE_Both(number, name) \
    case number:                       \
        return #name;
#define KDX_PACKAGE_Quote KDX_PACKAGE_Both
#define KDX_PACKAGE_Trade(number, name)
#include "transport/PackageNames.def"
#undef KDX_PACKAGE
#undef KDX_PACKAGE_Both
#undef KDX_PACKAGE_Trade
#undef KDX_PACKAGE_Quote
        default:
            return nullptr;
    }
}

void CVOSKQuotApiImp::OnDisconnected() {
    CallSpi<CVOSKQuotSpi>(Spi, &CVOSKQuotSpi::OnDisconnected);
}

int CVOSKQuotApiImp::Dispatch(CServerConnection&, CAPIPackage& package) {
    return quot::DispatchPackage(package, Spi);
}
