// Bounded text copies between the fixed-width text members of public and session records. Pure
// functions, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "codec/TextWords.h"

namespace translate {

// Length of the text held in a member of `width` bytes: up to its NUL, or the whole width when the
// member has none. Reads nothing past the width; a null member is empty.
[[nodiscard]] size_t TextLength(const char* member, size_t width);

// Copies the text of a source member of `sourceWidth` bytes (cut at its width when it has no NUL) into
// a target member of `targetWidth` bytes: at most targetWidth - 1 characters, then NULs to the end of
// the target. Reads nothing past the source's width and writes nothing past the target's. A null
// source copies as empty. Returns the number of characters copied.
size_t CopyText(char* target, size_t targetWidth, const char* source, size_t sourceWidth);

namespace detail {

// CopyText between members of widths fixed at compile time, a word at a time on little-endian machines;
// with ZeroTail false the zeros after the text are not written (the target is known to be all zero).
template <bool ZeroTail, size_t TargetWidth, size_t SourceWidth>
[[gnu::always_inline]] inline size_t CopyFixedText(char (&target)[TargetWidth],
                                                   const char (&source)[SourceWidth]) {
    if constexpr (!words::Usable || TargetWidth < 9) {
        return CopyText(target, TargetWidth, source, SourceWidth);
    } else {
        constexpr size_t limit = SourceWidth < TargetWidth - 1 ? SourceWidth : TargetWidth - 1;
        size_t at = 0;
        for (; at + 8 <= limit; at += 8) {
            uint64_t word = words::Load(source + at);
            const unsigned nul = words::FirstNul(word);
            if (nul < 8) {
                words::Store(target + at, words::KeepBytes(word, nul));
                if constexpr (ZeroTail) words::ZeroBytes<TargetWidth>(target + at + 8, TargetWidth - at - 8);
                return at + nul;
            }
            words::Store(target + at, word);
        }
        // No NUL in the whole words: the last limit % 8 bytes, read as one word ending at the limit.
        constexpr size_t rest = limit % 8;
        constexpr size_t tail = limit - rest;
        if constexpr (rest == 0) {
            if constexpr (ZeroTail) words::ZeroBytes<TargetWidth>(target + limit, TargetWidth - limit);
            return limit;
        } else {
            uint64_t word = words::LoadLast<limit, rest>(source);
            const unsigned nul = words::FirstNul(word);  // at most rest: the bytes above it are 0
            word = words::KeepBytes(word, nul);
            if constexpr (tail + 8 <= TargetWidth) {
                words::Store(target + tail, word);
                if constexpr (ZeroTail)
                    words::ZeroBytes<TargetWidth>(target + tail + 8, TargetWidth - tail - 8);
            } else {
                std::memcpy(target + tail, &word, TargetWidth - tail);
            }
            return tail + nul;
        }
    }
}

}  // namespace detail

// CopyText between members of widths fixed at compile time: the same result, a word at a time on
// little-endian machines (the general CopyText stays the reference).
template <size_t TargetWidth, size_t SourceWidth>
[[gnu::always_inline]] inline size_t CopyText(char (&target)[TargetWidth],
                                              const char (&source)[SourceWidth]) {
    return detail::CopyFixedText<true>(target, source);
}

// CopyText into a target that is all zero: the same result without writing the zeros after the text.
template <size_t TargetWidth, size_t SourceWidth>
[[gnu::always_inline]] inline size_t PlaceText(char (&target)[TargetWidth],
                                               const char (&source)[SourceWidth]) {
    return detail::CopyFixedText<false>(target, source);
}

// CopyText from a source whose bytes after its text are all zero into a target that is all zero: the
// first min(SourceWidth, TargetWidth - 1) bytes copied as one block, the target's last byte left zero.
// For such a source the result is CopyText's. A source with a NUL inside its text brings the bytes after
// that NUL along; the target still ends in a NUL within its width.
template <size_t TargetWidth, size_t SourceWidth>
[[gnu::always_inline]] inline void CopyPaddedText(char (&target)[TargetWidth],
                                                  const char (&source)[SourceWidth]) {
    static_assert(TargetWidth > 0);
    constexpr size_t count = SourceWidth < TargetWidth - 1 ? SourceWidth : TargetWidth - 1;
    std::memcpy(target, source, count);
}

// How the texts of a session record stand. Padded: every byte of a text member after its value is
// zero, as in every record a session reads from one element of a package (notifications among them).
// Any: no such promise (a list item keeps an earlier item's bytes behind a shorter text).
enum class SourceTexts { Any, Padded };

// Into a target that is all zero: a block copy from a padded source, the copy up to the NUL otherwise.
template <SourceTexts Texts, size_t TargetWidth, size_t SourceWidth>
[[gnu::always_inline]] inline void PlaceTextFrom(char (&target)[TargetWidth],
                                                 const char (&source)[SourceWidth]) {
    if constexpr (Texts == SourceTexts::Padded)
        CopyPaddedText(target, source);
    else
        PlaceText(target, source);
}

// Calls translate with the form of the texts as a constant (a std::integral_constant) and returns what
// it returns.
template <typename Translate>
decltype(auto) WithTexts(SourceTexts texts, Translate&& translate) {
    if (texts == SourceTexts::Padded)
        return translate(std::integral_constant<SourceTexts, SourceTexts::Padded>{});
    return translate(std::integral_constant<SourceTexts, SourceTexts::Any>{});
}

// Copies a caller's NUL-terminated text of unknown width (an entry of an instrument code list): reads
// at most TargetWidth - 1 characters of it.
template <size_t TargetWidth>
size_t CopyCallerText(char (&target)[TargetWidth], const char* source) {
    return CopyText(target, TargetWidth, source, TargetWidth - 1);
}

// Byte-wise equality of the texts of two members, each read within its width.
[[nodiscard]] bool SameText(const char* a, size_t aWidth, const char* b, size_t bWidth);

template <size_t AWidth, size_t BWidth>
[[nodiscard]] bool SameText(const char (&a)[AWidth], const char (&b)[BWidth]) {
    return SameText(a, AWidth, b, BWidth);
}

// The "host:port" part of a public front address: what follows the first "://" whatever the scheme
// before it ("tcp://h:1", "https://h:1"), or the whole text when it has none ("h:1"). Null for a null
// address and when that part is empty; reads nothing past the address's terminator.
[[nodiscard]] const char* FrontEntryOf(const char* address);

}  // namespace translate
