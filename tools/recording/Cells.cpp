/*
 * Converts single members of a market snapshot to and from CSV cell text. WriteCell finds the
 * member through the column's offset and kind, then writes it with WriteText, WriteInteger or
 * WriteDouble straight into the caller's buffer. ParseCell reverses this: it checks the whole cell
 * before storing anything, so a rejected cell leaves the member unchanged. GBK text becomes UTF-8
 * through ZantuVextText, and it is converted back through a table of GBK pairs sorted by code
 * point, built once on first use.
 */
#include "tools/recording/Cells.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "ZantuVextText.h"

namespace recording {

namespace {

constexpr uint64_t QuietNan = 0x7FF8000000000000ull;

// Counts digits by raising a power of ten: 0 and 9 give 1, 100 gives 3. The n < 20 test ends the
// loop before the product past 10^19 can be used.
int DigitCount(uint64_t value) {
    int n = 1;
    for (uint64_t limit = 10; n < 20 && value >= limit; limit *= 10)
        ++n;
    return n;
}

// Decimal digits, written in place from the last one back (no intermediate buffer: reading back
// bytes just stored one at a time stalls the processor).
char* WriteUnsigned(char* p, uint64_t value) {
    static constexpr char Pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // Every digit goes backwards from the end, two at a time. For 1234, the pair 34 comes from
    // Pairs[68..69], then the remaining 12 takes the two-digit branch.
    char* const end = p + DigitCount(value);
    char* q = end;
    while (value >= 100) {
        const size_t pair = static_cast<size_t>(value % 100) * 2;
        value /= 100;
        *--q = Pairs[pair + 1];
        *--q = Pairs[pair];
    }
    if (value >= 10) {
        *--q = Pairs[value * 2 + 1];
        *--q = Pairs[value * 2];
    } else {
        *--q = static_cast<char>('0' + value);
    }
    return end;
}

// r / 10^decimals written with its point.
char* WriteFixed(char* p, uint64_t r, uint64_t scale, int decimals) {
    p = WriteUnsigned(p, r / scale);
    *p++ = '.';
    // The fraction is written backwards into a fixed number of places, so leading zeros stay: r
    // 105, scale 100, 2 decimals gives "1.05".
    uint64_t fraction = r % scale;
    for (int i = decimals - 1; i >= 0; --i, fraction /= 10)
        p[i] = static_cast<char>('0' + fraction % 10);
    return p + decimals;
}

// Prices are mostly whole numbers or have a few decimals: those are written as such when the decimal
// reads back to the same double (r / 10^d, both exact, rounds as the reader's conversion of the decimal
// does); anything else takes the shortest form that reads back.
char* WriteDouble(char* p, char* end, double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    // Only +0.0 has all bits clear, and it becomes an empty cell. -0.0 falls through and is
    // written as "-0".
    if (bits == 0) return p;
    if (value != value) {
        if (bits == QuietNan) {
            std::memcpy(p, "nan", 3);
            return p + 3;
        }
        std::memcpy(p, "nan(0x", 6);
        p += 6;
        // Sixteen nibbles, from the highest down, so the NaN's exact bits can be parsed back.
        for (int shift = 60; shift >= 0; shift -= 4)
            *p++ = "0123456789abcdef"[(bits >> shift) & 15];
        *p++ = ')';
        return p;
    }
    constexpr double Exact = 9007199254740992.0;  // 2^53: every integer below is a double
    const double magnitude = std::fabs(value);
    if (magnitude < Exact) {
        // value < 0 is false for -0.0, so its sign bit pattern is tested separately.
        if (value < 0 || bits == 0x8000000000000000ull) *p++ = '-';
        if (magnitude == std::trunc(magnitude)) return WriteUnsigned(p, static_cast<uint64_t>(magnitude));
        static constexpr double Scale[] = {1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
        static constexpr uint64_t IntegerScale[] = {10, 100, 1000, 10000, 100000, 1000000};
        for (int d = 0; d < 6; ++d) {
            // Tries 1 to 6 decimals. For 1.25, one decimal rounds 12.5 to 13 and 1.3 fails; two
            // decimals give 125, and 125/100 == 1.25, so "1.25" is written.
            const double scaled = std::round(magnitude * Scale[d]);
            // Past 2^53 the rounded value may not be an exact integer, and the test would prove
            // nothing.
            if (scaled >= Exact) break;
            if (scaled / Scale[d] == magnitude)
                return WriteFixed(p, static_cast<uint64_t>(scaled), IntegerScale[d], d + 1);
        }
        // Drops the '-' written above, because to_chars writes its own sign. Infinities and
        // magnitudes of 2^53 or more reach to_chars directly, with their sign not yet written.
        if (value < 0) --p;
    }
    return std::to_chars(p, end, value).ptr;
}

bool NeedsQuotes(unsigned char c) {
    return c == ',' || c == '"' || c == '\r' || c == '\n';
}

char* WriteText(char* p, const char* member, size_t width) {
    // Plain ASCII without a character that needs quoting: as it is.
    size_t n = 0;
    while (n < width && member[n] != '\0' && static_cast<unsigned char>(member[n]) < 0x80 &&
           !NeedsQuotes(static_cast<unsigned char>(member[n])))
        ++n;
    // The fixed-size copies move the whole width but advance only by n. Bytes past n get
    // overwritten by later output, so the buffer needs width bytes of room.
    if (n == width || member[n] == '\0') {
        // The whole member in one copy of fixed size where the record's widths allow it.
        if (width == 9)
            std::memcpy(p, member, 9);
        else if (width == 31)
            std::memcpy(p, member, 31);
        else
            std::memcpy(p, member, n);
        return p + n;
    }
    const std::string utf8 = ZantuVextText::Utf8(member, width);
    if (std::none_of(utf8.begin(), utf8.end(),
                     [](char c) { return NeedsQuotes(static_cast<unsigned char>(c)); })) {
        std::memcpy(p, utf8.data(), utf8.size());
        return p + utf8.size();
    }
    *p++ = '"';
    // Each quote inside a quoted cell is doubled: a"b becomes "a""b".
    for (char c : utf8) {
        if (c == '"') *p++ = '"';
        *p++ = c;
    }
    *p++ = '"';
    return p;
}

// Every GBK pair by the code point it stands for, the lowest pair first where two share one.
const std::vector<std::pair<uint16_t, uint16_t>>& GbkByCodePoint() {
    static const std::vector<std::pair<uint16_t, uint16_t>> table = [] {
        std::vector<std::pair<uint16_t, uint16_t>> pairs;
        const unsigned short* gbk = ZantuVextText::detail::GbkTable();
        // GBK has 190 trail bytes per lead: 0x40 to 0xFE without 0x7F. The pair 81 80 therefore
        // has index 0x40 - 1 = 63.
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F) continue;
                const unsigned index = (lead - 0x81) * 190 + (trail - 0x40) - (trail > 0x7F ? 1 : 0);
                if (gbk[index] != ZantuVextText::Replacement)
                    pairs.emplace_back(gbk[index], static_cast<uint16_t>(lead << 8 | trail));
            }
        }
        // The sort is stable, so pairs that share a code point keep their lead/trail order, and
        // lower_bound meets the lowest pair first.
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        return pairs;
    }();
    return table;
}

