// The network shell: acceptors, client links, the market step timer and the I/O thread around the core.
#include "tools/simfront/SimFront.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <pthread.h>

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "codec/ReplyReading.h"
#include "tools/simfront/ClientLink.h"
#include "tools/simfront/FaultJson.h"
#include "tools/simfront/FrontCore.h"
#include "tools/simfront/LogWriter.h"
#include "tools/simfront/Packages.h"
#include "tools/simfront/PriceGrid.h"
#include "trade/session/TradeRecords.h"

namespace simfront {

using boost::asio::ip::tcp;

namespace {

// The event of an order or trade notification (ServiceNo 1, code 124 or 130) to a client.
nlohmann::json PackageEvent(uint32_t client, Payload& copy) {
    // Reads the notification out of the caller's copy. Code 124 is read as an order and anything
    // else as a trade, so callers must pass only 124 or 130. A failed read is ignored, so the
    // event then carries the element's default members.
    CAPIPackage package;
    package.OpenPackage(copy.data(), static_cast<uint32_t>(copy.size()));
    if (package.RequestID == 124) {
        trade::Order o;
        (void)ReadElement(package, o);
        return {{"event", "order"},
                {"connection", client},
                {"user", TextOf(o.InvestorID)},
                {"order", TextOf(o.OrderID)},
                {"instrument", TextOf(o.InstrumentID)},
                {"side", std::string(1, o.BSFlag)},
                {"price", o.Price},
                {"qty", o.Qty},
                {"left", o.QtyLeft},
                {"status", std::string(1, o.OrderStatus)}};
    }
    trade::Trade t;
    (void)ReadElement(package, t);
    return {{"event", "trade"},
            {"connection", client},
            {"user", TextOf(t.InvestorID)},
            {"order", TextOf(t.OrderID)},
            {"instrument", TextOf(t.InstrumentID)},
            {"side", std::string(1, t.BSFlag)},
            {"price", t.Price},
            {"qty", t.Qty}};
}

}  // namespace

// The core's outbox and every link's owner. All of its state is touched only on the I/O thread,
// except the pending events under EventMutex and the log writer.
struct CSimFront::Impl final : CClientLink::COwner, COutbox {
    // Members are built in declaration order. The writer exists before the core, whose log
    // callbacks are rerouted to it by ThroughWriter.
    Impl(FrontSetup setup, CoreOptions coreOptions, NetworkOptions network)
        : Network(std::move(network)),
          Writer(coreOptions.Log ? std::make_unique<CLogWriter>(std::move(coreOptions.Log)) : nullptr),
          Core(std::move(setup), ThroughWriter(std::move(coreOptions), Writer.get()), *this),
          Timing{Network.HeartbeatInterval, Network.ReceiveTimeout, Network.MaxBacklog} {
        // A fault that ends, whether by time, count or removal, reaches the front here. Its
        // lasting effects (stalls, refusals, halts) can then be undone.
        Core.Faults().OnEnd([this](const CFaults::Fault& f, const char* why) { OnFaultEnded(f, why); });
    }

    // The core's lines go to the writer's queue: the I/O thread never waits for the output.
    static CoreOptions ThroughWriter(CoreOptions options, CLogWriter* writer) {
        // Both callbacks are cleared first. Without a writer the core logs nothing at all, rather
        // than calling the caller's callbacks on the I/O thread.
        options.Log = options.MustLog = nullptr;
        if (writer != nullptr) {
            options.Log = [writer](const std::string& line) { writer->Push(line); };
            options.MustLog = [writer](const std::string& line) { writer->Push(line, true); };
        }
        return options;
    }

    // The I/O context comes first so that it is destroyed last, after everything bound to it.
    boost::asio::io_context Io;
    const NetworkOptions Network;
    std::unique_ptr<CLogWriter> Writer;
    CFrontCore Core;
    const LinkTiming Timing;
    // One per port. It keeps its kind and name for logs and a timer for retrying failed accepts.
    struct Listener {
        Channel Kind;
        const char* Name;
        tcp::acceptor Acceptor;
        boost::asio::steady_timer Retry;
        // A port of 0 asks the system for one. Open writes the bound port back here, so a reopen
        // after a refusal fault gets the same port.
        uint16_t Port = 0;
    };
    std::unique_ptr<CCapture> Capture;  // written on the I/O thread; outlives every link that uses it
    std::unique_ptr<Listener> Trade;
    std::unique_ptr<Listener> Quote;
    boost::asio::steady_timer Ticker{Io};
    boost::asio::steady_timer FaultTimer{Io};  // the next end of a fault's duration
    // The scenario being played: its steps, whether each has run, and what its triggers count.
    struct Player {
        std::vector<ScenarioStep> Steps;
        std::vector<bool> Done;
        std::vector<std::unique_ptr<boost::asio::steady_timer>> Timers;
        // Logins counts each login of a user. Orders holds a user's distinct order IDs, so
        // repeated notifications of one order count once.
        std::map<std::string, uint32_t> Logins;
        std::map<std::string, std::set<std::string>> Orders;
    };
    std::unique_ptr<Player> Playing;
    // Events are built while someone reads them or a scenario waits for them.
    bool Watching() const { return EventsWanted || Playing; }
    boost::asio::steady_timer Replayer{Io};
    bool ReplayStarted = false;
    // Passed to SendPayload so that the quotes of one batch leave in few writes.
    bool Batching = false;  // while the replay plays a batch: its quotes leave in few writes
    // The default time point means the clock is not yet anchored. ArmReplay anchors it at the
    // first row it paces.
    std::chrono::steady_clock::time_point ReplayWall{};  // when the replay clock showed ReplayOrigin
    int64_t ReplayOrigin = 0;
    std::map<uint32_t, std::pair<Channel, std::shared_ptr<CClientLink>>> Links;
    std::map<std::string, size_t> PerAddress;  // open links by remote address
    // Kept by OnQueuedChanged and compared with TotalBacklog in Admit.
    uint64_t Queued = 0;                       // what every link has queued, closing ones included
    uint32_t LastLink = 0;
    std::thread Thread;
    bool Running = false;

