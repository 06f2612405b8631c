// The front's log lines on their way to the sink: every line escaped, so that text from the wire can
// neither forge a line nor break one, and the lines of one client rate-limited (a burst, then a steady
// rate), with a count of what was dropped written once its lines pass again or it goes. Lines are
// charged to a client given by the caller or, for the lines of a request's handling, to the client
// whose request it is. Core thread only.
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
    static constexpr double Burst = 40;      // lines a client may write at once
    static constexpr double PerSecond = 10;  // and, once they are spent, per second
    static constexpr uint32_t FrontKey = 0;  // lines of no client: market steps, accepting

    enum class Limit { Rate, None };  // None: a line that must be written, charged all the same

    explicit CLogGate(Sink sink, std::function<Clock::time_point()> now = Clock::now);

    // One line charged to a client, or to the current one.
    void Line(uint32_t client, const std::string& text, Limit limit = Limit::Rate);
    void Line(const std::string& text) { Line(Current, text); }
    // The client is gone: its dropped lines are counted in a line, its allowance forgotten.
    void Forget(uint32_t client);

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
        uint64_t Dropped = 0;
    };
    void ReportDropped(uint32_t client, Allowance& a);

    const Sink Out;
    const std::function<Clock::time_point()> Now;
    std::unordered_map<uint32_t, Allowance> Allowances;
    uint32_t Current = FrontKey;
};

}  // namespace simfront
