// The simulated front as a server: the trading protocol on one port and the market-data protocol on
// another, both served by one I/O thread that owns the front's core. Start binds both ports and
// starts the thread; Stop closes every connection and joins it. Log lines (CoreOptions::Log) are
// written by a thread of their own (CLogWriter), so that a stalled output never holds up the front. Start,
// Stop and Ports are called from one controlling thread; the core runs on the I/O thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/simfront/CoreTypes.h"
#include "tools/simfront/Faults.h"
#include "tools/simfront/Scenario.h"
#include "tools/simfront/FrontSetup.h"

namespace simfront {

class CFrontCore;

struct NetworkOptions {
    std::string BindAddress = "127.0.0.1";
    uint16_t TradePort = 0;  // 0: a free port, see Ports()
    uint16_t QuotePort = 0;
    std::chrono::milliseconds HeartbeatInterval{60000};  // a heartbeat after this long without sending
    std::chrono::milliseconds ReceiveTimeout{120000};    // close after this long without receiving
    std::chrono::milliseconds QuoteInterval{500};        // market step and quote period; 0: no steps
    uint64_t MaxBacklog = 64u << 20;                     // unread bytes beyond which a client is closed
    // Unread bytes of all clients together never pass this: before more are queued, the clients
    // holding the most are closed (their queues freed at once) until they fit.
    uint64_t TotalBacklog = 256u << 20;
    size_t MaxConnections = 256;           // both ports together; a connection beyond is closed at once
    size_t MaxConnectionsPerAddress = 64;  // from one remote address, both ports together
    std::chrono::milliseconds LoginTimeout{5000};  // a connection not logged in by then is closed; 0: none
    std::string CapturePath;  // when set, a pcap file of every connection's traffic (CCapture)
    // Replaying (CoreOptions::Replay): replay time runs this many times faster than the wall clock; 0
    // plays as fast as the slowest market-data client reads, its unread data kept under ReplayBacklog.
    // The replay starts ReplayLead after the first subscription, so that a program subscribing to
    // several instruments receives the first quote of each.
    double ReplaySpeed = 1;
    uint64_t ReplayBacklog = 8u << 20;
    std::chrono::milliseconds ReplayLead{1000};
    bool CaptureKeepPasswords = false;  // false: password members are written as '*' in the capture
};

class CSimFront {
  public:
    CSimFront(FrontSetup setup, CoreOptions core, NetworkOptions network);
    ~CSimFront();
    CSimFront(const CSimFront&) = delete;
    CSimFront& operator=(const CSimFront&) = delete;

    // Binds both ports and starts the I/O thread. Throws boost::system::system_error when an address
    // is invalid or a port cannot be bound, std::runtime_error when the capture file cannot be
    // created; nothing runs then.
    void Start();
    // Closes the listeners and every connection and joins the I/O thread. Idempotent.
    void Stop();

    struct PortPair {
        uint16_t Trade = 0;
        uint16_t Quote = 0;
    };
    // The bound ports, once started.
    PortPair Ports() const;
    // "simfront trade=ADDRESS:PORT quote=ADDRESS:PORT", the line the program prints once listening.
    std::string ListeningLine() const;

    // Closes the trading connections logged in as user, as a broken network would: what was queued
    // for them is lost, the listeners stay open, so their clients reconnect. Returns how many were
    // closed. Only while started.
    size_t DropUser(const std::string& user);

    // The bytes queued for clients and not yet written, those held behind a reply still being built
    // included (a closed connection's are freed at once). Only while started.
    uint64_t QueuedBytes();

    struct ReplayProgress {
        bool Started = false;  // the first subscription came, the lead passed
        bool Ended = false;
        int64_t Time = 0;  // the replay clock, nanoseconds since 1970 of the exchange's clock
        uint64_t Played = 0;
        uint64_t Skipped = 0;
        uint64_t Total = 0;
    };
    // Where the replay is. Only while started.
    ReplayProgress Replay();

    // Runs fn with the core on the I/O thread and waits for it: a way for tests and tools to look at
    // or steer the market. Only while started.
    void WithCore(const std::function<void(CFrontCore&)>& fn);

    // Faults on demand, from any thread but the I/O thread; each call waits for it. AddFault does at
    // once what the kind does when added (a kick or a reset closes its connections, a price move
    // moves the market, a halt announces itself) and returns the fault's number; a fault that names
    // an instrument the front does not list is refused with std::invalid_argument, nothing applied.
    // A kick, a reset or a price move acts once and is not kept.
    uint64_t AddFault(const FaultSpec& settings);
    bool RemoveFault(uint64_t id);
    void ClearFaults();
    // The front's state (connections, instruments, orders and trades, faults) and the active faults,
    // as JSON text.
    std::string StateJson();
    std::string FaultsJson();
    // What happens (connections, logins, orders, trades, faults begun and ended), one JSON object
    // each, kept from WatchEvents(true) until taken; nothing is kept while not watched. The front's
    // thread only copies an order's or trade's package; TakeEvents (any thread) builds its text. Beyond
    // 65536 untaken events the rest are counted, and told as one "dropped" event.
    void WatchEvents(bool on);
    std::vector<std::string> TakeEvents();
    // Plays a scenario from now: its timed steps count from this call. Once, while started.
    void Play(Scenario scenario);

  private:
    // Runs fn on the I/O thread and waits for it; rethrows what it throws.
    void RunOnIoThread(const std::function<void()>& fn);

    struct Impl;
    std::unique_ptr<Impl> P;
};

}  // namespace simfront
