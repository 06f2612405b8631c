// The public helpers for programs: the named code characters agree with what the libraries translate,
// and the GBK texts the libraries hand out read as UTF-8.
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ZantuVextCodes.h"
#include "ZantuVextText.h"
#include "translate/OrderCodes.h"
#include "translate/ReferenceCodes.h"
#include "transport/SessionCore.h"

namespace {

namespace code = ZantuVextCode;

// ToOCFlag also takes an exchange code and its width. For 'I' the state depends on the two
// numbers: (2, 1) is partly filled and (2, 2) is entered. A state character the table does not
// know, such as '?', becomes Accepted. The Other product class has no product query type, so its
// result is marked Refused.
TEST(PublicCodes, NameTheCharactersTheLibrariesTranslate) {
    EXPECT_EQ(translate::ToPriceType(code::PriceKind::Market), 'M');
    EXPECT_EQ(translate::ToPriceType(code::PriceKind::Limit), 'L');
    EXPECT_EQ(translate::ToPriceKind('M'), code::PriceKind::Market);
    EXPECT_EQ(translate::ToPriceKind('L'), code::PriceKind::Limit);
    EXPECT_EQ(translate::ToBSFlag(code::Side::Buy), 'B');
    EXPECT_EQ(translate::ToBSFlag(code::Side::Sell), 'S');
    EXPECT_EQ(translate::ToOCFlag(code::OpenClose::Open, "SHFE", 5), 'O');
    EXPECT_EQ(translate::ToOCFlag(code::OpenClose::Close, "SHFE", 5), 'C');
    EXPECT_EQ(translate::ToOCFlag(code::OpenClose::CloseToday, "SHFE", 5), 'T');
    EXPECT_EQ(translate::ToOpenClose('T'), code::OpenClose::CloseToday);
    EXPECT_EQ(translate::ToOrderState('F', 1, 0), code::OrderState::Filled);
    EXPECT_EQ(translate::ToOrderState('I', 2, 1), code::OrderState::PartlyFilled);
    EXPECT_EQ(translate::ToOrderState('I', 2, 2), code::OrderState::Entered);
    EXPECT_EQ(translate::ToOrderState('C', 2, 2), code::OrderState::Cancelled);
    EXPECT_EQ(translate::ToOrderState('?', 2, 2), code::OrderState::Accepted);
    EXPECT_EQ(translate::ToPositionSide('B'), code::PositionSide::Long);
    EXPECT_EQ(translate::ToPositionSide('S'), code::PositionSide::Short);
    EXPECT_EQ(translate::ToPositionDay('1'), code::PositionDay::Today);
    EXPECT_EQ(translate::ToPositionDay('2'), code::PositionDay::Earlier);
    EXPECT_EQ(translate::InstrumentProductClass('F'), code::ProductClass::Futures);
    EXPECT_EQ(translate::InstrumentProductClass('O'), code::ProductClass::Options);
    EXPECT_EQ(translate::ProductProductClass('D'), code::ProductClass::Other);
    EXPECT_TRUE(translate::ToProductQueryType(code::ProductClass::Other).Refused);
    EXPECT_EQ(translate::ToProductQueryType(code::ProductClass::Futures).InstrumentType, 'F');
    EXPECT_EQ(translate::ToOptionKind('C'), code::OptionKind::Call);
    EXPECT_EQ(translate::ToOptionKind('P'), code::OptionKind::Put);
    // The order state texts exist exactly for the named states.
    for (char state : {code::OrderState::Filled, code::OrderState::PartlyFilled, code::OrderState::Entered,
                       code::OrderState::Cancelled, code::OrderState::Accepted})
        EXPECT_STRNE(translate::OrderStateText(state), "") << state;
}

// Each library text is placed in an 81-byte member before conversion, so the single-argument Utf8
// reads up to the member's NUL. Error code 7 has no text of its own and gets the unknown-code
// text, and plain ASCII passes through unchanged.
TEST(PublicText, TheLibrariesGbkTextsReadAsUtf8) {
    struct Case {
        const char* gbk;
        const char* utf8;
    };
    const Case cases[] = {
        {translate::OrderStateText(code::OrderState::Filled), "全部成交"},
        {translate::OrderStateText(code::OrderState::PartlyFilled), "部分成交"},
        {translate::OrderStateText(code::OrderState::Entered), "已报入"},
        {translate::OrderStateText(code::OrderState::Cancelled), "已撤消"},
        {translate::OrderStateText(code::OrderState::Accepted), "已受理"},
        {CSessionCore::GetErrorText(0), "操作成功！"},
        {CSessionCore::GetErrorText(-1), "操作失败！"},
        {CSessionCore::GetErrorText(7), "未知错误编码"},
        {"Not supported", "Not supported"},
    };
    for (const Case& c : cases) {
        char member[81] = {};  // as in CZantuVextOrder::StateText
        // strncpy copies at most 80 bytes, so byte 80 stays NUL and a longer text is cut rather
        // than left unterminated.
        std::strncpy(member, c.gbk, sizeof member - 1);
        EXPECT_EQ(ZantuVextText::Utf8(member), c.utf8);
    }
}

// Each case is exactly its bytes, with no NUL after them, so decoding must stop at the given
// width. A two-byte character needs a lead byte and a valid trail byte. A lead byte at the end of
// the width, before a NUL or before 0x7F becomes one U+FFFD, and the byte after it is then read on
// its own. The bytes 0x80 and 0xFF each become one U+FFFD, as does the pair 0xAA 0xA1. The pair
// 0x81 0x40 decodes to 丂, while 0xFE 0xFE does not.
TEST(PublicText, BadBytesBecomeReplacementCharactersWithinTheWidth) {
    const std::string R = "\xEF\xBF\xBD";  // U+FFFD
    struct Case {
        const char* name;
        std::string bytes;  // the whole member, in an exact-size block
        std::string utf8;
    };
    const Case cases[] = {
        {"ASCII and a character", "a\xC4\xE3z", "a你z"},
        {"lead byte in the last byte of the width", "a\xC4\xE3\xC4", "a你" + R},
        {"lead byte before the terminator", std::string("\xC4\0\xE3", 3), R},
        {"lead byte before a byte that trails nothing",
         "\xC4\x7F"
         "b",
         R + "\x7F"
             "b"},
        {"bytes that lead nothing",
         "\x80\xFF"
         "c",
         R + R + "c"},
        {"user-defined area", "\xAA\xA1", R},
        {"trail bytes at both ends of their ranges", "\x81\x40\xFE\xFE", "丂" + R},
        {"no terminator: the width ends the text", "xyz", "xyz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // new char[n] gives a block of exactly the member's bytes, so a read one byte past it is
        // caught.
        std::unique_ptr<char[]> member(new char[c.bytes.size()]);
        std::memcpy(member.get(), c.bytes.data(), c.bytes.size());
        EXPECT_EQ(ZantuVextText::Utf8(member.get(), c.bytes.size()), c.utf8);
    }
    // A null member gives an empty string whatever width is passed.
    EXPECT_EQ(ZantuVextText::Utf8(nullptr, 8), "");
}

}  // namespace
