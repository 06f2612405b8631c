// Front selection, connection attempts, reconnection and stop.
#include "transport/FrontConnector.h"

#include <iterator>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "transport/CloseReasons.h"
#include "transport/Diagnostics.h"
#include "transport/FrontAddress.h"
#include "transport/ServerConnection.h"
#include "transport/SessionLink.h"

using boost::asio::ip::tcp;

CFrontConnector::CFrontConnector(boost::asio::io_context& io, uint32_t sendBlockSize,
                                 uint32_t receiveBufferSize, uint16_t timeoutSeconds,
                                 std::vector<std::string> fronts, CSessionLink& session)
    : Io(io),
      SendBlockSize(sendBlockSize),
      ReceiveBufferSize(receiveBufferSize),
      TimeoutSeconds(timeoutSeconds),
      Fronts(std::move(fronts)),
      Session(session),
      Rotation(Fronts.size()),
      Resolver(io),
      ReconnectTimer(io),
      Alive(std::make_shared<bool>(true)) {}

CFrontConnector::~CFrontConnector() {
    *Alive = false;
}

int CFrontConnector::Connect() {
    if (diag::On()) {
        std::string host;
        std::string port;
        size_t usable = 0;
        for (const std::string& front : Fronts)
            usable += SplitFront(front, host, port) == nullptr ? 1 : 0;
        if (Fronts.empty())
            diag::Write("Init: no front to connect to; call AddFront(\"tcp://host:port\") before Init");
        else if (usable == 0)
            diag::Write("Init: none of the %zu fronts is a usable host:port; nothing will connect",
                        Fronts.size());
    }
    return StartOver(Resolution::OnThisThread);
}

int CFrontConnector::StartOver(Resolution resolution) {
    if (Fronts.empty()) return -1;
    Next = Rotation.Start();
    Attempt(NewConnection(), resolution);
    return 0;
}

std::shared_ptr<CServerConnection> CFrontConnector::NewConnection() {
    return std::make_shared<CServerConnection>(Io, SendBlockSize, ReceiveBufferSize, TimeoutSeconds, *this,
                                               Session);
}

void CFrontConnector::Attempt(const std::shared_ptr<CServerConnection>& connection, Resolution resolution) {
    const std::string& front = Fronts[Next.Front];
    Session.OnConnecting(front.c_str());
    Connecting = connection;
    std::string host;
    std::string port;
    if (const char* bad = SplitFront(front, host, port)) {
        // Never connected to: a port that wrapped around would reach some other service.
        if (diag::On()) diag::Write("bad front address \"%s\": %s; next front in 1 s", front.c_str(), bad);
        RetryLater(connection);
        return;
    }
    if (diag::On()) diag::Write("connecting to %s", front.c_str());
    if (resolution == Resolution::OnThisThread) {
        // Init's thread. A name that does not resolve is a failed attempt like any other, so that the
        // other fronts are tried and the object stays usable.
        boost::system::error_code error;
        const tcp::resolver::results_type endpoints =
            Resolver.resolve(host, port, tcp::resolver::address_configured, error);
        if (error) {
            if (diag::On())
                diag::Write("cannot resolve %s: %s; next front in 1 s", front.c_str(),
                            error.message().c_str());
            RetryLater(connection);
            return;
        }
        ConnectTo(connection, endpoints);
        return;
    }
    // The I/O thread: the name is resolved aside, so that a slow name server holds up no other handler.
    Resolver.async_resolve(host, port, tcp::resolver::address_configured,
                           [this, connection](const boost::system::error_code& error,
                                              const tcp::resolver::results_type& endpoints) {
                               if (error == boost::asio::error::operation_aborted || Stopping) return;
                               if (error) {
                                   if (diag::On())
                                       diag::Write("cannot resolve %s: %s; next front in 1 s",
                                                   Fronts[Next.Front].c_str(), error.message().c_str());
                                   RetryLater(connection);
                                   return;
                               }
                               ConnectTo(connection, endpoints);
                           });
}

void CFrontConnector::ConnectTo(const std::shared_ptr<CServerConnection>& connection,
                                const tcp::resolver::results_type& endpoints) {
    ConnectFrom(connection, endpoints.begin(), boost::asio::error::not_found);
}

