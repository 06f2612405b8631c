/*
 * Builds the pushed-quote frames the benchmarks stream and measures how fast a counter moves.
 * FullQuote fills every field of a quote, QuotePayload packs it into a ServiceNo 125 package, and
 * FrameBlock gives each payload a 4-byte length and repeats the set. StartFrontProcess streams
 * such a block from a forked child. Measure samples a caller's counter over a window and pairs it
 * with CPU time, read for this process through getrusage and for another from its /proc stat file.
 */
#include "bench/QuoteFrames.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "codec/APIPackage.h"
#include "tests/support/StreamingFront.h"
#include "codec/ByteOrder.h"
#include "codec/RecordTable.h"
#include "quot/session/QuotDispatcher.h"

quot::Quot FullQuote() {
    quot::Quot q{};
    std::strcpy(q.MatchID, "M000000000123");
    std::strcpy(q.TradeDate, "2024-03-15");
    std::strcpy(q.InstrumentID, "cu2405");
    std::strcpy(q.ModifyDate, "2024-03-15");
    std::strcpy(q.ModifyTime, "10:15:30");
    std::strcpy(q.ExchangeID, "SHFE");
    q.Price = 70010.0;
    q.Qty = 2;
    q.OpenPrice = 69900.0;
    q.HighestPrice = 70100.0;
    q.LowestPrice = 69800.0;
    q.HighLimit = 73500.0;
    q.LowLimit = 66500.0;
    q.OI = 182345;
    q.SettlePrice = 70000.0;
    q.PreClose = 69950.0;
    q.PreSettle = 69940.0;
    q.PreOI = 181000;
    q.QtyTotal = 53211;
    q.Amount = 1.86e10;
    q.BSFlag = 'B';
    double* bids[] = {&q.BidPrice,  &q.BidPrice2, &q.BidPrice3, &q.BidPrice4, &q.BidPrice5,
                      &q.BidPrice6, &q.BidPrice7, &q.BidPrice8, &q.BidPrice9, &q.BidPrice10};
    double* asks[] = {&q.AskPrice,  &q.AskPrice2, &q.AskPrice3, &q.AskPrice4, &q.AskPrice5,
                      &q.AskPrice6, &q.AskPrice7, &q.AskPrice8, &q.AskPrice9, &q.AskPrice10};
    int32_t* bidQtys[] = {&q.BidQty,  &q.BidQty2, &q.BidQty3, &q.BidQty4, &q.BidQty5,
                          &q.BidQty6, &q.BidQty7, &q.BidQty8, &q.BidQty9, &q.BidQty10};
    int32_t* askQtys[] = {&q.AskQty,  &q.AskQty2, &q.AskQty3, &q.AskQty4, &q.AskQty5,
                          &q.AskQty6, &q.AskQty7, &q.AskQty8, &q.AskQty9, &q.AskQty10};
    // Levels step 10 apart outward from a 10-wide spread: level 3 (index 2) bids 69980 for 7 and
    // asks 70030 for 9.
    for (int level = 0; level < 10; ++level) {
        *bids[level] = 70000.0 - 10 * level;
        *asks[level] = 70010.0 + 10 * level;
        *bidQtys[level] = 5 + level;
        *askQtys[level] = 7 + level;
    }
    return q;
}

std::vector<uint8_t> QuotePayload(const quot::Quot& q) {
    std::vector<uint8_t> buffer(MaxPayloadLength);
    CAPIPackage package;
    package.BeginPackage(quot::PushedQuoteServiceNo, 0, buffer.data());
    // A quote that does not fit in MaxPayloadLength aborts, so every benchmark starts from a
    // complete frame.
    if (WriteRecordElement(package, q) < 0) std::abort();
    // Cuts the buffer down to the bytes the package used, which is also the length FrameBlock
    // writes before it.
    buffer.resize(package.GetLength());
    return buffer;
}

