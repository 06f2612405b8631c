// Front entries "host:port": split at the first colon, the port a decimal number from 1 to 65535.
// Pure text handling; any thread.
#pragma once

#include <string>

// Longest host part accepted.
constexpr size_t MaxFrontHostLength = 127;

// Host is the text before the first colon; port the text after it, decimal digits only (blanks around
// them skipped) naming a port from 1 to 65535, written back without blanks or leading zeros. Returns
// null when both are set, otherwise why the entry is a bad address (and sets nothing): no colon, a host
// longer than MaxFrontHostLength, or a port that is not such a number ("h:104953", "h:abc", "h:").
// The connector never connects to a bad address: it logs it and tries the next front. An IPv6 literal
// cannot be given, since its first colon ends the host.
[[nodiscard]] const char* SplitFront(const std::string& front, std::string& host, std::string& port);
