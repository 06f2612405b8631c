// The part both sessions share: the I/O context and its thread, the front list, the connector, the
// sending of requests to the current connection, and the error-text table. Public operations run on the
// callers' threads; posted handlers, connection events and dispatch run on the session's I/O thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "transport/ServerConnection.h"

class CFrontConnector;
class CSessionLink;

// What the connector passes to every connection. Sessions keep the defaults; tests shrink them.
struct CConnectionSettings {
    uint32_t SendBlockSize = 10485760;     // send queue block
    uint32_t ReceiveBufferSize = 1048576;  // target of every read
    uint16_t TimeoutSeconds = 120;         // receive timeout; heartbeat after half of it (at least 2)
};

class CSessionCore {
  public:
    explicit CSessionCore(CSessionLink& session, const CConnectionSettings& settings = {});
    // Shuts down first.
    ~CSessionCore();
    CSessionCore(const CSessionCore&) = delete;
    CSessionCore& operator=(const CSessionCore&) = delete;

    // Appends a copy of "host:port" to the front list; later calls do not reach a started connector.
    // Always 0. Call before Init.
    int AddFront(const char* address);
    // Creates the connector over a copy of the front list, starts the attempt on the first front on this
    // thread, then starts the I/O thread. Always 0. A first front whose name does not resolve is a
    // failed attempt: the next front follows one second later. Throws boost::thread_resource_error when
    // the thread cannot be created; the connector is then gone again and a later Init starts afresh.
    // Otherwise runs once: later calls do nothing.
    int Init();
    // Stops the I/O context, waits for the I/O thread to leave it (from that thread itself: lets it go
    // once the current handler returns), stops the connector ("Stoped", no OnDisconnected) and frees it.
    // No session callback runs after it returns. Always 0; a second call does nothing.
    int Shutdown();
    // Shuts down, then frees the owner of this core by calling freeOwner: at once, or, on the I/O thread
    // (the owner released from one of its callbacks), once the handler running there has returned, so
    // that nothing still on that thread's stack touches freed memory. Returns at once either way; the
    // caller touches neither the owner nor this core afterwards.
    void Release(std::function<void()> freeOwner);

    // Builds a request on this thread and sends it to the connection current now: build(CAPIPackage&,
    // uint8_t* payload) as for CServerConnection::SendBuilt. The frame goes straight to the socket when
    // nothing waits to be written there, else behind what waits, so requests leave in the order of the
    // calls, from all threads. 0 when written or queued on a live connection; -1, and nothing sent,
    // before Init, after Shutdown, while no connection is current, when the current one has closed (it
    // is about to be forgotten; build not called), or when its send queue is full.
    template <class Build>
    int Send(Build&& build);
    // Runs handler(CServerConnection&) on the I/O thread with the connection current now. -1, and
    // nothing posted, before Init, after Shutdown, while no connection is current or when the current
    // one has closed; otherwise 0. A
    // handler whose connection has closed by the time it would run is dropped without being called.
    template <class Handler>
    int Post(Handler&& handler);
    // Runs handler(CServerConnection&) on the I/O thread once delay has passed, with the connection
    // current now, unless that connection has closed by then or the session has shut down. Call on the
    // I/O thread. -1, and nothing armed, when no connection is current; otherwise 0.
    template <class Handler>
    int PostAfter(std::chrono::milliseconds delay, Handler&& handler);
    // True on the session's I/O thread (in a connection event, a dispatch or a posted handler).
    bool OnIoThread() const { return Io->get_executor().running_in_this_thread(); }

    // The current connection, or empty. Any thread; the lock is held only for the copy.
    std::shared_ptr<CServerConnection> CurrentConnection() const;

    // "操作成功！" for 0, "操作失败！" for -1, "未知错误编码" otherwise; GBK.
    static const char* GetErrorText(int code);
    // The longest poll KDX_SPIN_US can ask for.
    static constexpr std::chrono::microseconds MaxSpin{1000000};
    // KDX_SPIN_US's text as a spin time: a whole number of microseconds, at most MaxSpin; null, empty or
    // anything else (a sign, a unit, spaces) is 0, no polling.
    static std::chrono::microseconds SpinTime(const char* text);
    // I/O threads of all sessions that have not ended yet (a thread let go by a shutdown from inside a
    // callback ends shortly after).
    static int RunningIoThreads();

  private:
    void AbandonInit();

    const std::shared_ptr<boost::asio::io_context> Io;  // shared with the I/O thread
    // Run by the I/O thread once it has left its loop; set only on that thread (by Release).
    const std::shared_ptr<std::function<void()>> AfterIoLoop;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> Work;
    CSessionLink& Session;
    const CConnectionSettings Settings;
    // How long the I/O thread polls before it sleeps: KDX_SPIN_US when the session was created, else 0
    // (it sleeps as soon as nothing is ready).
    const std::chrono::microseconds Spin;
    std::vector<std::string> Fronts;
    mutable std::mutex ConnectorMutex;  // held only to read or take Connector
    std::unique_ptr<CFrontConnector> Connector;
    std::mutex ThreadMutex;  // IoThread is stored by Init while the thread may already be running
    std::thread IoThread;
    bool Started = false;
};

// The caller's copy of the I/O context is taken before the connection and so outlives it: when the
// session is released from a callback while this thread is still here (the reply to this very request
// can arrive before the call returns), the connection this thread drops last is destroyed while its
// context still exists, and nothing of the core is touched after the copies.
template <class Build>
int CSessionCore::Send(Build&& build) {
    const std::shared_ptr<boost::asio::io_context> io = Io;
    const std::shared_ptr<CServerConnection> connection = CurrentConnection();
    if (!connection) return -1;
    return connection->SendBuilt(std::forward<Build>(build));
}

template <class Handler>
int CSessionCore::Post(Handler&& handler) {
    const std::shared_ptr<boost::asio::io_context> io = Io;  // as in Send
    std::shared_ptr<CServerConnection> connection = CurrentConnection();
    if (!connection || connection->IsClosed()) return -1;
    boost::asio::post(
        *io, [connection = std::move(connection), handler = std::forward<Handler>(handler)]() mutable {
            if (!connection->IsClosed()) handler(*connection);
        });
    return 0;
}

// The timer owns itself through its handler; a shutdown stops the context, and the handler is then
// destroyed unrun with the context, as queued handlers are.
template <class Handler>
int CSessionCore::PostAfter(std::chrono::milliseconds delay, Handler&& handler) {
    std::shared_ptr<CServerConnection> connection = CurrentConnection();
    if (!connection || connection->IsClosed()) return -1;
    auto timer = std::make_shared<boost::asio::steady_timer>(*Io, delay);
    timer->async_wait([timer, connection = std::move(connection), handler = std::forward<Handler>(handler)](
                          const boost::system::error_code& error) mutable {
        if (!error && !connection->IsClosed()) handler(*connection);
    });
    return 0;
}