    // A line of the front itself, from any thread.
    void FrontLine(const std::string& line) const {
        if (Writer) Writer->Push(line);
    }
    // A line about a client or, with FrontKey, about the front; I/O thread only.
    void Log(uint32_t client, const std::string& line, CLogGate::Limit limit = CLogGate::Limit::Rate) {
        Core.Log().Line(client, line, limit);
    }
    static const char* NameOf(Channel channel) { return channel == Channel::Trade ? "trade" : "quote"; }

    // Opens at once; a bind failure throws to Start. The listener is heap-allocated so the
    // references that Accept's handlers hold stay valid.
    std::unique_ptr<Listener> Listen(Channel kind, uint16_t port) {
        auto listener = std::unique_ptr<Listener>(
            new Listener{kind, NameOf(kind), tcp::acceptor(Io), boost::asio::steady_timer(Io), port});
        Open(*listener);
        return listener;
    }

    // reuse_address lets a port that was closed by a refusal fault be bound again while old
    // connections to it linger.
    void Open(Listener& l) {
        const tcp::endpoint endpoint(boost::asio::ip::make_address(Network.BindAddress), l.Port);
        l.Acceptor.open(endpoint.protocol());
        l.Acceptor.set_option(tcp::acceptor::reuse_address(true));
        l.Acceptor.bind(endpoint);
        l.Acceptor.listen();
        // Records the bound port, so a port of 0 becomes fixed from here on.
        l.Port = l.Acceptor.local_endpoint().port();
    }

    // While a refuse_connections fault holds for its port, a listener is closed: connecting clients
    // are refused by the system, as by a front that is down. It opens again on the same port.
    void ApplyRefusals() {
        for (Listener* l : {Trade.get(), Quote.get()}) {
            const bool refuse = Core.Faults().Holds(FaultKind::Refuse, {0, l->Kind, nullptr});
            // Skips a listener already in the wanted state: refused and closed, or allowed and
            // open.
            if (refuse == !l->Acceptor.is_open()) continue;
            boost::system::error_code error;
            // Closing the acceptor aborts its pending accept, which its handler ignores as
            // operation_aborted. Cancelling Retry stops a retry from reopening behind the fault.
            if (refuse) {
                l->Acceptor.close(error);
                l->Retry.cancel(error);
                Log(CLogGate::FrontKey, std::string(l->Name) + " port closed by a fault",
                    CLogGate::Limit::None);
                continue;
            }
            // The port may have been taken by something else meanwhile. The failure is logged and
            // the listener stays closed.
            try {
                Open(*l);
                Accept(*l);
                Log(CLogGate::FrontKey, std::string(l->Name) + " port open again", CLogGate::Limit::None);
            } catch (const std::exception& e) {
                Log(CLogGate::FrontKey, std::string(l->Name) + " port cannot open again: " + e.what(),
                    CLogGate::Limit::None);
            }
        }
    }

    void Accept(Listener& l) {
        // Each accept prepares a fresh link and spends an ID, even if the connection is then
        // refused. The handler's copy of the shared pointer keeps the link alive until the accept
        // completes.
        auto link = std::make_shared<CClientLink>(Io, ++LastLink, *this, Timing);
        l.Acceptor.async_accept(link->Socket, [this, &l, link](const boost::system::error_code& error) {
            // Shutdown clears Running before closing acceptors. Late completions then start
            // nothing.
            if (error == boost::asio::error::operation_aborted || !Running) return;
            if (error) {
                // Out of descriptors, for example: try again shortly rather than spin.
                Log(CLogGate::FrontKey, std::string(l.Name) + " accept failed: " + error.message());
                // Waits 100 ms before the next accept.
                l.Retry.expires_after(std::chrono::milliseconds(100));
                l.Retry.async_wait([this, &l](const boost::system::error_code& e) {
                    if (!e && Running) Accept(l);
                });
                return;
            }
            boost::system::error_code ignored;
            // Replies and notifications leave at once, as a front's would: without it a notification
            // written right after a reply waits for the client's delayed acknowledgement (~40 ms).
            link->Socket.set_option(tcp::no_delay(true), ignored);
            const tcp::endpoint peer = link->Socket.remote_endpoint(ignored);
            const std::string address = peer.address().to_string(ignored);
            link->Peer = address + ":" + std::to_string(peer.port());
            // Reading PerAddress with [] inserts a zero entry for a new address. The refusal path
            // erases it again, so refused connections leave no entries.
            const bool overTotal = Links.size() >= Network.MaxConnections;
            if (overTotal || PerAddress[address] >= Network.MaxConnectionsPerAddress) {
                Log(CLogGate::FrontKey,
                    std::string(l.Name) + " connection from " + link->Peer + " refused: the limit of " +
                        (overTotal ? std::to_string(Network.MaxConnections) + " connections"
                                   : std::to_string(Network.MaxConnectionsPerAddress) +
                                         " connections from one address") +
                        " is reached",
                    CLogGate::Limit::None);
                if (PerAddress[address] == 0) PerAddress.erase(address);
                link->Socket.close(ignored);
                Accept(l);
                return;
            }
            // Counted only once admitted. OnLinkClosed decrements the count and erases it at zero.
            ++PerAddress[address];
            Links[link->ID] = {l.Kind, link};
            Core.Open(link->ID, l.Kind);
            Core.Log().Bind(link->ID, address);
            // Armed before Start, so even a client that never sends anything is timed out.
            ArmLoginTimer(link);
            Log(CLogGate::FrontKey, std::string(l.Name) + " client " + std::to_string(link->ID) +
                                        " connected from " + link->Peer);
            link->Start(Capture.get(), Network.CaptureKeepPasswords);
            // A lasting fault already in force, such as a stall, applies to a newcomer as well.
            if (!Core.Faults().Empty()) ApplyLasting(*link);
            Event({{"event", "connected"}, {"connection", link->ID}, {"port", l.Name}, {"peer", link->Peer}});
            // Accepts the next connection. This chain runs until the acceptor closes.
            Accept(l);
        });
    }

