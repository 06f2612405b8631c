// The network shell: acceptors, client links, the market step timer and the I/O thread around the core.
#include "tools/simfront/SimFront.h"

#include <algorithm>
#include <exception>
#include <future>
#include <map>
#include <stdexcept>
#include <thread>

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "tools/simfront/ClientLink.h"
#include "tools/simfront/FrontCore.h"
#include "tools/simfront/LogWriter.h"

namespace simfront {

using boost::asio::ip::tcp;

struct CSimFront::Impl final : CClientLink::COwner, COutbox {
    Impl(FrontSetup setup, CoreOptions coreOptions, NetworkOptions network)
        : Network(std::move(network)),
          Writer(coreOptions.Log ? std::make_unique<CLogWriter>(std::move(coreOptions.Log)) : nullptr),
          Core(std::move(setup), ThroughWriter(std::move(coreOptions), Writer.get()), *this),
          Timing{Network.HeartbeatInterval, Network.ReceiveTimeout, Network.MaxBacklog} {}

    // The core's lines go to the writer's queue: the I/O thread never waits for the output.
    static CoreOptions ThroughWriter(CoreOptions options, CLogWriter* writer) {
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
    struct Listener {
        Channel Kind;
        const char* Name;
        tcp::acceptor Acceptor;
        boost::asio::steady_timer Retry;
        uint16_t Port = 0;
    };
    std::unique_ptr<CCapture> Capture;  // written on the I/O thread; outlives every link that uses it
    std::unique_ptr<Listener> Trade;
    std::unique_ptr<Listener> Quote;
    boost::asio::steady_timer Ticker{Io};
    std::map<uint32_t, std::pair<Channel, std::shared_ptr<CClientLink>>> Links;
    std::map<std::string, size_t> PerAddress;  // open links by remote address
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

    std::unique_ptr<Listener> Listen(Channel kind, uint16_t port) {
        const tcp::endpoint endpoint(boost::asio::ip::make_address(Network.BindAddress), port);
        auto listener = std::unique_ptr<Listener>(
            new Listener{kind, NameOf(kind), tcp::acceptor(Io), boost::asio::steady_timer(Io), 0});
        listener->Acceptor.open(endpoint.protocol());
        listener->Acceptor.set_option(tcp::acceptor::reuse_address(true));
        listener->Acceptor.bind(endpoint);
        listener->Acceptor.listen();
        listener->Port = listener->Acceptor.local_endpoint().port();
        return listener;
    }

    void Accept(Listener& l) {
        auto link = std::make_shared<CClientLink>(Io, ++LastLink, *this, Timing);
        l.Acceptor.async_accept(link->Socket, [this, &l, link](const boost::system::error_code& error) {
            if (error == boost::asio::error::operation_aborted || !Running) return;
            if (error) {
                // Out of descriptors, for example: try again shortly rather than spin.
                Log(CLogGate::FrontKey, std::string(l.Name) + " accept failed: " + error.message());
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
            ++PerAddress[address];
            Links[link->ID] = {l.Kind, link};
            Core.Open(link->ID, l.Kind);
            Core.Log().Bind(link->ID, address);
            ArmLoginTimer(link);
            Log(CLogGate::FrontKey, std::string(l.Name) + " client " + std::to_string(link->ID) +
                                        " connected from " + link->Peer);
            link->Start(Capture.get(), Network.CaptureKeepPasswords);
            Accept(l);
        });
    }

    // A connection that has not logged in by the login timeout is closed: idle connections must not
    // hold the connection limits. The wait holds the link weakly and is not cancelled by its close.
    void ArmLoginTimer(const std::shared_ptr<CClientLink>& link) {
        if (Network.LoginTimeout.count() <= 0) return;
        auto timer = std::make_shared<boost::asio::steady_timer>(Io, Network.LoginTimeout);
        timer->async_wait(
            [this, timer, weak = std::weak_ptr<CClientLink>(link)](const boost::system::error_code& error) {
                const std::shared_ptr<CClientLink> l = weak.lock();
                if (error || !Running || !l || l->IsClosed() || Core.LoggedIn(l->ID)) return;
                l->Close(linkclose::LoginTimeout);
            });
    }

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

    // A request that makes the core throw (out of memory, a broken invariant) costs its client the
    // connection; the front and the other clients go on.
    void OnPayload(CClientLink& link, uint8_t* payload, uint32_t length) override {
        try {
            Core.Receive(link.ID, payload, length);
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
        Core.Close(link.ID);
        const std::string address = link.Peer.substr(0, link.Peer.rfind(':'));
        if (const auto a = PerAddress.find(address); a != PerAddress.end() && --a->second == 0)
            PerAddress.erase(a);
        Links.erase(it);
    }

    void Deliver(uint32_t client, const Payload& payload) override {
        const auto it = Links.find(client);
        if (it != Links.end()) it->second.second->SendPayload(payload);
    }

    void Stream(uint32_t client, std::unique_ptr<CReplySource> source) override {
        const auto it = Links.find(client);
        if (it != Links.end()) it->second.second->SendStream(std::move(source));
    }

    uint64_t QueuedBytes() const { return Queued; }

    void OnQueuedChanged(int64_t delta) override { Queued += static_cast<uint64_t>(delta); }

    // Every byte is admitted before it is queued, so what all links hold never passes the budget. A link
    // over its own backlog is closed; over the total, the links holding the most are closed (which
    // frees their queues at once) until the bytes fit, this one too when it holds the most. Closes
    // are reported later: the caller may be iterating over clients.
    bool Admit(CClientLink& link, uint64_t bytes) override {
        if (link.Queued() + bytes > Network.MaxBacklog) {
            link.CloseSoon(linkclose::BacklogTooLarge);
            return false;
        }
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

    void Shutdown() {
        Running = false;
        boost::system::error_code ignored;
        for (Listener* l : {Trade.get(), Quote.get()}) {
            l->Acceptor.close(ignored);
            l->Retry.cancel(ignored);
        }
        Ticker.cancel(ignored);
        // Closing reports to OnLinkClosed, which erases from Links: walk a copy.
        const auto links = Links;
        for (const auto& [id, entry] : links)
            entry.second->Close(linkclose::Stopping);
        Core.Log().Flush();
        Io.stop();
    }
};

CSimFront::CSimFront(FrontSetup setup, CoreOptions core, NetworkOptions network)
    : P(std::make_unique<Impl>(std::move(setup), std::move(core), std::move(network))) {}

CSimFront::~CSimFront() {
    Stop();
}

void CSimFront::Start() {
    if (P->Trade) throw std::logic_error("the front starts once");
    if (!P->Network.CapturePath.empty())
        P->Capture = std::make_unique<CCapture>(CCapture::FileSink(P->Network.CapturePath));
    P->Trade = P->Listen(Channel::Trade, P->Network.TradePort);
    P->Quote = P->Listen(Channel::Quote, P->Network.QuotePort);
    P->Running = true;
    P->Accept(*P->Trade);
    P->Accept(*P->Quote);
    P->ArmTicker();
    P->Thread = std::thread([impl = P.get()] { impl->Io.run(); });
    P->FrontLine(ListeningLine());
}

void CSimFront::Stop() {
    if (!P->Thread.joinable()) return;
    boost::asio::post(P->Io, [impl = P.get()] { impl->Shutdown(); });
    P->Thread.join();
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

void CSimFront::RunOnIoThread(const std::function<void()>& fn) {
    if (!P->Thread.joinable()) throw std::logic_error("the front is not running");
    std::promise<void> done;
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
