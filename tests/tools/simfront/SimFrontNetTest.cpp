// The simulated front over TCP, started in-process on free ports and as the simfront program: bad
// input closes or is ignored on its own connection only, idle clients get heartbeats and time out,
// and the program prints its ports and stops on SIGTERM.
#include "tools/simfront/SimFront.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "codec/ByteOrder.h"
#include "tests/tools/simfront/CoreHarness.h"
#include "tests/tools/simfront/FrontProgram.h"
#include "tests/tools/simfront/ReplayFixtures.h"
#include "tests/tools/simfront/TestClient.h"
#include "tools/simfront/ClientLink.h"
#include "tools/simfront/LogWriter.h"

namespace simtest {
namespace {

using namespace std::chrono_literals;

bool LoginWorks(CTestClient& client, const char* user) {
    client.SendPayload(LoginRequest(user));
    const auto reply = client.NextOf(117, 5s);
    return reply && InfoOf(*reply).RspNo == 0;
}

simfront::CoreOptions Quiet() {
    simfront::CoreOptions options;
    options.TradeDate = TestTradeDate;
    return options;
}

TEST(SimFrontNet, GarbageIsIgnoredAndAnOversizedFrameClosesOnlyItsConnection) {
    simfront::NetworkOptions network;
    network.QuoteInterval = 0ms;
    simfront::CSimFront front(simfront::DefaultSetup(), Quiet(), network);
    front.Start();
    const uint16_t port = front.Ports().Trade;
    ASSERT_NE(port, 0);

    CTestClient bystander(port);
    ASSERT_TRUE(LoginWorks(bystander, "10002"));

    CTestClient bad(port);
    bad.SendRaw(Hex("00 00 00 06  de ad be ef 00 01"));  // a frame whose payload is not a package
    bad.SendRaw(Hex("00 00 00 00"));                     // an empty frame
    ASSERT_TRUE(LoginWorks(bad, "10001")) << "a payload that is not a package is ignored";
    bad.SendRaw(Hex("00 00 20 00  01 02 03"));  // announces 8192 bytes
    EXPECT_TRUE(bad.ClosedWithin(5s));

    EXPECT_TRUE(LoginWorks(bystander, "10002"));
    CTestClient later(port);
    EXPECT_TRUE(LoginWorks(later, "10001"));
    front.Stop();
    EXPECT_TRUE(bystander.ClosedWithin(5s));
}

TEST(SimFrontNet, IdleClientGetsHeartbeatsAndIsClosedAfterTheTimeout) {
    simfront::NetworkOptions network;
    network.QuoteInterval = 0ms;
    network.HeartbeatInterval = 100ms;
    network.ReceiveTimeout = 800ms;
    simfront::CSimFront front(simfront::DefaultSetup(), Quiet(), network);
    front.Start();
    CTestClient client(front.Ports().Quote);
    const auto heartbeat = client.Next(5s, true);
    ASSERT_TRUE(heartbeat.has_value());
    EXPECT_EQ(heartbeat->size(), 50u) << "a 54-byte frame";
    EXPECT_EQ(ServiceOf(*heartbeat), 0);
    EXPECT_TRUE(client.ClosedWithin(10s));
}

// A market-data client logged in and subscribed to one instrument; false when the login is not answered.
bool LogInAndSubscribe(CTestClient& client, const char* instrument) {
    client.SendPayload(QuoteLoginRequest("10001"));
    if (!client.NextOf(117, 5s)) return false;
    quot::QuotSubscribeReq subscribe{};
    std::strcpy(subscribe.InstrumentID, instrument);
    client.SendPayload(AnyRequest(7, subscribe));
    return true;
}

TEST(SimFrontNet, QuotesFlowToSubscribersAtTheConfiguredRate) {
    simfront::NetworkOptions network;
    network.QuoteInterval = 20ms;
    simfront::CSimFront front(simfront::DefaultSetup(), Quiet(), network);
    front.Start();
    CTestClient client(front.Ports().Quote);
    ASSERT_TRUE(LogInAndSubscribe(client, "sc2409"));
    for (int i = 0; i < 3; ++i) {
        const auto quote = client.NextOf(125, 5s);
        ASSERT_TRUE(quote);
        EXPECT_EQ(simfront::TextOf(RecordOf<quot::Quot>(*quote).InstrumentID), "sc2409");
    }
}

// A replay at a given speed: every recorded quote arrives, in order, once the replay clock reaches it
// (four seconds of exchange time at 200 times: some 20 ms); a trade is stamped with the replay clock.
TEST(SimFrontNet, AReplayAtAGivenSpeedPlaysEveryQuoteInOrderAndStampsWithItsClock) {
    std::vector<CZantuVextMarketSnapshot> rows;
    const char* times[] = {"21:00:01", "21:00:02", "21:00:03", "21:00:04", "21:00:05"};
    for (int k = 0; k < 5; ++k)
        rows.push_back(
            SnapshotOf({times[k], 72000.0 + 10 * k, 100 + k, {{72000, 4}}, {{72010.0 + 10 * k, 3}}}));
    simfront::CoreOptions core = Quiet();
    core.Replay = std::make_shared<simfront::CReplayFeed>();
    std::string error;
    ASSERT_TRUE(core.Replay->Open({WriteRecording(rows)}, error)) << error;
    simfront::NetworkOptions network;
    network.ReplaySpeed = 200;
    network.ReplayLead = 0ms;
    simfront::CSimFront front(simfront::DefaultSetup(), std::move(core), network);
    front.Start();
    CTestClient quotes(front.Ports().Quote);
    ASSERT_TRUE(LogInAndSubscribe(quotes, "cu2409"));
    for (int k = 0; k < 5; ++k) {
        const auto quote = quotes.NextOf(125, 5s);
        ASSERT_TRUE(quote) << "quote " << k;
        EXPECT_EQ(simfront::TextOf(RecordOf<quot::Quot>(*quote).ModifyTime), times[k]);
    }
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!front.Replay().Ended && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(front.Replay().Ended);
    EXPECT_EQ(front.Replay().Played, 5u);

    // After the end the front serves the last book: a buy crossing its offer fills at 72050, at 21:00:05.
    CTestClient trader(front.Ports().Trade);
    trader.SendPayload(LoginRequest("10001"));
    ASSERT_TRUE(trader.NextOf(117, 5s));
    trader.SendPayload(FlowSubscription({{1, 0}}));
    trader.SendPayload(Request<122>(LimitOrder("cu2409", 'B', 'O', 72050, 1)));
    std::optional<simfront::Payload> notice;
    trade::Trade trade{};
    while ((notice = trader.Next(5s)) && !(ServiceOf(*notice) == 1 && RequestIDOf(*notice) == 130)) {
    }
    ASSERT_TRUE(notice) << "no trade";
    trade = RecordOf<trade::Trade>(*notice);
    EXPECT_EQ(trade.Price, 72050);
    EXPECT_EQ(simfront::TextOf(trade.MatchTime), "21:00:05");
}

// Collects the front's log lines and waits for one.
class CLogLines {
  public:
    std::function<void(const std::string&)> Sink() {
        return [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(Mutex);
            Lines.push_back(line);
            Changed.notify_all();
        };
    }
    std::vector<std::string> Snapshot() {
        std::lock_guard<std::mutex> lock(Mutex);
        return Lines;
    }
    bool WaitFor(const std::string& part, std::chrono::milliseconds bound) {
        std::unique_lock<std::mutex> lock(Mutex);
        return Changed.wait_for(lock, bound, [&] {
            for (const std::string& line : Lines) {
                if (line.find(part) != std::string::npos) return true;
            }
            return false;
        });
    }

