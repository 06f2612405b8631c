// simfront's replay at its fastest beside a trivial sender of the same frames. A recording of
// --quotes quotes (default 1,000,000; eight instruments, prices on a walk, growing volumes) is written
// to a temporary gzip file. The simfront program (a child process) replays it with --speed max to one
// libquotegate.so subscriber in this process, whose callback only counts: quotes per second from its
// first quote to its last. Then a loopback front in a child process pushes the very frames the replay
// sends (the same quotes, as the replay turns them back into pushed quotes) as fast as the socket
// takes them to the same kind of subscriber, over a window. It prints both rates and their ratio.
// Asserts nothing.
//
//   replay_bench --simfront PATH [--quotes N] [--seconds S]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ZantuVextMdApi.h"
#include "bench/QuoteFrames.h"
#include "quot/api/MarketSnapshot.h"
#include "tests/support/StreamingFront.h"
#include "tools/recorder/Login.h"
#include "tools/recording/RecordingWriter.h"
#include "tools/simfront/ReplayMarket.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const Instruments[] = {"cu2409", "rb2410", "au2410", "sc2409",
                                   "m2409",  "SR409",  "IF2409", "TA409"};

// Quote i of the recording, as a subscriber's library would give it.
CZantuVextMarketSnapshot SnapshotAt(int64_t i) {
    quot::Quot q = FullQuote();
    std::strcpy(q.InstrumentID, Instruments[i % 8]);
    const double shift = 10.0 * static_cast<double>((i * 7919) % 41 - 20);
    q.Price += shift;
    q.BidPrice += shift, q.AskPrice += shift, q.BidPrice2 += shift, q.AskPrice2 += shift;
    q.BidPrice3 += shift, q.AskPrice3 += shift, q.BidPrice4 += shift, q.AskPrice4 += shift;
    q.BidPrice5 += shift, q.AskPrice5 += shift;
    q.BidQty = 1 + static_cast<int>((i * 31) % 97), q.AskQty = 1 + static_cast<int>((i * 17) % 89);
    q.QtyTotal += i / 8;
    q.Amount += 70000.0 * 5 * static_cast<double>(i / 8);
    std::snprintf(q.ModifyTime, sizeof q.ModifyTime, "%02d:%02d:%02d", static_cast<int>(9 + i / 3600000 % 6),
                  static_cast<int>(i / 60000 % 60), static_cast<int>(i / 1000 % 60));
    return ToMarketSnapshot(q);
}

