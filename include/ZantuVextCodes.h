// Named code characters of the public records, so that a program writes
// order.PriceKind = ZantuVextCode::PriceKind::Limit instead of a bare '2'. Plain C++11, no other header.
#ifndef ZANTUVEXT_CODES_H
#define ZANTUVEXT_CODES_H

namespace ZantuVextCode {

// CZantuVextInputOrder::PriceKind and the order records. An order entry with any other PriceKind, an
// empty one included, is sent as a limit order.
namespace PriceKind {
const char Market = '1';
const char Limit = '2';
}  // namespace PriceKind

// Side of orders, trades and position details. SubmitOrder refuses any other Side (status 98).
namespace Side {
const char Buy = '0';
const char Sell = '1';
}  // namespace Side

// CZantuVextInputOrder::OpenClose[0] and CZantuVextTrade::OpenClose. CloseToday is sent as such only to
// SHFE and INE; elsewhere it closes like Close. SubmitOrder refuses any other code (status 98).
namespace OpenClose {
const char Open = '0';
const char Close = '1';
const char CloseToday = '3';
}  // namespace OpenClose

// CZantuVextInputOrder::TimeRule: sent unchanged, an empty or unknown one included (the server refuses
// or defaults it; simfront takes an empty one as Day). A rejected order echoes Immediate for a market
// order and Day otherwise.
namespace TimeRule {
const char Immediate = '1';
const char Day = '3';
}  // namespace TimeRule

// CZantuVextInputOrder::VolumeRule: sent unchanged, an empty or unknown one included (the server
// refuses or defaults it; simfront takes an empty one as Any).
namespace VolumeRule {
const char Any = '1';
}  // namespace VolumeRule

// CZantuVextOrder::OrderState.
namespace OrderState {
const char Filled = '0';
const char PartlyFilled = '1';
const char Entered = '3';
const char Cancelled = '5';
const char Accepted = 'a';
}  // namespace OrderState

// CZantuVextOrderAction::ActionCode, as the cancel replies carry it.
namespace ActionCode {
const char Cancel = '0';
}  // namespace ActionCode

// CZantuVextPosition::PositionSide.
namespace PositionSide {
const char Long = '2';
const char Short = '3';
}  // namespace PositionSide

// CZantuVextPosition::PositionDay.
namespace PositionDay {
const char Today = '1';
const char Earlier = '2';
}  // namespace PositionDay

// ProductClass of CZantuVextInstrument, CZantuVextProduct and CZantuVextProductQuery. An instrument of
// another kind carries the server's own letter ('B', 'D' or 'E') or nothing; Other and the classes
// '3', '5' and '6' cannot be queried (the query is answered with error 99).
namespace ProductClass {
const char Futures = '1';
const char Options = '2';
const char Other = '4';
}  // namespace ProductClass

// CZantuVextInstrument::OptionKind.
namespace OptionKind {
const char Call = '1';
const char Put = '2';
}  // namespace OptionKind

}  // namespace ZantuVextCode

#endif