    // A connection that has not logged in by the login timeout is closed: idle connections must not
    // hold the connection limits. The wait holds the link weakly and is not cancelled by its close.
    void ArmLoginTimer(const std::shared_ptr<CClientLink>& link) {
        // A timeout of zero or less turns the check off.
        if (Network.LoginTimeout.count() <= 0) return;
        // The timer is captured in its own handler, which keeps it alive until it fires. Nothing
        // cancels it.
        auto timer = std::make_shared<boost::asio::steady_timer>(Io, Network.LoginTimeout);
        timer->async_wait(
            [this, timer, weak = std::weak_ptr<CClientLink>(link)](const boost::system::error_code& error) {
                const std::shared_ptr<CClientLink> l = weak.lock();
                // Nothing happens if the link is already gone, closed or logged in, or if the
                // front is stopping.
                if (error || !Running || !l || l->IsClosed() || Core.LoggedIn(l->ID)) return;
                l->Close(linkclose::LoginTimeout);
            });
    }

    // Re-armed after each step. A step that throws is logged, and the market keeps stepping.
    void ArmTicker() {
        if (Network.QuoteInterval.count() <= 0) return;
        Ticker.expires_after(Network.QuoteInterval);
        Ticker.async_wait([this](const boost::system::error_code& error) {
            if (error || !Running) return;
            try {
                Core.Tick();
            } catch (const std::exception& e) {
                Log(CLogGate::FrontKey, std::string("market step failed: ") + e.what());
            }
            ArmTicker();
        });
    }

    // The replay's pacing: rows due by the replay clock (wall time since the start, times the speed),
    // or at the fastest, batches of rows while the slowest market-data client has read enough.
    void ArmReplay() {
        using namespace std::chrono;
        // Every path either re-arms Replayer, posts itself again or ends the replay. It ends when
        // no row is left or the front stops.
        if (!Running) return;
        const auto again = [this](steady_clock::time_point when) {
            Replayer.expires_at(when);
            Replayer.async_wait([this](const boost::system::error_code& error) {
                if (!error) ArmReplay();
            });
        };
        if (!ReplayStarted) {
            // The replay waits, polling every 20 ms, until some client has subscribed. It then
            // waits ReplayLead before the first row, so early subscribers miss nothing.
            if (!Core.Subscribed()) return again(steady_clock::now() + milliseconds(20));
            ReplayStarted = true;
            return again(steady_clock::now() + Network.ReplayLead);
        }
        const std::optional<int64_t> next = Core.NextReplayTime();
        // No next row means the recording is played out. Nothing is re-armed after that.
        if (!next) return;
        // A speed of zero or less means as fast as clients read. It plays 256 rows at a time, but
        // only while no quote client's queue exceeds ReplayBacklog, and otherwise checks again in
        // 1 ms.
        if (Network.ReplaySpeed <= 0) {
            if (SlowestQuoteBacklog() > Network.ReplayBacklog)
                return again(steady_clock::now() + milliseconds(1));
            Batching = true;
            Core.Play(INT64_MAX, 256);
            Batching = false;
            // Posted rather than looped, so accepts, requests and timers run between batches.
            boost::asio::post(Io, [this] { ArmReplay(); });
            return;
        }
        const auto now = steady_clock::now();
        // The first paced row anchors the clock. ReplayWall is the wall time and ReplayOrigin the
        // row's replay time.
        if (ReplayWall == steady_clock::time_point{}) {
            ReplayWall = now;
            ReplayOrigin = *next;
        }
        // The wall time at which the next row falls due. For example, at speed 2 a row 1e9 ns
        // after the origin is due 0.5 s after ReplayWall.
        const auto due = ReplayWall + nanoseconds(static_cast<int64_t>(
                                          static_cast<double>(*next - ReplayOrigin) / Network.ReplaySpeed));
        if (due > now) return again(due);
        const auto elapsed = duration_cast<nanoseconds>(now - ReplayWall).count();
        // Plays every row whose replay time has passed, up to 4096 rows. For example, 0.5 s of
        // wall time at speed 2 reaches origin + 1e9 ns.
        Core.Play(ReplayOrigin + static_cast<int64_t>(static_cast<double>(elapsed) * Network.ReplaySpeed),
                  4096);
        boost::asio::post(Io, [this] { ArmReplay(); });
    }

    // The largest queue among open quote links. Closed links and trade links do not slow the
    // replay.
    uint64_t SlowestQuoteBacklog() const {
        uint64_t most = 0;
        for (const auto& [id, entry] : Links) {
            if (entry.first == Channel::Quote && !entry.second->IsClosed())
                most = std::max(most, entry.second->Queued());
        }
        return most;
    }

    // A request that makes the core throw (out of memory, a broken invariant) costs its client the
    // connection; the front and the other clients go on.
    void OnPayload(CClientLink& link, uint8_t* payload, uint32_t length) override {
        // Faults are consulted only when any exist. A swallowed request never reaches the core.
        if (!Core.Faults().Empty() && Swallowed(link, payload, length)) return;
        // Captured before the request, so the login event fires only on the request that logs the
        // link in.
        const bool wasIn = Watching() && Core.LoggedIn(link.ID);
        try {
            Core.Receive(link.ID, payload, length);
            if (Watching() && !wasIn && Core.LoggedIn(link.ID)) {
                const LinkInfo info = Core.InfoOf(link.ID);
                Event({{"event", "login"}, {"connection", link.ID}, {"user", *info.User}});
            }
        } catch (const std::exception& e) {
            Log(link.ID, "client " + std::to_string(link.ID) + ": " + e.what());
            link.Close(linkclose::InternalError);
        }
    }

