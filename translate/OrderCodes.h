// Code characters of orders and trades, public to session and back, and the order state with its
// text. Public codes: PriceKind '1' market, '2' limit; Side '0' buy, '1' sell; OpenClose '0' open,
// '1' close, '3' close today. Session codes: PriceType 'M'/'L', BSFlag 'B'/'S', OCFlag 'O'/'C'/'T'.
// Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZantuVextSharedRecords.h"

namespace translate {

// Side and the first OpenClose character of an order entry must be one of their codes: a zero-filled
// or misspelt member would otherwise go out as a sell or a close. Returns null when both are codes;
// otherwise the name of the first wrong member, with a status naming it and its value in refusal, e.g.
// {98, "Side 'x' is not an order code: '0' buy, '1' sell"}.
inline constexpr int InvalidOrderCode = 98;
[[nodiscard]] const char* CheckOrderCodes(char side, char openClose, CZantuVextRspInfo& refusal);

// Public to session (order entry).
[[nodiscard]] char ToPriceType(char priceKind);  // '1' -> 'M', anything else -> 'L'
[[nodiscard]] char ToBSFlag(char side);          // '0' -> 'B', anything else -> 'S'
// '0' -> 'O'; '3' -> 'T' when the exchange code (read within its width) is exactly "SHFE" or "INE",
// else 'C'; anything else -> 'C'.
[[nodiscard]] char ToOCFlag(char openClose, const char* exchangeCode, size_t exchangeCodeWidth);

// Session to public (replies and notifications), defined here: each is a few instructions, called once
// per notification, where a call would cost as much again.
[[nodiscard]] inline char ToPriceKind(char priceType) {  // 'M' -> '1', anything else -> '2'
    return priceType == 'M' ? '1' : '2';
}
[[nodiscard]] inline char ToSide(char bsFlag) {  // 'B' -> '0', anything else -> '1'
    return bsFlag == 'B' ? '0' : '1';
}
[[nodiscard]] inline char ToOpenClose(char ocFlag) {  // 'T' -> '3', 'C' -> '1', anything else -> '0'
    if (ocFlag == 'T') return '3';
    return ocFlag == 'C' ? '1' : '0';
}

// Public order state from the session's order status: 'C' -> '5' cancelled, 'F' -> '0' filled,
// 'I' -> '3' entered while nothing is filled (qty == qtyLeft), else '1' partly filled; anything else
// -> 'a' accepted.
[[nodiscard]] inline char ToOrderState(char orderStatus, int32_t qty, int32_t qtyLeft) {
    switch (orderStatus) {
        case 'C':
            return '5';
        case 'F':
            return '0';
        case 'I':
            return qty == qtyLeft ? '3' : '1';
        default:
            return 'a';
    }
}

// The GBK text of a public order state, for orders whose server description is empty; "" for a
// character that is not an order state.
[[nodiscard]] const char* OrderStateText(char orderState);

}  // namespace translate