class CountingSpi : public CZantuVextMdSpi {
  public:
    void OnMarketSnapshot(CZantuVextMarketSnapshot*) override {
        Count.store(Count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    void OnLoginReply(CZantuVextLoginReply*, CZantuVextRspInfo*, int, bool) override { LoggedIn = true; }
    std::atomic<uint64_t> Count{0};
    std::atomic<bool> LoggedIn{false};
};

// A subscriber of libquotegate.so; with login, it logs in and subscribes the instruments.
struct Subscriber {
    Subscriber(const std::string& front, bool login)
        : Api(CZantuVextMdApi::CreateVextMdApi("", false, false)) {
        Api->SetSpi(&Spi);
        std::string address = front;
        Api->AddFront(&address[0]);
        Api->Init();
        if (!login) return;
        const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(10);
        CZantuVextLoginRequest request = recorder::LoginRequest("0001", "10001", "123456");
        while (Api->SubmitLogin(&request, 1) != 0 && Clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        while (!Spi.LoggedIn && Clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::vector<std::string> codes(std::begin(Instruments), std::end(Instruments));
        std::vector<char*> pointers;
        for (std::string& code : codes)
            pointers.push_back(&code[0]);
        Api->SubscribeQuotes(pointers.data(), static_cast<int>(pointers.size()));
    }
    ~Subscriber() { Api->Release(); }
    CountingSpi Spi;
    CZantuVextMdApi* Api;
};

// simfront replaying the file; its quote port from the listening line.
std::string StartReplay(const std::string& simfront, const std::string& file, pid_t& child) {
    int out[2];
    if (pipe(out) != 0) std::abort();
    child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        execl(simfront.c_str(), simfront.c_str(), "--replay", file.c_str(), "--speed", "max", "--trade-port",
              "0", "--quote-port", "0", "--quiet", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    const size_t at = line.find("quote=");
    if (at == std::string::npos) return {};
    return "tcp://" + line.substr(at + 6);  // the pipe stays open: simfront's progress lines wait in it
}

void Stop(pid_t child) {
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    std::string simfront;
    int64_t quotes = 1000000;
    double seconds = 2.0;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--simfront") simfront = argv[++i];
        if (arg == "--quotes") quotes = std::max<int64_t>(1000, std::atoll(argv[++i]));
        if (arg == "--seconds") seconds = std::atof(argv[++i]);
    }
    if (simfront.empty()) {
        std::fprintf(stderr, "usage: replay_bench --simfront PATH [--quotes N] [--seconds S]\n");
        return 2;
    }
    const std::string base =
        std::filesystem::temp_directory_path().string() + "/replay_bench-" + std::to_string(getpid());
    // The same quotes in both forms a recording takes: gzip (what the sample and most users keep) and
    // plain CSV (no inflating).
    struct Form {
        const char* Name = "";
        std::string File;
        uintmax_t Bytes = 0;
        double Rate = 0;
        uint64_t Received = 0;
        double Cores = 0;     // simfront's and this program's CPU time over the replay's time
        double FrontCpu = 0;  // simfront's CPU per quote, microseconds
        double OwnCpu = 0;    // this program's (the subscriber's), per quote
        std::map<std::string, double> ThreadCpu;  // simfront's threads', per quote
    };
    Form forms[2];
    forms[0].Name = "gzip";
    forms[0].File = base + ".csv.gz";
    forms[1].Name = "plain CSV";
    forms[1].File = base + ".csv";
    std::vector<std::vector<uint8_t>> payloads;  // the frames the replay sends, for the trivial sender
    for (Form& form : forms) {
        recording::CRecordingWriter writer;
        if (!writer.Open(form.File)) {
            std::fprintf(stderr, "replay_bench: %s\n", writer.Error().c_str());
            return 1;
        }
        for (int64_t i = 0; i < quotes; ++i) {
            const CZantuVextMarketSnapshot s = SnapshotAt(i);
            (void)writer.Append(1700000000000000000 + i * 1000, s);
            if (payloads.size() < 4096) {
                quot::Quot q;
                std::string reason;
                if (!simfront::WireQuoteOf(s, q, reason))
                    std::fprintf(stderr, "replay_bench: %s\n", reason.c_str());
                payloads.push_back(QuotePayload(q));
            }
        }
        if (!writer.Close()) {
            std::fprintf(stderr, "replay_bench: %s\n", writer.Error().c_str());
            return 1;
        }
        form.Bytes = std::filesystem::file_size(form.File);
    }

    for (Form& form : forms) {
        pid_t replayer = 0;
        const std::string replayFront = StartReplay(simfront, form.File, replayer);
        if (replayFront.empty()) {
            std::fprintf(stderr, "replay_bench: simfront did not start\n");
        } else {
            Subscriber s(replayFront, true);
            // From the first quote to the last: the replay starts a second after the subscription.
            const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(30);
            while (s.Spi.Count == 0 && Clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            const Clock::time_point first = Clock::now();
            const double cpuFirst = CpuSecondsOf(0);
            const double frontFirst = CpuSecondsOf(replayer);
            const std::map<std::string, double> threadsFirst = ThreadCpuSecondsOf(replayer);
            // Threads that end before the last quote (the reading ones) are seen last while they ran:
            // every 50 ms their latest time is kept.
            std::map<std::string, double> threadsMoved = threadsFirst;
            const auto sampleThreads = [&] {
                for (const auto& [name, seconds] : ThreadCpuSecondsOf(replayer))
                    threadsMoved[name] = std::max(threadsMoved[name], seconds);
            };
            Clock::time_point sampled = first;
            const uint64_t atFirst = s.Spi.Count;
            uint64_t last = atFirst;
            Clock::time_point moved = first;
            double cpuMoved = cpuFirst;
            double frontMoved = frontFirst;
            while (s.Spi.Count < static_cast<uint64_t>(quotes) &&
                   Clock::now() - moved < std::chrono::seconds(3)) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                if (Clock::now() - sampled > std::chrono::milliseconds(50)) {
                    sampleThreads();
                    sampled = Clock::now();
                }
                if (s.Spi.Count != last) {
                    last = s.Spi.Count;
                    moved = Clock::now();
                    if (last < static_cast<uint64_t>(quotes)) continue;
                    cpuMoved = CpuSecondsOf(0);
                    frontMoved = CpuSecondsOf(replayer);
                    sampleThreads();
                }
            }
            form.Received = s.Spi.Count;
            const double elapsed = std::chrono::duration<double>(moved - first).count();
            if (elapsed > 0) {
                const double n = static_cast<double>(form.Received - atFirst);
                form.Rate = n / elapsed;
                form.Cores = (cpuMoved - cpuFirst + frontMoved - frontFirst) / elapsed;
                form.FrontCpu = (frontMoved - frontFirst) * 1e6 / n;
                form.OwnCpu = (cpuMoved - cpuFirst) * 1e6 / n;
                for (const auto& [name, seconds] : threadsMoved) {
                    const auto before = threadsFirst.find(name);
                    const double spent = seconds - (before == threadsFirst.end() ? 0 : before->second);
                    if (spent > 0) form.ThreadCpu[name] = spent * 1e6 / n;
                }
            }
        }
        Stop(replayer);
        std::filesystem::remove(form.File);
    }

    pid_t sender = 0;
    const std::string senderFront = StartFrontProcess(FrameBlock(payloads, 1), sender);
    Rate trivial;
    {
        Subscriber s(senderFront, false);
        trivial = Measure([&] { return s.Spi.Count.load(std::memory_order_relaxed); }, seconds, sender);
    }
    Stop(sender);

    std::printf(
        "recording: %lld quotes of 8 instruments, %.1f MB gzip, %.1f MB plain; frames of %zu bytes on "
        "average\n",
        static_cast<long long>(quotes), static_cast<double>(forms[0].Bytes) / 1e6,
        static_cast<double>(forms[1].Bytes) / 1e6, FrameBlock(payloads, 1).size() / payloads.size());
    std::printf("%-46s %10s %15s %13s %7s %7s\n", "to one libquotegate.so subscriber (counts only)",
                "quotes/s", "subscriber us/q", "front's us/q", "cores", "ratio");
    for (const Form& form : forms) {
        const std::string name = std::string("simfront --replay --speed max, ") + form.Name;
        std::printf("  %-44s %10.0f %15.2f %13.2f %7.2f %7.2f   (%llu of %lld quotes received)\n",
                    name.c_str(), form.Rate, form.OwnCpu, form.FrontCpu, form.Cores,
                    trivial.Valid ? form.Rate / trivial.PerSecond : 0.0,
                    static_cast<unsigned long long>(form.Received), static_cast<long long>(quotes));
    }
    for (const Form& form : forms) {
        std::printf("simfront's threads replaying %s, CPU us per quote:", form.Name);
        for (const auto& [name, us] : form.ThreadCpu)
            std::printf(" %s %.2f", name.c_str(), us);
        std::printf("\n");
    }
    std::printf("  %-44s %10.0f %15.2f %13.2f %7.2f %7.2f   (window of %.1f s)\n",
                "trivial sender of the same frames", trivial.PerSecond, trivial.CpuMicroseconds,
                trivial.PeerCpuMicroseconds, trivial.Cores, 1.0, seconds);
    std::printf("cores: processors the front and the subscriber kept busy together (of %ld here)\n",
                sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("goal: the replay at least 0.50 of the trivial sender's quotes per second\n");
    return 0;
}
