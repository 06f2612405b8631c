// GBK to UTF-8 for the texts of the public records (StateText, ErrorText, names), header only:
//
//   std::cout << ZantuVextText::Utf8(order->StateText) << '\n';   // "全部成交"
//
// The text ends at its NUL or at the member's width, whichever comes first; nothing past the width is
// read. ASCII passes unchanged; a two-byte GBK character becomes its Unicode character; a byte that
// starts no GBK character, a lead byte without a valid trail byte within the width and a pair that GBK
// leaves undefined each become U+FFFD. Plain C++11.
#ifndef ZANTUVEXT_TEXT_H
#define ZANTUVEXT_TEXT_H

#include <cstddef>
#include <string>

#include "ZantuVextGbkTable.h"

namespace ZantuVextText {

namespace detail {

inline void AppendUtf8(std::string& out, unsigned codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

inline bool IsGbkLead(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

inline bool IsGbkTrail(unsigned char c) {
    return c >= 0x40 && c <= 0xFE && c != 0x7F;
}

}  // namespace detail

const unsigned Replacement = 0xFFFD;

// The GBK text held in `width` bytes at `text` (a null text is empty), as UTF-8.
inline std::string Utf8(const char* text, std::size_t width) {
    std::string out;
    if (text == 0) return out;
    const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = 0; i < width && bytes[i] != 0;) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            i += 1;
        } else if (detail::IsGbkLead(lead) && i + 1 < width && detail::IsGbkTrail(bytes[i + 1])) {
            const unsigned char trail = bytes[i + 1];
            const std::size_t index = (lead - 0x81) * 190u + (trail - 0x40u) - (trail > 0x7F ? 1u : 0u);
            detail::AppendUtf8(out, detail::GbkTable()[index]);
            i += 2;
        } else {
            detail::AppendUtf8(out, Replacement);  // the next byte starts afresh
            i += 1;
        }
    }
    return out;
}

// The text of a fixed-width member, read within its width.
template <std::size_t Width>
std::string Utf8(const char (&member)[Width]) {
    return Utf8(member, Width);
}

}  // namespace ZantuVextText

#endif
