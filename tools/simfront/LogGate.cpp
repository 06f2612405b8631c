// Escaping and per-client rate limiting of log lines.
#include "tools/simfront/LogGate.h"

#include <algorithm>
#include <cstdio>

namespace simfront {

std::string EscapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '\\') {
            out.push_back(c);
            continue;
        }
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\\':
                out += "\\\\";
                break;
            default: {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", byte);
                out += hex;
            }
        }
    }
    return out;
}

CLogGate::CLogGate(Sink sink, std::function<Clock::time_point()> now)
    : Out(std::move(sink)), Now(std::move(now)) {}

void CLogGate::Line(uint32_t client, const std::string& text, Limit limit) {
    if (!Out) return;
    const Clock::time_point now = Now();
    const auto [it, added] = Allowances.try_emplace(client);
    Allowance& a = it->second;
    if (added) a.Refilled = now;
    const double seconds = std::chrono::duration<double>(now - a.Refilled).count();
    a.Lines = std::min(Burst, a.Lines + std::max(seconds, 0.0) * PerSecond);
    a.Refilled = now;
    if (a.Lines < 1 && limit == Limit::Rate) {
        ++a.Dropped;
        return;
    }
    a.Lines = std::max(a.Lines - 1, 0.0);
    ReportDropped(client, a);
    Out(EscapeText(text));
}

void CLogGate::Forget(uint32_t client) {
    const auto it = Allowances.find(client);
    if (it == Allowances.end()) return;
    ReportDropped(client, it->second);
    Allowances.erase(it);
}

void CLogGate::ReportDropped(uint32_t client, Allowance& a) {
    if (a.Dropped == 0) return;
    Out((client == FrontKey ? std::string("front") : "client " + std::to_string(client)) + ": " +
        std::to_string(a.Dropped) + " more log line(s) dropped");
    a.Dropped = 0;
}

}  // namespace simfront
