#include "tools/recording/Cells.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "ZantuVextText.h"

namespace recording {

namespace {

constexpr uint64_t QuietNan = 0x7FF8000000000000ull;

template <typename T>
void AppendNumber(std::string& out, T value) {
    char text[32];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    out.append(text, r.ptr);
}

void AppendDouble(std::string& out, double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    if (bits == 0) return;
    if (value != value) {
        if (bits == QuietNan) {
            out += "nan";
        } else {
            char text[40];
            const std::to_chars_result r = std::to_chars(text, text + sizeof text, bits, 16);
            out += "nan(0x";
            out.append(16 - static_cast<size_t>(r.ptr - text), '0');
            out.append(text, r.ptr);
            out += ')';
        }
        return;
    }
    AppendNumber(out, value);
}

void AppendText(std::string& out, const char* member, size_t width) {
    const std::string utf8 = ZantuVextText::Utf8(member, width);
    if (utf8.find_first_of(",\"\r\n") == std::string::npos) {
        out += utf8;
        return;
    }
    out += '"';
    for (char c : utf8) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// Every GBK pair by the code point it stands for, the lowest pair first where two share one.
const std::vector<std::pair<uint16_t, uint16_t>>& GbkByCodePoint() {
    static const std::vector<std::pair<uint16_t, uint16_t>> table = [] {
        std::vector<std::pair<uint16_t, uint16_t>> pairs;
        const unsigned short* gbk = ZantuVextText::detail::GbkTable();
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F) continue;
                const unsigned index = (lead - 0x81) * 190 + (trail - 0x40) - (trail > 0x7F ? 1 : 0);
                if (gbk[index] != ZantuVextText::Replacement)
                    pairs.emplace_back(gbk[index], static_cast<uint16_t>(lead << 8 | trail));
            }
        }
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        return pairs;
    }();
    return table;
}

// The next code point of UTF-8 text, advancing i; false when malformed (overlong, surrogate, cut).
bool NextCodePoint(std::string_view text, size_t& i, uint32_t& codePoint) {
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
        codePoint = codePoint << 6 | (c & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return false;
    i += length;
    return true;
}

}  // namespace

void AppendInteger(std::string& out, int64_t value) {
    AppendNumber(out, value);
}

void AppendCell(std::string& out, const Column& column, const CZantuVextMarketSnapshot& snapshot) {
    const char* member = reinterpret_cast<const char*>(&snapshot) + column.Offset;
    switch (column.Kind) {
        case CellKind::Text:
            AppendText(out, member, column.Width);
            break;
        case CellKind::Int: {
            int value;
            std::memcpy(&value, member, sizeof value);
            AppendNumber(out, value);
            break;
        }
        case CellKind::Double: {
            double value;
            std::memcpy(&value, member, sizeof value);
            AppendDouble(out, value);
            break;
        }
    }
}

bool ParseInteger(std::string_view cell, int64_t& value) {
    const std::from_chars_result r = std::from_chars(cell.data(), cell.data() + cell.size(), value);
    return !cell.empty() && r.ec == std::errc() && r.ptr == cell.data() + cell.size();
}

bool Utf8ToGbk(std::string_view utf8, std::string& gbk) {
    gbk.clear();
    const auto& table = GbkByCodePoint();
    for (size_t i = 0; i < utf8.size();) {
        uint32_t codePoint;
        if (!NextCodePoint(utf8, i, codePoint)) return false;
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
            if (gbk.size() >= column.Width) return "text longer than the member";
            if (gbk.find('\0') != std::string::npos) return "text with a NUL character";
            std::memset(member, 0, column.Width);
            std::memcpy(member, gbk.data(), gbk.size());
            return nullptr;
        }
        case CellKind::Int: {
            int value;
            const std::from_chars_result r = std::from_chars(cell.data(), cell.data() + cell.size(), value);
            if (cell.empty() || r.ec != std::errc() || r.ptr != cell.data() + cell.size())
                return "not a 32-bit integer";
            std::memcpy(member, &value, sizeof value);
            return nullptr;
        }
        case CellKind::Double: {
            double value = 0.0;
            if (cell.empty()) {
                value = 0.0;
            } else if (cell == "nan") {
                value = std::bit_cast<double>(QuietNan);
            } else if (cell.size() == 23 && cell.substr(0, 6) == "nan(0x" && cell.back() == ')') {
                uint64_t bits;
                const char* end = cell.data() + 22;
                const std::from_chars_result r = std::from_chars(cell.data() + 6, end, bits, 16);
                value = std::bit_cast<double>(bits);
                if (r.ec != std::errc() || r.ptr != end || value == value) return "not a NaN's bits";
            } else {
                // from_chars takes no '+', no spaces and no hexadecimal; "nan" forms are handled above.
                const std::from_chars_result r =
                    std::from_chars(cell.data(), cell.data() + cell.size(), value);
                if (r.ec != std::errc() || r.ptr != cell.data() + cell.size() || value != value)
                    return "not a number";
            }
            std::memcpy(member, &value, sizeof value);
            return nullptr;
        }
    }
    return "unknown column";
}

}  // namespace recording
