// The control port: an acceptor, one session per connection reading requests with a body limit and a
// deadline, the routes, and the event streams fed from the front's sink.
#include "tools/simfront/ControlServer.h"

#include <deque>
#include <set>
#include <stdexcept>
#include <thread>

#include <pthread.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "tools/simfront/FaultJson.h"
#include "tools/simfront/SimFront.h"
#include "WebAppJs.inc"
#include "WebIndexHtml.inc"

namespace simfront {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using boost::asio::ip::tcp;
using nlohmann::json;

// Compares every byte over the longer string's whole length, padding the shorter with zero, and
// never stops at the first difference, so the time taken does not depend on where the strings
// differ. The size check is what tells "a" from "a" plus a NUL byte: the loop alone sees no
// difference there, but diff starts at 1 because the sizes are 1 and 2, so the result is false.
bool SameSecret(const std::string& a, const std::string& b) {
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    const std::string& longer = a.size() >= b.size() ? a : b;
    for (size_t i = 0; i < longer.size(); ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned char>(x ^ y);
    }
    return diff == 0;
}

namespace {

class CSession;

}  // namespace

// The server's state. Its acceptor, sessions and event timer are used from the control thread that
// Start runs, and Stop reaches them by posting to Io.
struct CControlServer::Impl : std::enable_shared_from_this<Impl> {
    Impl(CSimFront& front, ControlOptions options) : Front(front), Options(std::move(options)) {}

    CSimFront& Front;
    const ControlOptions Options;
    boost::asio::io_context Io;
    tcp::acceptor Acceptor{Io};
    // Owns every accepted session, refused ones included, until its Done erases it. Each pending
    // operation's handler also holds a copy.
    std::set<std::shared_ptr<CSession>> Sessions;
    std::set<std::shared_ptr<CSession>> Streams;  // sessions that read /api/events
    // Whether the front has been told to keep events. UpdateSink keeps it equal to
    // !Streams.empty().
    bool SinkSet = false;
    static constexpr std::chrono::milliseconds EventPeriod{20};
    boost::asio::steady_timer EventTimer{Io};
    std::thread Thread;
    // The port actually bound, set by Start. It differs from Options.Port when that is 0 and the
    // system picks one.
    uint16_t BoundPort = 0;

    void Accept();
    void Broadcast(const std::string& event);
    void Subscribe(const std::shared_ptr<CSession>& session);
    void Forget(const std::shared_ptr<CSession>& session);
    void UpdateSink();
    void Drain();
};

namespace {

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Builds a JSON reply. The replace handler turns invalid UTF-8 in the body into replacement
// characters instead of throwing. The reply keeps the request's keep-alive, and prepare_payload
// sets the Content-Length.
Response Answer(const Request& request, http::status status, const json& body) {
    Response response(status, request.version());
    response.set(http::field::content_type, "application/json");
    response.set(http::field::cache_control, "no-store");
    response.keep_alive(request.keep_alive());
    response.body() = body.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    response.prepare_payload();
    return response;
}

Response Error(const Request& request, http::status status, const std::string& message) {
    return Answer(request, status, json{{"error", message}});
}

// One control connection. While keep-alive holds it cycles Read, OnRead, Send and Read again, or
// it becomes an event stream. It ends through Close and Done.
class CSession : public std::enable_shared_from_this<CSession> {
  public:
    CSession(tcp::socket socket, CControlServer::Impl& server) : Stream(std::move(socket)), Server(server) {}

    void Start() { Read(); }
    // Refuses the connection with one answer, then closes.
    void Refuse(http::status status, const std::string& message) {
        // Builds a request that was never read, only so that Error yields an HTTP/1.1 answer with
        // keep-alive off. Send with close true then closes the connection after writing.
        Request request;
        request.version(11);
        request.keep_alive(false);
        Send(Error(request, status, message), true);
    }
    void Close() {
        // Shutdown errors are ignored. Closing fails the pending read or write, whose handler then
        // calls Done.
        beast::error_code ignored;
        Stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        Stream.close();
    }
    // One event to an /api/events reader; a reader that falls too far behind is closed.
    void Push(const std::string& event) {
        // Events still holds the string being written. Once MaxEventBacklog entries wait, the
        // reader is closed instead of queueing more, and its pending read then ends the session.
        if (Events.size() >= Server.Options.MaxEventBacklog) {
            Close();
            return;
        }
        Events.push_back("data: " + event + "\n\n");
        // A write starts only when the queue was empty. Otherwise the running write's handler
        // moves on to this entry.
        if (Events.size() == 1) WriteEvents();
    }

