// The front's log lines on their way to the sink: every line escaped, so that text from the wire can
// neither forge a line nor break one, and the lines of each source rate-limited (a burst, then a steady
// rate). A source is a remote address (every connection from it shares one allowance, which outlives
// its connections, so reconnecting gains nothing), or a client not bound to an address, or the front.
// The count of what a source had dropped is written at most once per ReportInterval, and by Flush. Lines that
// must be written (closes with their reason, refusals over a limit) pass whatever the allowance and go to the
// must-write sink when there is one. Lines are charged to a client given by the caller or, for the lines of a
// request's handling, to the client whose request it is. Core thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace simfront {

// The text with every byte outside printable ASCII, and the backslash, written as an escape: \n, \r,
// \t, \\ or \xNN.
std::string EscapeText(std::string_view text);

class CLogGate {
  public:
    using Clock = std::chrono::steady_clock;
    using Sink = std::function<void(const std::string&)>;
    static constexpr double Burst = 40;                       // lines a source may write at once
    static constexpr double PerSecond = 10;                   // and, once they are spent, per second
    static constexpr std::chrono::seconds ReportInterval{1};  // at most one count line per source
    static constexpr uint32_t FrontKey = 0;                   // lines of no client: market steps, accepting

    enum class Limit { Rate, None };  // None: a line that must be written, charged all the same

    // must: where lines that must be written go; empty: to sink with the others.
    explicit CLogGate(Sink sink, std::function<Clock::time_point()> now = Clock::now, Sink must = nullptr);

    // One line charged to a client, or to the current one.
    void Line(uint32_t client, const std::string& text, Limit limit = Limit::Rate);
    void Line(const std::string& text) { Line(Current, text); }
    // The client's lines are charged to the allowance of its remote address from now on.
    void Bind(uint32_t client, const std::string& address);
    // The client is gone. A client without an address takes its allowance with it, after a line with
    // the count of its dropped lines.
    void Forget(uint32_t client);
    // Writes the count of every source's dropped lines now (when the front stops).
    void Flush();

    // While it lives, lines without a client are charged to this one.
    class CCharge {
      public:
        CCharge(CLogGate& gate, uint32_t client) : Gate(gate), Previous(gate.Current) {
            gate.Current = client;
        }
        ~CCharge() { Gate.Current = Previous; }
        CCharge(const CCharge&) = delete;
        CCharge& operator=(const CCharge&) = delete;

      private:
        CLogGate& Gate;
        const uint32_t Previous;
    };

  private:
    struct Allowance {
        double Lines = Burst;
        Clock::time_point Refilled;
        Clock::time_point Reported;
        uint64_t Dropped = 0;
        size_t Clients = 0;  // clients bound to it
    };
    std::string SourceOf(uint32_t client) const;
    void ReportDropped(const std::string& source, Allowance& a, Clock::time_point now, bool force);
    // Forgets the sources that have no client, nothing to report and a full allowance again.
    void Sweep(Clock::time_point now);

    const Sink Out;
    const Sink MustOut;
    const std::function<Clock::time_point()> Now;
    std::unordered_map<std::string, Allowance> Allowances;  // by source
    std::unordered_map<uint32_t, std::string> Addresses;    // bound clients
    Clock::time_point LastSweep{};
    uint32_t Current = FrontKey;
};

}  // namespace simfront
