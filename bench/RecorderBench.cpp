// The quote recorder's rate beside a callback that does nothing. A loopback front in a child process
// writes blocks of full quote frames (ServiceNo 125, ten levels; prices, volumes, times and instruments
// varying from quote to quote) as fast as the socket takes them. This process reads that stream in turn
// through a market-data object of libquotegate.so whose callback only counts, and through the
// recorder's engine (callback, queue, writer thread, CSV rows) writing CSV to /dev/null, gzip to
// /dev/null and CSV to a file. For each it prints the quotes per second written (counted) and the CPU
// time of this process per quote (every thread: the library's I/O thread, the writer thread), and the
// rate as a share of the do-nothing callback's. Asserts nothing.
//
//   recorder_bench [--seconds S] [--rounds N]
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
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ZantuVextMdApi.h"
#include "bench/QuoteFrames.h"
#include "tests/support/StreamingFront.h"
#include "tools/recorder/QuoteRecorder.h"

namespace {

constexpr int DistinctQuotes = 1024;

// Quotes that change as a market's do: eight instruments, prices on a walk, growing volumes, a clock.
std::vector<uint8_t> VariedBlock() {
    const char* instruments[] = {"cu2405", "rb2410", "au2406", "ag2406",
                                 "m2409",  "SR409",  "IF2404", "sc2405"};
    std::vector<std::vector<uint8_t>> payloads;
    int64_t walk = 0;
    for (int i = 0; i < DistinctQuotes; ++i) {
        quot::Quot q = FullQuote();
        std::strcpy(q.InstrumentID, instruments[i % 8]);
        walk += (i * 7919) % 3 - 1;
        const double shift = 10.0 * static_cast<double>(walk);
        q.Price += shift;
        q.BidPrice += shift, q.AskPrice += shift, q.BidPrice2 += shift, q.AskPrice2 += shift;
        q.BidPrice3 += shift, q.AskPrice3 += shift, q.BidPrice4 += shift, q.AskPrice4 += shift;
        q.BidPrice5 += shift, q.AskPrice5 += shift;
        q.BidQty = 1 + (i * 31) % 97, q.AskQty = 1 + (i * 17) % 89, q.BidQty2 = 1 + (i * 13) % 83;
        q.QtyTotal += i * 3;
        q.OI += (i * 11) % 7;
        q.Amount += 70000.0 * 5 * i;
        std::snprintf(q.ModifyTime, sizeof q.ModifyTime, "10:%02d:%02d", (i / 64) % 60, (i / 2) % 60);
        payloads.push_back(QuotePayload(q));
    }
    return FrameBlock(payloads, 1);
}

class CountingSpi : public CZantuVextMdSpi {
  public:
    void OnMarketSnapshot(CZantuVextMarketSnapshot*) override {
        Count.store(Count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    std::atomic<uint64_t> Count{0};
};

Rate DoNothing(const std::string& front, pid_t sender, double seconds) {
    CountingSpi spi;
    CZantuVextMdApi* api = CZantuVextMdApi::CreateVextMdApi("", false, false);
    api->SetSpi(&spi);
    std::string address = front;
    api->AddFront(&address[0]);
    api->Init();
    const Rate figure = Measure([&] { return spi.Count.load(std::memory_order_relaxed); }, seconds, sender);
    api->Release();
    return figure;
}

Rate Recording(const std::string& front, pid_t sender, const std::string& output, double seconds) {
    recorder::RecorderOptions options;
    options.Fronts = {front};
    options.User = "bench";
    options.Password = "bench";
    options.Instruments = {"cu2405"};
    options.Output = output;
    recorder::CQuoteRecorder engine(options, nullptr);
    if (!engine.Start()) {
        std::fprintf(stderr, "recorder_bench: %s\n", engine.Failure().c_str());
        return {};
    }
    const Rate figure = Measure([&] { return engine.Stats().Quotes; }, seconds, sender);
    engine.Stop();
    if (!engine.Failure().empty()) std::fprintf(stderr, "recorder_bench: %s\n", engine.Failure().c_str());
    return figure;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 2.0;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds") seconds = std::atof(argv[++i]);
        if (arg == "--rounds") rounds = std::max(1, std::atoi(argv[++i]));
    }
    const std::vector<uint8_t> block = VariedBlock();
    pid_t child = 0;
    const std::string front = StartFrontProcess(block, child);
    const std::string dir =
        std::filesystem::temp_directory_path().string() + "/recorder_bench-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::filesystem::create_symlink("/dev/null", dir + "/null.csv.gz");

    struct Side {
        const char* Name;
        std::function<Rate()> Run;
        Rate Best;
    };
    Side sides[] = {
        {"libquotegate.so -> callback that does nothing",
         [&] { return DoNothing(front, child, seconds); },
         {}},
        {"quote_recorder engine -> CSV to /dev/null",
         [&] { return Recording(front, child, "/dev/null", seconds); },
         {}},
        {"quote_recorder engine -> gzip to /dev/null",
         [&] { return Recording(front, child, dir + "/null.csv.gz", seconds); },
         {}},
        {"quote_recorder engine -> CSV file on disk",
         [&] {
             const Rate f = Recording(front, child, dir + "/quotes.csv", seconds);
             std::filesystem::remove(dir + "/quotes.csv");
             return f;
         },
         {}},
    };
    // Alternating windows, best of each: the machine's other load falls on every side alike.
    for (int round = 0; round < rounds; ++round) {
        for (Side& side : sides) {
            const Rate f = side.Run();
            if (f.Valid && (!side.Best.Valid || f.PerSecond > side.Best.PerSecond)) side.Best = f;
        }
    }
    std::filesystem::remove_all(dir);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);

    std::printf(
        "quote frames: %d different full quotes (ServiceNo 125, ten levels), %zu bytes each on average\n",
        DistinctQuotes, block.size() / DistinctQuotes);
    std::printf("%-48s %10s %13s %13s %7s %7s   (best of %d windows of %.1f s)\n", "over loopback TCP",
                "quotes/s", "CPU us/quote", "front's us/q", "cores", "ratio", rounds, seconds);
    const Rate base = sides[0].Best;
    for (const Side& side : sides) {
        if (!side.Best.Valid) {
            std::printf("  %-46s %10s\n", side.Name, "no quote");
            continue;
        }
        std::printf("  %-46s %10.0f %13.2f %13.2f %7.2f %7.2f\n", side.Name, side.Best.PerSecond,
                    side.Best.CpuMicroseconds, side.Best.PeerCpuMicroseconds, side.Best.Cores,
                    base.Valid ? side.Best.PerSecond / base.PerSecond : 0.0);
    }
    std::printf("cores: processors this program and the sending front kept busy together (of %ld here)\n",
                sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("goal: the recorder at least 0.80 of the do-nothing callback's quotes per second\n");
    return 0;
}
