// Order entry and cancellation, rejections, order and trade notifications and the order and trade
// queries, translated both ways over a fake session.
#include <climits>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/FastPathDifferential.h"
#include "tests/trade/api/FacadeFixture.h"
#include "trade/api/RecordTranslation.h"

namespace {

using Orders = FacadeTest;

// Builds a session status block; a nonzero RspNo marks a rejection, while a zeroed RspInfo counts
// as accepted in the tests below.
trade::RspInfo Rejection(int16_t rspNo, const char* text) {
    trade::RspInfo info{};
    info.RspNo = rspNo;
    SetText(info.RspDesc, text);
    return info;
}

// A public limit order with every translated member filled; BrokerCode and UserCode hold "IGNORED"
// to show they never reach the session record.
CZantuVextInputOrder LimitOrder() {
    CZantuVextInputOrder order{};
    SetText(order.BrokerCode, "IGNORED");
    SetText(order.InvestorCode, "INV1");
    SetText(order.InstrumentCode, "rb2410");
    SetText(order.OrderRef, "REF1");
    SetText(order.UserCode, "IGNORED");
    order.PriceKind = '2';
    order.Side = '0';
    SetText(order.OpenClose, "0");
    order.Price = 3512.5;
    order.Quantity = 3;
    order.TimeRule = '3';
    order.VolumeRule = '1';
    order.RequestId = 77;
    SetText(order.ExchangeCode, "SHFE");
    SetText(order.UnitCode, "UNIT");
    SetText(order.ClientCode, "CLIENT");
    SetText(order.IpAddress, "10.1.2.3");
    SetText(order.MacAddress, "00:11:22:33:44:55");
    return order;
}

// The whole session record is compared with memcmp, so every member not set in expected, with no
// place for broker or user code, must stay zero.
TEST_F(Orders, OrderEntryFillsTheSessionOrder) {
    LogIn();
    CZantuVextInputOrder order = LimitOrder();
    EXPECT_EQ(Api->SubmitOrder(&order, 31), 0);
    const auto calls = Log->Calls("SubmitInputOrder");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].RequestId, 31);
    trade::InputOrder expected{};
    SetText(expected.InvestorID, "INV1");
    SetText(expected.InstrumentID, "rb2410");
    // Side '0' becomes 'B', OpenClose "0" becomes 'O' and PriceKind '2' becomes 'L'.
    expected.BSFlag = 'B';
    expected.OCFlag = 'O';
    expected.PriceType = 'L';
    expected.Price = 3512.5;
    expected.Qty = 3;
    expected.ConditionType = 'P';
    expected.ConditionMethod = '5';
    SetText(expected.ExchangeID, "SHFE");
    // LogIn gives front 5 and session 7, so (5 << 32) | 7 is 21474836487, not the order's own
    // request number.
    expected.SessionID = (int64_t{5} << 32) | 7;  // the login's, not the request's
    SetText(expected.OrderRef, "REF1");
    expected.RequestID = 77;
    SetText(expected.ClientID, "CLIENT");
    SetText(expected.IPAddress, "10.1.2.3");
    SetText(expected.MacAddress, "00:11:22:33:44:55");
    SetText(expected.InvestorUnit, "UNIT");
    expected.TimeCondition = '3';
    // TimeRule and VolumeRule pass through as TimeCondition and VolumeCondition.
    expected.VolumeCondition = '1';
    EXPECT_EQ(std::memcmp(calls[0].Record.data(), &expected, sizeof expected), 0);
}

TEST_F(Orders, CodeTranslationsOfOrderEntry) {
    struct Case {
        char priceKind;
        char side;
        char openClose;
        const char* exchange;
        char priceType;
        char bsFlag;
        char ocFlag;
    };
    // PriceKind '1' alone gives 'M'; '2', '9' and NUL give 'L'. OpenClose '3' gives 'T' only with
    // exchange exactly "SHFE" or "INE", so "DCE" and lower-case "shfe" give 'C', as '1' does.
    const Case cases[] = {
        {'1', '0', '0', "SHFE", 'M', 'B', 'O'}, {'2', '1', '3', "SHFE", 'L', 'S', 'T'},
        {'9', '1', '3', "INE", 'L', 'S', 'T'},  {'2', '1', '3', "DCE", 'L', 'S', 'C'},
        {'2', '1', '3', "shfe", 'L', 'S', 'C'}, {'2', '1', '1', "SHFE", 'L', 'S', 'C'},
        {'\0', '0', '1', "INE", 'L', 'B', 'C'},
    };
    for (const Case& c : cases) {
        // The trace joins the three codes and the exchange, so a failing case can be told apart.
        SCOPED_TRACE(std::string({c.priceKind, c.side, c.openClose, ' '}) + c.exchange);
        CZantuVextInputOrder order = LimitOrder();
        order.PriceKind = c.priceKind;
        order.Side = c.side;
        order.OpenClose[0] = c.openClose;
        SetText(order.ExchangeCode, c.exchange);
        Api->SubmitOrder(&order, 1);
        // Each submission appends one session call, so back() is the current case's.
        const auto sent = Log->Calls("SubmitInputOrder").back().As<trade::InputOrder>();
        EXPECT_EQ(sent.PriceType, c.priceType);
        EXPECT_EQ(sent.BSFlag, c.bsFlag);
        EXPECT_EQ(sent.OCFlag, c.ocFlag);
        EXPECT_EQ(sent.TimeCondition, '3');  // the caller's, unchanged
    }
}