    void OnLinkClosed(CClientLink& link, const char* reason) override {
        const auto it = Links.find(link.ID);
        if (it == Links.end()) return;
        const Channel kind = it->second.first;
        // The front's reasons are always written; a peer's going is one line among others.
        const bool ours = reason[0] != '\0';
        Log(ours ? link.ID : CLogGate::FrontKey,
            std::string(NameOf(kind)) + " client " + std::to_string(link.ID) + " closed" +
                (ours ? std::string(": ") + reason : std::string(" by the peer")),
            ours ? CLogGate::Limit::None : CLogGate::Limit::Rate);
        Event({{"event", "closed"}, {"connection", link.ID}, {"reason", ours ? reason : "by the peer"}});
        Core.Close(link.ID);
        // Cuts the port off after the last colon, which also works for IPv6 addresses. This
        // recovers the key that Accept counted under.
        const std::string address = link.Peer.substr(0, link.Peer.rfind(':'));
        if (const auto a = PerAddress.find(address); a != PerAddress.end() && --a->second == 0)
            PerAddress.erase(a);
        Links.erase(it);
    }

    void Deliver(uint32_t client, const Payload& payload) override {
        const auto it = Links.find(client);
        if (it == Links.end()) return;
        // Told before it leaves, so that a scenario step it triggers runs before the client can answer.
        if (Watching()) EventOfPackage(client, payload);
        it->second.second->SendPayload(payload, Batching);
    }

    void Stream(uint32_t client, std::unique_ptr<CReplySource> source) override {
        const auto it = Links.find(client);
        if (it != Links.end()) it->second.second->SendStream(std::move(source));
    }

    uint64_t QueuedBytes() const { return Queued; }

    // A negative delta wraps when cast, so adding it subtracts modulo 2^64.
    void OnQueuedChanged(int64_t delta) override { Queued += static_cast<uint64_t>(delta); }

    // Every byte is admitted before it is queued, so what all links hold never passes the budget. A link
    // over its own backlog is closed; over the total, the links holding the most are closed (which
    // frees their queues at once) until the bytes fit, this one too when it holds the most. Closes
    // are reported later: the caller may be iterating over clients.
    bool Admit(CClientLink& link, uint64_t bytes) override {
        // One link's own limit is checked first. Only that link is closed for exceeding it.
        if (link.Queued() + bytes > Network.MaxBacklog) {
            link.CloseSoon(linkclose::BacklogTooLarge);
            return false;
        }
        // Each pass closes the link holding the most, and this link wins ties because it is the
        // starting candidate. For example, with links of 300 and 500 queued bytes and this one at
        // 500, this one is closed and the bytes are refused.
        while (Queued + bytes > Network.TotalBacklog) {
            CClientLink* largest = &link;
            for (const auto& [id, entry] : Links) {
                if (!entry.second->IsClosed() && entry.second->Queued() > largest->Queued())
                    largest = entry.second.get();
            }
            largest->CloseSoon(linkclose::OverShare);
            if (largest == &link) return false;
        }
        return true;
    }

    // ---- faults

    void Event(const nlohmann::json& event) {
        // Invalid UTF-8 in a text member is replaced rather than making dump throw.
        if (EventsWanted)
            Queue({event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), 0, {}});
        // The scenario sees every event, whether or not anyone is reading events.
        if (Playing) Trigger(event);
    }

    // Orders and trades as they reach their accounts' clients: at once while a scenario waits for them,
    // else copied for the reader of the events, which builds them on its own thread.
    void EventOfPackage(uint32_t client, const Payload& payload) {
        int32_t code = 0;
        // Only service 1 notifications with code 124 (an order) or 130 (a trade) become events.
        if (ServiceNoOf(payload.data(), payload.size(), &code) != 1 || (code != 124 && code != 130)) return;
        if (Playing) {
            // Built at once, because a scenario step must be triggered before the client can
            // answer. The copy is taken because PackageEvent opens the package in place.
            Payload copy = payload;
            Event(PackageEvent(client, copy));
            return;
        }
        // Kept raw. TakeEvents builds the JSON on the reader's thread, off the I/O thread.
        Queue({{}, client, payload});
    }

    struct PendingEvent {
        std::string Text;  // built, or
        uint32_t Client;   // a package to build it from
        Payload Package;
    };
    // At most this many events wait. Beyond that they are counted as dropped and reported by
    // TakeEvents.
    static constexpr size_t MaxPendingEvents = 65536;
    bool EventsWanted = false;  // I/O thread
    std::mutex EventMutex;
    std::vector<PendingEvent> PendingEvents;  // under EventMutex
    uint64_t DroppedEvents = 0;               // under EventMutex

    void Queue(PendingEvent event) {
        // The flag is read again so that packages are not queued once watching has stopped.
        if (!EventsWanted) return;
        const std::lock_guard<std::mutex> lock(EventMutex);
        if (PendingEvents.size() >= MaxPendingEvents) {
            ++DroppedEvents;
            return;
        }
        PendingEvents.push_back(std::move(event));
    }

    // Opens a copy, so the payload about to be handled or sent is left as it is.
    static uint16_t ServiceNoOf(const uint8_t* payload, size_t length, int32_t* requestId = nullptr) {
        Payload copy(payload, payload + length);
        CAPIPackage package;
        package.OpenPackage(copy.data(), static_cast<uint32_t>(copy.size()));
        if (requestId != nullptr) *requestId = package.RequestID;
        return package.ServiceNo;
    }

    bool Swallowed(CClientLink& link, uint8_t* payload, uint32_t length) {
        const uint16_t service = ServiceNoOf(payload, length);
        // TakeService uses up one count of a matching swallow fault, if one holds.
        if (!Core.Faults().TakeService(FaultKind::Swallow, Core.InfoOf(link.ID), service)) return false;
        Log(link.ID, "client " + std::to_string(link.ID) + ": request " + std::to_string(service) +
                         " left unanswered by a fault");
        return true;
    }

