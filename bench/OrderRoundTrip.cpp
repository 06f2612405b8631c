// Order round trip through the public trading API of libordergate.so beside a raw loopback socket that
// sends the same bytes, in the same run. A front in a child process (so that its threads do not count
// below) answers every order frame (ServiceNo 123 rejection, RspInfo and the order), which reaches the
// program as OnOrderInsertReply. Measured, the ways taking turns in slices:
//   - raw: a blocking socket writes the order frame the library sends and reads the reply;
//   - caller: SubmitOrder from the main thread, which then waits for OnOrderInsertReply;
//   - callback: the next SubmitOrder made from inside OnOrderInsertReply (the library's I/O thread);
//   - pipelined: a burst of SubmitOrder calls from the main thread, then the wait for every reply.
// Prints p50 and p99 of each way and their ratio to raw, the pipelined orders per second, and the
// thread context switches per round trip summed over this process's threads (voluntary and
// involuntary, /proc/self/task/*/status). Asserts nothing.
//   order_roundtrip [rounds]
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ZantuVextTraderApi.h"
#include "codec/APIPackage.h"
#include "codec/ByteOrder.h"
#include "codec/RecordTable.h"
#include "trade/session/TradeRecords.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int Slices = 4;  // the ways take turns, so that drift of the machine hits all of them
constexpr uint16_t OrderServiceNo = 122;
constexpr uint16_t OrderReplyNo = 123;
constexpr uint32_t ServiceNoOffset = 4 + 16;  // frame length 4, ApiHead header 8, ServiceNo header 8

bool ReadAll(int fd, uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void NoDelay(int fd) {
    const int one = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int Listen(uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("order_roundtrip: listen");
        std::exit(1);
    }
    port = ntohs(address.sin_port);
    return fd;
}

int ConnectLoopback(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("order_roundtrip: connect");
        std::exit(1);
    }
    NoDelay(fd);
    return fd;
}

// The rejection every order gets: reply 123 with a status and an order.
std::vector<uint8_t> BuildReply() {
    std::vector<uint8_t> frame(4 + MaxPayloadLength);
    trade::RspInfo info{};
    info.RspNo = 1;
    std::snprintf(info.RspDesc, sizeof info.RspDesc, "%s", "rejected");
    trade::InputOrder order{};
    std::snprintf(order.InstrumentID, sizeof order.InstrumentID, "%s", "cu2409");
    order.Price = 72000;
    CAPIPackage package;
    package.BeginPackage(OrderReplyNo, 1, frame.data() + 4);
    (void)WriteRecordElement(package, info);
    (void)WriteRecordElement(package, order);
    be::Store32(frame.data(), package.GetLength());
    frame.resize(4 + package.GetLength());
    return frame;
}

// Child process: answers every order frame on each accepted connection; the first order frame of the
// first connection is handed to the parent through `capture`. Ends when every connection has closed.
[[noreturn]] void RunFront(int listener, int connections, int capture) {
    const std::vector<uint8_t> reply = BuildReply();
    std::vector<std::thread> served;
    for (int i = 0; i < connections; ++i) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) break;
        NoDelay(fd);
        served.emplace_back([fd, &reply, capture = i == 0 ? capture : -1] {
            std::vector<uint8_t> frame(4 + MaxPayloadLength);
            bool captured = capture < 0;
            while (ReadAll(fd, frame.data(), 4)) {
                const uint32_t length = be::Load32(frame.data());
                if (length > MaxPayloadLength || !ReadAll(fd, frame.data() + 4, length)) break;
                if (length + 4 < ServiceNoOffset + 2 ||
                    be::Load16(frame.data() + ServiceNoOffset) != OrderServiceNo)
                    continue;
                if (!captured) {
                    captured = true;
                    (void)::write(capture, frame.data(), 4 + length);  // a pipe takes a frame whole
                }
                if (!WriteAll(fd, reply.data(), reply.size())) break;
            }
            ::close(fd);
        });
    }
    for (std::thread& t : served)
        t.join();
    std::_Exit(0);
}