// A Side or OpenClose outside the codes would otherwise go out as a sell or a close: refused with a
// reply on the callback thread naming the member and the value, and nothing reaches the session.
TEST_F(Orders, OrderCodesOutsideTheirSetAreRefusedBeforeSending) {
    // Each text names the member and shows a printable value in quotes, NUL as 0x00; when both
    // members are wrong only Side is reported, so Side is checked first.
    const struct {
        char side;
        char openClose;
        const char* text;
    } cases[] = {
        {'\0', '0', "Side 0x00 is not an order code: '0' buy, '1' sell"},
        {'x', '0', "Side 'x' is not an order code: '0' buy, '1' sell"},
        {'B', '0', "Side 'B' is not an order code: '0' buy, '1' sell"},
        {'2', '0', "Side '2' is not an order code: '0' buy, '1' sell"},
        {'0', '\0', "OpenClose 0x00 is not an order code: '0' open, '1' close, '3' close today"},
        {'1', 'o', "OpenClose 'o' is not an order code: '0' open, '1' close, '3' close today"},
        {'1', '2', "OpenClose '2' is not an order code: '0' open, '1' close, '3' close today"},
        {'1', '4', "OpenClose '4' is not an order code: '0' open, '1' close, '3' close today"},
        {'1', 'T', "OpenClose 'T' is not an order code: '0' open, '1' close, '3' close today"},
        {'S', 'C', "Side 'S' is not an order code: '0' buy, '1' sell"},  // the first wrong member
    };
    LogIn();
    // Init is needed because the refusal reply is queued for the callback thread.
    Api->Init();
    int requestId = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CZantuVextInputOrder order = LimitOrder();
        order.Side = c.side;
        order.OpenClose[0] = c.openClose;
        EXPECT_EQ(Api->SubmitOrder(&order, ++requestId), 0);
        // requestId - 40 counts the refusals so far, 1 for the first case up to 10 for the last.
        ASSERT_TRUE(User.WaitFor("OnOrderInsertReply", requestId - 40));
        const TraderEvent event = User.Events("OnOrderInsertReply").back();
        EXPECT_EQ(event.RequestId, requestId);
        ASSERT_TRUE(event.HasStatus);
        EXPECT_EQ(event.Status.ErrorCode, 98);
        EXPECT_STREQ(event.Status.ErrorText, c.text);
        // The reply's record is the caller's order byte for byte, untranslated.
        EXPECT_EQ(std::memcmp(event.Record.data(), &order, sizeof order), 0);  // the order as given
    }
    EXPECT_TRUE(Log->Calls("SubmitInputOrder").empty());
}

// No login gives session id 0. The login id is read as front 1 and session -1, and the order gets
// front × 2^32 plus session: 4294967296 − 1 = 4294967295, which is 0x00000000FFFFFFFF.
TEST_F(Orders, SessionIdArithmeticAndNoLoginGivesZero) {
    CZantuVextInputOrder order = LimitOrder();
    Api->SubmitOrder(&order, 1);
    EXPECT_EQ(Log->Calls("SubmitInputOrder")[0].As<trade::InputOrder>().SessionID, 0);
    LogIn("2024-03-15", (int64_t{1} << 32) | 0xFFFFFFFF);  // front 1, session -1
    Api->SubmitOrder(&order, 2);
    EXPECT_EQ(Log->Calls("SubmitInputOrder")[1].As<trade::InputOrder>().SessionID,
              int64_t{0x00000000FFFFFFFF});
}

