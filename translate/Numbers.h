// Numeric conversions between session and public records: the 64-bit SessionID and its two halves,
// decimal texts, and the narrowing of 64-bit counts. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/TextWords.h"

namespace translate {

// SessionID of a request: frontNumber x 2^32 + sessionNumber, both signed and the session number
// sign-extended (front 1, session -1 -> 0x00000000FFFFFFFF); wraps modulo 2^64.
[[nodiscard]] int64_t ToSessionId(int32_t frontNumber, int32_t sessionNumber);

// The low 32 bits of a 64-bit count, as a signed number (2^32 + 5 -> 5, 2^31 -> -2^31).
[[nodiscard]] inline int32_t LowWord(int64_t count) {
    return static_cast<int32_t>(static_cast<uint32_t>(count));
}

// The high and the low 32 bits of a SessionID of a reply, as signed numbers; defined here, as they
// cost less than a call.
[[nodiscard]] inline int32_t FrontNumberOf(int64_t sessionId) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(sessionId) >> 32));
}
[[nodiscard]] inline int32_t SessionNumberOf(int64_t sessionId) {
    return LowWord(sessionId);
}

// The decimal integer at the start of a member's text (read within its width): optional leading
// white space and sign, then digits; 0 without digits; held at the int32 limits when it overflows.
[[nodiscard]] int32_t LeadingDecimal(const char* text, size_t width);

// LeadingDecimal's digits from text[i] on, after `magnitude` (below 2^31) read before them.
[[nodiscard]] int32_t DecimalDigitsFrom(const char* text, size_t width, size_t i, int64_t magnitude,
                                        bool negative);

// The same for a member of fixed width; a text that starts with eight digits has them read in one word.
template <size_t Width>
[[nodiscard]] int32_t LeadingDecimal(const char (&text)[Width]) {
    if constexpr (words::Usable && Width >= 8) {
        const uint64_t word = words::Load(text);
        // Every byte 0x30-0x39: its high half is 3, and adding 6 leaves it 3.
        constexpr uint64_t highHalves = 0xF0F0F0F0F0F0F0F0ULL;
        constexpr uint64_t threes = 0x3030303030303030ULL;
        if ((word & highHalves) == threes && ((word + 0x0606060606060606ULL) & highHalves) == threes) {
            // The eight digits, the first the most significant: pairs, then fours, then the whole.
            uint64_t v = word - threes;
            v = v * 10 + (v >> 8);
            v = ((v & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32)) +
                 ((v >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32))) >>
                32;
            return DecimalDigitsFrom(text, Width, 8, static_cast<int64_t>(v), false);
        }
    }
    return LeadingDecimal(text, Width);
}

// A 64-bit count read as unsigned and converted to the nearest double (-1 -> 2^64).
[[nodiscard]] double CountToDouble(int64_t count);

}  // namespace translate
