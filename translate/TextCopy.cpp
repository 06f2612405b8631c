#include "translate/TextCopy.h"

#include <algorithm>
#include <cstring>

namespace translate {

size_t TextLength(const char* member, size_t width) {
    if (member == nullptr) return 0;
    const void* nul = std::memchr(member, '\0', width);
    return nul == nullptr ? width : static_cast<size_t>(static_cast<const char*>(nul) - member);
}

size_t CopyText(char* target, size_t targetWidth, const char* source, size_t sourceWidth) {
    if (targetWidth == 0) return 0;
    // Codes and names are short: one pass that copies up to the NUL costs less than finding the NUL,
    // then copying, in two calls.
    const size_t limit = source == nullptr ? 0 : std::min(sourceWidth, targetWidth - 1);
    size_t length = 0;
    for (; length < limit && source[length] != '\0'; ++length)
        target[length] = source[length];
    std::memset(target + length, 0, targetWidth - length);
    return length;
}

bool SameText(const char* a, size_t aWidth, const char* b, size_t bWidth) {
    const size_t length = TextLength(a, aWidth);
    return length == TextLength(b, bWidth) && (length == 0 || std::memcmp(a, b, length) == 0);
}

const char* FrontEntryOf(const char* address) {
    if (address == nullptr) return nullptr;
    const char* separator = std::strstr(address, "://");
    const char* entry = separator == nullptr ? address : separator + 3;
    return *entry == '\0' ? nullptr : entry;
}

}  // namespace translate