// Each member is filled to its full width with no NUL; the session value ends at that width, or at
// the session limit when that is smaller, as the 31 'X' cut to 15 show.
TEST_F(Orders, UnterminatedCallerMembersAreCutAtTheirWidth) {
    CZantuVextInputOrder order = LimitOrder();
    std::memset(order.InvestorCode, 'I', sizeof order.InvestorCode);      // 13, limit 15
    std::memset(order.ExchangeCode, 'E', sizeof order.ExchangeCode);      // 9, limit 16: UnitCode follows
    std::memset(order.ClientCode, 'C', sizeof order.ClientCode);          // 11, limit 15
    std::memset(order.IpAddress, 'P', sizeof order.IpAddress);            // 16, limit 32
    std::memset(order.MacAddress, 'M', sizeof order.MacAddress);          // 21, limit 32: end of the record
    std::memset(order.OrderRef, 'R', sizeof order.OrderRef);              // 13, limit 30
    std::memset(order.InstrumentCode, 'X', sizeof order.InstrumentCode);  // 31, limit 15
    // An exact-size heap copy: a read past the record is seen by AddressSanitizer.
    std::unique_ptr<CZantuVextInputOrder> copy(new CZantuVextInputOrder(order));
    Api->SubmitOrder(copy.get(), 1);
    const auto sent = Log->Calls("SubmitInputOrder")[0].As<trade::InputOrder>();
    EXPECT_EQ(sent.InvestorID, std::string(13, 'I'));
    EXPECT_EQ(sent.ExchangeID, std::string(9, 'E'));
    EXPECT_EQ(sent.ClientID, std::string(11, 'C'));
    EXPECT_EQ(sent.IPAddress, std::string(16, 'P'));
    EXPECT_EQ(sent.MacAddress, std::string(21, 'M'));
    EXPECT_EQ(sent.OrderRef, std::string(13, 'R'));
    EXPECT_EQ(sent.InstrumentID, std::string(15, 'X'));
    // The unit code is read from its own member, not from the exchange code's unterminated bytes
    // that precede it.
    EXPECT_STREQ(sent.InvestorUnit, "UNIT");
}

// A session echo with a 15-character investor id, a 16-character order ref, request id 55 and
// conditions '9'.
trade::InputOrder EchoedOrder(char priceType) {
    trade::InputOrder echoed{};
    SetText(echoed.InvestorID, "INVESTOR0123456");  // 15 characters
    SetText(echoed.InstrumentID, "rb2410");
    echoed.BSFlag = 'S';
    echoed.OCFlag = 'T';
    echoed.PriceType = priceType;
    echoed.Price = 3500.0;
    echoed.Qty = 2;
    SetText(echoed.ExchangeID, "SHFE");
    SetText(echoed.OrderRef, "REF0123456789ABC");
    echoed.RequestID = 55;
    echoed.TimeCondition = '9';
    echoed.VolumeCondition = '9';
    SetText(echoed.ClientID, "CLIENT");
    return echoed;
}

TEST_F(Orders, RejectedOrderComesBackWithTheEchoedOrder) {
    LogIn();
    const trade::InputOrder echoed = EchoedOrder('L');
    const trade::RspInfo rejected = Rejection(-2, "no money");
    Session().OnInputOrderRsp(&echoed, &rejected, 31, 0);
    const auto events = User.Events("OnOrderInsertReply");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].RequestId, 31);
    EXPECT_TRUE(events[0].IsLast);
    // RspNo -2 comes back as 65534, that is 65536 − 2, its 16 bits read unsigned.
    EXPECT_EQ(events[0].Status.ErrorCode, 65534);
    EXPECT_STREQ(events[0].Status.ErrorText, "no money");
    const auto reply = events[0].As<CZantuVextInputOrder>();
    CZantuVextInputOrder expected{};
    SetText(expected.BrokerCode, "B1");
    // The investor id is cut to 12 characters: "INVESTOR012" plus '3' at index 11.
    SetText(expected.InvestorCode, "INVESTOR012");
    expected.InvestorCode[11] = '3';
    SetText(expected.InstrumentCode, "rb2410");
    // The order ref is cut to 12 characters: the 13th character is overwritten with NUL.
    SetText(expected.OrderRef, "REF0123456789");
    expected.OrderRef[12] = '\0';
    // UserCode takes the full 15-character investor id.
    SetText(expected.UserCode, "INVESTOR0123456");
    expected.PriceKind = '2';
    expected.Side = '1';
    expected.OpenClose[0] = '3';
    // Fixed91, Fixed120, Fixed124 and Fixed136 take the same values here as in the order
    // notification below.
    expected.Fixed91 = '1';
    expected.Price = 3500.0;
    expected.Quantity = 2;
    // The echo's '9' conditions are not copied: for this limit echo the reply says TimeRule '3'
    // and VolumeRule '1'.
    expected.TimeRule = '3';
    // The logged-in trading day without dashes.
    SetText(expected.TradingDayCopy, "20240315");
    expected.VolumeRule = '1';
    expected.Fixed120 = 1;
    expected.Fixed124 = '1';
    expected.Fixed136 = '0';
    SetText(expected.ExchangeCode, "SHFE");
    // Unset members, among them RequestId and ClientCode, must be zero, so the echo's 55 and
    // "CLIENT" are not carried.
    EXPECT_EQ(std::memcmp(&reply, &expected, sizeof expected), 0);
    EXPECT_STREQ(reply.InvestorCode, "INVESTOR0123");
    EXPECT_STREQ(reply.OrderRef, "REF012345678");
}