// The next code point of UTF-8 text, advancing i; false when malformed (overlong, surrogate, cut).
bool NextCodePoint(std::string_view text, size_t& i, uint32_t& codePoint) {
    // Requires i < text.size().
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length;
    uint32_t minimum;
    if (lead < 0x80) {
        codePoint = lead;
        ++i;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return false;
    }
    if (text.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80) return false;
        // For E4 B8 AD: 4, then 0x138, then 0x4E2D. An overlong C0 80 gives 0, which is below the
        // minimum 0x80 and so rejected.
        codePoint = codePoint << 6 | (c & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return false;
    i += length;
    return true;
}

}  // namespace

char* WriteInteger(char* p, int64_t value) {
    if (value < 0) *p++ = '-';
    // Negation in unsigned arithmetic, so INT64_MIN keeps its magnitude without signed overflow.
    return WriteUnsigned(p, value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
}

char* WriteCell(char* p, char* end, const Column& column, const CZantuVextMarketSnapshot& snapshot) {
    // Each member is read through memcpy from its byte offset, so no alignment is assumed. Int
    // members are 32-bit and get widened.
    const char* member = reinterpret_cast<const char*>(&snapshot) + column.Offset;
    switch (column.Kind) {
        case CellKind::Text:
            return WriteText(p, member, column.Width);
        case CellKind::Int: {
            int value;
            std::memcpy(&value, member, sizeof value);
            return WriteInteger(p, value);
        }
        case CellKind::Double: {
            double value;
            std::memcpy(&value, member, sizeof value);
            return WriteDouble(p, end, value);
        }
    }
    return p;
}

bool ParseInteger(std::string_view cell, int64_t& value) {
    const std::from_chars_result r = std::from_chars(cell.data(), cell.data() + cell.size(), value);
    // Empty cells, trailing characters and out-of-range values all fail.
    return !cell.empty() && r.ec == std::errc() && r.ptr == cell.data() + cell.size();
}

bool Utf8ToGbk(std::string_view utf8, std::string& gbk) {
    // If the function returns false, gbk holds only the part converted before the failure.
    gbk.clear();
    const auto& table = GbkByCodePoint();
    for (size_t i = 0; i < utf8.size();) {
        uint32_t codePoint;
        if (!NextCodePoint(utf8, i, codePoint)) return false;
        // ASCII code points stay single bytes. The replacement code point maps to '?', because the
        // table leaves out every entry that equals it.
        if (codePoint < 0x80) {
            gbk += static_cast<char>(codePoint);
        } else if (codePoint == ZantuVextText::Replacement) {
            gbk += '?';
        } else {
            const auto it = std::lower_bound(table.begin(), table.end(), codePoint,
                                             [](const auto& pair, uint32_t cp) { return pair.first < cp; });
            if (it == table.end() || it->first != codePoint) return false;
            gbk += static_cast<char>(it->second >> 8);
            gbk += static_cast<char>(it->second & 0xFF);
        }
    }
    return true;
}

const char* ParseCell(std::string_view cell, const Column& column, CZantuVextMarketSnapshot& snapshot) {
    char* member = reinterpret_cast<char*>(&snapshot) + column.Offset;
    switch (column.Kind) {
        case CellKind::Text: {
            std::string gbk;
            if (!Utf8ToGbk(cell, gbk)) return "not UTF-8 text that GBK can hold";
            // The converted text must be shorter than the width, which leaves room for at least
            // one terminating NUL.
            if (gbk.size() >= column.Width) return "text longer than the member";
            if (gbk.find('\0') != std::string::npos) return "text with a NUL character";
            // Zero-filling first means no bytes from an earlier, longer value remain after the new
            // text.
            std::memset(member, 0, column.Width);
            std::memcpy(member, gbk.data(), gbk.size());
            return nullptr;
        }
        case CellKind::Int: {
            int value;
            const std::from_chars_result r = std::from_chars(cell.data(), cell.data() + cell.size(), value);
            // from_chars into an int rejects anything outside 32 bits.
            if (cell.empty() || r.ec != std::errc() || r.ptr != cell.data() + cell.size())
                return "not a 32-bit integer";
            std::memcpy(member, &value, sizeof value);
            return nullptr;
        }
        case CellKind::Double: {
            double value = 0.0;
            // An empty cell is +0.0, the reverse of WriteDouble's empty cell.
            if (cell.empty()) {
                value = 0.0;
            } else if (cell == "nan") {
                value = std::bit_cast<double>(QuietNan);
            } else if (cell.size() == 23 && cell.substr(0, 6) == "nan(0x" && cell.back() == ')') {
                uint64_t bits;
                const char* end = cell.data() + 22;
                const std::from_chars_result r = std::from_chars(cell.data() + 6, end, bits, 16);
                value = std::bit_cast<double>(bits);
                // Bits that do not make a NaN are rejected, so this form only ever carries NaNs.
                if (r.ec != std::errc() || r.ptr != end || value == value) return "not a NaN's bits";
            } else {
                // from_chars takes no '+', no spaces and no hexadecimal; "nan" forms are handled above.
                const std::from_chars_result r =
                    std::from_chars(cell.data(), cell.data() + cell.size(), value);
                // Any NaN from from_chars is rejected here; NaNs are accepted only in the two
                // forms above. "inf" and "-inf" pass this test.
                if (r.ec != std::errc() || r.ptr != cell.data() + cell.size() || value != value)
                    return "not a number";
            }
            std::memcpy(member, &value, sizeof value);
            return nullptr;
        }
    }
    // Reached only for a kind outside the three the switch handles.
    return "unknown column";
}

}  // namespace recording
