#include "translate/Numbers.h"

#include <limits>

namespace translate {

int64_t ToSessionId(int32_t frontNumber, int32_t sessionNumber) {
    const uint64_t high = static_cast<uint64_t>(static_cast<int64_t>(frontNumber)) << 32;
    return static_cast<int64_t>(high + static_cast<uint64_t>(static_cast<int64_t>(sessionNumber)));
}

int32_t LeadingDecimal(const char* text, size_t width) {
    if (text == nullptr) return 0;
    // A NUL is neither white space, nor a sign, nor a digit: each loop ends at the text's end.
    size_t i = 0;
    while (i < width && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < width && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    return DecimalDigitsFrom(text, width, i, 0, negative);
}

int32_t DecimalDigitsFrom(const char* text, size_t width, size_t i, int64_t magnitude, bool negative) {
    // Accumulate the magnitude in 64 bits; once it is past what an int32 can hold, the digits left
    // cannot change the result.
    constexpr int64_t Limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < width && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude >= Limit) {
            magnitude = Limit;
            break;
        }
    }
    if (negative) return static_cast<int32_t>(-magnitude);
    return magnitude >= Limit ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(magnitude);
}

double CountToDouble(int64_t count) {
    return static_cast<double>(static_cast<uint64_t>(count));
}

}  // namespace translate
