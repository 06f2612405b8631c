// Word-at-a-time helpers for the texts of fixed-width members, on little-endian machines: finding the
// NUL, cutting a word after it, clearing a short run of bytes without a library call.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace words {

constexpr bool Usable = std::endian::native == std::endian::little;

constexpr uint64_t Ones = 0x0101010101010101ULL;
constexpr uint64_t Highs = 0x8080808080808080ULL;

template <typename T>
[[gnu::always_inline]] inline uint64_t Load(const T* p) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

template <typename T>
[[gnu::always_inline]] inline void Store(T* p, uint64_t word) {
    std::memcpy(p, &word, 8);
}

// The index of the first NUL among the word's bytes in memory order, 8 when it has none.
[[gnu::always_inline]] inline unsigned FirstNul(uint64_t word) {
    // The lowest flagged byte is exact (flags above a NUL may be false, never those below it).
    const uint64_t flags = (word - Ones) & ~word & Highs;
    return flags == 0 ? 8u : static_cast<unsigned>(std::countr_zero(flags)) / 8;
}

// The word with its bytes from index `keep` on cleared (keep < 8).
[[gnu::always_inline]] inline uint64_t KeepBytes(uint64_t word, unsigned keep) {
    return word & ~(~uint64_t{0} << (8 * keep));
}

// The last `count` bytes (0 < count < 8) of the `width` bytes at p, as the low bytes of a word whose
// other bytes are 0. Reads nothing outside the width.
template <size_t Width, size_t Count, typename T>
[[gnu::always_inline]] inline uint64_t LoadLast(const T* p) {
    static_assert(Count > 0 && Count < 8 && Count <= Width);
    if constexpr (Width >= 8) {
        return Load(p + Width - 8) >> (8 * (8 - Count));
    } else {
        uint64_t word = 0;
        std::memcpy(&word, p + Width - Count, Count);
        return word;
    }
}

// Zeros `count` bytes at p, count < Bound, in stores of eight, no library call.
template <size_t Bound>
[[gnu::always_inline]] inline void ZeroBytes(char* p, size_t count) {
    if constexpr (Bound > 8) {
        if (count >= 8) {
            for (size_t at = 0; at + 8 < count; at += 8)
                Store(p + at, 0);
            Store(p + count - 8, 0);
            return;
        }
    }
    for (size_t at = 0; at < count; ++at)
        p[at] = '\0';
}

// Copies the text of a member of Width + 1 bytes, up to its NUL or its first Width bytes, to out and
// returns its length. out must have room for Width bytes: whole words are stored, so bytes after the
// text's end up to the next word boundary may be written too (never past Width).
template <size_t Width>
[[gnu::always_inline]] inline uint64_t CopyTextValue(uint8_t* out, const char (&member)[Width + 1]) {
    size_t at = 0;
    for (; at + 8 <= Width; at += 8) {
        const uint64_t word = Load(member + at);
        Store(out + at, word);
        const unsigned nul = FirstNul(word);
        if (nul < 8) return at + nul;
    }
    constexpr size_t rest = Width % 8;
    if constexpr (rest == 0) {
        return Width;
    } else {
        const uint64_t word = LoadLast<Width, rest>(member);
        std::memcpy(out + Width - rest, &word, rest);
        return Width - rest + FirstNul(word);  // at most rest: the bytes above it are 0
    }
}

}  // namespace words