  private:
    std::mutex Mutex;
    std::condition_variable Changed;
    std::vector<std::string> Lines;
};

TEST(SimFrontNet, AClientThatDoesNotReadIsClosedAndTheOthersGoOn) {
    CLogLines log;
    simfront::CoreOptions core = Quiet();
    core.Log = log.Sink();
    simfront::NetworkOptions network;
    network.QuoteInterval = 1ms;
    network.MaxBacklog = 256 * 1024;
    simfront::CSimFront front(simfront::DefaultSetup(), core, network);
    front.Start();

    CTestClient stalled(front.Ports().Quote);
    stalled.SendPayload(QuoteLoginRequest("10001"));
    for (const simfront::InstrumentSpec& s : simfront::DefaultSetup().Instruments) {
        quot::QuotSubscribeReq subscribe{};
        std::strcpy(subscribe.InstrumentID, s.ID.c_str());
        stalled.SendPayload(AnyRequest(7, subscribe));
    }
    // The stalled client reads nothing from here on; its quotes pile up in the front.
    EXPECT_TRUE(log.WaitFor("send backlog too large", 60s));

    CTestClient other(front.Ports().Trade);
    EXPECT_TRUE(LoginWorks(other, "10002"));
}

TEST(SimFrontNet, AMebibyteOfEmptyFramesWritesABoundedNumberOfLogLines) {
    CLogLines log;
    simfront::CoreOptions core = Quiet();
    core.Log = log.Sink();
    simfront::NetworkOptions network;
    network.QuoteInterval = 0ms;
    simfront::CSimFront front(simfront::DefaultSetup(), core, network);
    front.Start();
    CTestClient flood(front.Ports().Trade);
    constexpr size_t Frames = (1u << 20) / 4;
    const auto start = std::chrono::steady_clock::now();
    flood.SendRaw(Bytes(Frames * 4, 0));
    flood.SendPayload(LoginRequest("10001"));
    const auto reply = flood.NextOf(117, 120s);
    ASSERT_TRUE(reply && InfoOf(*reply).RspNo == 0) << "a login after the frames: every frame has been read";
    front.Stop();  // closes the client, which writes the count of its dropped lines, and drains the log
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const std::vector<std::string> lines = log.Snapshot();
    // Listening, connected, closed, the burst, then the steady rate and a count line at most once a
    // second.
    EXPECT_LE(lines.size(),
              3 + simfront::CLogGate::Burst + simfront::CLogGate::PerSecond * (seconds + 1) + (seconds + 2));
    const auto written = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("payload without API head ignored") != std::string::npos ||
               line.find("login 10001: ok") != std::string::npos;
    });
    // "ADDRESS: K more log line(s) dropped", written at most once a second and at the close:
    // with the lines written, one per empty frame and the login's.
    size_t dropped = 0;
    for (const std::string& line : lines) {
        if (line.find("more log line(s) dropped") != std::string::npos)
            dropped += std::stoul(line.substr(line.find(": ") + 2));
    }
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(dropped + static_cast<size_t>(written), Frames + 1);
}

