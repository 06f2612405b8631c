// Pushed quotes through the market-data library, beside a raw reader of the same stream. A loopback
// front writes one block of full quote frames (ServiceNo 125, ten price levels) over and over, as fast
// as the socket takes it, first to a market-data object of libquotegate.so that counts the snapshots
// delivered to OnMarketSnapshot, then to a plain reader that only splits the frames. Prints both rates
// and their ratio. Then the instructions per quote of decoding (dispatcher into a callback that ignores
// the quote) and of decoding with translation (dispatcher into the facade and a user callback), counted
// by running this program's in-process loop under valgrind --tool=callgrind. Asserts nothing.
//
//   quotes [--seconds S] [--rounds N] [--no-callgrind]
//   quotes --count-loop decode|translate N     the loop alone; collects only when run under callgrind
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "ZantuVextMdApi.h"
#include "bench/CallgrindCount.h"
#include "bench/QuoteFrames.h"
#include "codec/APIPackage.h"
#include "quot/api/VextMdApiImpl.h"
#include "quot/session/QuotDispatcher.h"
#include "quot/session/VOSKQuotApiImp.h"
#include "tests/support/StreamingFront.h"
#include "transport/FrameAssembler.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int FramesPerBlock = 256;
constexpr uint32_t ReadSize = 1048576;  // what the library reads at once
constexpr int LoopQuotes = 20000;

// Counts on the session I/O thread; read from the main thread.
class CountingSpi : public CZantuVextMdSpi {
  public:
    void OnConnected() override { Connected.store(true); }
    void OnMarketSnapshot(CZantuVextMarketSnapshot* s) override {
        Sum += s->LastTradePrice;  // the snapshot is looked at, as a program would
        Count.store(Count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    std::atomic<bool> Connected{false};
    std::atomic<uint64_t> Count{0};
    double Sum = 0;
};

Rate ThroughLibrary(const std::vector<uint8_t>& block, double seconds) {
    StreamingFront front(block);
    CountingSpi spi;
    CZantuVextMdApi* api = CZantuVextMdApi::CreateVextMdApi(nullptr, false, false);
    api->SetSpi(&spi);
    std::string address = "tcp://" + front.Address();
    api->AddFront(address.data());
    api->Init();
    const Rate rate = Measure([&] { return spi.Count.load(std::memory_order_relaxed); }, seconds);
    api->Release();
    return rate;
}

// Reads the same stream into a buffer of the library's read size and only splits it into frames.
Rate ThroughRawReader(const std::vector<uint8_t>& block, double seconds) {
    StreamingFront front(block);
    std::atomic<uint64_t> frames{0};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket socket(io);
        boost::system::error_code error;
        socket.connect({boost::asio::ip::address_v4::loopback(), front.Port()}, error);
        if (error) return;
        std::vector<uint8_t> buffer(ReadSize);
        FrameAssembler assembler;
        uint64_t count = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            const size_t n = socket.read_some(boost::asio::buffer(buffer), error);
            if (error) return;
            assembler.Feed(buffer.data(), static_cast<uint32_t>(n));
            while (assembler.Next().Kind == FrameAssembler::Status::Frame)
                ++count;
            frames.store(count, std::memory_order_relaxed);
        }
    });
    const Rate rate = Measure([&] { return frames.load(std::memory_order_relaxed); }, seconds);
    stop = true;
    reader.join();
    return rate;
}

// --- instructions per quote, in process

class DecodeOnlySpi : public CVOSKQuotSpi {
  public:
    void OnQuot(const quot::Quot* q) override { Sum += q->Price; }
    double Sum = 0;
};

// Opens and dispatches the payload `quotes` times into the callback object.
void DispatchLoop(std::vector<uint8_t>& payload, CVOSKQuotSpi* spi, int quotes) {
    for (int i = 0; i < quotes; ++i) {
        CAPIPackage package;
        package.OpenPackage(payload.data(), static_cast<uint32_t>(payload.size()));
        (void)quot::DispatchPackage(package, spi);
    }
}

