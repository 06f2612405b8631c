// SessionID halves, decimal texts and 64-bit count narrowing.
#include "translate/Numbers.h"

#include <climits>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/Hex.h"

using namespace translate;

// The front number forms the upper 32 bits and the session number is sign-extended and added. So
// ToSessionId(1, -1) is 2^32 − 1 = 0xFFFFFFFF rather than 0x1FFFFFFFF, and for INT_MIN and -1 the
// sum INT64_MIN − 1 wraps to INT64_MAX.
TEST(Numbers, SessionIdJoinsFrontAndSignExtendedSession) {
    EXPECT_EQ(ToSessionId(1, -1), int64_t{0x00000000FFFFFFFF});
    EXPECT_EQ(ToSessionId(5, 7), (int64_t{5} << 32) + 7);
    EXPECT_EQ(ToSessionId(0, 0), 0);
    EXPECT_EQ(ToSessionId(-1, 0), static_cast<int64_t>(0xFFFFFFFF00000000ULL));
    // Wraps instead of overflowing.
    EXPECT_EQ(ToSessionId(INT_MIN, -1), INT64_MAX);
}

// Each half is read back as a signed 32-bit value: all-ones gives -1 for both halves, and
// 0xFFFFFFFF has front 0 but session -1.
TEST(Numbers, SessionIdSplitsIntoItsHalves) {
    const int64_t id = (int64_t{5} << 32) + 7;
    EXPECT_EQ(FrontNumberOf(id), 5);
    EXPECT_EQ(SessionNumberOf(id), 7);
    EXPECT_EQ(FrontNumberOf(-1), -1);
    EXPECT_EQ(SessionNumberOf(-1), -1);
    EXPECT_EQ(FrontNumberOf(INT64_MIN), INT_MIN);
    EXPECT_EQ(SessionNumberOf(int64_t{0x00000000FFFFFFFF}), -1);
}

// Leading blanks and one sign are skipped, and digits are read up to the first non-digit. Values
// past the 32-bit range saturate at INT32_MAX or INT32_MIN, and a text with no digits gives 0.
// Leading zeros do not count toward the limit, as the 29-zero case shows.
TEST(Numbers, LeadingDecimalOfAMemberText) {
    struct Case {
        const char* text;
        int32_t value;
    };
    const Case cases[] = {
        {"000123", 123},
        {"123abc", 123},
        {"  -42", -42},
        {"\t+7", 7},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"20240916", 20240916},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"99999999999999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-99999999999999999999", INT32_MIN},
        {"12345678", 12345678},
        {"87654321x9", 87654321},
        {"1234567/8", 1234567},
        {"1234567:8", 1234567},
        {"202403150000123", INT32_MAX},
        {"000000000000000000002147483647", INT32_MAX},
        {"00000000000000000000000000042", 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The member is 31 bytes, the width used for an order id; strncpy copies at most 30 bytes,
        // so the last byte stays NUL.
        char orderId[31] = {};
        std::strncpy(orderId, c.text, sizeof orderId - 1);
        EXPECT_EQ(LeadingDecimal(orderId), c.value);
    }
}

TEST(Numbers, LeadingDecimalReadsOnlyWithinTheWidth) {
    // These members have no NUL and sit in exact-size blocks, so only the width can stop the read.
    ExactBuffer digits(Bytes(6, '7'));  // "777777" without a NUL
    EXPECT_EQ(LeadingDecimal(reinterpret_cast<const char*>(digits.data()), digits.size()), 777777);
    ExactBuffer eight(Bytes(8, '9'));  // "99999999" without a NUL, read a word at a time
    EXPECT_EQ(LeadingDecimal(*reinterpret_cast<const char(*)[8]>(eight.data())), 99999999);
    ExactBuffer nine(Bytes(9, '1'));
    EXPECT_EQ(LeadingDecimal(*reinterpret_cast<const char(*)[9]>(nine.data())), 111111111);
}

TEST(Numbers, CountsAreNarrowedOrConvertedAsUnsigned) {
    EXPECT_EQ(LowWord((int64_t{1} << 32) + 5), 5);
    EXPECT_EQ(LowWord(int64_t{1} << 31), INT32_MIN);
    EXPECT_EQ(LowWord(-1), -1);
    // A count of -1 is read as the unsigned 2^64 − 1, which as a double rounds to 2^64.
    EXPECT_EQ(CountToDouble(-1), 18446744073709551616.0);
    EXPECT_EQ(CountToDouble(123456789), 123456789.0);
}

TEST(Numbers, FixedWidthLeadingDecimalMatchesTheGeneralForm) {
    // Random texts of digits and the characters around them in the code table, in a 12-byte member.
    std::mt19937 random(7);
    // The embedded '\0' is one of the choices; subtracting one from sizeof drops only the
    // literal's final terminator.
    const char alphabet[] = "0123456789/:+- \t\0x";
    for (int round = 0; round < 20000; ++round) {
        char text[12];
        for (char& c : text)
            c = alphabet[random() % (sizeof alphabet - 1)];
        // Every third round starts with eight equal digits, so the eight-byte word path is
        // exercised and not only short runs.
        if (round % 3 == 0) std::memset(text, '0' + static_cast<char>(round % 10), 8);
        ASSERT_EQ(LeadingDecimal(text), LeadingDecimal(static_cast<const char*>(text), sizeof text))
            << std::string(text, sizeof text);
    }
}