// Two payloads and copies 3 give six frames in the order p0 p1 p0 p1 p0 p1; copies 0 or no
// payloads give an empty block.
std::vector<uint8_t> FrameBlock(const std::vector<std::vector<uint8_t>>& payloads, int copies) {
    std::vector<uint8_t> block;
    for (int i = 0; i < copies; ++i) {
        for (const std::vector<uint8_t>& payload : payloads) {
            uint8_t length[4];
            be::Store32(length, static_cast<uint32_t>(payload.size()));
            block.insert(block.end(), length, length + 4);
            block.insert(block.end(), payload.begin(), payload.end());
        }
    }
    return block;
}

namespace {

// utime + stime of a /proc stat file: the 14th and 15th fields, in clock ticks; the second field (the
// command in parentheses) may hold spaces, so counting starts after its closing parenthesis.
double StatCpuSeconds(const std::string& path) {
    std::ifstream file(path);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    // A missing or unreadable stat file leaves text empty, so its CPU time counts as 0 rather than
    // throwing.
    if (close == std::string::npos || close + 2 > text.size()) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Counting starts at 3 because the text after ") " begins with the third field, the state.
    for (int k = 3; k <= 15 && fields >> field; ++k) {
        if (k == 14) utime = std::stoull(field);
        if (k == 15) stime = std::stoull(field);
    }
    // Ticks become seconds, for example 250 ticks at 100 ticks per second give 2.5 s.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

std::map<std::string, double> ThreadCpuSecondsOf(pid_t process) {
    std::map<std::string, double> threads;
    const std::string tasks = "/proc/" + std::to_string(process) + "/task";
    std::error_code error;
    // With the error_code form, a process that has ended gives an empty map instead of an
    // exception.
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // Threads sharing a comm name are summed under one key.
        threads[name] += StatCpuSeconds(task.path() / "stat");
    }
    return threads;
}

double CpuSecondsOf(pid_t process) {
    // RUSAGE_SELF covers every thread of this process, including the library's I/O thread.
    if (process == 0) {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return StatCpuSeconds("/proc/" + std::to_string(process) + "/stat");
}

Rate Measure(const std::function<uint64_t()>& count, double seconds, pid_t peer) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(10);
    while (count() == 0 && Clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Not Valid when the counter never left 0 within 10 s.
    if (count() == 0) return {};
    // Half a second of running first keeps connection and start-up cost out of the window.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const uint64_t before = count();
    const double cpuBefore = CpuSecondsOf(0);
    const double peerBefore = peer != 0 ? CpuSecondsOf(peer) : 0;
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // The count is read before the CPU times and the clock, so all describe the same window end.
    const uint64_t counted = count() - before;
    const double cpu = CpuSecondsOf(0) - cpuBefore;
    const double peerCpu = peer != 0 ? CpuSecondsOf(peer) - peerBefore : 0;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (counted == 0) return {};
    const double n = static_cast<double>(counted);
    // For example 3,000,000 items in 2.0 s with 1.5 s of CPU give 1,500,000 per second and 0.5 us
    // each.
    return {n / elapsed, cpu * 1e6 / n, peerCpu * 1e6 / n, (cpu + peerCpu) / elapsed, true};
}

std::string StartFrontProcess(const std::vector<uint8_t>& block, pid_t& child) {
    int port[2], control[2];
    if (pipe(port) != 0 || pipe(control) != 0) std::abort();
    child = fork();
    if (child == 0) {
        close(port[0]);
        close(control[1]);
        StreamingFront front(block);
        const uint16_t p = front.Port();
        // The child sends its port through the pipe, and the parent blocks on that read until the
        // front listens.
        if (write(port[1], &p, sizeof p) != sizeof p) _exit(1);
        char byte;
        // The child closed its own write end of control, so this read returns 0 only when the
        // parent's copy closes, which is when the parent ends.
        while (read(control[0], &byte, 1) > 0) {
        }
        _exit(0);
    }
    close(port[1]);
    close(control[0]);
    uint16_t p = 0;
    if (read(port[0], &p, sizeof p) != sizeof p) std::abort();
    return "tcp://127.0.0.1:" + std::to_string(p);  // control[1] stays open until this process ends
}