// Context switches of every thread of this process so far.
uint64_t ContextSwitches() {
    uint64_t total = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return 0;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const std::string path = std::string("/proc/self/task/") + entry->d_name + "/status";
        if (FILE* status = std::fopen(path.c_str(), "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, status) != nullptr) {
                unsigned long long n = 0;
                if (std::sscanf(line, "voluntary_ctxt_switches: %llu", &n) == 1 ||
                    std::sscanf(line, "nonvoluntary_ctxt_switches: %llu", &n) == 1)
                    total += n;
            }
            std::fclose(status);
        }
    }
    ::closedir(tasks);
    return total;
}

int Fail(const char* what) {
    std::fprintf(stderr, "order_roundtrip: %s\n", what);
    return 1;
}

double Percentile(std::vector<double> samples, double p) {
    std::sort(samples.begin(), samples.end());
    return samples[static_cast<size_t>(p * static_cast<double>(samples.size() - 1))];
}

double MicrosecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

CZantuVextInputOrder MakeOrder() {
    CZantuVextInputOrder order{};
    std::snprintf(order.InstrumentCode, sizeof order.InstrumentCode, "%s", "cu2409");
    std::snprintf(order.InvestorCode, sizeof order.InvestorCode, "%s", "10001");
    order.PriceKind = '2';
    order.Side = '0';
    order.OpenClose[0] = '0';
    order.Price = 72000;
    order.Quantity = 1;
    return order;
}

class Spi : public CZantuVextTraderSpi {
  public:
    void OnConnected() override {
        Connected.store(true);
        Connected.notify_all();
    }
    void OnOrderInsertReply(CZantuVextInputOrder*, CZantuVextRspInfo*, int, bool) override {
        if (ChainLeft > 0) {  // the next order from inside the callback
            InCallback->push_back(MicrosecondsSince(ChainStart));
            --ChainLeft;
            ChainStart = Clock::now();
            if (Api->SubmitOrder(&Order, 2) != 0) std::abort();
        }
        Replies.fetch_add(1, std::memory_order_release);
        Replies.notify_one();
    }

    std::atomic<bool> Connected{false};
    std::atomic<uint32_t> Replies{0};
    CZantuVextTraderApi* Api = nullptr;
    CZantuVextInputOrder Order = MakeOrder();
    // Set by the main thread before the chain starts, read on the I/O thread afterwards.
    int ChainLeft = 0;
    Clock::time_point ChainStart;
    std::vector<double>* InCallback = nullptr;
};

void WaitForReplies(Spi& spi, uint32_t expected) {
    for (uint32_t seen; (seen = spi.Replies.load(std::memory_order_acquire)) < expected;)
        spi.Replies.wait(seen, std::memory_order_acquire);
}

struct Way {
    const char* Name;
    std::vector<double> Times;
    uint64_t Switches = 0;
    uint64_t Rounds = 0;
};