// The counted loop, run under callgrind with collection off at start: only the loop is collected.
int CountLoop(const std::string& mode, int quotes) {
    std::vector<uint8_t> payload = QuotePayload(FullQuote());
    DecodeOnlySpi decodeOnly;
    CountingSpi user;
    CVextMdApiImpl* facade = new CVextMdApiImpl(new CVOSKQuotApiImp);
    facade->SetSpi(&user);
    CVOSKQuotSpi* spi = mode == "decode" ? static_cast<CVOSKQuotSpi*>(&decodeOnly) : facade;
    DispatchLoop(payload, spi, 100);  // warm
    bench::CountedLoop(quotes, [&](int n) { DispatchLoop(payload, spi, n); });
    facade->Release();
    return 0;
}

// Time per quote of the same loop, for reference.
double NanosecondsPerQuote(CVOSKQuotSpi* spi, std::vector<uint8_t>& payload) {
    constexpr int Quotes = 200000;
    DispatchLoop(payload, spi, 1000);
    const Clock::time_point start = Clock::now();
    DispatchLoop(payload, spi, Quotes);
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / Quotes;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 1.0;
    int rounds = 3;
    bool callgrind = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--count-loop" && i + 2 < argc) return CountLoop(argv[i + 1], std::atoi(argv[i + 2]));
        if (arg == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
        if (arg == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        if (arg == "--no-callgrind") callgrind = false;
    }

    const std::vector<uint8_t> payload = QuotePayload(FullQuote());
    const std::vector<uint8_t> block = FrameBlock({payload}, FramesPerBlock);
    if (argc > 1 && std::string(argv[1]) == "--serve") {
        // Only the streaming front, for other programs (bench/python_bench.py): prints its address and
        // streams until its standard input closes.
        StreamingFront front(block);
        std::printf("quote=%s\n", front.Address().c_str());
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
        return 0;
    }
    std::printf("quote frame: %zu bytes (ServiceNo 125, full Quot, ten levels); %d frames per write\n",
                payload.size() + 4, FramesPerBlock);

    // Alternating windows, best of each: the machine's other load moves both sides alike.
    Rate library, raw;
    for (int round = 0; round < rounds; ++round) {
        const Rate l = ThroughLibrary(block, seconds);
        const Rate r = ThroughRawReader(block, seconds);
        if (l.Valid && (!library.Valid || l.PerSecond > library.PerSecond)) library = l;
        if (r.Valid && (!raw.Valid || r.PerSecond > raw.PerSecond)) raw = r;
    }
    std::printf("%-44s %14s   (best of %d windows of %.1f s each)\n", "over loopback TCP", "quotes/s", rounds,
                seconds);
    std::printf("%-44s %14.0f%s\n", "  libquotegate.so -> OnMarketSnapshot", library.PerSecond,
                library.Valid ? "" : "  (no quote arrived)");
    std::printf("%-44s %14.0f%s\n", "  raw reader, frames split only", raw.PerSecond,
                raw.Valid ? "" : "  (no frame arrived)");
    if (library.Valid && raw.Valid)
        std::printf("%-44s %14.2f   (goal: at least 0.60)\n", "  ratio library / raw",
                    library.PerSecond / raw.PerSecond);

    std::vector<uint8_t> loopPayload = payload;
    DecodeOnlySpi decodeOnly;
    CountingSpi user;
    CVextMdApiImpl* facade = new CVextMdApiImpl(new CVOSKQuotApiImp);
    facade->SetSpi(&user);
    const double decodeNs = NanosecondsPerQuote(&decodeOnly, loopPayload);
    const double translateNs = NanosecondsPerQuote(facade, loopPayload);
    facade->Release();
    const double decodeIr = callgrind ? bench::InstructionsPerIteration(argv[0], "decode", LoopQuotes) : -1;
    const double translateIr =
        callgrind ? bench::InstructionsPerIteration(argv[0], "translate", LoopQuotes) : -1;

    std::printf("%-44s %14s %14s\n", "in process, per quote", "instructions", "ns");
    const auto row = [](const char* name, double ir, double ns) {
        if (ir >= 0)
            std::printf("%-44s %14.0f %14.1f\n", name, ir, ns);
        else
            std::printf("%-44s %14s %14.1f\n", name, "n/a", ns);
    };
    row("  decode (open, dispatch, read Quot)", decodeIr, decodeNs);
    row("  decode and translate (facade, snapshot)", translateIr, translateNs);
    std::printf("%-44s %14s\n", "    goal for decode and translate", "at most 1500");
    if (decodeIr < 0 || translateIr < 0)
        std::printf("instructions: valgrind not run; see bench/README.md for the callgrind command\n");
    return 0;
}