// A market price type gives PriceKind '1' and TimeRule '1'; no login is made, and the reply is
// still delivered.
TEST_F(Orders, MarketOrderEchoSaysTimeRuleOne) {
    const trade::InputOrder echoed = EchoedOrder('M');
    const trade::RspInfo rejected = Rejection(3, "closed");
    Session().OnInputOrderRsp(&echoed, &rejected, 1, 0);
    const auto reply = User.Events("OnOrderInsertReply")[0].As<CZantuVextInputOrder>();
    EXPECT_EQ(reply.TimeRule, '1');
    EXPECT_EQ(reply.PriceKind, '1');
}

// RspNo 0 counts as accepted and gets no reply; a missing status or a missing echoed record gets
// none either, unlike a cancellation below.
TEST_F(Orders, AcceptedOrdersAndRejectionsWithoutRecordHaveNoReply) {
    const trade::InputOrder echoed = EchoedOrder('L');
    const trade::RspInfo accepted{};
    const trade::RspInfo rejected = Rejection(3, "closed");
    Session().OnInputOrderRsp(&echoed, &accepted, 1, 0);
    Session().OnInputOrderRsp(&echoed, nullptr, 2, 0);
    Session().OnInputOrderRsp(nullptr, &rejected, 3, 0);
    EXPECT_TRUE(User.Events().empty());
}

// The session id comes from the action's FrontNumber 1 and SessionNumber -1, with the same
// arithmetic as orders, giving 2^32 − 1; the login's 5 and 7 play no part.
TEST_F(Orders, CancellationUsesTheRequestsOwnSessionNumbers) {
    LogIn();
    CZantuVextOrderAction action{};
    SetText(action.BrokerCode, "IGNORED");
    SetText(action.InvestorCode, "INV1");
    SetText(action.OrderRef, "REF1");
    action.RequestId = 99;
    action.FrontNumber = 1;
    action.SessionNumber = -1;
    SetText(action.ExchangeCode, "SHFE");
    SetText(action.OrderSysCode, "SYS1");
    SetText(action.UserCode, "IGNORED");
    SetText(action.InstrumentCode, "rb2410");
    EXPECT_EQ(Api->SubmitOrderCancel(&action, 41), 0);
    const auto calls = Log->Calls("SubmitOrderCancel");
    ASSERT_EQ(calls.size(), 1u);
    trade::OrderCancelReq expected{};
    SetText(expected.InvestorID, "INV1");
    SetText(expected.ExchangeID, "SHFE");
    SetText(expected.InstrumentID, "rb2410");
    expected.SessionID = 0x00000000FFFFFFFF;
    SetText(expected.OrderRef, "REF1");
    SetText(expected.OrderSysID, "SYS1");
    // Broker code, user code and the action's RequestId 99 have no place in the session request;
    // the call's id is the argument 41.
    EXPECT_EQ(std::memcmp(calls[0].Record.data(), &expected, sizeof expected), 0);
    EXPECT_EQ(calls[0].RequestId, 41);
}

// An accepted status or none gives no reply; a rejection gives one with the translated record, and
// a rejection without a record gives one with a null pointer and the status.
TEST_F(Orders, RejectedCancellationWithAndWithoutRecord) {
    LogIn();
    trade::OrderCancelRsp cancel{};
    SetText(cancel.InvestorID, "INV1");
    SetText(cancel.ExchangeID, "SHFE");
    SetText(cancel.InstrumentID, "rb2410");
    // The id is split: the high 32 bits give FrontNumber 3, and the low word 0xFFFFFFFE read as
    // signed gives SessionNumber -2.
    cancel.SessionID = (int64_t{3} << 32) | 0xFFFFFFFE;
    SetText(cancel.OrderRef, "REF1");
    // 30 characters; the reply keeps the first 20.
    SetText(cancel.OrderSysID, std::string(30, 'S').c_str());
    const trade::RspInfo rejected = Rejection(8, "already filled");
    const trade::RspInfo accepted{};
    Session().OnOrderCancelRsp(&cancel, &accepted, 40, 0);
    Session().OnOrderCancelRsp(&cancel, nullptr, 40, 0);
    Session().OnOrderCancelRsp(&cancel, &rejected, 41, 0);
    Session().OnOrderCancelRsp(nullptr, &rejected, 42, 0);
    const auto events = User.Events("OnOrderCancelReply");
    ASSERT_EQ(events.size(), 2u);
    const auto reply = events[0].As<CZantuVextOrderAction>();
    CZantuVextOrderAction expected{};
    SetText(expected.BrokerCode, "B1");
    SetText(expected.InvestorCode, "INV1");
    SetText(expected.OrderRef, "REF1");
    // The record's RequestId is the callback's request id 41.
    expected.RequestId = 41;
    expected.FrontNumber = 3;
    expected.SessionNumber = -2;
    SetText(expected.ExchangeCode, "SHFE");
    SetText(expected.OrderSysCode, std::string(20, 'S').c_str());
    expected.ActionCode = '0';
    // UserCode repeats the investor id.
    SetText(expected.UserCode, "INV1");
    SetText(expected.InstrumentCode, "rb2410");
    EXPECT_EQ(std::memcmp(&reply, &expected, sizeof expected), 0);
    EXPECT_EQ(events[0].Status.ErrorCode, 8);
    EXPECT_EQ(events[1].Pointer, nullptr);
    EXPECT_EQ(events[1].RequestId, 42);
    EXPECT_EQ(events[1].Status.ErrorCode, 8);
}

