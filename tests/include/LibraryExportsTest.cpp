// The libraries as a calling program links them: the exported static functions resolve from each
// shared library, although everything else in it is hidden, and the errors Init raises reach the caller
// with their types although the libraries export no type information.
#include "ZantuVextMdApi.h"
#include "ZantuVextTraderApi.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <boost/system/system_error.hpp>
#include <boost/thread/exceptions.hpp>
#include <gtest/gtest.h>

namespace {

// While alive, no thread can be created in this process: new threads get a default stack larger than
// the address space, so pthread_create answers EAGAIN.
class ThreadsRefused {
  public:
    ThreadsRefused() {
        pthread_getattr_default_np(&Saved);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, std::size_t{1} << 62);
        pthread_setattr_default_np(&huge);
        pthread_attr_destroy(&huge);
    }
    ~ThreadsRefused() {
        pthread_setattr_default_np(&Saved);
        pthread_attr_destroy(&Saved);
    }
    ThreadsRefused(const ThreadsRefused&) = delete;
    ThreadsRefused& operator=(const ThreadsRefused&) = delete;

    // Whether a standard thread indeed fails to start (a sanitizer's runtime may choose its own stack).
    static bool Effective() {
        try {
            std::thread([] {}).join();
            return false;
        } catch (const std::system_error&) {
            return true;
        }
    }

  private:
    pthread_attr_t Saved;
};

struct InitOutcome {
    bool Refused = false;       // threads could indeed not be created
    std::exception_ptr Raised;  // what init raised then
};

InitOutcome InitWithoutThreads(const std::function<void()>& init) {
    ThreadsRefused refused;
    InitOutcome outcome;
    outcome.Refused = ThreadsRefused::Effective();
    if (!outcome.Refused) return outcome;
    try {
        init();
    } catch (...) {
        outcome.Raised = std::current_exception();
    }
    return outcome;
}

}  // namespace

TEST(LibraryExports, BothLibrariesReportTheirVersion) {
    EXPECT_STREQ(CZantuVextTraderApi::GetApiVersion(), "6.3.19_P1");
    EXPECT_STREQ(CZantuVextMdApi::GetApiVersion(), "6.3.19_P1");
}

// The trading object's callback thread comes first: the standard error for an unavailable resource.
TEST(LibraryExports, TradingInitWithoutThreadsRaisesResourceUnavailable) {
    CZantuVextTraderApi* api = CZantuVextTraderApi::CreateVextTraderApi("");
    const InitOutcome outcome = InitWithoutThreads([api] { api->Init(); });
    api->Release();  // still allocated, released as usual
    if (!outcome.Refused) GTEST_SKIP() << "threads still start with a huge default stack here";
    ASSERT_TRUE(outcome.Raised) << "Init returned";
    try {
        std::rethrow_exception(outcome.Raised);
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::resource_unavailable_try_again);
    }
}

// The market-data session's I/O thread: the thread library's resource error, as callers have always
// caught it.
TEST(LibraryExports, MarketDataInitWithoutThreadsRaisesThreadResourceError) {
    CZantuVextMdApi* api = CZantuVextMdApi::CreateVextMdApi("", false, false);
    const InitOutcome outcome = InitWithoutThreads([api] { api->Init(); });
    api->Release();
    if (!outcome.Refused) GTEST_SKIP() << "threads still start with a huge default stack here";
    ASSERT_TRUE(outcome.Raised) << "Init returned";
    try {
        std::rethrow_exception(outcome.Raised);
    } catch (const boost::thread_resource_error& error) {
        EXPECT_EQ(error.code(), boost::system::errc::resource_unavailable_try_again);
        EXPECT_EQ(std::strncmp(error.what(), "boost::thread_resource_error", 28), 0) << error.what();
    }
}

// A market-data Init that could not start its thread leaves the object as before: a later Init starts
// afresh and connects.
TEST(LibraryExports, MarketDataInitAfterAFailedOneConnects) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::string front = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    struct Connected : CZantuVextMdSpi {
        std::mutex Mutex;
        std::condition_variable Changed;
        bool Up = false;
        void OnConnected() override {
            std::lock_guard<std::mutex> lock(Mutex);
            Up = true;
            Changed.notify_all();
        }
    } spi;
    CZantuVextMdApi* api = CZantuVextMdApi::CreateVextMdApi("", false, false);
    api->SetSpi(&spi);
    api->AddFront(&front[0]);
    const InitOutcome outcome = InitWithoutThreads([api] { api->Init(); });
    bool up = false;
    if (outcome.Refused) {
        EXPECT_TRUE(outcome.Raised) << "Init returned";
        api->Init();
        std::unique_lock<std::mutex> lock(spi.Mutex);
        up = spi.Changed.wait_for(lock, std::chrono::seconds(10), [&] { return spi.Up; });
    }
    api->Release();
    ::close(listener);
    if (!outcome.Refused) GTEST_SKIP() << "threads still start with a huge default stack here";
    EXPECT_TRUE(up) << "the second Init did not connect";
}
