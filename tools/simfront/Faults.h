// Faults on demand: the table of faults the front is told to inject, each with a target (every
// connection, a port kind, a user, one connection), an optional count of uses and an optional duration
// after which it ends by itself. The front's hooks ask it, one call each, whether a fault applies to
// what they are about to do. An empty table answers at the cost of one test. Core thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tools/simfront/CoreTypes.h"

namespace simfront {

// Every kind, with its name on the control port, once: X(Name, "name"). A stall, a halt and a refusal
// of connections are states that hold until they end; the other kinds act on single events (a frame, an
// order, a request) and take one from their count each time, or act once when added (kick, reset,
// price move, roll_day).
#define SIM_FAULT_KINDS(X)               \
    X(Latency, "latency")                \
    X(Bandwidth, "bandwidth")            \
    X(Slice, "slice")                    \
    X(Stall, "stall")                    \
    X(Reset, "reset")                    \
    X(CloseAfter, "close_after")         \
    X(Refuse, "refuse_connections")      \
    X(RejectOrders, "reject_orders")     \
    X(DelayReplies, "delay_replies")     \
    X(Swallow, "swallow_request")        \
    X(DropHeartbeats, "drop_heartbeats") \
    X(DuplicateFlow, "duplicate_flow")   \
    X(SkipFlow, "skip_flow")             \
    X(Kick, "kick")                      \
    X(Halt, "halt")                      \
    X(MovePrice, "move_price")           \
    X(RollDay, "roll_day")

enum class FaultKind {
#define SIM_FAULT_ENUM(name, text) name,
    SIM_FAULT_KINDS(SIM_FAULT_ENUM)
#undef SIM_FAULT_ENUM
};

const char* NameOf(FaultKind kind);
std::optional<FaultKind> FaultKindNamed(const std::string& name);
// Every kind's name, comma-separated, for messages that list the allowed values.
std::string FaultKindNames();

struct FaultTarget {
    enum class By { All, Port, User, Connection };
    By Scope = By::All;
    Channel Port = Channel::Trade;
    std::string User;
    uint32_t Connection = 0;
};

struct FaultSpec {
    FaultKind Kind = FaultKind::Latency;
    FaultTarget Target;
    uint32_t Count = 0;                     // uses after which it ends; 0: no count
    std::chrono::milliseconds Duration{0};  // after which it ends; 0: none
    // The parameters of the kinds that take them.
    std::chrono::milliseconds Delay{0};   // latency, delay_replies, slice (between segments)
    std::chrono::milliseconds Jitter{0};  // latency: up to this much more, drawn from Seed
    std::string Direction = "send";       // latency: on what the front sends, reads, or both
    uint64_t Seed = 1;
    double BytesPerSecond = 0;  // bandwidth
    uint32_t SegmentBytes = 0;  // slice
    uint32_t Frames = 0;        // close_after: frames sent, or
    uint64_t Bytes = 0;         //              bytes sent
    bool Reset = false;         // close_after: with an RST
    int32_t Code = 0;           // reject_orders
    std::string Text;           // reject_orders: error text; kick: reason
    uint16_t Service = 0;       // delay_replies, swallow_request: the request's ServiceNo
    std::string Instrument;     // halt, move_price
    double Price = 0;           // move_price: to this price, or
    std::string Limit;          //             "up" or "down": to the daily limit
    std::string Date;           // roll_day: the new trading day, YYYY-MM-DD; empty: the next weekday
};

// A real day of the calendar written YYYY-MM-DD.
bool IsCalendarDate(const std::string& date);
// The first Monday to Friday after a calendar date, YYYY-MM-DD.
std::string NextWeekday(const std::string& date);

// Who an event concerns: a connection, its port kind and the user logged in on it (empty before login).
struct LinkInfo {
    uint32_t Connection = 0;
    Channel Port = Channel::Trade;
    const std::string* User = nullptr;
};

class CFaults {
  public:
    using Clock = std::chrono::steady_clock;

    struct Fault {
        uint64_t ID = 0;
        FaultSpec Settings;
        Clock::time_point Began;
        uint32_t Used = 0;
        uint64_t Bytes = 0;  // carried so far, for a fault that ends after so many bytes
        std::mt19937_64 Random;
    };
    // A fault ends (count used up, duration over, removed or cleared): told once, after it has left
    // the table.
    using EndHandler = std::function<void(const Fault& fault, const char* why)>;

    explicit CFaults(std::function<Clock::time_point()> now = Clock::now) : Now(std::move(now)) {}
    void OnEnd(EndHandler handler) { Ended = std::move(handler); }

    bool Empty() const { return Table.empty(); }
    uint64_t Add(FaultSpec settings);
    bool Remove(uint64_t id);
    void Clear();
    const std::deque<Fault>& All() const { return Table; }
    // Ends the faults whose duration is over; the time at which the next one will be, if any.
    std::optional<Clock::time_point> Expire();

    // The first fault of the kind that applies to the link, one use taken from its count (it ends when
    // the count is used up). The returned copy stays valid after that.
    std::optional<Fault> Take(FaultKind kind, const LinkInfo& link);
    // A fault of the kind applies to the link now (no use taken): lasting states.
    bool Holds(FaultKind kind, const LinkInfo& link);
    // The fault of the kind for a request or reply of a service, one use taken.
    std::optional<Fault> TakeService(FaultKind kind, const LinkInfo& link, uint16_t service);
    // Take for a frame of so many bytes; a fault with a byte limit ends once it has carried them.
    std::optional<Fault> TakeBytes(FaultKind kind, const LinkInfo& link, uint64_t bytes);
    // The latency for what the front sends ("send") or reads ("read").
    std::optional<Fault> TakeLatency(const LinkInfo& link, const char* direction);

    // The order hook: a refusal (code and text) for an order of the link's user for an instrument, from
    // a halt of the instrument or a reject_orders fault. False: the order goes on.
    bool RefuseOrder(const LinkInfo& link, const std::string& instrument, int32_t& code, std::string& text);
    bool Halted(const std::string& instrument) const { return HaltedInstruments.count(instrument) > 0; }

    // Whether a target names the link.
    static bool Targets(const FaultTarget& target, const LinkInfo& link);

  private:
    bool Live(const Fault& f, Clock::time_point now) const;
    std::optional<Fault> TakeFirst(FaultKind kind, const LinkInfo& link, uint16_t service, uint64_t bytes,
                                   const char* direction = nullptr);
    void Use(std::deque<Fault>::iterator it);
    void End(std::deque<Fault>::iterator it, const char* why);

    std::function<Clock::time_point()> Now;
    EndHandler Ended;
    std::deque<Fault> Table;
    std::multiset<std::string> HaltedInstruments;
    uint64_t LastID = 0;
};

}  // namespace simfront