// A session order as a notification delivers it, entered with nothing filled.
trade::Order ServerOrder() {
    trade::Order order{};
    SetText(order.InvestorID, "INV1");
    SetText(order.TradeDate, "2024-03-14");
    SetText(order.OrderID, "000123");
    SetText(order.OrderDate, "2024-03-15");
    SetText(order.OrderTime, "09:01:02");
    SetText(order.InstrumentID, "rb2410");
    order.BSFlag = 'B';
    order.OCFlag = 'C';
    order.PriceType = 'L';
    order.Price = 3500.0;
    order.Qty = 10;
    order.QtyLeft = 10;
    order.AvgPrice = 1.5;
    SetText(order.ModifyDate, "2024-03-16");
    SetText(order.ModifyTime, "09:03:04");
    order.OrderStatus = 'I';
    order.Margin = 9.0;
    SetText(order.ExchangeID, "SHFE");
    order.SessionID = (int64_t{5} << 32) | 7;
    SetText(order.OrderRef, "REF1");
    SetText(order.AccountID, "ACC1");
    SetText(order.OrderSysID, "SYS1");
    order.RequestID = 31;
    SetText(order.ClientID, "CLIENT");
    SetText(order.IPAddress, "10.1.2.3");
    SetText(order.MacAddress, "MAC");
    SetText(order.InvestorUnit, "UNIT");
    order.TimeCondition = '3';
    order.VolumeCondition = '1';
    order.OrderSubmitStatus = '0';
    SetText(order.UserProductInfo, "PRODUCT");
    return order;
}

// Session callbacks are handled on the calling thread, so the update can be read at once without
// Init or waiting. BSFlag 'B' gives Side '0', OCFlag 'C' gives OpenClose '1' and PriceType 'L'
// gives PriceKind '2'.
TEST_F(Orders, OrderNotificationBecomesTheOrderRecord) {
    LogIn();
    const trade::Order order = ServerOrder();
    Session().OnOrderNty(&order);
    const auto events = User.Events("OnOrderUpdate");
    ASSERT_EQ(events.size(), 1u);
    CZantuVextOrder expected{};
    SetText(expected.BrokerCode, "B1");
    SetText(expected.InvestorCode, "INV1");
    SetText(expected.InstrumentCode, "rb2410");
    SetText(expected.OrderRef, "REF1");
    SetText(expected.UserCode, "INV1");
    expected.PriceKind = '2';
    expected.Side = '0';
    expected.OpenClose[0] = '1';
    expected.Fixed91 = '1';
    expected.Price = 3500.0;
    expected.Quantity = 10;
    expected.TimeRule = '3';
    // Both trading days come from the login, not from the order's TradeDate of 2024-03-14.
    SetText(expected.TradingDayCopy, "20240315");
    expected.VolumeRule = '1';
    expected.Fixed120 = 1;
    expected.Fixed124 = '1';
    expected.Fixed136 = '0';
    expected.RequestId = 31;
    SetText(expected.OrderCode, "000123");
    SetText(expected.ExchangeCode, "SHFE");
    SetText(expected.ClientCode, "CLIENT");
    SetText(expected.ExchangeInstrumentCode, "rb2410");
    SetText(expected.AccountCode, "ACC1");
    expected.SubmitState = '0';
    SetText(expected.TradingDay, "20240315");
    SetText(expected.OrderSysCode, "SYS1");
    expected.OrderState = '3';
    expected.FilledQuantity = 0;
    expected.RemainingQuantity = 10;
    // EntryDate is OrderDate without dashes; ChangeTime is ModifyTime, and ModifyDate is not
    // carried.
    SetText(expected.EntryDate, "20240315");
    SetText(expected.EntryTime, "09:01:02");
    SetText(expected.ChangeTime, "09:03:04");
    // FrontNumber 5 and SessionNumber 7 are split from the order's (5 << 32) | 7.
    expected.FrontNumber = 5;
    expected.SessionNumber = 7;
    SetText(expected.ProductInfo, "PRODUCT");
    SetText(expected.StateText, "\322\321\261\250\310\353");  // entered, GBK
    // The number is read from OrderID "000123".
    expected.OrderNumber = 123;
    SetText(expected.UnitCode, "UNIT");
    SetText(expected.IpAddress, "10.1.2.3");
    SetText(expected.MacAddress, "MAC");
    // Session members with no counterpart set here, such as AvgPrice and Margin, leave zero bytes.
    EXPECT_EQ(std::memcmp(events[0].Record.data(), &expected, sizeof expected), 0);
}

