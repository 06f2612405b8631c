// quote_recorder, the program, against the simulated front in this process on 127.0.0.1: what it
// records equals what an independent client of libquotegate.so received; SIGTERM, SIGINT and SIGKILL
// in the middle of the stream; write errors; a lost front, a new trading day and the files split by day;
// the instruments of a trading front; the arguments.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ZantuVextMdApi.h"
#include "tests/support/RecordingMdSpi.h"
#include "tools/recording/RecordingReader.h"
#include "tools/recorder/Login.h"
#include "tools/simfront/FrontCore.h"
#include "tools/simfront/ReplayFeed.h"
#include "tools/simfront/SimFront.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds Bound = 60s;  // only reached when something is lost
const std::vector<std::string> Instruments = {"cu2409", "rb2410", "au2410"};

std::string Dir() {
    const std::string dir = testing::TempDir() + "recorder-" + std::to_string(::getpid()) + "-" +
                            testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

int64_t WallNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The quote_recorder program as a child process, its stdout and stderr in a file.
class Recorder {
  public:
    // fileSizeLimit > 0 caps the files it may write (RLIMIT_FSIZE), a full disk as the program sees it.
    Recorder(const std::vector<std::string>& args, const std::string& stderrPath, rlim_t fileSizeLimit = 0)
        : ErrPath(stderrPath) {
        std::vector<std::string> all = {QUOTE_RECORDER};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        Pid = ::fork();
        if (Pid == 0) {  // only async-signal-safe calls until exec
            const int err = ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(err, STDERR_FILENO);
            ::dup2(err, STDOUT_FILENO);
            // Nothing of this process (the front's listening sockets) stays open in the recorder.
            if (::syscall(SYS_close_range, 3, ~0u, 0) != 0)
                for (int fd = 3; fd < 4096; ++fd)
                    ::close(fd);
            if (fileSizeLimit > 0) {
                const rlimit limit{fileSizeLimit, fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        PidFd = static_cast<int>(::syscall(SYS_pidfd_open, Pid, 0));
    }
    ~Recorder() {
        if (!Status) {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, nullptr, 0);
        }
        if (PidFd >= 0) ::close(PidFd);
    }
    void Signal(int signal) { ::kill(Pid, signal); }
    // The exit status (128 + N when ended by signal N), or nothing when it still runs after the bound.
    std::optional<int> Exit(std::chrono::milliseconds bound = Bound) {
        if (Status) return Status;
        pollfd p{PidFd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(bound.count())) != 1) return std::nullopt;
        int status = 0;
        if (::waitpid(Pid, &status, 0) != Pid) return std::nullopt;
        Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return Status;
    }
    std::string Errors() const { return FileText(ErrPath); }

  private:
    std::string ErrPath;
    pid_t Pid = -1;
    int PidFd = -1;
    std::optional<int> Status;
};

struct Recording {
    bool Opened = false;
    std::vector<recording::RecordedQuote> Rows;
    recording::ReadTally Tally;
    std::string Warnings;
};

Recording ReadRecording(const std::string& path) {
    Recording r;
    recording::CRecordingReader reader([&](const std::string& w) { r.Warnings += w + "\n"; });
    r.Opened = reader.Open(path);
    recording::RecordedQuote row;
    while (r.Opened && reader.Next(row))
        r.Rows.push_back(row);
    r.Tally = reader.Tally();
    return r;
}

// Reads the recording while it is written until it holds at least `rows` rows; the rows then.
size_t WaitForRows(const std::string& path, size_t rows, std::chrono::milliseconds bound = Bound) {
    const Clock::time_point giveUp = Clock::now() + bound;
    size_t seen = 0;
    while ((seen = ReadRecording(path).Rows.size()) < rows && Clock::now() < giveUp)
        std::this_thread::sleep_for(50ms);  // the file is the only signal there is
    return seen;
}

simfront::NetworkOptions Network(std::chrono::milliseconds quoteInterval, uint16_t quotePort = 0) {
    simfront::NetworkOptions network;
    network.QuoteInterval = quoteInterval;
    network.QuotePort = quotePort;
    return network;
}

simfront::CoreOptions Core(const std::string& tradeDate = "") {
    simfront::CoreOptions core;
    core.TradeDate = tradeDate;
    return core;
}

std::string QuoteFront(simfront::CSimFront& front) {
    return "tcp://127.0.0.1:" + std::to_string(front.Ports().Quote);
}

std::vector<std::string> RecorderArgs(simfront::CSimFront& front, const std::string& output) {
    return {"--front",       QuoteFront(front),      "--user",   "10001", "--password", "123456",
            "--instruments", "cu2409,rb2410,au2410", "--output", output,  "--flush-ms", "100",
            "--quiet"};
}

// An independent program's market-data object, logged in as the second account and subscribed.
class Client {
  public:
    explicit Client(const std::string& front) : Api(CZantuVextMdApi::CreateVextMdApi("", false, false)) {
        Api->SetSpi(&Spi);
        std::string address = front;
        Api->AddFront(&address[0]);
        Api->Init();
        EXPECT_TRUE(Spi.WaitFor("OnConnected", 1, Bound));
        CZantuVextLoginRequest login = recorder::LoginRequest("0001", "10002", "123456");
        EXPECT_EQ(Api->SubmitLogin(&login, 1), 0);
        EXPECT_TRUE(Spi.WaitFor("OnLoginReply", 1, Bound));
        std::vector<std::string> codes = Instruments;
        std::vector<char*> pointers;
        for (std::string& code : codes)
            pointers.push_back(&code[0]);
        Api->SubscribeQuotes(pointers.data(), static_cast<int>(pointers.size()));
    }
    ~Client() { Api->Release(); }
    std::vector<CZantuVextMarketSnapshot> Quotes() const {
        std::vector<CZantuVextMarketSnapshot> quotes;
        for (const MdEvent& e : Spi.EventsNamed("OnMarketSnapshot"))
            quotes.push_back(e.As<CZantuVextMarketSnapshot>());
        return quotes;
    }
    RecordingMdSpi Spi;

  private:
    CZantuVextMdApi* Api;
};

void Tick(simfront::CSimFront& front, int steps) {
    for (int i = 0; i < steps; ++i)
        front.WithCore([](simfront::CFrontCore& core) { core.Tick(); });
}

// With the market standing still, both subscribers get their subscription quotes; then every market
// step sends each of them one quote per instrument, the same quotes in the same order. The recording
// replayed by a front as fast as its subscriber reads brings a new subscriber every recorded quote
// again, in order, member for member.
TEST(QuoteRecorder, RecordsExactlyWhatAnIndependentClientReceivesAndItsReplayDeliversItAgain) {
    const std::string dir = Dir();
    const std::string path = dir + "/round.csv.gz";
    simfront::CSimFront front(simfront::DefaultSetup(), Core(), Network(0ms));
    front.Start();
    const int64_t start = WallNs();
    Recorder recorder(RecorderArgs(front, path), dir + "/stderr");
    Client client(QuoteFront(front));
    ASSERT_TRUE(client.Spi.WaitFor("OnMarketSnapshot", Instruments.size(), Bound));
    ASSERT_EQ(WaitForRows(path, Instruments.size()), Instruments.size()) << recorder.Errors();

    constexpr int Steps = 60;
    Tick(front, Steps);
    const size_t total = Instruments.size() * (Steps + 1);
    ASSERT_TRUE(client.Spi.WaitFor("OnMarketSnapshot", total, Bound));
    ASSERT_EQ(WaitForRows(path, total), total);
    recorder.Signal(SIGTERM);
    ASSERT_EQ(recorder.Exit(), 0) << recorder.Errors();
    const int64_t end = WallNs();

    const Recording r = ReadRecording(path);
    ASSERT_TRUE(r.Opened);
    EXPECT_EQ(r.Warnings, "");  // a complete gzip stream, every row good
    const std::vector<CZantuVextMarketSnapshot> received = client.Quotes();
    ASSERT_EQ(r.Rows.size(), total);
    ASSERT_EQ(received.size(), total);
    std::set<std::string> first, firstReceived;
    for (size_t i = 0; i < Instruments.size(); ++i) {  // each subscriber's own subscription quotes
        first.insert(r.Rows[i].Snapshot.InstrumentCode);
        firstReceived.insert(received[i].InstrumentCode);
    }
    EXPECT_EQ(first, firstReceived);
    for (size_t i = Instruments.size(); i < total; ++i)
        ASSERT_EQ(std::memcmp(&r.Rows[i].Snapshot, &received[i], sizeof received[i]), 0)
            << "quote " << i << " (" << received[i].InstrumentCode << ") differs";
    for (size_t i = 0; i < total; ++i) {
        EXPECT_GE(r.Rows[i].ReceiveTimeNs, i == 0 ? start : r.Rows[i - 1].ReceiveTimeNs);
        EXPECT_LE(r.Rows[i].ReceiveTimeNs, end);
    }

    simfront::CoreOptions core = Core();
    core.Replay = std::make_shared<simfront::CReplayFeed>();
    std::string error;
    ASSERT_TRUE(core.Replay->Open({path}, error)) << error;
    simfront::NetworkOptions network = Network(0ms);
    network.ReplaySpeed = 0;  // as fast as the subscriber reads
    network.ReplayLead = 300ms;
    simfront::CSimFront replay(simfront::DefaultSetup(), std::move(core), network);
    replay.Start();
    Client again(QuoteFront(replay));
    ASSERT_TRUE(again.Spi.WaitFor("OnMarketSnapshot", total, Bound));
    const auto deadline = Clock::now() + Bound;
    while (!replay.Replay().Ended && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(replay.Replay().Ended);
    EXPECT_EQ(replay.Replay().Played, total);
    const std::vector<CZantuVextMarketSnapshot> replayed = again.Quotes();
    ASSERT_EQ(replayed.size(), total) << "nothing more, nothing less than the recording";
    for (size_t i = 0; i < total; ++i)
        ASSERT_EQ(std::memcmp(&r.Rows[i].Snapshot, &replayed[i], sizeof replayed[i]), 0)
            << "replayed quote " << i << " (" << replayed[i].InstrumentCode << ") differs";
}

// A running market; the recorder stopped by a signal in the middle of the stream. SIGTERM and SIGINT
// leave a complete file; SIGKILL leaves every row up to the last flush (gzip: whole members, a stream
// any gzip reader takes; killed while writing a member, the stream ends inside it and is read back up
// to its last complete row with a warning).
TEST(QuoteRecorder, SignalsInTheMiddleOfTheStream) {
    struct Case {
        int Signal;
        const char* File;
        int Status;
        bool MayBeCut;
    };
    const Case cases[] = {
        {SIGTERM, "term.csv.gz", 0, false},
        {SIGINT, "int.csv", 0, false},
        {SIGKILL, "kill.csv.gz", 128 + SIGKILL, true},
    };
    const std::string dir = Dir();
    simfront::CSimFront front(simfront::DefaultSetup(), Core(), Network(5ms));
    front.Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        const std::string path = dir + "/" + c.File;
        Recorder recorder(RecorderArgs(front, path), dir + "/stderr-" + c.File);
        const size_t before = WaitForRows(path, 200);
        ASSERT_GE(before, 200u) << recorder.Errors();
        recorder.Signal(c.Signal);
        ASSERT_EQ(recorder.Exit(), c.Status) << recorder.Errors();
        const Recording r = ReadRecording(path);
        ASSERT_TRUE(r.Opened);
        EXPECT_GE(r.Rows.size(), before);
        EXPECT_EQ(r.Tally.BadRows, 0u) << r.Warnings;
        if (c.MayBeCut && r.Tally.Truncated)
            EXPECT_NE(r.Warnings.find("the gzip stream ends early"), std::string::npos) << r.Warnings;
        else
            EXPECT_EQ(r.Warnings, "");
    }
}

// A write that fails ends the program with status 1 and a message naming the file and the reason.
TEST(QuoteRecorder, AWriteErrorEndsItWithAMessageAndStatus1) {
    struct Case {
        const char* Name;
        std::string Output;
        rlim_t FileSizeLimit;
        const char* Reason;
    };
    const std::string dir = Dir();
    std::filesystem::create_symlink("/dev/full", dir + "/full.csv.gz");
    const Case cases[] = {
        {"a full disk", "/dev/full", 0, "No space left on device"},
        {"a full disk under gzip", dir + "/full.csv.gz", 0, "No space left on device"},
        {"a file size limit", dir + "/limited.csv", 30000, "File too large"},
        {"no such folder", dir + "/missing/x.csv", 0, "No such file or directory"},
    };
    simfront::CSimFront front(simfront::DefaultSetup(), Core(), Network(5ms));
    front.Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Recorder recorder(RecorderArgs(front, c.Output), dir + "/stderr", c.FileSizeLimit);
        ASSERT_EQ(recorder.Exit(), 1) << recorder.Errors();
        const std::string errors = recorder.Errors();
        EXPECT_NE(errors.find("quote_recorder: "), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.Output + ": " + c.Reason), std::string::npos) << errors;
    }
}