// Every endpoint of the front is tried in order, each on a fresh socket opened close-on-exec, before the
// attempt fails with the last endpoint's error.
void CFrontConnector::ConnectFrom(const std::shared_ptr<CServerConnection>& connection,
                                  tcp::resolver::results_type::iterator next,
                                  const boost::system::error_code& lastError) {
    for (; next != tcp::resolver::results_type::iterator(); ++next) {
        boost::system::error_code error;
        connection->OpenSocket(next->endpoint().protocol(), error);
        if (error) continue;
        connection->Socket.async_connect(
            next->endpoint(), [this, connection, next](const boost::system::error_code& e) {
                if (!e || e == boost::asio::error::operation_aborted || Stopping) {
                    OnConnect(connection, e);
                    return;
                }
                ConnectFrom(connection, std::next(next), e);
            });
        return;
    }
    OnConnect(connection, lastError);
}

void CFrontConnector::OnConnect(const std::shared_ptr<CServerConnection>& connection,
                                const boost::system::error_code& error) {
    if (error == boost::asio::error::operation_aborted || Stopping) return;
    if (error) {
        if (diag::On())
            diag::Write("cannot connect to %s: %s; next front in 1 s", Fronts[Next.Front].c_str(),
                        error.message().c_str());
        RetryLater(connection);
        return;
    }
    if (diag::On()) diag::Write("connected to %s", Fronts[Next.Front].c_str());
    Connecting.reset();
    boost::system::error_code ignored;
    connection->Socket.set_option(tcp::no_delay(true), ignored);  // requests leave at once
    {
        std::lock_guard<std::mutex> lock(CurrentMutex);
        Current = connection;
    }
    connection->Start();  // ends with OnConnected: this connector may be gone afterwards
}

void CFrontConnector::RetryLater(const std::shared_ptr<CServerConnection>& connection) {
    Next = Rotation.AfterFailure();
    ReconnectTimer.expires_after(Next.Delay);
    ReconnectTimer.async_wait(
        [this, connection](const boost::system::error_code& error) { OnReconnectTimer(connection, error); });
}

void CFrontConnector::OnReconnectTimer(const std::shared_ptr<CServerConnection>& connection,
                                       const boost::system::error_code& error) {
    // Any other failure of the wait is taken as its expiry, so that the attempts go on.
    if (error == boost::asio::error::operation_aborted || Stopping || CurrentConnection()) return;
    Attempt(connection, Resolution::Aside);  // the connection that failed is reused
}

void CFrontConnector::OnConnectionClosed(CServerConnection& connection) {
    if (Stopping) return;
    {
        // Cleared before OnDisconnected, so that a request made from that callback is refused.
        std::lock_guard<std::mutex> lock(CurrentMutex);
        if (Current.get() != &connection) return;
        Current.reset();
    }
    // A front that accepts and closes before saying anything (in maintenance, a balancer without a
    // backend) has failed like one that refuses: the pause, then the next front, not a storm of attempts.
    const bool carriedData = connection.HasReceived();
    const std::shared_ptr<bool> alive = Alive;
    Session.OnDisconnected();
    if (!*alive || Stopping) return;
    if (carriedData) {
        StartOver(Resolution::Aside);
    } else {
        if (diag::On())
            diag::Write("%s closed before sending anything; next front in 1 s", Fronts[Next.Front].c_str());
        RetryLater(NewConnection());  // a closed connection is never reopened
    }
}

void CFrontConnector::Stop() {
    Stopping = true;
    std::shared_ptr<CServerConnection> current;
    {
        std::lock_guard<std::mutex> lock(CurrentMutex);
        current.swap(Current);
    }
    if (current) current->Close(closereason::Stopped);
    boost::system::error_code ignored;
    if (Connecting) {
        Connecting->Socket.close(ignored);  // the attempt in progress completes as cancelled
        Connecting.reset();
    }
    Resolver.cancel();  // a resolution in progress completes as cancelled
    ReconnectTimer.cancel(ignored);
}

std::shared_ptr<CServerConnection> CFrontConnector::CurrentConnection() const {
    std::lock_guard<std::mutex> lock(CurrentMutex);
    return Current;
}