TEST(SimFrontNet, ClientsThatDoNotReadAreClosedOnceTheFrontsBudgetIsSpentAndTheMemoryReturns) {
    CLogLines log;
    simfront::CoreOptions core = Quiet();
    core.Log = log.Sink();
    simfront::NetworkOptions network;
    network.QuoteInterval = 1ms;
    network.TotalBacklog = 1u << 20;  // far below the 64 MiB a single client may queue
    simfront::CSimFront front(simfront::DefaultSetup(), core, network);
    front.Start();
    CTestClient bystander(front.Ports().Trade);
    ASSERT_TRUE(LoginWorks(bystander, "10002"));

    CTestClient stalled(front.Ports().Quote);
    stalled.SendPayload(QuoteLoginRequest("10001"));
    for (const simfront::InstrumentSpec& s : simfront::DefaultSetup().Instruments) {
        quot::QuotSubscribeReq subscribe{};
        std::strcpy(subscribe.InstrumentID, s.ID.c_str());
        stalled.SendPayload(AnyRequest(7, subscribe));
    }
    ASSERT_TRUE(log.WaitFor("largest send backlog while the front's is over budget", 60s));
    // The closed client's queue is freed once its aborted write has completed.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    uint64_t queued = front.QueuedBytes();
    while (queued > network.TotalBacklog && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        queued = front.QueuedBytes();
    }
    EXPECT_LE(queued, network.TotalBacklog);
    EXPECT_TRUE(stalled.ClosedWithin(30s));
    EXPECT_TRUE(LoginWorks(bystander, "10002")) << "the client that reads stays";
}