  private:
    void Read() {
        // A parser handles one message, so every request gets a fresh one with the limits set
        // again.
        Parser.emplace();
        Parser->body_limit(Server.Options.MaxBody);
        Parser->header_limit(16 * 1024);
        // One deadline covers the whole request. When it passes, the read fails with a timeout,
        // which is not a parser error, so the session closes without an answer.
        Stream.expires_after(Server.Options.RequestTimeout);
        http::async_read(
            Stream, Buffer, *Parser,
            [self = shared_from_this()](beast::error_code error, size_t) { self->OnRead(error); });
    }

    void OnRead(beast::error_code error) {
        // A body over MaxBody gets a 413 and the connection closes, because the rest of that body
        // is never read.
        if (error == http::error::body_limit) {
            Request request;
            request.version(11);
            request.keep_alive(false);
            Send(Error(request, http::status::payload_too_large,
                       "the body is larger than " + std::to_string(Server.Options.MaxBody) + " bytes"),
                 true);
            return;
        }
        if (error) {
            // A request the parser refuses gets an answer; a connection that failed or went away, none.
            if (error.category() == http::make_error_code(http::error::bad_method).category() &&
                error != http::error::end_of_stream && error != http::error::partial_message) {
                Request request;
                request.version(11);
                request.keep_alive(false);
                Send(Error(request, http::status::bad_request, "malformed HTTP request: " + error.message()),
                     true);
                return;
            }
            Close();
            Done();
            return;
        }
        Request request = Parser->release();
        // Page answers 404 to anything but its own pages, so a 200 means a static page. It is
        // served before the token check.
        if (Response page = Page(request); page.result() == http::status::ok) {
            Send(std::move(page), !request.keep_alive());
            return;
        }
        if (!Authorized(request)) {
            Send(Error(request, http::status::unauthorized,
                       "this control port needs \"Authorization: Bearer TOKEN\""),
                 !request.keep_alive());
            return;
        }
        const std::string target(request.target());
        // The target must match exactly. "/api/events?x" falls through to Route and gets a 404.
        if (target == "/api/events" && request.method() == http::verb::get) {
            StartEvents(request);
            return;
        }
        Response response = Route(request);
        Send(std::move(response), !request.keep_alive());
    }

    // The page and its script, to anyone (they hold no data; what they show comes through the API).
    static Response Page(const Request& request) {
        const std::string target(request.target());
        const bool index = target == "/" || target == "/index.html";
        if (request.method() != http::verb::get || (!index && target != "/app.js"))
            return Response(http::status::not_found, request.version());
        Response response(http::status::ok, request.version());
        response.set(http::field::content_type,
                     index ? "text/html; charset=utf-8" : "text/javascript; charset=utf-8");
        response.set(http::field::cache_control, "no-store");
        // Scripts only from this port: markup that got into the page could run nothing.
        response.set("Content-Security-Policy",
                     "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self'");
        response.set("X-Content-Type-Options", "nosniff");
        response.keep_alive(request.keep_alive());
        response.body() = index ? WebIndexHtml : WebAppJs;
        response.prepare_payload();
        return response;
    }

    // An empty token means no check, which the constructor allows only on a loopback address.
    // Otherwise the whole header must equal "Bearer " plus the token, with the same case and
    // spacing.
    bool Authorized(const Request& request) const {
        if (Server.Options.Token.empty()) return true;
        const auto it = request.find(http::field::authorization);
        const std::string given = it == request.end() ? std::string() : std::string(it->value());
        return SameSecret(given, "Bearer " + Server.Options.Token);
    }

