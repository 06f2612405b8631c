// Escaping and per-client rate limiting of log lines.
#include "tools/simfront/LogGate.h"

#include <algorithm>
#include <cstdio>

namespace simfront {

// Bytes 0x20 to 0x7E pass unchanged, except the backslash. Newline, return, tab and backslash get
// named escapes; every other byte becomes \x with two lowercase hex digits. For example, 0xC3
// becomes \xc3 and 0x7F becomes \x7f, so no line break can reach the sink.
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

// MustOut may copy Out only because Out is declared, and so built, before it. Without a must sink,
// both kinds of line go to the same place.
CLogGate::CLogGate(Sink sink, std::function<Clock::time_point()> now, Sink must)
    : Out(std::move(sink)), MustOut(must ? std::move(must) : Out), Now(std::move(now)) {}

std::string CLogGate::SourceOf(uint32_t client) const {
    // Key 0 is the front. A bound client uses its address, and an unbound one gets a source of its
    // own named after its id.
    if (client == FrontKey) return "front";
    const auto it = Addresses.find(client);
    return it != Addresses.end() ? it->second : "client " + std::to_string(client);
}

void CLogGate::Line(uint32_t client, const std::string& text, Limit limit) {
    // Without a sink nothing is written, not even lines that must be written.
    if (!Out) return;
    const Clock::time_point now = Now();
    const std::string source = SourceOf(client);
    const auto [it, added] = Allowances.try_emplace(source);
    Allowance& a = it->second;
    // A new source starts with a full allowance of Burst lines.
    if (added) a.Refilled = a.Reported = now;
    const double seconds = std::chrono::duration<double>(now - a.Refilled).count();
    // Refill is a token bucket. A source at 0 lines that logs again 0.25 s later has 0.25 × 10 =
    // 2.5 lines, capped at 40. Negative elapsed time adds nothing.
    a.Lines = std::min(Burst, a.Lines + std::max(seconds, 0.0) * PerSecond);
    a.Refilled = now;
    // A must line passes even below one line, but it is still charged, with the balance floored at
    // 0.
    const bool passes = a.Lines >= 1 || limit == Limit::None;
    if (passes)
        a.Lines = std::max(a.Lines - 1, 0.0);
    else
        ++a.Dropped;
    // Any due dropped count is written before the line itself, so the count precedes the lines
    // that follow the drop.
    ReportDropped(source, a, now, false);
    if (passes) (limit == Limit::None ? MustOut : Out)(EscapeText(text));
    Sweep(now);
}

void CLogGate::Bind(uint32_t client, const std::string& address) {
    // Unbinding first means a rebind moves the client's count from its old source to the new one.
    Forget(client);
    Addresses[client] = address;
    Allowance& a = Allowances[address];
    // Clocks are set only for an allowance just created. An address whose allowance survived its
    // last client keeps the clocks and balance it had.
    if (a.Clients++ == 0 && a.Refilled == Clock::time_point{}) a.Refilled = a.Reported = Now();
}

void CLogGate::Forget(uint32_t client) {
    // The source is computed before the address is erased, so a bound client finds its address's
    // allowance.
    const std::string source = SourceOf(client);
    Addresses.erase(client);
    const auto it = Allowances.find(source);
    if (it == Allowances.end()) return;
    Allowance& a = it->second;
    if (a.Clients > 0) --a.Clients;
    // A client without an address has an allowance of its own, which goes with it; an address keeps
    // its allowance, and its count is written in its time.
    if (source.rfind("client ", 0) != 0) return;
    // Without a sink, the count is lost, but the allowance is still removed.
    if (Out) ReportDropped(source, a, Now(), true);
    Allowances.erase(it);
}

void CLogGate::Flush() {
    if (!Out) return;
    const Clock::time_point now = Now();
    // Every source with drops gets its count written now, whatever the report interval.
    for (auto& [source, a] : Allowances)
        ReportDropped(source, a, now, true);
}

void CLogGate::ReportDropped(const std::string& source, Allowance& a, Clock::time_point now, bool force) {
    // The check runs only when lines were dropped. Unforced reports come at most once per
    // ReportInterval after the previous one.
    if (a.Dropped == 0 || (!force && now - a.Reported < ReportInterval)) return;
    MustOut(EscapeText(source) + ": " + std::to_string(a.Dropped) + " more log line(s) dropped");
    a.Dropped = 0;
    a.Reported = now;
}

void CLogGate::Sweep(Clock::time_point now) {
    // LastSweep starts at the clock's epoch, so the first call sweeps. After that, sweeps run at
    // most once per interval.
    if (now - LastSweep < ReportInterval) return;
    LastSweep = now;
    // 40 / 10 = 4 s. An allowance untouched that long is full again, so erasing it loses nothing,
    // because a recreated one starts full.
    const auto refill = std::chrono::duration<double>(Burst / PerSecond);
    for (auto it = Allowances.begin(); it != Allowances.end();) {
        Allowance& a = it->second;
        // Sources with no client may never log again, so their counts are written here when due.
        if (a.Clients == 0) ReportDropped(it->first, a, now, false);
        const bool idle = a.Clients == 0 && a.Dropped == 0 && now - a.Refilled >= refill;
        // The front's allowance is never swept.
        it = idle && it->first != "front" ? Allowances.erase(it) : std::next(it);
    }
}

}  // namespace simfront