// The limit of all connections and the limit of one address's.
TEST(SimFrontNet, ConnectionsBeyondTheLimitAreClosedAtOnce) {
    const struct {
        size_t Total;
        size_t PerAddress;
        const char* Refusal;
    } cases[] = {
        {2, 64, "refused: the limit of 2 connections is reached"},
        {256, 2, "refused: the limit of 2 connections from one address is reached"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Refusal);
        CLogLines log;
        simfront::CoreOptions core = Quiet();
        core.Log = log.Sink();
        simfront::NetworkOptions network;
        network.QuoteInterval = 0ms;
        network.MaxConnections = c.Total;
        network.MaxConnectionsPerAddress = c.PerAddress;
        simfront::CSimFront front(simfront::DefaultSetup(), core, network);
        front.Start();
        CTestClient trade(front.Ports().Trade);
        ASSERT_TRUE(LoginWorks(trade, "10001"));
        {
            CTestClient quote(front.Ports().Quote);
            quote.SendPayload(QuoteLoginRequest("10001"));
            ASSERT_TRUE(quote.NextOf(117, 5s));
            CTestClient third(front.Ports().Trade);
            EXPECT_TRUE(third.ClosedWithin(5s));
            EXPECT_TRUE(log.WaitFor(c.Refusal, 5s));
        }
        ASSERT_TRUE(log.WaitFor("quote client", 5s));
        EXPECT_TRUE(log.WaitFor("closed by the peer", 5s));
        CTestClient later(front.Ports().Trade);
        EXPECT_TRUE(LoginWorks(later, "10002")) << "a place freed is taken again";
        EXPECT_TRUE(LoginWorks(trade, "10001"));
    }
}

// Sized once: inserting after the length made GCC 12 at -O3 see a copy past the first 4 bytes
// (-Warray-bounds) in the reallocation.
Bytes Framed(const simfront::Payload& payload) {
    Bytes frame(4 + payload.size());
    be::Store32(frame.data(), static_cast<uint32_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), frame.begin() + 4);
    return frame;
}

size_t CountOf(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    }));
}

// A client that asks for 30 long order lists in one write and does not read costs the front one slice
// of them at a time; another client's order is served meanwhile, and the lists arrive whole and in
// order once read.
TEST(SimFrontNet, AQueryBurstIsBuiltAsItsClientReadsWhileAnotherClientIsServed) {
    simfront::FrontSetup setup = simfront::DefaultSetup();
    for (simfront::AccountSpec& a : setup.Accounts)
        a.Balance = 1e12;
    const simfront::InstrumentSpec& s = setup.Instruments.front();
    const double low = static_cast<double>(s.LowLimitTicks) * s.Tick;  // rests: far below the market
    simfront::CoreOptions core = Quiet();
    core.MaxOrdersPerSecond = 1e6;
    simfront::NetworkOptions network;
    network.QuoteInterval = 0ms;
    simfront::CSimFront front(setup, core, network);
    front.Start();
    const uint16_t port = front.Ports().Trade;

    constexpr int Resting = 2000;
    constexpr int Queries = 30;
    CTestClient a(port);
    ASSERT_TRUE(LoginWorks(a, "10001"));
    Bytes orders;
    for (int i = 0; i < Resting; ++i) {
        const Bytes frame = Framed(Request<122>(LimitOrder(s.ID.c_str(), 'B', 'O', low, 1)));
        orders.insert(orders.end(), frame.begin(), frame.end());
    }
    a.SendRaw(orders);
    a.SendPayload(Request<143>(trade::FundQueryReq{}));
    ASSERT_TRUE(a.NextOf(144, 60s)) << "the orders before it are handled";

    Bytes queries;
    for (int i = 0; i < Queries; ++i) {
        const Bytes frame = Framed(Request<137>(trade::OrderQueryReq{}, 100 + i));
        queries.insert(queries.end(), frame.begin(), frame.end());
    }
    a.SendRaw(queries);  // some 30 MB of replies, not read yet

    CTestClient b(port);
    ASSERT_TRUE(LoginWorks(b, "10002"));
    b.SendPayload(FlowSubscription({{trade::PrivateFlowID, -1}}));
    ASSERT_TRUE(b.NextOf(4, 10s));
    const auto start = std::chrono::steady_clock::now();
    b.SendPayload(Request<122>(LimitOrder(s.ID.c_str(), 'B', 'O', low, 1)));
    ASSERT_TRUE(b.NextOf(1, 30s)) << "the other client's order notification";
    std::printf("order round trip beside the query burst: %.1f ms\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    // What waits for the client that does not read is one slice, not the lists.
    EXPECT_LE(front.QueuedBytes(), simfront::LinkTurn::LowWater + FrameAssembler::MaxFrameLength);

    for (int i = 0; i < Queries; ++i) {
        SCOPED_TRACE(i);
        size_t listed = 0;
        for (;;) {
            const auto package = a.NextOf(138, 30s);
            ASSERT_TRUE(package);
            ASSERT_EQ(RequestIDOf(*package), 100 + i) << "the replies in the order of the requests";
            listed += ListOf<trade::Order>(*package, fld::OrderList.Tag).size();
            if (EndFlagOf(*package) == 0) break;
        }
        EXPECT_EQ(listed, size_t{Resting});
    }
}

// Connections that each send garbage and go share their address's allowance: the lines written stay
// within one allowance per source, and every close with its reason is written.
TEST(SimFrontNet, ReconnectingGarbageSendersWriteABoundedNumberOfLinesAndEveryCloseReason) {
    CLogLines log;
    simfront::CoreOptions core = Quiet();
    core.Log = log.Sink();
    simfront::NetworkOptions network;
    network.QuoteInterval = 0ms;
    simfront::CSimFront front(simfront::DefaultSetup(), core, network);
    front.Start();
    constexpr size_t Connections = 200;
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < Connections; ++i) {
        CTestClient garbage(front.Ports().Trade);
        Bytes frames(50 * 4, 0);  // 50 empty frames, each a line
        const Bytes oversized = Hex("00 00 20 00");
        frames.insert(frames.end(), oversized.begin(), oversized.end());
        garbage.SendRaw(frames);
        ASSERT_TRUE(garbage.ClosedWithin(10s));
    }
    front.Stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::vector<std::string> lines = log.Snapshot();
    const size_t closes = CountOf(lines, "closed: frame longer than 8188 bytes");
    const size_t counts = CountOf(lines, "more log line(s) dropped");
    std::printf("%zu connections: %zu log lines in %.1f s, %zu of them closes, %zu count lines\n",
                Connections, lines.size(), seconds, closes, counts);
    EXPECT_EQ(closes, Connections);
    // Two sources (the front's accepting lines and the address's): each its burst and its rate, and a
    // count line at most once a second; the listening line.
    const double allowance = simfront::CLogGate::Burst + simfront::CLogGate::PerSecond * (seconds + 1);
    EXPECT_LE(counts, 2 * (seconds + 2));
    EXPECT_LE(static_cast<double>(lines.size() - closes - counts), 1 + 2 * allowance)
        << lines.size() << " lines in " << seconds << " s";
}

