// Session lifecycle (Init, Shutdown), the I/O thread, request posting and the error texts.
#include "transport/SessionCore.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include <boost/thread/exceptions.hpp>  // the error type only: no Boost library is linked
#include <boost/throw_exception.hpp>

#include "transport/Diagnostics.h"
#include "transport/FrontConnector.h"

namespace {

struct ErrorTextRow {
    int Code;
    const char* Text;
};

// GBK texts.
constexpr ErrorTextRow ErrorTexts[] = {
    {0, "\xB2\xD9\xD7\xF7\xB3\xC9\xB9\xA6\xA3\xA1"},   // 操作成功！
    {-1, "\xB2\xD9\xD7\xF7\xCA\xA7\xB0\xDC\xA3\xA1"},  // 操作失败！
};
constexpr const char* UnknownErrorText = "\xCE\xB4\xD6\xAA\xB4\xED\xCE\xF3\xB1\xE0\xC2\xEB";  // 未知错误编码

std::atomic<int> RunningThreads{0};

// Runs the context until it is stopped. With a spin time, the thread polls (ready handlers, then the
// kernel's ready events without waiting) until nothing has run for that long, and only then sleeps until
// the next event: a reply that arrives meanwhile is handled without waking a sleeping thread.
void RunUntilStopped(boost::asio::io_context& io, std::chrono::microseconds spin) {
    if (spin.count() == 0) {
        io.run();
        return;
    }
    using Clock = std::chrono::steady_clock;
    while (!io.stopped()) {
        Clock::time_point until = Clock::now() + spin;
        while (!io.stopped()) {
            if (io.poll() > 0)
                until = Clock::now() + spin;
            else if (Clock::now() >= until)
                break;
        }
        (void)io.run_one();  // sleeps until an event; returns at once once stopped
    }
}

// Runs the context until it is stopped, then what a release from one of its handlers left to do. A
// handler that throws loses only itself: the thread goes on. The thread holds the context, so a session
// released from one of its callbacks leaves the context alive until the thread is done with it.
void RunIoThread(std::shared_ptr<boost::asio::io_context> io, std::shared_ptr<std::function<void()>> after,
                 std::chrono::microseconds spin) {
    for (;;) {
        try {
            RunUntilStopped(*io, spin);
            break;
        } catch (...) {
        }
    }
    if (*after) (*after)();
    after.reset();
    io.reset();
    --RunningThreads;
}

}  // namespace

// The default concurrency hint, not 1: with 1, a handler posted from the I/O thread waits in a queue of
// that thread's own until the running handler returns, so that a request posted meanwhile from another
// thread would overtake it. Handlers run in the order in which they were posted, from any thread.
CSessionCore::CSessionCore(CSessionLink& session, const CConnectionSettings& settings)
    : Io(std::make_shared<boost::asio::io_context>()),
      AfterIoLoop(std::make_shared<std::function<void()>>()),
      Work(Io->get_executor()),
      Session(session),
      Settings(settings),
      Spin(SpinTime(std::getenv("KDX_SPIN_US"))) {
    diag::Start();
}

CSessionCore::~CSessionCore() {
    Shutdown();
}

int CSessionCore::AddFront(const char* address) {
    Fronts.emplace_back(address);
    return 0;
}

int CSessionCore::Init() {
    if (Started) return 0;
    Started = true;
    auto connector = std::make_unique<CFrontConnector>(
        *Io, Settings.SendBlockSize, Settings.ReceiveBufferSize, Settings.TimeoutSeconds, Fronts, Session);
    CFrontConnector& started = *connector;
    {
        std::lock_guard<std::mutex> lock(ConnectorMutex);
        Connector = std::move(connector);
    }
    if (Spin.count() > 0 && diag::On())
        diag::Write("the I/O thread polls for %lld us before it sleeps (KDX_SPIN_US)",
                    static_cast<long long>(Spin.count()));
    started.Connect();
    ++RunningThreads;
    try {
        // A callback on the new thread may shut the session down before the handle is stored here.
        std::lock_guard<std::mutex> lock(ThreadMutex);
        IoThread = std::thread(RunIoThread, Io, AfterIoLoop, Spin);
    } catch (const std::system_error&) {
        // Callers of both libraries have always seen this type when no thread could be created.
        AbandonInit();
        boost::throw_exception(boost::thread_resource_error());
    } catch (...) {
        AbandonInit();
        throw;
    }
    return 0;
}

// Init could not start the I/O thread: the connector goes again (its attempt abandoned) and the core is
// as before Init, so that a later Init starts afresh.
void CSessionCore::AbandonInit() {
    --RunningThreads;
    std::unique_ptr<CFrontConnector> connector;
    {
        std::lock_guard<std::mutex> lock(ConnectorMutex);
        connector = std::move(Connector);
    }
    connector->Stop();
    Io->poll();  // the abandoned attempt's completions see the cancellation
    connector.reset();
    Started = false;
}

int CSessionCore::Shutdown() {
    std::unique_ptr<CFrontConnector> connector;
    {
        std::lock_guard<std::mutex> lock(ConnectorMutex);
        connector = std::move(Connector);
    }
    if (!connector) return 0;
    const bool onIoThread = Io->get_executor().running_in_this_thread();
    Io->stop();
    std::thread running;
    {
        std::lock_guard<std::mutex> lock(ThreadMutex);
        running = std::move(IoThread);
    }
    if (running.joinable()) {
        if (onIoThread) {
            running.detach();  // it leaves the run loop when the handler that called us returns
        } else {
            running.join();
        }
    }
    connector->Stop();
    if (!onIoThread) {
        // Closing the socket and cancelling the timers queued completions that name the connector and
        // the connections: run them now, each sees the cancellation or the closed connection and does
        // nothing, and the connections are freed before the connector is.
        Io->restart();
        Io->poll();
    }
    connector.reset();
    return 0;
}

void CSessionCore::Release(std::function<void()> freeOwner) {
    if (Io->get_executor().running_in_this_thread()) {
        // The handler on the stack below still uses the owner: free it once the thread has left its loop.
        *AfterIoLoop = std::move(freeOwner);
        Shutdown();
        return;
    }
    Shutdown();
    freeOwner();
}

std::shared_ptr<CServerConnection> CSessionCore::CurrentConnection() const {
    std::lock_guard<std::mutex> lock(ConnectorMutex);
    return Connector ? Connector->CurrentConnection() : nullptr;
}

const char* CSessionCore::GetErrorText(int code) {
    for (const ErrorTextRow& row : ErrorTexts)
        if (row.Code == code) return row.Text;
    return UnknownErrorText;
}

std::chrono::microseconds CSessionCore::SpinTime(const char* text) {
    if (text == nullptr || *text < '0' || *text > '9') return std::chrono::microseconds{0};
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);  // saturates at its maximum
    if (*end != '\0') return std::chrono::microseconds{0};
    return value > static_cast<unsigned long long>(MaxSpin.count())
               ? MaxSpin
               : std::chrono::microseconds{static_cast<std::chrono::microseconds::rep>(value)};
}

int CSessionCore::RunningIoThreads() {
    return RunningThreads.load();
}
