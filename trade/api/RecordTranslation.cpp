/*
 * Translates the trading object's public records into session records and back. MemberPairs.def is
 * expanded twice: first to define the CopyPairs templates, which zero-fill the target and copy
 * each listed member pair, then to instantiate their default form for other files. Most ToSession
 * and ToPublic functions call CopyPairs first and then write over its result with translated
 * codes, dates, fixed values and the codes stored in ReplyContext. CopyPairs must stay first,
 * because its zero-fill would erase anything set before it. Orders and trades choose their text
 * form at run time and run a template instance, and the Build functions make replies from the
 * request and context alone.
 */
#include "trade/api/RecordTranslation.h"

#include <cstring>
#include <limits>
#include <type_traits>

#include "translate/DateText.h"
#include "translate/Numbers.h"
#include "translate/OrderCodes.h"
#include "translate/ReferenceCodes.h"

namespace tradeapi {

using translate::CopyText;
using translate::ToPublicDate;

namespace {

// Into a member that is still all zero (CopyPairs zero-fills its target first).
template <SourceTexts Texts, size_t TargetWidth, size_t SourceWidth>
void CopyMember(char (&target)[TargetWidth], const char (&source)[SourceWidth]) {
    // Both array widths reach PlaceTextFrom as template arguments, so the copy can be bounded by
    // each array. Texts is passed along unchanged.
    translate::PlaceTextFrom<Texts>(target, source);
}

// Numbers and code characters keep their type: a pair of different types does not compile.
template <SourceTexts, typename T>
requires std::is_arithmetic_v<T>
void CopyMember(T& target, const T& source) {
    // Texts is unused here. It is there so that every KDX_PAIR expansion can call text and number
    // members the same way.
    target = source;
}

// Qty - QtyLeft as the server's numbers stand, wrapping instead of overflowing.
int32_t FilledQuantity(int32_t qty, int32_t qtyLeft) {
    // Unsigned subtraction is modular, so the result is defined for any pair. Qty 10 and QtyLeft 3
    // give 7, and Qty 0 and QtyLeft 5 give 4294967291, which becomes -5 again as int32_t.
    return static_cast<int32_t>(static_cast<uint32_t>(qty) - static_cast<uint32_t>(qtyLeft));
}

// Into a target that is still all zero.
template <SourceTexts Texts>
void SetStateText(char (&target)[81], const char (&description)[31], char orderState) {
    // A non-empty server description takes priority. Otherwise the text for the state code is
    // used, and that code is the translated public state, not the server's status.
    if (description[0] != '\0') {
        CopyMember<Texts>(target, description);
    } else {
        const char* text = translate::OrderStateText(orderState);
        CopyText(target, sizeof target, text, std::strlen(text));
    }
}

// The members up to byte 136 that CZantuVextInputOrder and CZantuVextOrder share, other than the
// pairs and the time and volume rules, after CopyPairs.
template <SourceTexts Texts, typename PublicOrder, typename SessionOrder>
void SetOrderHead(PublicOrder& target, const SessionOrder& order, const ReplyContext& context) {
    // Runs after CopyPairs, which zero-fills the target. Called earlier, these members would be
    // wiped.
    CopyMember<Texts>(target.BrokerCode, context.BrokerCode);
    target.PriceKind = translate::ToPriceKind(order.PriceType);
    target.Side = translate::ToSide(order.BSFlag);
    target.OpenClose[0] = translate::ToOpenClose(order.OCFlag);
    // The Fixed members get the same constants for every order, whatever the session record holds.
    target.Fixed91 = '1';
    CopyMember<Texts>(target.TradingDayCopy, context.TradingDay);
    target.Fixed120 = 1;
    target.Fixed124 = '1';
    target.Fixed136 = '0';
}

// Unpacks a RateSplit into its two target members. The translate function that built the split
// decides which half carries the value.
void PlaceRate(double& ratio, double& amount, translate::RateSplit split) {
    ratio = split.Ratio;
    amount = split.Amount;
}

}  // namespace

// First pass: KDX_PAIRS opens a CopyPairs definition that value-initialises the target, each
// KDX_PAIR adds one CopyMember call, and KDX_END_PAIRS closes the body. The text copies and
// SetStateText depend on this zero-fill.
#define KDX_PAIRS(Target, Source)                          \
    template <SourceTexts Texts>                           \
    void CopyPairs(Target& target, const Source& source) { \
        target = Target{};
#define KDX_PAIR(targetMember, sourceMember) CopyMember<Texts>(target.targetMember, source.sourceMember);
#define KDX_END_PAIRS() }
#include "trade/api/MemberPairs.def"
#undef KDX_PAIRS
#undef KDX_PAIR
#undef KDX_END_PAIRS

// The default form, for callers in other files; the padded form is instantiated here where it is used.
#define KDX_PAIRS(Target, Source) \
    template void CopyPairs<SourceTexts::Any>(Target & target, const Source& source);
// In this pass the pairs expand to nothing, so each record leaves only its explicit instantiation
// line.
#define KDX_PAIR(targetMember, sourceMember)
#define KDX_END_PAIRS()
#include "trade/api/MemberPairs.def"
#undef KDX_PAIRS
#undef KDX_PAIR
#undef KDX_END_PAIRS

// ---- Requests

void ToSession(trade::InputOrder& target, const CZantuVextInputOrder& order, int64_t sessionId) {
    // The pairs go first. The translated codes below then overwrite whatever the pairs left in
    // those members.
    CopyPairs(target, order);
    target.PriceType = translate::ToPriceType(order.PriceKind);
    target.BSFlag = translate::ToBSFlag(order.Side);
    // The open/close translation also reads the exchange code, bounded by that member's width.
    target.OCFlag = translate::ToOCFlag(order.OpenClose[0], order.ExchangeCode, sizeof order.ExchangeCode);
    target.SessionID = sessionId;
    target.ConditionType = 'P';
    target.ConditionMethod = '5';
    target.ConditionPrice = 0.0;
}

void ToSession(trade::OrderCancelReq& target, const CZantuVextOrderAction& action) {
    CopyPairs(target, action);
    // Combines the request's front and session numbers into the single session identifier.
    target.SessionID = translate::ToSessionId(action.FrontNumber, action.SessionNumber);
}

// ---- Replies and notifications

void ToPublic(CZantuVextLoginReply& target, const trade::LoginRsp& login, const ReplyContext& context,
              const std::tm& now) {
    // The login reply has no member pairs, so it zero-fills itself.
    target = CZantuVextLoginReply{};
    ToPublicDate(target.TradingDate, login.TradeDate);
    translate::FormatTime(target.LoginClock, now);
    CopyText(target.BrokerCode, context.BrokerCode);
    CopyText(target.UserCode, context.UserCode);
    CopyText(target.ServerName, login.SysName);
    target.FrontNumber = translate::FrontNumberOf(login.SessionID);
    target.SessionNumber = translate::SessionNumberOf(login.SessionID);
    CopyText(target.OrderRefSeed, "1");
    // The exchange clocks are copied from LoginClock, so this must follow FormatTime.
    // ExchangeClock1's width is used for all five.
    for (char* clock : {target.ExchangeClock1, target.ExchangeClock2, target.ExchangeClock3,
                        target.ExchangeClock4, target.ExchangeClock5})
        CopyText(clock, sizeof target.ExchangeClock1, target.LoginClock, sizeof target.LoginClock);
}

void ToPublic(CZantuVextInputOrder& target, const trade::InputOrder& order, const ReplyContext& context) {
    CopyPairs(target, order);
    SetOrderHead<SourceTexts::Any>(target, order, context);
    // The echoed order states the time rule of its price kind, not the one sent.
    target.TimeRule = order.PriceType == 'M' ? '1' : '3';
    target.VolumeRule = '1';
}

void ToPublic(CZantuVextOrderAction& target, const trade::OrderCancelRsp& cancel, const ReplyContext& context,
              int requestId) {
    // RequestId comes from the caller, because the cancel reply does not carry it.
    CopyPairs(target, cancel);
    CopyText(target.BrokerCode, context.BrokerCode);
    target.RequestId = requestId;
    target.FrontNumber = translate::FrontNumberOf(cancel.SessionID);
    target.SessionNumber = translate::SessionNumberOf(cancel.SessionID);
    target.ActionCode = '0';
}

namespace {

// The context's texts are padded whenever the record's are: the trading object builds it with CopyText.
template <SourceTexts Texts>
void OrderToPublic(CZantuVextOrder& target, const trade::Order& order, const ReplyContext& context) {
    // The order matters here: pairs, then the head, then OrderState, which SetStateText reads as
    // its fallback. For example, Qty 10 and QtyLeft 4 give FilledQuantity 6.
    CopyPairs<Texts>(target, order);
    SetOrderHead<Texts>(target, order, context);
    CopyMember<Texts>(target.TradingDay, context.TradingDay);
    // The state depends on the remaining quantity as well as the server status.
    target.OrderState = translate::ToOrderState(order.OrderStatus, order.Qty, order.QtyLeft);
    target.FilledQuantity = FilledQuantity(order.Qty, order.QtyLeft);
    ToPublicDate(target.EntryDate, order.OrderDate);
    target.FrontNumber = translate::FrontNumberOf(order.SessionID);
    target.SessionNumber = translate::SessionNumberOf(order.SessionID);
    // Reads target.OrderState, so it must stay after that member is set.
    SetStateText<Texts>(target.StateText, order.OrderStatusDesc, target.OrderState);
    // Only the leading decimal digits of the server's OrderID become the public number.
    target.OrderNumber = translate::LeadingDecimal(order.OrderID);
}

// Follows the same sequence as OrderToPublic. OpenClose is a single character here, not an array.
template <SourceTexts Texts>
void TradeToPublic(CZantuVextTrade& target, const trade::Trade& fill, const ReplyContext& context) {
    CopyPairs<Texts>(target, fill);
    CopyMember<Texts>(target.BrokerCode, context.BrokerCode);
    target.Side = translate::ToSide(fill.BSFlag);
    target.OpenClose = translate::ToOpenClose(fill.OCFlag);
    target.Fixed191 = '1';
    ToPublicDate(target.FillDate, fill.MatchDate);
    target.Fixed222 = '0';
    CopyMember<Texts>(target.TradingDay, context.TradingDay);
    target.OrderNumber = translate::LeadingDecimal(fill.OrderID);
}

}  // namespace

void ToPublic(CZantuVextOrder& target, const trade::Order& order, const ReplyContext& context,
              SourceTexts texts) {
    // The lambda reads the form back as the constant decltype(form)::value to choose the template
    // instance.
    translate::WithTexts(texts,
                         [&](auto form) { OrderToPublic<decltype(form)::value>(target, order, context); });
}

void ToPublic(CZantuVextTrade& target, const trade::Trade& fill, const ReplyContext& context,
              SourceTexts texts) {
    translate::WithTexts(texts,
                         [&](auto form) { TradeToPublic<decltype(form)::value>(target, fill, context); });
}

void ToPublic(CZantuVextPosition& target, const trade::Posi& position, const ReplyContext& context) {
    // The investor code is the stored user code, because the position record's pairs do not supply
    // it.
    CopyPairs(target, position);
    CopyText(target.BrokerCode, context.BrokerCode);
    CopyText(target.InvestorCode, context.UserCode);
    target.PositionSide = translate::ToPositionSide(position.BSFlag);
    target.Fixed56 = '1';
    target.PositionDay = translate::ToPositionDay(position.PositionDate);
    CopyText(target.TradingDay, context.TradingDay);
    // The margin rate type decides whether the single rate goes to the ratio member or the amount
    // member.
    PlaceRate(target.RatioMarginRate, target.AmountMarginRate,
              translate::SplitByMarginRateType(position.MarginRateType, position.MarginRate));
}

void ToPublic(CZantuVextAccount& target, const trade::Fund& fund, const ReplyContext& context) {
    CopyPairs(target, fund);
    CopyText(target.BrokerCode, context.BrokerCode);
    CopyText(target.InvestorCode, context.UserCode);
    CopyText(target.TradingDay, context.TradingDay);
    // The currency is fixed; the account profile uses a different fixed text.
    CopyText(target.CurrencyCode, "CNY");
}

void ToPublic(CZantuVextPositionDetail& target, const trade::PosiDetail& detail,
              const ReplyContext& context) {
    CopyPairs(target, detail);
    CopyText(target.BrokerCode, context.BrokerCode);
    CopyText(target.InvestorCode, context.UserCode);
    target.Fixed55 = '1';
    target.Side = translate::ToDetailSide(detail.BSFlag);
    // The open date comes from the detail's creation trading date.
    ToPublicDate(target.OpenDate, detail.CreateTradeDate);
    CopyText(target.TradingDay, context.TradingDay);
    target.Fixed120 = '0';
    PlaceRate(target.RatioMarginRate, target.AmountMarginRate,
              translate::SplitByMarginRateType(detail.MarginRateType, detail.MarginRate));
}

void ToPublic(CZantuVextInstrument& target, const trade::Instrument& instrument, const ReplyContext&) {
    // CreateDate copies the already-converted OpenDate, so it must follow it.
    CopyPairs(target, instrument);
    target.ProductClass = translate::InstrumentProductClass(instrument.InstrumentType);
    // An empty server date stays empty.
    ToPublicDate(target.OpenDate, instrument.OpenDate);
    CopyText(target.CreateDate, target.OpenDate);
    ToPublicDate(target.ExpireDate, instrument.ExpiredDate);
    // Both delivery dates equal the expiry date.
    CopyText(target.DeliveryStart, target.ExpireDate);
    CopyText(target.DeliveryEnd, target.ExpireDate);
    // The delivery year and month are derived from DeliveryStart, so this runs after it is filled.
    const translate::DeliveryPeriod delivery = translate::ToDeliveryPeriod(target.DeliveryStart);
    target.DeliveryYear = delivery.Year;
    target.DeliveryMonth = delivery.Month;
    // These Fixed members get constants, two of them the largest int32_t.
    target.Fixed132 = std::numeric_limits<int32_t>::max();
    target.Fixed136 = 1;
    target.Fixed140 = std::numeric_limits<int32_t>::max();
    target.Fixed144 = 1;
    target.Fixed205 = '1';
    target.Fixed208 = 1;
    target.Fixed212 = '2';
    target.Fixed213 = '1';
    target.Fixed232 = '0';
    target.OptionKind = translate::ToOptionKind(instrument.OptionsType);
    target.Fixed288 = '0';
}

void ToPublic(CZantuVextProduct& target, const trade::Product& product, const ReplyContext&) {
    CopyPairs(target, product);
    // Uses a different class mapping from the one for instruments, applied to the same
    // InstrumentType field.
    target.ProductClass = translate::ProductProductClass(product.InstrumentType);
}

void ToPublic(CZantuVextExchange& target, const trade::Exchange& exchange, const ReplyContext&) {
    CopyPairs(target, exchange);
    // The only member set beyond the pairs.
    target.Fixed70 = '0';
}

void ToPublic(CZantuVextFeeRate& target, const trade::InvestorFeeRate& rate, const ReplyContext& context) {
    // One FeeType governs all three rates: open, close and close-today.
    CopyPairs(target, rate);
    target.Fixed31 = '1';
    CopyText(target.BrokerCode, context.BrokerCode);
    PlaceRate(target.OpenFeeRatio, target.OpenFeeAmount,
              translate::SplitRatioElseAmount(rate.FeeType, rate.FeeRate));
    PlaceRate(target.CloseFeeRatio, target.CloseFeeAmount,
              translate::SplitRatioElseAmount(rate.FeeType, rate.CloseFeeRate));
    PlaceRate(target.CloseTodayFeeRatio, target.CloseTodayFeeAmount,
              translate::SplitRatioElseAmount(rate.FeeType, rate.CloseTodayFeeRate));
}

void ToPublic(CZantuVextMarginRate& target, const trade::InvestorMarginRate& rate,
              const ReplyContext& context) {
    CopyPairs(target, rate);
    target.Fixed31 = '1';
    CopyText(target.BrokerCode, context.BrokerCode);
    target.Fixed56 = '1';
    // MarginRateType splits the long and short rates the same way.
    PlaceRate(target.LongMarginRatio, target.LongMarginAmount,
              translate::SplitRatioElseAmount(rate.MarginRateType, rate.LongMarginRate));
    PlaceRate(target.ShortMarginRatio, target.ShortMarginAmount,
              translate::SplitRatioElseAmount(rate.MarginRateType, rate.ShortMarginRate));
}

void ToPublic(CZantuVextExchangeMarginRate& target, const trade::ExchangeMarginRate& rate,
              const ReplyContext&) {
    CopyPairs(target, rate);
    // Same split as the investor margin rate, without the broker code.
    target.Fixed42 = '1';
    PlaceRate(target.LongMarginRatio, target.LongMarginAmount,
              translate::SplitRatioElseAmount(rate.MarginRateType, rate.LongMarginRate));
    PlaceRate(target.ShortMarginRatio, target.ShortMarginAmount,
              translate::SplitRatioElseAmount(rate.MarginRateType, rate.ShortMarginRate));
}

void ToPublic(CZantuVextMarketSnapshot& target, const trade::Quot& quote, const ReplyContext& context) {
    // The open-interest counts become doubles, and TotalVolume keeps only the low part of
    // QtyTotal.
    CopyPairs(target, quote);
    // The trading day of the login, not the quote's own date.
    CopyText(target.TradingDate, context.TradingDay);
    target.PriorOpenInterest = translate::CountToDouble(quote.PreOI);
    target.TotalVolume = translate::LowWord(quote.QtyTotal);
    target.CurrentOpenInterest = translate::CountToDouble(quote.OI);
    ToPublicDate(target.ChangeDate, quote.ModifyDate);
}

// ---- Locally answered replies

void BuildIdentityReply(CZantuVextIdentityReply& target, const CZantuVextIdentityRequest& request) {
    // Echoes the request's codes and needs no stored context.
    target = CZantuVextIdentityReply{};
    CopyText(target.BrokerCode, request.BrokerCode);
    CopyText(target.UserCode, request.UserCode);
    CopyText(target.ClientTag, request.ClientTag);
}

void BuildConfirmation(CZantuVextConfirmation& target, const CZantuVextConfirmation& request,
                       const ReplyContext& context, const std::tm& now) {
    // Starts from a full copy of the request, so every byte not set below keeps the caller's
    // value. ConfirmTag is then copied again as text over those bytes.
    target = request;
    CopyText(target.BrokerCode, context.BrokerCode);
    CopyText(target.InvestorCode, context.UserCode);
    CopyText(target.ConfirmTag, request.ConfirmTag);
    translate::FormatDate(target.ConfirmDate, now);
    translate::FormatTime(target.ConfirmTime, now);
}

void BuildConfirmationQuery(CZantuVextConfirmation& target, const ReplyContext& context, const std::tm& now) {
    // Unlike BuildConfirmation, this starts from an empty record.
    target = CZantuVextConfirmation{};
    CopyText(target.BrokerCode, context.BrokerCode);
    CopyText(target.InvestorCode, context.UserCode);
    translate::FormatDate(target.ConfirmDate, now);
    translate::FormatTime(target.ConfirmTime, now);
}

void BuildInvestor(CZantuVextInvestor& target, const ReplyContext& context) {
    target = CZantuVextInvestor{};
    CopyText(target.InvestorCode, context.UserCode);
    CopyText(target.BrokerCode, context.BrokerCode);
    // The user code stands in for the name, since no name is held.
    CopyText(target.InvestorName, context.UserCode);
    target.StateFlag = 1;
}

void BuildAccountProfile(CZantuVextAccountProfile& target, const ReplyContext& context) {
    target = CZantuVextAccountProfile{};
    CopyText(target.BrokerCode, context.BrokerCode);
    CopyText(target.InvestorCode, context.UserCode);
    // The profile codes and the currency are constants.
    target.ProfileCode1 = '4';
    target.ProfileCode2 = '2';
    CopyText(target.CurrencyCode, "RMB");
    target.ProfileCode3 = '4';
}

}  // namespace tradeapi