TEST(SimFrontNet, AConnectionThatDoesNotLogInIsClosedAtTheLoginTimeoutAndFreesItsPlace) {
    CLogLines log;
    simfront::CoreOptions core = Quiet();
    core.Log = log.Sink();
    simfront::NetworkOptions network;
    network.QuoteInterval = 0ms;
    network.MaxConnections = 1;
    network.LoginTimeout = 300ms;
    simfront::CSimFront front(simfront::DefaultSetup(), core, network);
    front.Start();
    CTestClient idle(front.Ports().Quote);  // takes the only place and says nothing
    EXPECT_TRUE(idle.ClosedWithin(10s));
    EXPECT_TRUE(log.WaitFor("closed: no login within the login timeout", 5s));
    CTestClient later(front.Ports().Trade);
    ASSERT_TRUE(LoginWorks(later, "10001"));
    EXPECT_FALSE(later.ClosedWithin(1s)) << "a client that logged in stays past the login timeout";
    EXPECT_TRUE(LoginWorks(later, "10001"));
}

TEST(LogWriter, AStalledOutputCostsCountedLinesAndNeverHoldsUpPush) {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    std::vector<std::string> written;
    simfront::CLogWriter writer(
        [&](const std::string& line) {
            std::unique_lock<std::mutex> lock(mutex);
            entered = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
            written.push_back(line);
        },
        8);
    writer.Push("first");
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return entered; }));
    }
    for (int i = 0; i < 100; ++i)
        writer.Push("line " + std::to_string(i));  // returns although the output is stalled
    for (int i = 0; i < 3; ++i)
        writer.Push("must " + std::to_string(i), true);  // the reserved room: never dropped
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    changed.notify_all();
    writer.Stop(10s);
    ASSERT_EQ(written.size(), 1u + 8u + 3u + 1u);
    EXPECT_EQ(written[1], "line 0");
    EXPECT_EQ(written[8], "line 7");
    EXPECT_EQ(written[9], "must 0");
    EXPECT_EQ(written[11], "must 2");
    EXPECT_EQ(written[12].rfind("92 log line(s) dropped", 0), 0u) << written[12];
}

