// A stall as the trading library meets it, at its own pace: the front stops reading and writing but
// keeps the connection open, so only the library's 120 s receive timeout ends it; the program then
// reconnects and logs in again once the stall is over. Some two minutes: outside the default run.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "tests/integration/TraderProgram.h"
#include "tests/tools/simfront/ControlClient.h"
#include "tools/simfront/ControlServer.h"
#include "tools/simfront/SimFront.h"

namespace {

using namespace std::chrono_literals;
using namespace traderprogram;
using Clock = std::chrono::steady_clock;

TEST(StallSoak, TheLibrarysReceiveTimeoutEndsAStalledConnection) {
    simfront::NetworkOptions network;
    network.QuoteInterval = 0ms;
    simfront::CSimFront front(simfront::DefaultSetup(), {}, network);
    front.Start();
    simfront::CControlServer control(front, {});
    control.Start();
    const simtest::CControlClient ctl(control.Port());

    Trader t("tcp://127.0.0.1:" + std::to_string(front.Ports().Trade), "10001");
    t.LogIn();
    // The stall outlasts the library's timeout a little, so that the reconnection finds the front well.
    ASSERT_GT(ctl.AddFault({{"kind", "stall"}, {"target", {{"user", "10001"}}}, {"duration_ms", 125000}}), 0);
    const Clock::time_point stalled = Clock::now();
    ASSERT_TRUE(t.Spi.WaitFor("OnDisconnected", 1, 150s));
    EXPECT_GE(Clock::now() - stalled, 115s) << "ended by the receive timeout, not before";
    t.LogIn(2);
    control.Stop();
    front.Stop();
}

}  // namespace