// FilledQuantity is Qty − QtyLeft, so 10 − 4 = 6; status 'I' gives state '3' while nothing is
// filled and '1' once part is; a nonempty OrderStatusDesc replaces the built-in text.
TEST_F(Orders, OrderStatesQuantitiesAndTexts) {
    struct Case {
        char status;
        int32_t qty;
        int32_t qtyLeft;
        const char* description;
        char state;
        int32_t filled;
        const char* text;  // GBK
    };
    const Case cases[] = {
        {'I', 10, 10, "", '3', 0, "\322\321\261\250\310\353"},          // entered
        {'I', 10, 4, "", '1', 6, "\262\277\267\326\263\311\275\273"},   // partly filled
        {'F', 10, 0, "", '0', 10, "\310\253\262\277\263\311\275\273"},  // all filled
        {'C', 10, 10, "", '5', 0, "\322\321\263\267\317\373"},          // cancelled
        {'X', 10, 10, "", 'a', 0, "\322\321\312\334\300\355"},          // accepted
        {'F', 10, 0, "server text", '0', 10, "server text"},
        {'I', INT_MIN, 1, "", '1', INT_MAX, "\262\277\267\326\263\311\275\273"},  // wraps
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.status) + " " + std::to_string(c.qtyLeft));
        trade::Order order = ServerOrder();
        order.OrderStatus = c.status;
        order.Qty = c.qty;
        order.QtyLeft = c.qtyLeft;
        SetText(order.OrderStatusDesc, c.description);
        Session().OnOrderNty(&order);
        const auto record = User.Events("OnOrderUpdate").back().As<CZantuVextOrder>();
        EXPECT_EQ(record.OrderState, c.state);
        EXPECT_EQ(record.FilledQuantity, c.filled);
        EXPECT_EQ(record.RemainingQuantity, c.qtyLeft);
        EXPECT_STREQ(record.StateText, c.text);
    }
}

