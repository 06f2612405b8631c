// One cell of a recording, written from and read into a member of the public depth record.
//
//   text    the member's GBK text as UTF-8 (bytes that are no GBK character become U+FFFD, which reads
//           back as '?'); quoted when it holds a comma, a quote, CR or LF, a quote doubled inside
//   int     decimal
//   double  empty for +0.0, the value the library gives a price the front did not send; otherwise the
//           shortest decimal that reads back to the same bits ("-0", "inf", "-inf"); the quiet NaN as
//           "nan", any other NaN as "nan(0x" and its 16 hexadecimal digits of bits ")"
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "ZantuVextSharedRecords.h"
#include "tools/recording/RecordingColumns.h"

namespace recording {

// The longest a row can be: texts at three UTF-8 bytes per byte and quoted, doubles at 24 characters.
constexpr size_t MaxRowLength = 2048;

// A cell at p, returning its end; end bounds the cell.
char* WriteCell(char* p, char* end, const Column& column, const CZantuVextMarketSnapshot& snapshot);
char* WriteInteger(char* p, int64_t value);

// Reads an unquoted cell (quotes already removed) into the member; nullptr when it parses, else why not.
// The member is left as it was on failure.
const char* ParseCell(std::string_view cell, const Column& column, CZantuVextMarketSnapshot& snapshot);
bool ParseInteger(std::string_view cell, int64_t& value);

// UTF-8 to GBK: false for malformed UTF-8 or a character GBK does not have (U+FFFD becomes '?').
bool Utf8ToGbk(std::string_view utf8, std::string& gbk);

// The fast forms of ParseCellFast.
namespace detail {

// [-]digits[.digits] with at most 15 digits in all, into value; false for any other form. The digits
// as one integer are below 2^53 and so exact, and so is 10^f for f <= 15: their quotient is rounded
// once, as the correctly rounded reading of the decimal is.
inline bool PlainDecimal(std::string_view cell, double& value) {
    static constexpr double Pow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = cell.data();
    const char* const end = p + cell.size();
    const bool negative = p != end && *p == '-';
    p += negative;
    uint64_t digits = 0;
    int count = 0;
    const char* const whole = p;
    for (; p != end && static_cast<unsigned char>(*p - '0') < 10; ++p, ++count)
        digits = digits * 10 + static_cast<unsigned>(*p - '0');
    if (p == whole) return false;
    int fraction = 0;
    if (p != end && *p == '.') {
        const char* const first = ++p;
        for (; p != end && static_cast<unsigned char>(*p - '0') < 10; ++p, ++count)
            digits = digits * 10 + static_cast<unsigned>(*p - '0');
        fraction = static_cast<int>(p - first);
        if (fraction == 0) return false;
    }
    if (p != end || count > 15) return false;
    const double magnitude = static_cast<double>(digits) / Pow10[fraction];
    value = negative ? -magnitude : magnitude;
    return true;
}

// [-]digits, at most 9 of them: always a 32-bit integer.
inline bool PlainInteger(std::string_view cell, int& value) {
    const char* p = cell.data();
    const char* const end = p + cell.size();
    const bool negative = p != end && *p == '-';
    p += negative;
    if (p == end || end - p > 9) return false;
    int magnitude = 0;
    for (; p != end; ++p) {
        if (static_cast<unsigned char>(*p - '0') >= 10) return false;
        magnitude = magnitude * 10 + (*p - '0');
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

// Printable ASCII and control characters but NUL: the same bytes in GBK.
inline bool PlainAscii(std::string_view cell) {
    for (const char c : cell)
        if (static_cast<unsigned char>(c - 1) >= 0x7F) return false;
    return true;
}

}  // namespace detail

// The same result as ParseCell, faster for the cells a recorder writes most (ASCII texts, short
// integers, decimals of at most 15 digits without an exponent); every other cell goes to ParseCell.
// Here, so that a row's reading inlines it.
[[gnu::always_inline]] inline const char* ParseCellFast(std::string_view cell, const Column& column,
                                                        CZantuVextMarketSnapshot& snapshot) {
    char* member = reinterpret_cast<char*>(&snapshot) + column.Offset;
    switch (column.Kind) {
        case CellKind::Text:
            if (cell.size() >= column.Width || !detail::PlainAscii(cell)) break;
            std::memset(member, 0, column.Width);
            std::memcpy(member, cell.data(), cell.size());
            return nullptr;
        case CellKind::Int: {
            int value = 0;
            if (!detail::PlainInteger(cell, value)) break;
            std::memcpy(member, &value, sizeof value);
            return nullptr;
        }
        case CellKind::Double: {
            double value = 0.0;
            if (!cell.empty() && !detail::PlainDecimal(cell, value)) break;
            std::memcpy(member, &value, sizeof value);
            return nullptr;
        }
    }
    return ParseCell(cell, column, snapshot);
}

}  // namespace recording
