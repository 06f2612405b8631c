// Load on the simfront program, outside the default test run (ctest -L soak): many clients that ask
// for long order lists and never read, beside one that trades. The program's resident memory must stay
// within its send budget plus its own fixed needs, every such client is closed with its reason, and the
// trading client's order round trip stays bounded. Prints the figures before and during the load.
// KDX_SOAK_SIMFRONT names another simfront program to measure (an older build, for example).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "codec/ByteOrder.h"
#include "tests/tools/simfront/CoreHarness.h"
#include "tests/tools/simfront/FrontProgram.h"
#include "tests/tools/simfront/TestClient.h"
#include "tools/simfront/FrontSetup.h"

namespace simtest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int NonReaders = 24;
constexpr int QueriesEach = 100;
constexpr int Resting = 4000;        // orders of the account the lists show: some 2 MB a list
constexpr uint64_t BudgetMiB = 256;  // the program's default --send-budget
// What the program needs beyond the budget (its --help): some 40 MiB, 200 KiB a connection and the
// day's orders at about 2 KB each.
constexpr uint64_t OverheadBytes = (40u << 20) + (NonReaders + 2) * (200u << 10) + 2 * Resting * 2048u;

Bytes Framed(const Payload& payload) {
    Bytes frame(4);
    be::Store32(frame.data(), static_cast<uint32_t>(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

void Append(Bytes& to, const Payload& payload) {
    const Bytes frame = Framed(payload);
    to.insert(to.end(), frame.begin(), frame.end());
}

struct Figures {
    double P50 = 0;
    double Max = 0;
};

Figures Summary(std::vector<double> ms) {
    if (ms.empty()) return {};
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

TEST(SimFrontSoak, ClientsThatAskForLongListsAndDoNotReadKeepTheFrontWithinItsBudget) {
    const char* other = std::getenv("KDX_SOAK_SIMFRONT");
    const std::string program = other != nullptr ? other : SIMFRONT_PROGRAM;
    char accounts[] = "/tmp/simfront-soak-accountsXXXXXX";
    const int fd = mkstemp(accounts);
    ASSERT_GE(fd, 0);
    const std::string text =
        "account user=10001 password=123456 balance=1000000000000\n"
        "account user=10002 password=123456 balance=1000000000000\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    CFrontProgram front(
        {program, "--trade-port", "0", "--quote-port", "0", "--quote-interval", "0", "--accounts", accounts},
        CFrontProgram::Stderr::Gathered);
    ASSERT_GT(front.Pid, 0);
    const uint16_t port = PortAfter(front.FirstLine(10s), "trade");
    unlink(accounts);
    ASSERT_NE(port, 0);

    // The account the lists show rests its orders far below the market, at the rate it may send them.
    const simfront::InstrumentSpec instrument = simfront::DefaultSetup().Instruments.front();
    const double low = static_cast<double>(instrument.LowLimitTicks) * instrument.Tick;
    CTestClient setup(port);
    setup.SendPayload(LoginRequest("10001"));
    ASSERT_TRUE(setup.NextOf(117, 10s));
    for (int placed = 0; placed < Resting;) {
        const auto began = Clock::now();
        Bytes batch;
        for (int i = 0; i < 800 && placed < Resting; ++i, ++placed)
            Append(batch, Request<122>(LimitOrder(instrument.ID.c_str(), 'B', 'O', low, 1)));
        setup.SendRaw(batch);
        setup.SendPayload(Request<143>(trade::FundQueryReq{}));
        ASSERT_TRUE(setup.NextOf(144, 60s));
        std::this_thread::sleep_until(began + 1s);  // the account's order rate
    }

    CTestClient trader(port);
    trader.SendPayload(LoginRequest("10002"));
    ASSERT_TRUE(trader.NextOf(117, 10s));
    trader.SendPayload(FlowSubscription({{trade::PrivateFlowID, -1}}));
    ASSERT_TRUE(trader.NextOf(4, 10s));
    // One order and its notification; false when none came within the bound.
    const auto roundTrip = [&](std::vector<double>& ms) {
        const auto start = Clock::now();
        trader.SendPayload(Request<122>(LimitOrder(instrument.ID.c_str(), 'B', 'O', low, 1)));
        if (!trader.NextOf(1, 10s)) return false;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        return true;
    };
    std::vector<double> before;
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(roundTrip(before));
    const uint64_t rssBefore = front.Status("VmRSS");

    std::atomic<bool> sampling{true};
    std::atomic<uint64_t> rssPeak{0};
    std::thread sampler([&] {
        while (sampling) {
            rssPeak = std::max<uint64_t>(rssPeak, front.Status("VmRSS"));
            std::this_thread::sleep_for(10ms);
        }
    });
    // The clients log in first, so that their requests arrive together.
    std::vector<std::unique_ptr<CTestClient>> stalled;
    for (int i = 0; i < NonReaders; ++i) {
        stalled.push_back(std::make_unique<CTestClient>(port));
        stalled.back()->SendPayload(LoginRequest("10001"));
        ASSERT_TRUE(stalled.back()->NextOf(117, 10s));
    }
    Bytes burst;
    for (int i = 0; i < QueriesEach; ++i)
        Append(burst, Request<137>(trade::OrderQueryReq{}, i + 2));
    const auto loadStart = Clock::now();
    for (const auto& client : stalled)
        client->SendRaw(burst);  // and reads nothing more
    // The trader goes on until every such client is closed, 20 orders at least, 120 s at most.
    std::vector<double> during;
    bool answered = true;
    const std::string reason = "closed: client does not read";
    while (answered && Clock::now() < loadStart + 120s &&
           (during.size() < 20 || front.LinesWith(reason) < size_t{NonReaders}))
        answered = roundTrip(during);
    const double loadSeconds = std::chrono::duration<double>(Clock::now() - loadStart).count();
    sampling = false;
    sampler.join();
    const uint64_t hwm = front.Status("VmHWM");

    const Figures b = Summary(before);
    const Figures d = Summary(during);
    std::printf("order round trip before: p50 %.2f ms, max %.2f ms (%zu orders)\n", b.P50, b.Max,
                before.size());
    std::printf("order round trip during: p50 %.2f ms, max %.2f ms (%zu orders in %.1f s)\n", d.P50, d.Max,
                during.size(), loadSeconds);
    std::printf("resident memory: %.1f MiB before, peak %.1f MiB sampled, %.1f MiB high-water mark\n",
                rssBefore / 1048576.0, rssPeak / 1048576.0, hwm / 1048576.0);
    std::printf("clients closed for not reading: %zu of %d\n", front.LinesWith(reason), NonReaders);

    EXPECT_TRUE(answered) << "an order of the trader got no notification within 10 s";
    EXPECT_LE(hwm, (BudgetMiB << 20) + OverheadBytes);
    EXPECT_EQ(front.LinesWith(reason), size_t{NonReaders});
    for (const auto& client : stalled)
        EXPECT_TRUE(client->ClosedWithin(60s));
    EXPECT_TRUE(roundTrip(during)) << "the trader is served after the load";
}

// Immediate-or-cancel orders that do not fill: what each costs in resident memory (its record and its
// two notifications, kept for the day), and the account's day limit that bounds it.
TEST(SimFrontSoak, ImmediateOrdersCostABoundedAmountOfMemoryEachUpToTheAccountsLimit) {
    constexpr int Orders = 20000;
    const char* other = std::getenv("KDX_SOAK_SIMFRONT");
    std::vector<std::string> args = {other != nullptr ? other : SIMFRONT_PROGRAM,
                                     "--trade-port",
                                     "0",
                                     "--quote-port",
                                     "0",
                                     "--quote-interval",
                                     "0",
                                     "--quiet"};
    if (other == nullptr) {  // an older program may not know the limits
        for (const char* option : {"--max-orders", "20000", "--max-order-rate", "1000000"})
            args.push_back(option);
    }
    CFrontProgram front(args);
    ASSERT_GT(front.Pid, 0);
    const uint16_t port = PortAfter(front.FirstLine(10s), "trade");
    ASSERT_NE(port, 0);
    const simfront::InstrumentSpec instrument = simfront::DefaultSetup().Instruments.front();
    const double low = static_cast<double>(instrument.LowLimitTicks) * instrument.Tick;
    trade::InputOrder ioc = LimitOrder(instrument.ID.c_str(), 'B', 'O', low, 1);
    ioc.TimeCondition = '1';  // below the market: nothing fills, the order is cancelled at once

    CTestClient client(port);
    client.SendPayload(LoginRequest("10001"));
    ASSERT_TRUE(client.NextOf(117, 10s));
    client.SendPayload(Request<143>(trade::FundQueryReq{}));
    ASSERT_TRUE(client.NextOf(144, 10s));
    const uint64_t before = front.Status("VmRSS");
    const auto start = Clock::now();
    for (int sent = 0; sent < Orders;) {
        Bytes batch;
        for (int i = 0; i < 1000; ++i, ++sent)
            Append(batch, Request<122>(ioc));
        client.SendRaw(batch);
        client.SendPayload(Request<143>(trade::FundQueryReq{}));
        ASSERT_TRUE(client.NextOf(144, 60s));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const uint64_t after = front.Status("VmRSS");
    const double perOrder = (static_cast<double>(after) - static_cast<double>(before)) / Orders;
    std::printf(
        "%d immediate-or-cancel orders in %.1f s: resident memory %.1f -> %.1f MiB, %.0f bytes an order\n",
        Orders, seconds, before / 1048576.0, after / 1048576.0, perOrder);
    EXPECT_LE(perOrder, 1500) << "about 1.3 KB, as --help says";
    if (other != nullptr) return;

    client.SendPayload(Request<122>(ioc, 9));
    const auto refusal = client.NextOf(123, 10s);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(InfoOf(*refusal).RspNo, 41) << "the day's limit of 20000 orders is reached";
}

}  // namespace
}  // namespace simtest
