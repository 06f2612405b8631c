// Reply, flow and notification handling of the trading session, driven by TradeReplies.def and
// TradeNotifications.def.
#include "trade/session/ReplyDispatcher.h"

#include <cstring>

#include "ZantuVextText.h"
#include "transport/ReplyCalls.h"
#include "transport/Diagnostics.h"

namespace trade {
namespace {

struct Context {
    CAPIPackage& Package;
    FlowState& Flows;
    CSpiHandle<CVOSKTradeSpi> Spi;
};

// A successful login moves the session's trade date; a new trading day starts both flows again from
// their beginning, before the callback sees the reply.
void LoginReply(Context& c, uint16_t tag, ReplyCallback<CVOSKTradeSpi, LoginRsp, RspInfo> callback) {
    LoginRsp record;
    RspInfo info;
    (void)ReadElement(c.Package, tag, record);
    (void)ReadElement(c.Package, info);
    if (info.RspNo == 0) {
        if (std::strncmp(record.TradeDate, c.Flows.TradeDate, sizeof c.Flows.TradeDate) != 0) {
            c.Flows.PrivateSeqNo = 0;
            c.Flows.PublicSeqNo = 0;
        }
        static_assert(sizeof record.TradeDate <= sizeof c.Flows.TradeDate);
        std::memcpy(c.Flows.TradeDate, record.TradeDate, sizeof record.TradeDate);
    }
    CallSpi(c.Spi, callback, &record, &info, c.Package.RequestID, c.Package.EndFlag);
}

template <typename R>
void FixedReply(Context& c, uint16_t tag, ReplyCallback<CVOSKTradeSpi, R, RspInfo> callback) {
    ::FixedReply<RspInfo>(c.Package, tag, c.Spi, callback);
}
template <typename R>
void SingleReply(Context& c, uint16_t tag, ReplyCallback<CVOSKTradeSpi, R, RspInfo> callback) {
    ::SingleReply<RspInfo>(c.Package, tag, c.Spi, callback);
}
template <typename R>
void ListReply(Context& c, uint16_t tag, ReplyCallback<CVOSKTradeSpi, R, RspInfo> callback) {
    ::ListReply<RspInfo>(c.Package, tag, c.Spi, callback);
}

// Flow packages carry their sequence number in EndFlag and the notification code in RequestID. One at or
// below the flow's position is old or a duplicate and leaves no trace; any newer one moves the position,
// whether its code is known or not, before its callback runs: a notification counts as delivered once
// handed over, whether its callback returns, throws or releases the session.
void FlowPackage(Context& c, int32_t flowId, uint32_t& position) {
    const uint32_t sequenceNo = static_cast<uint32_t>(c.Package.EndFlag);
    if (sequenceNo <= position) return;
    position = sequenceNo;
    const int32_t code = c.Package.RequestID;
#define KDX_NOTICE(flow, notificationCode, record, callback) \
    if (flowId == (flow) && code == (notificationCode))      \
        return NotifyRecord(c.Package, c.Spi, &CVOSKTradeSpi::callback);
#include "trade/session/TradeNotifications.def"
#undef KDX_NOTICE
}

// Reply 4 grants the position of each flow asked for; a failed one leaves the positions as requested.
void FlowSubscriptionReply(Context& c) {
    RspInfo info;
    (void)ReadElement(c.Package, info);
    if (info.RspNo != 0) {
        if (diag::On())
            diag::Write("flow subscription refused: %d %s", info.RspNo,
                        ZantuVextText::Utf8(info.RspDesc, sizeof info.RspDesc).c_str());
        return;
    }
    WalkList<FlowSubscribeRsp>(
        c.Package, fld::FlowSubscribeRspList.Tag, [&](const FlowSubscribeRsp* item, int) {
            if (item == nullptr) return;
            (item->FlowID == PrivateFlowID ? c.Flows.PrivateSeqNo : c.Flows.PublicSeqNo) =
                static_cast<uint32_t>(item->PkgNo);
            if (diag::On())
                diag::Write("the %s flow resumes after notification %u",
                            item->FlowID == PrivateFlowID ? "private" : "public",
                            static_cast<uint32_t>(item->PkgNo));
        });
}

}  // namespace

int DispatchPackage(CAPIPackage& package, FlowState& flows, CSpiHandle<CVOSKTradeSpi> spi) {
    Context c{package, flows, spi};
    switch (package.ServiceNo) {
        case PrivateFlowServiceNo:
            FlowPackage(c, PrivateFlowID, flows.PrivateSeqNo);
            break;
        case PublicFlowServiceNo:
            FlowPackage(c, PublicFlowID, flows.PublicSeqNo);
            break;
        case FlowSubscribeReplyNo:
            FlowSubscriptionReply(c);
            break;
        case AccountBindNoticeNo:
            NotifyRecord(c.Package, c.Spi, &CVOSKTradeSpi::OnAccountBindNty);
            break;
#define KDX_REPLY(serviceNo, family, bodyRow, record, callback)       \
    case serviceNo:                                                   \
        family##Reply(c, fld::bodyRow.Tag, &CVOSKTradeSpi::callback); \
        break;
#include "trade/session/TradeReplies.def"
#undef KDX_REPLY
        default:
            break;
    }
    return 0;
}

}  // namespace trade