// OrderNumber reads a signed decimal prefix after spaces: "  -42x" gives -42, "A123" and "" give
// 0. A dashed date keeps characters 1–4, 6–7 and 9–10, so "2024-3-5" gives "2024", "3-" and
// nothing past its end, "20243-"; the undashed date comes through unchanged.
TEST_F(Orders, OrderNumbersAndDatesOfEveryForm) {
    struct Case {
        const char* orderId;
        int32_t number;
        const char* orderDate;
        const char* entryDate;
    };
    const Case cases[] = {
        {"000123", 123, "2024-03-15", "20240315"},
        {"  -42x", -42, "20240315", "20240315"},
        {"A123", 0, "", ""},
        {"", 0, "2024-3-5", "20243-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orderId);
        trade::Order order = ServerOrder();
        SetText(order.OrderID, c.orderId);
        SetText(order.OrderDate, c.orderDate);
        Session().OnOrderNty(&order);
        const auto record = User.Events("OnOrderUpdate").back().As<CZantuVextOrder>();
        EXPECT_EQ(record.OrderNumber, c.number);
        EXPECT_STREQ(record.EntryDate, c.entryDate);
    }
}

// A session fill that sells to close today.
trade::Trade ServerTrade() {
    trade::Trade fill{};
    SetText(fill.InvestorID, "INV1");
    SetText(fill.TradeDate, "2024-03-14");
    SetText(fill.MatchID, "M1");
    SetText(fill.OrderID, "000456");
    SetText(fill.InstrumentID, "rb2410");
    fill.BSFlag = 'S';
    fill.OCFlag = 'T';
    fill.Price = 3501.0;
    fill.Qty = 2;
    SetText(fill.MatchDate, "2024-03-15");
    SetText(fill.MatchTime, "09:05:06");
    fill.FeeRate = 0.5;
    fill.Margin = 7.0;
    SetText(fill.ExchangeID, "SHFE");
    SetText(fill.AccountID, "ACC1");
    SetText(fill.OrderSysID, "SYS1");
    SetText(fill.OrderRef, "REF1");
    SetText(fill.ClientID, "CLIENT");
    SetText(fill.InvestorUnit, "UNIT");
    return fill;
}

// BSFlag 'S' gives Side '1' and OCFlag 'T' gives OpenClose '3'; TradeCode is MatchID, FillDate is
// MatchDate without dashes, TradingDay is the login's, and 456 is read from "000456".
TEST_F(Orders, TradeNotificationBecomesTheTradeRecord) {
    LogIn();
    const trade::Trade fill = ServerTrade();
    Session().OnTradeNty(&fill);
    const auto events = User.Events("OnTradeUpdate");
    ASSERT_EQ(events.size(), 1u);
    CZantuVextTrade expected{};
    SetText(expected.BrokerCode, "B1");
    SetText(expected.InvestorCode, "INV1");
    SetText(expected.InstrumentCode, "rb2410");
    SetText(expected.OrderRef, "REF1");
    SetText(expected.UserCode, "INV1");
    SetText(expected.ExchangeCode, "SHFE");
    SetText(expected.TradeCode, "M1");
    expected.Side = '1';
    SetText(expected.OrderSysCode, "SYS1");
    SetText(expected.ClientCode, "CLIENT");
    SetText(expected.ExchangeInstrumentCode, "rb2410");
    expected.OpenClose = '3';
    expected.Fixed191 = '1';
    expected.Price = 3501.0;
    expected.Quantity = 2;
    SetText(expected.FillDate, "20240315");
    SetText(expected.FillTime, "09:05:06");
    expected.Fixed222 = '0';
    SetText(expected.AccountCode, "ACC1");
    SetText(expected.OrderCode, "000456");
    SetText(expected.TradingDay, "20240315");
    expected.OrderNumber = 456;
    SetText(expected.UnitCode, "UNIT");
    EXPECT_EQ(std::memcmp(events[0].Record.data(), &expected, sizeof expected), 0);
}

// With no callback object, the notifications are dropped at once; as they are handled on the
// calling thread, nothing is left to arrive later.
TEST_F(Orders, NotificationsWithoutCallbackObjectAreDropped) {
    Api->SetSpi(nullptr);
    const trade::Order order = ServerOrder();
    const trade::Trade fill = ServerTrade();
    Session().OnOrderNty(&order);
    Session().OnTradeNty(&fill);
    EXPECT_TRUE(User.Events().empty());
}

// The filters take InvestorID from the login (U1), ignore Reserved0, and cut the unterminated
// ExchangeCode at its 9 bytes.
TEST_F(Orders, OrderAndTradeQueriesSendTheFilterAndReplyPerRecord) {
    LogIn();
    CZantuVextOrderQuery orders{};
    std::memset(orders.Reserved0, 'x', sizeof orders.Reserved0);
    SetText(orders.InstrumentCode, "rb2410");
    std::memset(orders.ExchangeCode, 'E', sizeof orders.ExchangeCode);  // no NUL
    EXPECT_EQ(Api->QueryOrders(&orders, 51), 0);
    CZantuVextTradeQuery trades{};
    SetText(trades.ExchangeCode, "SHFE");
    EXPECT_EQ(Api->QueryTrades(&trades, 52), 0);
    const auto orderQuery = Log->Calls("QueryOrder")[0].As<trade::OrderQueryReq>();
    EXPECT_STREQ(orderQuery.InvestorID, "U1");
    EXPECT_STREQ(orderQuery.InstrumentID, "rb2410");
    EXPECT_EQ(orderQuery.ExchangeID, std::string(9, 'E'));
    const auto tradeQuery = Log->Calls("QueryTrade")[0].As<trade::TradeQueryReq>();
    EXPECT_STREQ(tradeQuery.InvestorID, "U1");
    EXPECT_STREQ(tradeQuery.InstrumentID, "");
    EXPECT_STREQ(tradeQuery.ExchangeID, "SHFE");

    const trade::Order order = ServerOrder();
    const trade::RspInfo ok{};
    // A fourth argument of 1 gives IsLast false and 0 gives true; each record gets its own reply.
    Session().OnOrderQueryRsp(&order, &ok, 51, 1);
    Session().OnOrderQueryRsp(&order, &ok, 51, 0);
    // With no record and no status there is still one reply: a null pointer, no status block,
    // marked last.
    Session().OnTradeQueryRsp(nullptr, nullptr, 52, 0);  // nothing found
    const auto replies = User.Events("OnOrderQueryReply");
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_FALSE(replies[0].IsLast);
    EXPECT_TRUE(replies[1].IsLast);
    EXPECT_EQ(replies[0].As<CZantuVextOrder>().OrderNumber, 123);
    EXPECT_EQ(replies[0].As<CZantuVextOrder>().OrderState, '3');
    const auto empty = User.Events("OnTradeQueryReply");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].Pointer, nullptr);
    EXPECT_FALSE(empty[0].HasStatus);
    EXPECT_TRUE(empty[0].IsLast);
    EXPECT_EQ(empty[0].RequestId, 52);
}