    // Targets are matched exactly, query strings included. A std::invalid_argument from a fault
    // body is caught in AddFault. Any other std::logic_error thrown here becomes a 503.
    Response Route(const Request& request) {
        const std::string target(request.target());
        const http::verb method = request.method();
        try {
            if (target == "/api/state") {
                if (method != http::verb::get)
                    return Error(request, http::status::method_not_allowed, "use GET");
                return Answer(request, http::status::ok, json::parse(Server.Front.StateJson()));
            }
            if (target == "/api/faults") {
                if (method == http::verb::get)
                    return Answer(request, http::status::ok, json::parse(Server.Front.FaultsJson()));
                if (method == http::verb::delete_) {
                    Server.Front.ClearFaults();
                    return Answer(request, http::status::ok, json{{"cleared", true}});
                }
                if (method == http::verb::post) return AddFault(request);
                return Error(request, http::status::method_not_allowed, "use GET, POST or DELETE");
            }
            const std::string prefix = "/api/faults/";
            if (target.compare(0, prefix.size(), prefix) == 0) {
                if (method != http::verb::delete_)
                    return Error(request, http::status::method_not_allowed, "use DELETE");
                const std::string id = target.substr(prefix.size());
                // At most 18 digits keeps stoull below 10^18, well under the uint64 limit, so it
                // cannot overflow. Digits only also rejects the signs and leading spaces that
                // stoull would accept, and an empty id from "/api/faults/".
                if (id.empty() || id.size() > 18 || id.find_first_not_of("0123456789") != std::string::npos)
                    return Error(request, http::status::bad_request, "the fault id must be a number");
                if (!Server.Front.RemoveFault(std::stoull(id)))
                    return Error(request, http::status::not_found, "no active fault " + id);
                return Answer(request, http::status::ok, json{{"removed", std::stoull(id)}});
            }
        } catch (const std::logic_error& e) {
            // The front is stopping.
            return Error(request, http::status::service_unavailable, e.what());
        }
        return Error(request, http::status::not_found,
                     "no such resource; the control port serves /api/state, /api/faults, /api/faults/ID and "
                     "/api/events");
    }

    // A parse failure and a rejected fault both give 400, told apart by their messages.
    Response AddFault(const Request& request) {
        json body;
        try {
            body = json::parse(request.body());
        } catch (const json::exception& e) {
            return Error(request, http::status::bad_request, std::string("malformed JSON: ") + e.what());
        }
        try {
            const FaultSpec settings = FaultFromJson(body);
            const uint64_t id = Server.Front.AddFault(settings);
            return Answer(request, http::status::ok, json{{"id", id}});
        } catch (const std::invalid_argument& e) {
            return Error(request, http::status::bad_request, e.what());
        }
    }

    // The message is shared with the write handler so it outlives the asynchronous write. close
    // forces Connection: close. After the write, an error or close ends the session, and otherwise
    // the next request is read.
    void Send(Response response, bool close) {
        auto message = std::make_shared<Response>(std::move(response));
        if (close) message->keep_alive(false);
        // The write gets its own RequestTimeout deadline, so a client that stops reading is cut
        // off.
        Stream.expires_after(Server.Options.RequestTimeout);
        http::async_write(Stream, *message,
                          [self = shared_from_this(), message, close](beast::error_code error, size_t) {
                              if (error || close) {
                                  self->Close();
                                  self->Done();
                                  return;
                              }
                              self->Read();
                          });
    }

    // The stream must not expire while idle. Its header goes out as the first queued entry and
    // carries no Content-Length, so the body runs until either side closes.
    void StartEvents(const Request& request) {
        Stream.expires_never();
        Events.push_back(
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\nConnection: "
            "keep-alive\r\n\r\n: events of the simulated front\n\n");
        (void)request;
        Server.Subscribe(shared_from_this());
        WriteEvents();
        // A read that ends when the reader goes away.
        Stream.async_read_some(boost::asio::buffer(Sink),
                               [self = shared_from_this()](beast::error_code, size_t) {
                                   self->Close();
                                   self->Done();
                               });
    }

    // Writing keeps one write in flight. The front entry is popped only after it is written, so
    // its buffer stays valid during the write.
    void WriteEvents() {
        if (Events.empty() || Writing) return;
        Writing = true;
        boost::asio::async_write(Stream.socket(), boost::asio::buffer(Events.front()),
                                 [self = shared_from_this()](beast::error_code error, size_t) {
                                     self->Writing = false;
                                     if (error) {
                                         self->Close();
                                         self->Done();
                                         return;
                                     }
                                     self->Events.pop_front();
                                     self->WriteEvents();
                                 });
    }

    void Done() {
        // Several handlers can end a session, so only the first call forgets it.
        if (std::exchange(Finished, true)) return;
        Server.Forget(shared_from_this());
    }

