// Front entry splitting.
#include "transport/FrontAddress.h"

namespace {
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
}  // namespace

const char* SplitFront(const std::string& front, std::string& host, std::string& port) {
    const size_t colon = front.find(':');
    if (colon == std::string::npos) return "not host:port";
    // Colon is the host's length, so a host of exactly 127 characters still passes.
    if (colon > MaxFrontHostLength) return "the host is longer than 127 characters";
    size_t begin = colon + 1;
    size_t end = front.size();
    while (begin < end && IsBlank(front[begin]))
        ++begin;
    while (end > begin && IsBlank(front[end - 1]))
        --end;
    long value = 0;
    for (size_t i = begin; i < end; ++i) {
        // Bounded before it can overflow: a port has at most five digits after its leading zeros.
        if (front[i] < '0' || front[i] > '9' || value > 65535)
            return "the port is not a number from 1 to 65535";
        value = value * 10 + (front[i] - '0');
    }
    // An empty or all-blank port ("h:", "h: ") gives begin == end; "h:0" and "h:000" give zero.
    if (begin == end || value < 1 || value > 65535) return "the port is not a number from 1 to 65535";
    // Both outputs are written only after every check passes, so a bad entry leaves them
    // unchanged; "h: 080 " yields port "80".
    host.assign(front, 0, colon);
    port = std::to_string(value);
    return nullptr;
}