TEST_F(Orders, NotificationsCarryTheCodesAndDayOfTheLatestLogin) {
    // The first notifications after each login, and one in between, show that login's broker, user
    // and trading day, never those of the one before.
    const trade::Order order = ServerOrder();
    const trade::Trade fill = ServerTrade();
    struct Login {
        const char* broker;
        const char* user;
        const char* tradeDate;
        const char* tradingDay;
    };
    const Login logins[] = {{"B1", "U1", "2024-03-15", "20240315"},
                            {"B2", "U2", "2024-03-18", "20240318"},
                            {"B2", "U2", "2024-03-19", "20240319"}};
    // Each round adds two order updates, one before and one after the login reply, and one fill,
    // so seen indexes them.
    size_t seen = 0;
    for (const Login& login : logins) {
        SCOPED_TRACE(login.tradingDay);
        CZantuVextLoginRequest request{};
        SetText(request.BrokerCode, login.broker);
        SetText(request.UserCode, login.user);
        Api->SubmitLogin(&request, 1);
        Session().OnOrderNty(&order);  // before the reply: the new codes, no day yet for a new user
        trade::LoginRsp reply{};
        SetText(reply.TradeDate, login.tradeDate);
        const trade::RspInfo ok{};
        Session().OnLoginRsp(&reply, &ok, 1, 0);
        Session().OnOrderNty(&order);
        Session().OnTradeNty(&fill);
        const auto orders = User.Events("OnOrderUpdate");
        const auto fills = User.Events("OnTradeUpdate");
        ASSERT_EQ(orders.size(), seen * 2 + 2);
        ASSERT_EQ(fills.size(), seen + 1);
        CZantuVextOrder before;
        // orders[seen * 2] is the update sent before this login's reply, orders[seen * 2 + 1] the
        // one after.
        std::memcpy(&before, orders[seen * 2].Record.data(), sizeof before);
        EXPECT_STREQ(before.BrokerCode, login.broker);
        CZantuVextOrder after;
        std::memcpy(&after, orders[seen * 2 + 1].Record.data(), sizeof after);
        EXPECT_STREQ(after.BrokerCode, login.broker);
        EXPECT_STREQ(after.TradingDay, login.tradingDay);
        EXPECT_STREQ(after.TradingDayCopy, login.tradingDay);
        CZantuVextTrade traded;
        std::memcpy(&traded, fills[seen].Record.data(), sizeof traded);
        EXPECT_STREQ(traded.BrokerCode, login.broker);
        EXPECT_STREQ(traded.TradingDay, login.tradingDay);
        ++seen;
    }
}

// Notifications copy padded texts as blocks: for such records the same bytes as the copy up to each NUL.
template <typename Public, typename R>
void ExpectBlockCopiesMatchTheGeneralCopies(std::mt19937& random) {
    // 2000 rounds with random padded session records and random context texts.
    for (int round = 0; round < 2000; ++round) {
        const R record = differential::PaddedRecord<R>(random);
        tradeapi::ReplyContext context{};
        differential::SetPaddedText(context.BrokerCode, random);
        differential::SetPaddedText(context.UserCode, random);
        differential::SetPaddedText(context.TradingDay, random);
        Public general;
        Public blocks;
        // Both outputs start from the same filler, so a byte left unwritten compares equal only if
        // both paths leave it unwritten.
        std::memset(&general, 0x6B, sizeof general);
        std::memset(&blocks, 0x6B, sizeof blocks);
        tradeapi::ToPublic(general, record, context, tradeapi::SourceTexts::Any);
        tradeapi::ToPublic(blocks, record, context, tradeapi::SourceTexts::Padded);
        // The ASSERT ends at the first differing round and reports its number.
        ASSERT_EQ(std::memcmp(&general, &blocks, sizeof general), 0) << "round " << round;
    }
}

TEST(NotificationTranslation, PaddedTextsCopiedAsBlocksGiveTheSameRecords) {
    // A fixed seed makes a failing round reproducible; the trade rounds continue the generator's
    // sequence after the order rounds.
    std::mt19937 random(20241213);
    ExpectBlockCopiesMatchTheGeneralCopies<CZantuVextOrder, trade::Order>(random);
    ExpectBlockCopiesMatchTheGeneralCopies<CZantuVextTrade, trade::Trade>(random);
}

}  // namespace