    std::chrono::milliseconds OnBytesIn(CClientLink& link) override {
        // With no faults, bytes are read without delay.
        if (Core.Faults().Empty()) return {};
        const auto f = Core.Faults().TakeLatency(Core.InfoOf(link.ID), "read");
        return f ? f->Settings.Delay : std::chrono::milliseconds{0};
    }

    // The checks run in this order: dropped heartbeats, then skipped or duplicated flow, then
    // delays, bandwidth, slicing and closing. A drop returns at once, so a dropped frame uses up
    // no other fault.
    FrameFate OnFrameOut(CClientLink& link, const Payload& payload, bool heartbeat) override {
        FrameFate fate;
        CFaults& faults = Core.Faults();
        if (faults.Empty()) return fate;
        const LinkInfo info = Core.InfoOf(link.ID);
        int32_t code = 0;
        const uint16_t service = ServiceNoOf(payload.data(), payload.size(), &code);
        if (heartbeat && faults.Take(FaultKind::DropHeartbeats, info)) {
            fate.What = FrameFate::Act::Drop;
            return fate;
        }
        // Only services 1 and 2 are flow. A skip takes precedence over a duplicate, and a
        // duplicate still lets the later delays apply.
        if (service == 1 || service == 2) {
            if (faults.Take(FaultKind::SkipFlow, info)) {
                fate.What = FrameFate::Act::Drop;
                return fate;
            }
            if (faults.Take(FaultKind::DuplicateFlow, info)) fate.What = FrameFate::Act::Twice;
        }
        if (const auto f = faults.TakeLatency(info, "send")) fate.Delay += f->Settings.Delay;
        // A delay-replies fault is matched against the frame's service number less one, so service
        // 1 frames are never delayed this way.
        if (service > 1) {
            if (const auto f =
                    faults.TakeService(FaultKind::DelayReplies, info, static_cast<uint16_t>(service - 1)))
                fate.Delay += f->Settings.Delay;
        }
        if (const auto f = faults.Take(FaultKind::Bandwidth, info))
            fate.BytesPerSecond = f->Settings.BytesPerSecond;
        if (const auto f = faults.Take(FaultKind::Slice, info)) {
            fate.SegmentBytes = f->Settings.SegmentBytes;
            fate.SegmentGap = f->Settings.Delay;
        }
        // Counts the frame's length prefix too, so a byte limit covers what actually goes on the
        // wire.
        const uint32_t frameBytes = static_cast<uint32_t>(payload.size() + FrameAssembler::LengthSize);
        if (const auto f = faults.TakeBytes(FaultKind::CloseAfter, info, frameBytes)) {
            const bool byBytes = f->Settings.Bytes > 0;
            // The close happens on the frame that reaches the limit. For example, with a 1000-byte
            // limit, 900 bytes already counted and a 300-byte frame, f->Bytes is 1200 and 300 -
            // 200 = 100 bytes of this frame are kept.
            if ((byBytes && f->Bytes >= f->Settings.Bytes) || (!byBytes && f->Used >= f->Settings.Frames)) {
                fate.What = FrameFate::Act::Close;
                fate.Reset = f->Settings.Reset;
                if (byBytes)
                    fate.KeepBytes = static_cast<uint32_t>(frameBytes - (f->Bytes - f->Settings.Bytes));
            }
        }
        return fate;
    }

    // The lasting faults that hold for a link: a stall.
    void ApplyLasting(CClientLink& link) {
        // Sets the stall either way, so a link whose stall fault has ended starts moving again.
        link.Stall(Core.Faults().Holds(FaultKind::Stall, Core.InfoOf(link.ID)));
    }

    void ApplyLastingToAll() {
        for (const auto& [id, entry] : Links)
            ApplyLasting(*entry.second);
    }

    void AnnounceStatus(const std::string& instrument, bool halted) {
        const std::optional<size_t> i = Core.Market().Find(instrument);
        // An instrument that the market does not know is not announced, but the event is still
        // reported.
        if (i) Core.Trading().AnnounceInstrument(*i, halted);
        Event({{"event", halted ? "halted" : "resumed"}, {"instrument", instrument}});
    }

    void OnFaultEnded(const CFaults::Fault& f, const char* why) {
        Log(CLogGate::FrontKey,
            "fault " + std::to_string(f.ID) + " (" + simfront::NameOf(f.Settings.Kind) + ") ended: " + why,
            CLogGate::Limit::None);
        Event({{"event", "fault_ended"},
               {"id", f.ID},
               {"kind", simfront::NameOf(f.Settings.Kind)},
               {"why", why}});
        // Each kind of lasting effect is reapplied from whatever faults still hold.
        if (f.Settings.Kind == FaultKind::Stall) ApplyLastingToAll();
        if (f.Settings.Kind == FaultKind::Refuse && Running) ApplyRefusals();
        // The instrument resumes only when no other halt fault still holds it.
        if (f.Settings.Kind == FaultKind::Halt && !Core.Faults().Halted(f.Settings.Instrument))
            AnnounceStatus(f.Settings.Instrument, false);
    }

    void ArmFaultTimer() {
        // Expire ends whatever is due and gives the next end. The timer runs it again then, so
        // durations end without polling.
        const std::optional<CFaults::Clock::time_point> next = Core.Faults().Expire();
        if (!next) return;
        FaultTimer.expires_at(*next);
        FaultTimer.async_wait([this](const boost::system::error_code& error) {
            if (!error && Running) ArmFaultTimer();
        });
    }

    // The connections a fault's target names.
    std::vector<std::shared_ptr<CClientLink>> Targets(const FaultTarget& target) {
        std::vector<std::shared_ptr<CClientLink>> found;
        for (const auto& [id, entry] : Links) {
            if (CFaults::Targets(target, Core.InfoOf(id))) found.push_back(entry.second);
        }
        return found;
    }