    beast::tcp_stream Stream;
    CControlServer::Impl& Server;
    beast::flat_buffer Buffer;
    std::optional<http::request_parser<http::string_body>> Parser;
    std::deque<std::string> Events;
    bool Writing = false;
    bool Finished = false;
    char Sink[512];
};

// make_address does not resolve names. An unparsable address such as a host name therefore counts
// as not loopback and needs a token.
bool IsLoopback(const std::string& address) {
    boost::system::error_code error;
    const auto a = boost::asio::ip::make_address(address, error);
    return !error && a.is_loopback();
}

}  // namespace

void CControlServer::Impl::Accept() {
    // This re-arms after every result except an abort or a closed acceptor, which is how Stop ends
    // the loop.
    Acceptor.async_accept([self = this](beast::error_code error, tcp::socket socket) {
        if (error == boost::asio::error::operation_aborted || !self->Acceptor.is_open()) return;
        if (!error) {
            auto session = std::make_shared<CSession>(std::move(socket), *self);
            self->Sessions.insert(session);
            // The new session is counted before the check. With MaxConnections 4, a fifth open
            // connection makes the size 5, so that one is refused, and it stays counted until its
            // answer is written.
            if (self->Sessions.size() > self->Options.MaxConnections)
                session->Refuse(http::status::service_unavailable,
                                "too many control connections (at most " +
                                    std::to_string(self->Options.MaxConnections) + ")");
            else
                session->Start();
        }
        self->Accept();
    });
}

void CControlServer::Impl::Broadcast(const std::string& event) {
    // The loop runs over a copy, so it does not rely on Streams staying unchanged while events are
    // pushed.
    const auto streams = Streams;
    for (const auto& s : streams)
        s->Push(event);
}

void CControlServer::Impl::Subscribe(const std::shared_ptr<CSession>& session) {
    Streams.insert(session);
    UpdateSink();
}

void CControlServer::Impl::Forget(const std::shared_ptr<CSession>& session) {
    Sessions.erase(session);
    // The front is told again only when the forgotten session was a stream.
    if (Streams.erase(session) > 0) UpdateSink();
}

// The front keeps events only while someone reads them; they are taken here every EventPeriod, so
// that the front's thread never wakes this one.
void CControlServer::Impl::UpdateSink() {
    const bool wanted = !Streams.empty();
    // Acts only on a change. Tells the front, starts polling when the first reader arrives, and
    // cancels the timer when the last one leaves.
    if (wanted == SinkSet) return;
    SinkSet = wanted;
    try {
        Front.WatchEvents(wanted);
    } catch (const std::logic_error&) {
        // The front has stopped.
    }
    if (wanted)
        Drain();
    else
        EventTimer.cancel();
}

void CControlServer::Impl::Drain() {
    EventTimer.expires_after(EventPeriod);
    EventTimer.async_wait([this](const beast::error_code& error) {
        // The SinkSet check stops a wait that completed just before the cancel from polling once
        // more.
        if (error || !SinkSet) return;
        for (const std::string& event : Front.TakeEvents())
            Broadcast(event);
        Drain();
    });
}

CControlServer::CControlServer(CSimFront& front, ControlOptions options)
    : P(std::make_shared<Impl>(front, std::move(options))) {
    // Refuses the configuration at construction, before anything is bound.
    if (!IsLoopback(P->Options.BindAddress) && P->Options.Token.empty())
        throw std::invalid_argument("a control port bound to " + P->Options.BindAddress +
                                    " (not a loopback address) needs a token (--control-token)");
}

CControlServer::~CControlServer() {
    Stop();
}

void CControlServer::Start() {
    // Binding runs on the caller's thread, so its errors reach the caller. BoundPort is known
    // before the control thread starts, and the pending accept keeps Io.run from returning.
    const tcp::endpoint endpoint(boost::asio::ip::make_address(P->Options.BindAddress), P->Options.Port);
    P->Acceptor.open(endpoint.protocol());
    P->Acceptor.set_option(tcp::acceptor::reuse_address(true));
    P->Acceptor.bind(endpoint);
    P->Acceptor.listen();
    P->BoundPort = P->Acceptor.local_endpoint().port();
    P->Accept();
    P->Thread = std::thread([impl = P.get()] {
        pthread_setname_np(pthread_self(), "simfront-ctl");
        impl->Io.run();
    });
}

void CControlServer::Stop() {
    // After the join the thread is no longer joinable, so later calls, the destructor's included,
    // do nothing.
    if (!P->Thread.joinable()) return;
    // Shutdown runs on the control thread. Clearing Streams before UpdateSink tells the front to
    // stop keeping events, and Io.stop lets run return so the join completes.
    boost::asio::post(P->Io, [impl = P.get()] {
        beast::error_code ignored;
        impl->Acceptor.close(ignored);
        const auto sessions = impl->Sessions;
        for (const auto& s : sessions)
            s->Close();
        impl->Streams.clear();
        impl->UpdateSink();
        impl->Io.stop();
    });
    P->Thread.join();
}

uint16_t CControlServer::Port() const {
    // Meaningful only after Start.
    return P->BoundPort;
}

}  // namespace simfront