TEST(QuoteRecorder, ARefusedLoginEndsItWithStatus1) {
    const std::string dir = Dir();
    simfront::CSimFront front(simfront::DefaultSetup(), Core(), Network(0ms));
    front.Start();
    std::vector<std::string> args = RecorderArgs(front, dir + "/x.csv");
    *std::find(args.begin(), args.end(), "123456") = "wrong";
    Recorder recorder(args, dir + "/stderr");
    ASSERT_EQ(recorder.Exit(), 1) << recorder.Errors();
    EXPECT_NE(recorder.Errors().find("quote_recorder: stopped: login refused: "), std::string::npos)
        << recorder.Errors();
}

// The front goes away and a front of the next trading day comes up on the same port: the recorder
// logs in again, subscribes again, and with --split-by-day starts the second day's file.
TEST(QuoteRecorder, LogsInAgainAfterALostFrontAndSplitsByTradingDay) {
    const std::string dir = Dir();
    auto first =
        std::make_unique<simfront::CSimFront>(simfront::DefaultSetup(), Core("2026-12-11"), Network(0ms));
    first->Start();
    const uint16_t port = first->Ports().Quote;
    std::vector<std::string> args = RecorderArgs(*first, dir + "/day.csv.gz");
    args.push_back("--split-by-day");
    Recorder recorder(args, dir + "/stderr");
    const std::string day1 = dir + "/day-20261211.csv.gz", day2 = dir + "/day-20261212.csv.gz";
    ASSERT_EQ(WaitForRows(day1, 3), 3u) << recorder.Errors();
    Tick(*first, 5);
    ASSERT_EQ(WaitForRows(day1, 18), 18u);
    first.reset();  // every connection closed

    simfront::CSimFront second(simfront::DefaultSetup(), Core("2026-12-12"), Network(0ms, port));
    second.Start();
    ASSERT_EQ(WaitForRows(day2, 3), 3u) << recorder.Errors();  // subscribed again by itself
    Tick(second, 5);
    ASSERT_EQ(WaitForRows(day2, 18), 18u);
    recorder.Signal(SIGTERM);
    ASSERT_EQ(recorder.Exit(), 0) << recorder.Errors();
    for (const auto& [path, day] : {std::pair{day1, "20261211"}, std::pair{day2, "20261212"}}) {
        const Recording r = ReadRecording(path);
        EXPECT_EQ(r.Warnings, "") << path;
        ASSERT_EQ(r.Rows.size(), 18u) << path;
        for (const recording::RecordedQuote& row : r.Rows)
            EXPECT_STREQ(row.Snapshot.TradingDate, day);
    }
    EXPECT_NE(recorder.Errors().find("connection lost"), std::string::npos) << recorder.Errors();
    EXPECT_FALSE(std::filesystem::exists(dir + "/day.csv.gz"));
}