TEST(SimFrontProgram, PrintsItsPortsServesAndStopsOnSigterm) {
    CFrontProgram program({SIMFRONT_PROGRAM, "--trade-port", "0", "--quote-port", "0", "--quiet"});
    ASSERT_GT(program.Pid, 0);
    const std::string line = program.FirstLine(10s);
    ASSERT_EQ(line.rfind("simfront trade=127.0.0.1:", 0), 0u) << line;
    const uint16_t trade = PortAfter(line, "trade");
    ASSERT_NE(trade, 0) << line;
    ASSERT_NE(PortAfter(line, "quote"), 0) << line;
    CTestClient client(trade);
    EXPECT_TRUE(LoginWorks(client, "10001"));
    EXPECT_EQ(program.Terminate(10s), 0);
    EXPECT_TRUE(client.ClosedWithin(5s));
}

// The I/O thread does not write the log: with stderr full, clients are still served and the program
// still stops.
TEST(SimFrontProgram, AStalledStderrDoesNotHoldUpAnotherClientsLogin) {
    CFrontProgram program({SIMFRONT_PROGRAM, "--trade-port", "0", "--quote-port", "0"},
                          CFrontProgram::Stderr::Stalled);
    ASSERT_GT(program.Pid, 0);
    const uint16_t trade = PortAfter(program.FirstLine(10s), "trade");
    ASSERT_NE(trade, 0);
    // Lines that are always written, some 6 KB of them against a pipe of 4 KB: clients closed for a
    // frame too long.
    for (int i = 0; i < 100; ++i) {
        CTestClient noisy(trade);
        noisy.SendRaw(Hex("00 00 20 00"));
        ASSERT_TRUE(noisy.ClosedWithin(10s));
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (program.StderrQueued() < 4096 - 100 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_GE(program.StderrQueued(), 4096 - 100) << "stderr is full";

    CTestClient client(trade);
    EXPECT_TRUE(LoginWorks(client, "10001"));
    EXPECT_EQ(program.Terminate(20s), 0);
}

TEST(SimFrontProgram, RefusesABadConfigurationWithAMessage) {
    CFrontProgram program({SIMFRONT_PROGRAM, "--accounts", "/nonexistent/accounts.txt", "--quiet"});
    ASSERT_GT(program.Pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    int status = 0;
    while (waitpid(program.Pid, &status, WNOHANG) != program.Pid &&
           std::chrono::steady_clock::now() < deadline) {
        usleep(10000);
    }
    program.Reaped = true;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

// The replay's start errors: the program stops with status 2 and says which file, line and what.
TEST(SimFrontProgram, RefusesARecordingItCannotReplayNamingFileAndLine) {
    CZantuVextMarketSnapshot unknown = SnapshotOf({"21:00:01", 72000, 1, {}, {}});
    std::strcpy(unknown.InstrumentCode, "zz9999");
    const std::string undefined = WriteRecording({SnapshotOf({"21:00:01", 72000, 1, {}, {}}), unknown});
    const std::string empty = WriteRecording(std::vector<CZantuVextMarketSnapshot>{});
    { std::ofstream(empty, std::ios::trunc); }
    const struct {
        std::string Files;
        std::string Message;
    } cases[] = {
        {undefined, undefined + ":3: instrument 'zz9999' is not defined"},
        {undefined + "," + empty, empty + ":1: "},
        {"/nonexistent/day.csv.gz", "cannot open /nonexistent/day.csv.gz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Files);
        // timeout bounds a program that would, wrongly, start serving.
        FILE* out =
            ::popen(("timeout 20 " SIMFRONT_PROGRAM " --quiet --trade-port 0 --quote-port 0 --replay " +
                     c.Files + " 2>&1")
                        .c_str(),
                    "r");
        ASSERT_NE(out, nullptr);
        std::string text;
        char buffer[512];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
            text.append(buffer, n);
        const int status = ::pclose(out);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2) << text;
        EXPECT_NE(text.find("simfront: " + c.Message), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace simtest
