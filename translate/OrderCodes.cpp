/*
 * Checks and translates order code characters. CheckOrderCodes runs Refuse on Side and then on
 * OpenClose, stopping at the first bad member and filling the refusal status. The To* mappings
 * give a default flag for any character they do not list. OrderStateText builds its cases from the
 * state rows of ConstantTexts.def.
 */
#include "translate/OrderCodes.h"

#include <cstdio>
#include <cstring>

#include "translate/TextCopy.h"

namespace translate {

namespace {

// The order-entry members that choose a direction, with their codes and what they mean.
struct OrderCodeRule {
    const char* Member;
    const char* Codes;
    const char* Meaning;
};
constexpr OrderCodeRule SideRule{"Side", "01", "'0' buy, '1' sell"};
constexpr OrderCodeRule OpenCloseRule{"OpenClose", "013", "'0' open, '1' close, '3' close today"};

bool Refuse(const OrderCodeRule& rule, char value, CZantuVextRspInfo& refusal) {
    // The NUL test is needed because strchr matches the terminator, so a zero-filled member would
    // otherwise pass as a code.
    if (value != '\0' && std::strchr(rule.Codes, value) != nullptr) return false;
    char shown[8];
    const unsigned char byte = static_cast<unsigned char>(value);
    // Space counts as unprintable here, so ' ' shows as 0x20; both forms fit in shown.
    if (byte > 0x20 && byte < 0x7F) {
        std::snprintf(shown, sizeof shown, "'%c'", value);
    } else {
        std::snprintf(shown, sizeof shown, "0x%02X", byte);  // NUL and other unprintable bytes
    }
    // The refusal is reset first, so nothing from an earlier status remains in it.
    refusal = CZantuVextRspInfo{};
    refusal.ErrorCode = InvalidOrderCode;
    std::snprintf(refusal.ErrorText, sizeof refusal.ErrorText, "%s %s is not an order code: %s", rule.Member,
                  shown, rule.Meaning);
    return true;
}

}  // namespace

const char* CheckOrderCodes(char side, char openClose, CZantuVextRspInfo& refusal) {
    if (Refuse(SideRule, side, refusal)) return SideRule.Member;
    if (Refuse(OpenCloseRule, openClose, refusal)) return OpenCloseRule.Member;
    return nullptr;
}

char ToPriceType(char priceKind) {
    return priceKind == '1' ? 'M' : 'L';
}

char ToBSFlag(char side) {
    return side == '0' ? 'B' : 'S';
}

char ToOCFlag(char openClose, const char* exchangeCode, size_t exchangeCodeWidth) {
    if (openClose == '0') return 'O';
    // For example, '3' on "CFFEX" gives 'C'.
    if (openClose != '3') return 'C';
    // Only these exchanges tell closing today's position apart from closing older ones.
    const bool closesToday = SameText(exchangeCode, exchangeCodeWidth, "SHFE", 5) ||
                             SameText(exchangeCode, exchangeCodeWidth, "INE", 4);
    return closesToday ? 'T' : 'C';
}

const char* OrderStateText(char orderState) {
    switch (orderState) {
// KDX_TEXT expands to nothing, so only the state rows of the table become cases.
#define KDX_TEXT(name, value)
#define KDX_STATE_TEXT(state, value) \
    case state:                      \
        return value;
#include "translate/ConstantTexts.def"
#undef KDX_STATE_TEXT
#undef KDX_TEXT
        default:
            return "";
    }
}

}  // namespace translate