// --all-from: every instrument the trading front lists is subscribed and recorded.
TEST(QuoteRecorder, RecordsEveryInstrumentATradingFrontLists) {
    const std::string dir = Dir();
    simfront::CSimFront front(simfront::DefaultSetup(), Core(), Network(0ms));
    front.Start();
    const std::string path = dir + "/all.csv";
    Recorder recorder(
        {"--front", QuoteFront(front), "--user", "10001", "--password", "123456", "--all-from",
         "tcp://127.0.0.1:" + std::to_string(front.Ports().Trade), "--output", path, "--flush-ms", "100"},
        dir + "/stderr");
    const size_t listed = simfront::DefaultSetup().Instruments.size();
    ASSERT_EQ(WaitForRows(path, listed), listed) << recorder.Errors();
    recorder.Signal(SIGTERM);
    ASSERT_EQ(recorder.Exit(), 0) << recorder.Errors();
    std::set<std::string> recorded;
    for (const recording::RecordedQuote& row : ReadRecording(path).Rows)
        recorded.insert(row.Snapshot.InstrumentCode);
    std::set<std::string> defined;
    for (const simfront::InstrumentSpec& definition : simfront::DefaultSetup().Instruments)
        defined.insert(definition.ID);
    EXPECT_EQ(recorded, defined);
    EXPECT_NE(recorder.Errors().find("subscribing " + std::to_string(listed) + " instruments"),
              std::string::npos)
        << recorder.Errors();
}

TEST(QuoteRecorder, Arguments) {
    struct Case {
        std::vector<std::string> Args;
        int Status;
        const char* Output;  // in stdout for --help, else in stderr
    };
    const std::string dir = Dir();
    const Case cases[] = {
        {{"--help"}, 0, "Examples:"},
        {{"--front", "tcp://127.0.0.1:1", "--user", "u", "--instruments", "x"}, 2, "no --output"},
        {{"--front", "tcp://127.0.0.1:1", "--user", "u", "--output", "x.csv"}, 2, "no instruments to record"},
        {{"--front", "tcp://127.0.0.1:1", "--user", "u", "--output", "x.csv", "--instrument-file",
          dir + "/none"},
         2,
         "cannot read"},
        {{"--flush-ms", "5000"}, 2, "--flush-ms takes 10 to 1000"},
        {{"--bogus", "1"}, 2, "unknown option: --bogus"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.Args;
        Recorder recorder(args, dir + "/stderr");
        ASSERT_EQ(recorder.Exit(), c.Status);
        EXPECT_NE(recorder.Errors().find(c.Output), std::string::npos) << recorder.Errors();
    }
}

}  // namespace
