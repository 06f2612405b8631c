// What the front's core needs from its surroundings: the outbox its packages go to, the wall clock, a
// log line sink and its options. The network shell (or a test) provides them. Core thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tools/simfront/FlowJournal.h"

namespace simfront {

// A reply of many packages produced one package at a time, as its client reads: a large list is never
// built whole. It reads the front's state when each package is built, so it lives on the core thread and
// must not outlive what it reads (accounts and journals live as long as the core).
class CReplySource {
  public:
    virtual ~CReplySource() = default;
    // The next package; false once the reply is complete (package untouched then).
    virtual bool Next(Payload& package) = 0;
    // About the bytes still to come, known before they are built.
    virtual uint64_t Estimate() const = 0;
};

// Where the core's packages go: each is one payload for one client, to be framed and sent in order.
class COutbox {
  public:
    virtual void Deliver(uint32_t client, const Payload& payload) = 0;
    // A reply built as the client reads; what is delivered to the client later goes out after it. By
    // default it is built whole at once.
    virtual void Stream(uint32_t client, std::unique_ptr<CReplySource> source) {
        Payload package;
        while (source->Next(package))
            Deliver(client, package);
    }

  protected:
    ~COutbox() = default;
};

// The two ports of the front.
enum class Channel { Trade, Quote };
class CReplayFeed;

struct WallTime {
    std::string Date;  // YYYY-MM-DD
    std::string Time;  // HH:MM:SS
};

// The local wall-clock date and time of this machine.
WallTime LocalWallTime();

struct CoreOptions {
    uint32_t FrontID = 1;                             // high 32 bits of every SessionID
    std::string TradeDate;                            // YYYY-MM-DD; empty: today's local date
    uint64_t Seed = 1;                                // of the synthetic market's random walk
    std::function<WallTime()> Clock;                  // empty: LocalWallTime
    std::function<void(const std::string&)> Log;      // one line per event; empty: silent
    std::function<void(const std::string&)> MustLog;  // lines that must be written; empty: to Log
    // Orders an account may place in a day (accepted ones; each stays in memory until the front ends),
    // and orders it may send a second (a burst of as many, then this rate; refused ones count too).
    uint32_t MaxOrdersPerDay = 50000;
    double MaxOrdersPerSecond = 1000;
    // When set, the front serves these recordings instead of the synthetic market: the replay clock
    // (the exchange time of the latest row) is the clock, and the first row's trading day the date,
    // unless TradeDate is given. Rows before ReplayFrom (seconds of the day) only set the market the
    // replay starts from; a row after ReplayTo ends the replay. -1: no bound.
    std::shared_ptr<CReplayFeed> Replay;
    int32_t ReplayFrom = -1;
    int32_t ReplayTo = -1;
};

}  // namespace simfront
