// The simulated front over TCP, started in-process on free ports and as the simfront program: bad
// input closes or is ignored on its own connection only, idle clients get heartbeats and time out,
// and the program prints its ports and stops on SIGTERM.
#include "tools/simfront/SimFront.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/tools/simfront/CoreHarness.h"
#include "tests/tools/simfront/TestClient.h"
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

TEST(SimFrontNet, QuotesFlowToSubscribersAtTheConfiguredRate) {
    simfront::NetworkOptions network;
    network.QuoteInterval = 20ms;
    simfront::CSimFront front(simfront::DefaultSetup(), Quiet(), network);
    front.Start();
    CTestClient client(front.Ports().Quote);
    client.SendPayload(QuoteLoginRequest("10001"));
    ASSERT_TRUE(client.NextOf(117, 5s));
    quot::QuotSubscribeReq subscribe{};
    std::strcpy(subscribe.InstrumentID, "sc2409");
    client.SendPayload(AnyRequest(7, subscribe));
    for (int i = 0; i < 3; ++i) {
        const auto quote = client.NextOf(125, 5s);
        ASSERT_TRUE(quote);
        EXPECT_EQ(simfront::TextOf(RecordOf<quot::Quot>(*quote).InstrumentID), "sc2409");
    }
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
    // Listening, connected, closed, the burst, then a line and a count line at the steady rate.
    EXPECT_LE(lines.size(),
              3 + simfront::CLogGate::Burst + 2 * simfront::CLogGate::PerSecond * (seconds + 1));
    const auto written = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("payload without API head ignored") != std::string::npos ||
               line.find("login 10001: ok") != std::string::npos;
    });
    // "client N: K more log line(s) dropped", written whenever a line passes again and at the close:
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

TEST(SimFrontNet, ConnectionsBeyondTheLimitAreClosedAtOnce) {
    CLogLines log;
    simfront::CoreOptions core = Quiet();
    core.Log = log.Sink();
    simfront::NetworkOptions network;
    network.QuoteInterval = 0ms;
    network.MaxConnections = 2;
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
        EXPECT_TRUE(log.WaitFor("refused: the limit of 2 connections is reached", 5s));
    }
    ASSERT_TRUE(log.WaitFor("quote client", 5s));
    EXPECT_TRUE(log.WaitFor("closed by the peer", 5s));
    CTestClient later(front.Ports().Trade);
    EXPECT_TRUE(LoginWorks(later, "10002")) << "a place freed is taken again";
    EXPECT_TRUE(LoginWorks(trade, "10001"));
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
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    changed.notify_all();
    writer.Stop(10s);
    ASSERT_EQ(written.size(), 1u + 8u + 1u);
    EXPECT_EQ(written[1], "line 0");
    EXPECT_EQ(written[8], "line 7");
    EXPECT_EQ(written[9].rfind("92 log line(s) dropped", 0), 0u) << written[9];
}

// Runs the program with its stdout on a pipe; reads its first line within a bound. With stalledStderr
// its stderr is a pipe of one page that the test does not read.
class CProgram {
  public:
    explicit CProgram(std::vector<std::string> args, bool stalledStderr = false) {
        int out[2];
        if (pipe(out) != 0) return;
        int err[2] = {-1, -1};
        if (stalledStderr && (pipe(err) != 0 || fcntl(err[1], F_SETPIPE_SZ, 4096) < 0)) return;
        Pid = fork();
        if (Pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            if (stalledStderr) {
                dup2(err[1], STDERR_FILENO);
                close(err[0]);
                close(err[1]);
            }
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        Out = out[0];
        if (stalledStderr) {
            close(err[1]);
            Err = err[0];
        }
    }
    ~CProgram() {
        if (Pid > 0 && !Reaped) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
        if (Out >= 0) close(Out);
        if (Err >= 0) close(Err);
    }

    // The bytes waiting in the stderr pipe.
    int StderrQueued() const {
        int queued = 0;
        return ioctl(Err, FIONREAD, &queued) == 0 ? queued : -1;
    }

    std::string FirstLine(std::chrono::milliseconds bound) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{Out, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char c;
            if (read(Out, &c, 1) != 1 || c == '\n') break;
            line.push_back(c);
        }
        return line;
    }

    // The exit status after SIGTERM, or -1 when the program has not ended within the bound.
    int Terminate(std::chrono::milliseconds bound) {
        kill(Pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(Pid, &status, WNOHANG) == Pid) {
                Reaped = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        return -1;
    }

    pid_t Pid = -1;
    int Out = -1;
    int Err = -1;
    bool Reaped = false;
};

uint16_t PortAfter(const std::string& line, const std::string& key) {
    const size_t at = line.find(key + "=127.0.0.1:");
    if (at == std::string::npos) return 0;
    return static_cast<uint16_t>(std::stoi(line.substr(at + key.size() + 11)));
}

TEST(SimFrontProgram, PrintsItsPortsServesAndStopsOnSigterm) {
    CProgram program({SIMFRONT_PROGRAM, "--trade-port", "0", "--quote-port", "0", "--quiet"});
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
    CProgram program({SIMFRONT_PROGRAM, "--trade-port", "0", "--quote-port", "0"}, true);
    ASSERT_GT(program.Pid, 0);
    const uint16_t trade = PortAfter(program.FirstLine(10s), "trade");
    ASSERT_NE(trade, 0);
    // Four clients' bursts of lines, some 8 KB, against a pipe of 4 KB.
    std::vector<std::unique_ptr<CTestClient>> noisy;
    for (int i = 0; i < 4; ++i) {
        noisy.push_back(std::make_unique<CTestClient>(trade));
        for (int frame = 0; frame < 50; ++frame)
            noisy.back()->SendRaw(Hex("00 00 00 04 de ad be ef"));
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
    CProgram program({SIMFRONT_PROGRAM, "--accounts", "/nonexistent/accounts.txt", "--quiet"});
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

}  // namespace
}  // namespace simtest