    uint64_t AddFault(const FaultSpec& settings) {
        // Checked before any effect, so a fault naming an unknown instrument changes nothing.
        if (!settings.Instrument.empty() && !Core.Market().Find(settings.Instrument))
            throw std::invalid_argument("unknown instrument \"" + settings.Instrument + "\"");
        const nlohmann::json described = FaultToJson(settings);
        switch (settings.Kind) {
            // Kicks and resets act once and are never stored. They report id 0, as MovePrice and
            // RollDay do.
            case FaultKind::Kick:
            case FaultKind::Reset: {
                const std::string reason =
                    settings.Kind == FaultKind::Reset
                        ? std::string("reset by a fault")
                        : "kicked: " + (settings.Text.empty() ? std::string("on request") : settings.Text);
                // Close and Reset take the reason as a C string that is used later. The latest 64
                // reasons are kept alive here for that.
                KickReasons.push_back(reason);
                if (KickReasons.size() > 64) KickReasons.pop_front();
                for (const auto& link : Targets(settings.Target))
                    settings.Kind == FaultKind::Reset ? link->Reset(KickReasons.back().c_str())
                                                      : link->Close(KickReasons.back().c_str());
                Event({{"event", "fault"}, {"id", 0}, {"fault", described}});
                return 0;
            }
            case FaultKind::MovePrice: {
                const size_t i = *Core.Market().Find(settings.Instrument);
                const InstrumentSpec& s = Core.Market().Definition(i);
                int64_t ticks = 0;
                // "up" or "down" moves the price to the daily limit. Otherwise the given price
                // must fall on the tick grid within the limits.
                if (settings.Limit == "up")
                    ticks = s.HighLimitTicks;
                else if (settings.Limit == "down")
                    ticks = s.LowLimitTicks;
                else if (!PriceToTicks(settings.Price, s.Tick, ticks) || ticks < s.LowLimitTicks ||
                         ticks > s.HighLimitTicks)
                    throw std::invalid_argument("\"price\" must be on the tick grid of " +
                                                settings.Instrument + " and within its daily limits");
                Core.Market().Synthetic.MoveTo(i, ticks);
                Event({{"event", "fault"}, {"id", 0}, {"fault", described}});
                return 0;
            }
            case FaultKind::RollDay: {
                // Refused during replay, because the recording sets the trading day.
                if (Core.Replaying())
                    throw std::invalid_argument(
                        "roll_day is not offered while replaying: the recording's days are the trading days");
                const std::string from = Core.TradeDate();
                const std::string to = settings.Date.empty() ? NextWeekday(from) : settings.Date;
                // The new day must sort after the current day as text.
                if (to <= from) throw std::invalid_argument("\"date\" must be after the trading day " + from);
                Log(CLogGate::FrontKey, "trading day " + from + " ended; the trading day is " + to,
                    CLogGate::Limit::None);
                Core.RollDay(to);
                Event({{"event", "fault"}, {"id", 0}, {"fault", described}});
                Event({{"event", "day_rolled"}, {"from", from}, {"to", to}});
                return 0;
            }
            default:
                break;
        }
        // Read before Add, so only the first halt of an instrument announces it. A second halt
        // fault adds nothing visible.
        const bool wasHalted = settings.Kind == FaultKind::Halt && Core.Faults().Halted(settings.Instrument);
        const uint64_t id = Core.Faults().Add(settings);
        Log(CLogGate::FrontKey, "fault " + std::to_string(id) + " begun: " + described.dump(),
            CLogGate::Limit::None);
        Event({{"event", "fault"}, {"id", id}, {"fault", described}});
        if (settings.Kind == FaultKind::Stall) ApplyLastingToAll();
        if (settings.Kind == FaultKind::Refuse) ApplyRefusals();
        if (settings.Kind == FaultKind::Halt && !wasHalted) AnnounceStatus(settings.Instrument, true);
        // Re-armed because the new fault may end before the one the timer was waiting for.
        ArmFaultTimer();
        return id;
    }

    nlohmann::json FaultsJson() {
        (void)Core.Faults().Expire();
        const auto now = CFaults::Clock::now();
        nlohmann::json list = nlohmann::json::array();
        for (const CFaults::Fault& f : Core.Faults().All()) {
            nlohmann::json j = {{"id", f.ID}, {"fault", FaultToJson(f.Settings)}, {"used", f.Used}};
            // Only limited faults get the remaining fields: a count above 0 or a duration above 0.
            if (f.Settings.Count > 0) j["remaining_count"] = f.Settings.Count - f.Used;
            if (f.Settings.Duration.count() > 0)
                j["remaining_ms"] =
                    std::chrono::duration_cast<std::chrono::milliseconds>(f.Began + f.Settings.Duration - now)
                        .count();
            list.push_back(j);
        }
        return list;
    }

    // The name of a user's account, for the page; empty for none.
    std::string Named(const std::string* user) {
        const Account* account = user != nullptr ? Core.Trading().FindAccount(*user) : nullptr;
        return account != nullptr ? account->Definition.Name : std::string();
    }

