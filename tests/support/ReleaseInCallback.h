// One row of a release-from-callback table, for either library: a scripted front writes a burst of
// frames in one piece as soon as it accepts (and may then close); the first callback of the row's name
// releases the object. Checks that Release returned, that the session I/O thread ended, that no callback
// began after Release returned and no reconnection either, and that a new object works afterwards.
// Spi is a recording callback object with OnEvent, Events() and WaitFor(name, count, bound).
#pragma once

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/ScriptedFront.h"
#include "transport/SessionCore.h"

// The frames of the payloads, back to back, for one write.
inline Bytes FramedBurst(std::initializer_list<Bytes> payloads) {
    Bytes all;
    for (const Bytes& payload : payloads) {
        const Bytes frame = Framed(payload);
        all.insert(all.end(), frame.begin(), frame.end());
    }
    return all;
}

// Polls the condition every millisecond for at most five seconds.
template <typename Check>
bool WaitUntil(Check check) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!check()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct ReleaseCase {
    const char* Callback;  // the first callback of this name releases the object
    Bytes Burst;           // written in one piece as soon as the front accepts
    bool CloseAfter;       // the front then closes the connection
    int LocalReplies;      // local requests the test makes once connected (trading object)
};

// newApi(front) returns a new object with the front registered; connected(api, count) makes `count`
// locally answered requests once the object is connected.
template <typename Spi, typename NewApi, typename Connected>
void RunReleaseCase(const ReleaseCase& c, NewApi newApi, Connected connected) {
    SCOPED_TRACE(c.Callback);
    const int threadsBefore = CSessionCore::RunningIoThreads();
    ScriptedFront front;
    front.Accept();
    if (!c.Burst.empty()) front.SendRaw(c.Burst);
    if (c.CloseAfter) {
        front.Close();
    } else {
        front.ExpectPeerClose(std::chrono::seconds(5));
    }
    Spi user;
    auto* api = newApi(front);
    std::atomic<bool> releasing{false};
    std::atomic<bool> released{false};  // Release has returned
    std::atomic<int> late{0};           // callbacks that began after that
    // Release may not run while the test still calls the object.
    std::atomic<bool> requestsMade{c.LocalReplies == 0};
    user.OnEvent = [&](const auto& event) {
        if (released.load()) ++late;
        if (event.Name != c.Callback || releasing.exchange(true)) return;
        if (!WaitUntil([&] { return requestsMade.load(); })) return;
        api->Release();
        released = true;
    };
    api->SetSpi(&user);
    api->Init();
    if (c.LocalReplies > 0) {
        ASSERT_TRUE(user.WaitFor("OnConnected", 1, std::chrono::seconds(5)));
        connected(api, c.LocalReplies);
        requestsMade = true;
    }
    ASSERT_TRUE(WaitUntil([&] { return released.load(); }));
    // The thread of a session released from its callback ends once that callback has returned: what
    // it would still deliver has been delivered by then.
    EXPECT_TRUE(WaitUntil([&] { return CSessionCore::RunningIoThreads() <= threadsBefore; }));
    EXPECT_TRUE(user.WaitFor(c.Callback, 1, std::chrono::seconds(5)));  // recorded once the hook returned
    EXPECT_TRUE(front.Finish());
    EXPECT_EQ(front.Connections(), 1);
    EXPECT_EQ(late.load(), 0);
    size_t named = 0;
    for (const auto& event : user.Events())
        named += event.Name == c.Callback ? 1 : 0;
    EXPECT_EQ(named, 1u);

    ScriptedFront next;
    next.Accept().ExpectPeerClose(std::chrono::seconds(5));
    Spi nextUser;
    auto* nextApi = newApi(next);
    nextApi->SetSpi(&nextUser);
    nextApi->Init();
    EXPECT_TRUE(nextUser.WaitFor("OnConnected", 1, std::chrono::seconds(5)));
    nextApi->Release();
    EXPECT_TRUE(next.Finish());
}