void PrintRow(const Way& way, double rawP50, double rawP99) {
    const double p50 = Percentile(way.Times, 0.50);
    const double p99 = Percentile(way.Times, 0.99);
    std::printf("%-34s %9.1f %9.1f %9.2f %9.2f %12.2f\n", way.Name, p50, p99, p50 / rawP50, p99 / rawP99,
                static_cast<double>(way.Switches) / static_cast<double>(way.Rounds));
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(Slices * 10, std::atoi(argv[1])) : 20000;
    const int perSlice = rounds / Slices;
    constexpr int Burst = 1000;

    uint16_t port = 0;
    const int listener = Listen(port);
    int capture[2];
    if (::pipe(capture) != 0) return Fail("pipe");
    const pid_t front = ::fork();  // before any thread exists
    if (front == 0) {
        ::close(capture[0]);
        RunFront(listener, 2, capture[1]);
    }
    ::close(listener);
    ::close(capture[1]);

    Spi spi;
    CZantuVextTraderApi* api = CZantuVextTraderApi::CreateVextTraderApi("");
    spi.Api = api;
    const std::string address = "tcp://127.0.0.1:" + std::to_string(port);
    std::vector<char> frontText(address.begin(), address.end());
    frontText.push_back('\0');
    api->SetSpi(&spi);
    api->AddFront(frontText.data());
    api->Init();
    spi.Connected.wait(false);

    // The first order tells the raw side the bytes the library sends.
    uint32_t replies = 0;
    if (api->SubmitOrder(&spi.Order, 2) != 0) return Fail("the first order was refused");
    WaitForReplies(spi, ++replies);
    uint8_t head[4];
    if (!ReadAll(capture[0], head, 4)) return Fail("no order frame from the front");
    std::vector<uint8_t> order(4 + be::Load32(head));
    std::memcpy(order.data(), head, 4);
    if (!ReadAll(capture[0], order.data() + 4, order.size() - 4))
        return Fail("no order frame from the front");
    const size_t replyLength = BuildReply().size();
    std::vector<uint8_t> reply(replyLength);
    const int raw = ConnectLoopback(port);

    Way rawWay{"raw blocking socket", {}};
    Way callerWay{"SubmitOrder from the calling thread", {}};
    Way callbackWay{"SubmitOrder inside the callback", {}};
    const auto measureRaw = [&](int count, Way* way) {
        const uint64_t before = ContextSwitches();
        for (int i = 0; i < count; ++i) {
            const Clock::time_point start = Clock::now();
            if (!WriteAll(raw, order.data(), order.size()) || !ReadAll(raw, reply.data(), reply.size())) {
                std::fprintf(stderr, "order_roundtrip: the raw connection was lost\n");
                std::exit(1);
            }
            if (way) way->Times.push_back(MicrosecondsSince(start));
        }
        if (way) way->Switches += ContextSwitches() - before, way->Rounds += count;
    };
    const auto measureCaller = [&](int count, Way* way) {
        const uint64_t before = ContextSwitches();
        for (int i = 0; i < count; ++i) {
            const Clock::time_point start = Clock::now();
            if (api->SubmitOrder(&spi.Order, 2) != 0) {
                std::fprintf(stderr, "order_roundtrip: the connection was lost\n");
                std::exit(1);
            }
            WaitForReplies(spi, ++replies);
            if (way) way->Times.push_back(MicrosecondsSince(start));
        }
        if (way) way->Switches += ContextSwitches() - before, way->Rounds += count;
    };
    const auto measureCallback = [&](int count, Way* way) {
        std::vector<double> ignored;
        spi.InCallback = way ? &way->Times : &ignored;
        spi.ChainLeft = count;
        const uint64_t before = ContextSwitches();
        spi.ChainStart = Clock::now();
        if (api->SubmitOrder(&spi.Order, 2) != 0) std::exit(1);
        replies += count + 1;
        WaitForReplies(spi, replies);
        if (way) way->Switches += ContextSwitches() - before, way->Rounds += count;
    };

    measureRaw(perSlice / 10, nullptr);  // warm-up
    measureCaller(perSlice / 10, nullptr);
    measureCallback(perSlice / 10, nullptr);
    std::vector<double> burstRates;
    uint64_t burstSwitches = 0;
    for (int slice = 0; slice < Slices; ++slice) {
        measureRaw(perSlice, &rawWay);
        measureCaller(perSlice, &callerWay);
        measureCallback(perSlice, &callbackWay);
        for (int burst = 0; burst < perSlice / Burst + 1; ++burst) {
            const uint64_t before = ContextSwitches();
            const Clock::time_point start = Clock::now();
            for (int i = 0; i < Burst; ++i)
                if (api->SubmitOrder(&spi.Order, 3) != 0) std::exit(1);
            replies += Burst;
            WaitForReplies(spi, replies);
            burstRates.push_back(Burst / (MicrosecondsSince(start) / 1e6));
            burstSwitches += ContextSwitches() - before;
        }
    }
    api->Release();
    ::close(raw);
    int status = 0;
    (void)::waitpid(front, &status, 0);

    const double rawP50 = Percentile(rawWay.Times, 0.50);
    const double rawP99 = Percentile(rawWay.Times, 0.99);
    std::printf("order round trip: %zu-byte order frames, %zu-byte replies, %d rounds each, %u cores\n",
                order.size(), replyLength, perSlice * Slices, std::thread::hardware_concurrency());
    std::printf("%-34s %9s %9s %9s %9s %12s\n", "", "p50 (us)", "p99 (us)", "p50/raw", "p99/raw",
                "switches/rt");
    PrintRow(rawWay, rawP50, rawP99);
    PrintRow(callerWay, rawP50, rawP99);
    PrintRow(callbackWay, rawP50, rawP99);
    std::printf(
        "pipelined bursts of %d orders: median %.0f orders/s, best %.0f orders/s, %.3f switches/order\n",
        Burst, Percentile(burstRates, 0.5), Percentile(burstRates, 1.0),
        static_cast<double>(burstSwitches) / static_cast<double>(burstRates.size() * Burst));
    return 0;
}