    nlohmann::json StateJson() {
        using nlohmann::json;
        json connections = json::array();
        for (const auto& [id, entry] : Links) {
            const CClientLink& link = *entry.second;
            const LinkInfo info = Core.InfoOf(id);
            const LinkCounts& c = link.Counts();
            json j = {
                {"id", id},
                {"peer", link.Peer},
                {"port", NameOf(entry.first)},
                {"user", info.User != nullptr ? *info.User : ""},
                {"name", Named(info.User)},
                {"session", Core.SessionOf(id)},
                {"since", std::chrono::duration_cast<std::chrono::milliseconds>(link.Since.time_since_epoch())
                              .count()},
                {"bytes_in", c.BytesIn},
                {"bytes_out", c.BytesOut},
                {"frames_in", c.FramesIn},
                {"frames_out", c.FramesOut},
                {"stalled", link.Stalled()}};
            // Flow positions exist only on trade connections.
            if (entry.first == Channel::Trade) {
                const auto [priv, pub] = Core.Trading().FlowPositions(id);
                j["private_flow"] = priv;
                j["public_flow"] = pub;
            }
            connections.push_back(j);
        }
        json instruments = json::array();
        CMarketState& m = Core.Market();
        for (size_t i = 0; i < m.Setup.Instruments.size(); ++i) {
            trade::Quot q;
            // Each instrument is filled at the current local time.
            const WallTime now = LocalWallTime();
            m.FillQuot(q, i, Core.TradeDate(), now.Date, now.Time);
            json bids = json::array(), asks = json::array();
            const auto level = [](double price, int32_t qty) { return json::array({price, qty}); };
            bids.push_back(level(q.BidPrice, q.BidQty));
            asks.push_back(level(q.AskPrice, q.AskQty));
            // Level 1 has unnumbered members, levels 2 to 10 numbered ones.
#define SIM_LEVEL(n)                                       \
    do {                                                   \
        bids.push_back(level(q.BidPrice##n, q.BidQty##n)); \
        asks.push_back(level(q.AskPrice##n, q.AskQty##n)); \
    } while (false)
            SIM_LEVEL(2);
            SIM_LEVEL(3);
            SIM_LEVEL(4);
            SIM_LEVEL(5);
            SIM_LEVEL(6);
            SIM_LEVEL(7);
            SIM_LEVEL(8);
            SIM_LEVEL(9);
            SIM_LEVEL(10);
#undef SIM_LEVEL
            const std::string& id = m.Definition(i).ID;
            instruments.push_back({{"id", id},
                                   {"exchange", m.Definition(i).Exchange},
                                   {"status", Core.Faults().Halted(id) ? "halted" : "trading"},
                                   {"last", q.Price},
                                   {"bids", bids},
                                   {"asks", asks}});
        }
        return {{"trade_date", Core.TradeDate()},
                {"connections", connections},
                {"instruments", instruments},
                {"orders", Core.Trading().OrderCount()},
                {"trades", Core.Trading().TradeCount()},
                {"faults", FaultsJson()}};
    }

    // ---- scenarios

    void Play(Scenario scenario) {
        // A new scenario replaces the old one. Destroying the old timers cancels their waits, and
        // those handlers see an error and do nothing.
        Playing = std::make_unique<Player>();
        Playing->Steps = std::move(scenario.Steps);
        Playing->Done.assign(Playing->Steps.size(), false);
        for (size_t i = 0; i < Playing->Steps.size(); ++i) {
            if (Playing->Steps[i].Trigger != ScenarioStep::When::At) continue;
            auto timer = std::make_unique<boost::asio::steady_timer>(Io, Playing->Steps[i].At);
            // A timed step's time counts from this call, not from the front's start.
            timer->async_wait([this, i](const boost::system::error_code& error) {
                if (!error && Running) RunStep(i);
            });
            Playing->Timers.push_back(std::move(timer));
        }
    }

    // Steps run from a handler of their own: the event that triggers one may come from deep inside the
    // core, which a kick must not disturb.
    void Trigger(const nlohmann::json& event) {
        const std::string kind = event.value("event", "");
        const bool login = kind == "login";
        if (!login && kind != "order") return;
        const std::string user = event.value("user", "");
        uint32_t count = 0;
        if (login) {
            // Logins number from 1, so "n": 1 matches a user's first login.
            count = ++Playing->Logins[user];
        } else {
            std::set<std::string>& orders = Playing->Orders[user];
            // An order notified again, for example when its status changes, counts once. Only a
            // new order ID can trigger a step.
            if (!orders.insert(event.value("order", "")).second) return;
            count = static_cast<uint32_t>(orders.size());
        }
        const ScenarioStep::When when =
            login ? ScenarioStep::When::AfterLogin : ScenarioStep::When::AfterOrders;
        for (size_t i = 0; i < Playing->Steps.size(); ++i) {
            const ScenarioStep& s = Playing->Steps[i];
            // A matching step is posted rather than run here, because the event may come from
            // inside the core.
            if (s.Trigger == when && s.User == user && s.N == count && !Playing->Done[i])
                boost::asio::post(Io, [this, i] { RunStep(i); });
        }
    }

    void RunStep(size_t i) {
        // Checked again when the step runs, because a step may have been posted more than once.
        if (!Playing || Playing->Done[i]) return;
        Playing->Done[i] = true;
        const ScenarioStep& s = Playing->Steps[i];
        Log(CLogGate::FrontKey, "scenario step " + std::to_string(i + 1), CLogGate::Limit::None);
        // A step without a fault clears every fault.
        if (!s.Add) {
            Core.Faults().Clear();
            return;
        }
        try {
            (void)AddFault(*s.Add);
        } catch (const std::exception& e) {
            Log(CLogGate::FrontKey, "scenario step " + std::to_string(i + 1) + " failed: " + e.what(),
                CLogGate::Limit::None);
        }
    }

    std::deque<std::string> KickReasons;  // the reasons of the latest kicks, for their closes

    // Runs on the I/O thread, posted by Stop. Running is cleared first so that completions and
    // timers that still fire start nothing new.
    void Shutdown() {
        Running = false;
        boost::system::error_code ignored;
        for (Listener* l : {Trade.get(), Quote.get()}) {
            l->Acceptor.close(ignored);
            l->Retry.cancel(ignored);
        }
        Ticker.cancel(ignored);
        FaultTimer.cancel(ignored);
        if (Playing) {
            for (const auto& timer : Playing->Timers)
                timer->cancel(ignored);
        }
        Replayer.cancel(ignored);
        // Closing reports to OnLinkClosed, which erases from Links: walk a copy.
        const auto links = Links;
        for (const auto& [id, entry] : links)
            entry.second->Close(linkclose::Stopping);
        Core.Log().Flush();
        // Ends Io.run, so the thread that Stop is joining returns.
        Io.stop();
    }
};

CSimFront::CSimFront(FrontSetup setup, CoreOptions core, NetworkOptions network)
    : P(std::make_unique<Impl>(std::move(setup), std::move(core), std::move(network))) {}

CSimFront::~CSimFront() {
    Stop();
}

void CSimFront::Start() {
    // A second call is refused, because the listeners would already exist.
    if (P->Trade) throw std::logic_error("the front starts once");
    if (!P->Network.CapturePath.empty())
        P->Capture = std::make_unique<CCapture>(CCapture::FileSink(P->Network.CapturePath));
    P->Trade = P->Listen(Channel::Trade, P->Network.TradePort);
    P->Quote = P->Listen(Channel::Quote, P->Network.QuotePort);
    P->Running = true;
    P->Accept(*P->Trade);
    P->Accept(*P->Quote);
    // A replay paces its own quotes. Otherwise the synthetic market steps on the ticker.
    if (P->Core.Replaying())
        P->ArmReplay();
    else
        P->ArmTicker();
    // The thread starts only after the listeners and timers are set up, so run finds work at once.
    P->Thread = std::thread([impl = P.get()] {
        pthread_setname_np(pthread_self(), "simfront-io");
        impl->Io.run();
    });
    // Written after listening starts, so the line shows the ports actually bound.
    P->FrontLine(ListeningLine());
}

void CSimFront::Stop() {
    // Once stopped, the thread is no longer joinable, so Stop is harmless to call twice, as the
    // destructor does.
    if (!P->Thread.joinable()) return;
    boost::asio::post(P->Io, [impl = P.get()] { impl->Shutdown(); });
    P->Thread.join();
    // The writer is stopped only after the I/O thread has ended and no more lines can be pushed.
    if (P->Writer) P->Writer->Stop();
}

CSimFront::PortPair CSimFront::Ports() const {
    return {P->Trade ? P->Trade->Port : uint16_t{0}, P->Quote ? P->Quote->Port : uint16_t{0}};
}

std::string CSimFront::ListeningLine() const {
    const PortPair ports = Ports();
    return "simfront trade=" + P->Network.BindAddress + ":" + std::to_string(ports.Trade) +
           " quote=" + P->Network.BindAddress + ":" + std::to_string(ports.Quote);
}

uint64_t CSimFront::QueuedBytes() {
    uint64_t total = 0;
    RunOnIoThread([&] { total = P->QueuedBytes(); });
    return total;
}

CSimFront::ReplayProgress CSimFront::Replay() {
    ReplayProgress progress;
    RunOnIoThread([&] {
        const CFrontCore::ReplayStatus status = P->Core.Replay();
        progress.Started = P->ReplayStarted;
        progress.Ended = status.Ended;
        progress.Time = status.Time;
        progress.Played = status.Played;
        progress.Skipped = status.Skipped;
        progress.Total = status.Total;
    });
    return progress;
}

void CSimFront::WithCore(const std::function<void(CFrontCore&)>& fn) {
    RunOnIoThread([&] { fn(P->Core); });
}

size_t CSimFront::DropUser(const std::string& user) {
    size_t dropped = 0;
    RunOnIoThread([&] {
        for (const uint32_t id : P->Core.Trading().ClientsOf(user)) {
            const auto it = P->Links.find(id);
            if (it == P->Links.end()) continue;
            // Closing reports to OnLinkClosed, which erases the entry: hold the link meanwhile.
            const std::shared_ptr<CClientLink> link = it->second.second;
            link->Close(linkclose::Dropped);
            ++dropped;
        }
    });
    return dropped;
}

// Blocks the caller until fn has run on the I/O thread and passes back any exception. It must not
// be called from the I/O thread itself, which would then wait on its own handler.
void CSimFront::RunOnIoThread(const std::function<void()>& fn) {
    if (!P->Thread.joinable()) throw std::logic_error("the front is not running");
    std::promise<void> done;
    // Capturing by reference is sound only because the caller waits below until the handler has
    // finished.
    boost::asio::post(P->Io, [&] {
        try {
            fn();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    done.get_future().get();
}

}  // namespace simfront

namespace simfront {

uint64_t CSimFront::AddFault(const FaultSpec& settings) {
    uint64_t id = 0;
    RunOnIoThread([&] { id = P->AddFault(settings); });
    return id;
}

bool CSimFront::RemoveFault(uint64_t id) {
    bool removed = false;
    RunOnIoThread([&] { removed = P->Core.Faults().Remove(id); });
    return removed;
}

void CSimFront::ClearFaults() {
    RunOnIoThread([&] { P->Core.Faults().Clear(); });
}

std::string CSimFront::StateJson() {
    std::string text;
    RunOnIoThread(
        [&] { text = P->StateJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); });
    return text;
}

std::string CSimFront::FaultsJson() {
    std::string text;
    RunOnIoThread(
        [&] { text = P->FaultsJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); });
    return text;
}

void CSimFront::Play(Scenario scenario) {
    RunOnIoThread([&] { P->Play(std::move(scenario)); });
}

void CSimFront::WatchEvents(bool on) {
    RunOnIoThread([&] { P->EventsWanted = on; });
    // Empties what was queued before watching stopped, so a later watch starts fresh.
    if (!on) (void)TakeEvents();
}

std::vector<std::string> CSimFront::TakeEvents() {
    std::vector<Impl::PendingEvent> taken;
    uint64_t dropped = 0;
    {
        const std::lock_guard<std::mutex> lock(P->EventMutex);
        // Swapped out under the lock. Building the package events happens afterwards, without
        // holding the I/O thread back.
        taken.swap(P->PendingEvents);
        dropped = std::exchange(P->DroppedEvents, 0);
    }
    std::vector<std::string> events;
    events.reserve(taken.size() + 1);
    for (Impl::PendingEvent& e : taken) {
        events.push_back(!e.Text.empty()
                             ? std::move(e.Text)
                             : PackageEvent(e.Client, e.Package)
                                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    // Any dropped events are reported once, as one final event with their count, and the count
    // then restarts from zero.
    if (dropped > 0) events.push_back(nlohmann::json{{"event", "dropped"}, {"count", dropped}}.dump());
    return events;
}

}  // namespace simfront
