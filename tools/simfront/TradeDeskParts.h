// What the parts of the trade desk share: the notification codes of the flows, the status of a reply
// and the notification of a record on an account's private flow.
#pragma once

#include <string>
#include <string_view>

#include "tools/simfront/Packages.h"
#include "tools/simfront/TradeDesk.h"
#include "trade/session/RequestEncoders.h"

namespace simfront {
namespace desk {

constexpr uint16_t PrivateFlowServiceNo = 1;
constexpr uint16_t PublicFlowServiceNo = 2;

// The notification code of a record on a flow, as the notification table gives it.
constexpr int32_t NoticeCode(int32_t flowId, std::string_view record) {
#define KDX_NOTICE(flow, code, rec, callback) \
    if (flowId == (flow) && record == #rec) return code;
#include "trade/session/TradeNotifications.def"
#undef KDX_NOTICE
    return 0;
}
constexpr int32_t OrderNotice = NoticeCode(trade::PrivateFlowID, "Order");
constexpr int32_t TradeNotice = NoticeCode(trade::PrivateFlowID, "Trade");
constexpr int32_t MarketStatusNotice = NoticeCode(trade::PublicFlowID, "MarketStatusNty");
static_assert(OrderNotice != 0 && TradeNotice != 0 && MarketStatusNotice != 0);

inline trade::RspInfo Status(SimError error, const std::string& detail = {}) {
    return MakeRspInfo<trade::RspInfo>(error, detail);
}

}  // namespace desk

template <typename R>
void CTradeDesk::NotifyPrivate(Account& account, int32_t code, const R& record) {
    Notify(account, code,
           FlowNotice(desk::PrivateFlowServiceNo, code, account.PrivateFlow.NextSequence(), record));
}

}  // namespace simfront
