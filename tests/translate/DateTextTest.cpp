// Server dates to YYYYMMDD and the local clock texts. Source members are exact-size heap blocks, so
// that reading past a member's width is seen by ASan.
#include "translate/DateText.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/Hex.h"

using translate::FormatDate;
using translate::FormatTime;
using translate::ToPublicDate;

// Each source text is copied into a zero-filled block of exactly sourceWidth bytes, so a text as
// long as the width has no NUL and the conversion must stop at the width. Unless the text is
// exactly eight digits, the date is taken by position: characters 0–3, 5–6 and 8–9, ending at the
// first NUL. For "2024-3-15", positions 5–6 hold "3-" and position 8 holds "5" with a NUL after
// it, giving "20243-5". For "202403150" the same positions give "2024", "31" and "0", which is
// "2024310".
TEST(DateText, ServerDatesBecomeYYYYMMDD) {
    struct Case {
        const char* name;
        std::string source;  // placed in a member of exactly sourceWidth bytes
        size_t sourceWidth;
        const char* expected;
    };
    const Case cases[] = {
        {"dashed date", "2024-03-15", 11, "20240315"},
        {"dashed date filling an unterminated member", "2024-03-15", 10, "20240315"},
        {"eight digits pass through", "20240315", 11, "20240315"},
        {"eight digits filling an unterminated member", "20240315", 8, "20240315"},
        {"empty", "", 11, ""},
        {"other separators keep the positions", "2024/09/16", 11, "20240916"},
        {"short month and day keep the positions", "2024-3-15", 11, "20243-5"},
        {"seven digits keep the positions", "2024031", 11, "202431"},
        {"nine digits keep the positions", "202403150", 11, "2024310"},
        {"eight characters that are not all digits", "2024-315", 11, "202431"},
        {"text beyond ten characters is not read", "2024-03-15T09:30", 17, "20240315"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The min keeps the copy inside the member when the text is as long as the width or
        // longer, as in the cases that fill an unterminated member.
        Bytes bytes(c.sourceWidth, 0);
        std::memcpy(bytes.data(), c.source.data(), std::min(c.source.size(), c.sourceWidth));
        ExactBuffer source(bytes);
        char target[9];
        // The 'x' fill makes any byte the conversion leaves untouched show up in the checks below.
        std::memset(target, 'x', sizeof target);
        const size_t written =
            ToPublicDate(target, sizeof target, reinterpret_cast<const char*>(source.data()), source.size());
        EXPECT_EQ(written, std::strlen(c.expected));
        EXPECT_STREQ(target, c.expected);
        // Every byte from the end of the text to the end of the 9-byte target must be NUL, so the
        // conversion zero-fills the rest of the target, not just one terminator.
        for (size_t i = written; i < sizeof target; ++i)
            EXPECT_EQ(target[i], '\0') << "byte " << i;
    }
}

// A 5-byte target holds four characters and the NUL, so only "2024" fits and 4 is returned; the
// 0xEE fill in an exact-size block shows any byte written past the fifth.
TEST(DateText, NarrowTargetIsNotOverrun) {
    const char tradeDate[11] = "2024-03-15";
    ExactBuffer target(Bytes(5, 0xEE));
    EXPECT_EQ(
        ToPublicDate(reinterpret_cast<char*>(target.data()), target.size(), tradeDate, sizeof tradeDate), 4u);
    EXPECT_BYTES(target.data(), target.size(), Hex("32 30 32 34 00"));
}

// As in std::tm, tm_mon counts from 0 and tm_year from 1900.
TEST(DateText, ClockTextsAreZeroPaddedAndCutToTheMember) {
    std::tm when{};
    when.tm_year = 2024 - 1900;
    when.tm_mon = 2;  // March
    when.tm_mday = 5;
    when.tm_hour = 9;
    when.tm_min = 5;
    when.tm_sec = 7;
    char date[9];
    char time[9];
    FormatDate(date, when);
    FormatTime(time, when);
    EXPECT_STREQ(date, "20240305");
    EXPECT_STREQ(time, "09:05:07");

    // Year 12345 makes the date "123450305", nine characters, which is cut to the eight the member
    // holds before its NUL: "12345030". Hour 123 likewise turns "123:05:07" into "123:05:0".
    when.tm_year = 12345 - 1900;  // a five-digit year cannot overrun the member
    when.tm_hour = 123;
    FormatDate(date, when);
    FormatTime(time, when);
    EXPECT_STREQ(date, "12345030");
    EXPECT_STREQ(time, "123:05:0");
}

// The clock's value varies from run to run, so only the shape and range of the texts are checked,
// by string comparison; the "23:59:60" bound lets a leap second through.
TEST(DateText, LocalWallClockGivesAPlausibleDateAndTime) {
    const std::tm now = translate::LocalWallClock();
    char date[9];
    char time[9];
    FormatDate(date, now);
    FormatTime(time, now);
    ASSERT_EQ(std::strlen(date), 8u);
    EXPECT_GE(std::string(date), "20240101");
    ASSERT_EQ(std::strlen(time), 8u);
    EXPECT_EQ(time[2], ':');
    EXPECT_EQ(time[5], ':');
    EXPECT_LE(std::string(time), "23:59:60");
}

namespace {

// The fixed-width form against the general one for one pair of widths, on texts around the ten
// characters of a dashed date; the source member is an exact-size heap block.
template <size_t TargetWidth, size_t SourceWidth>
void ExpectSameAsGeneralDate() {
    // Both targets start full of 'x' and are compared over their whole width, so the fixed-width
    // form must write the same bytes as the general form, padding included.
    SCOPED_TRACE(testing::Message() << "target " << TargetWidth << ", source " << SourceWidth);
    const char* const texts[] = {"2024-03-15", "2024/09/16", "20240315",   "2024-3-15",       "2024-03-150",
                                 "",           "2024-03-1",  "abcdefghij", "2024-03-15T09:30"};
    for (const char* text : texts) {
        Bytes bytes(SourceWidth, 0);
        std::memcpy(bytes.data(), text, std::min(std::strlen(text), SourceWidth));
        ExactBuffer source(bytes);
        char fast[TargetWidth];
        char general[TargetWidth];
        std::memset(fast, 'x', TargetWidth);
        std::memset(general, 'x', TargetWidth);
        // Reinterpreting the source as an array reference lets the fixed-width overload deduce
        // SourceWidth, while the general form is given the width as a size.
        const size_t fastLength =
            ToPublicDate(fast, *reinterpret_cast<const char(*)[SourceWidth]>(source.data()));
        EXPECT_EQ(fastLength, ToPublicDate(general, TargetWidth, reinterpret_cast<const char*>(source.data()),
                                           SourceWidth))
            << text;
        EXPECT_EQ(std::string(fast, TargetWidth), std::string(general, TargetWidth)) << text;
    }
}

}  // namespace

TEST(DateText, FixedWidthFormMatchesTheGeneralForm) {
    // The source widths are one byte more than a dashed date, two more, and exactly its ten
    // characters with no NUL; the targets are the usual 9 bytes, a wider 12, and 5, which cuts the
    // year.
    ExpectSameAsGeneralDate<9, 11>();
    ExpectSameAsGeneralDate<9, 12>();
    ExpectSameAsGeneralDate<12, 11>();
    ExpectSameAsGeneralDate<9, 10>();
    ExpectSameAsGeneralDate<5, 11>();
}
