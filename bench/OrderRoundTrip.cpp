// Order round trip through the public trading API of libordergate.so beside a raw loopback socket that
// sends the same bytes, in the same run. A front in a child process (so that its threads do not count
// below) answers every order frame (ServiceNo 123 rejection, RspInfo and the order), which reaches the
// program as OnOrderInsertReply. Measured, the ways taking turns in slices:
//   - raw: a blocking socket writes the order frame the library sends and reads the reply;
//   - caller: SubmitOrder from the main thread, which then waits for OnOrderInsertReply;
//   - callback: the next SubmitOrder made from inside OnOrderInsertReply (the library's I/O thread);
//   - pipelined: a burst of SubmitOrder calls from the main thread, then the wait for every reply.
// The library ways run twice, through two trading objects: one as every program gets it, one created
// with KDX_SPIN_US (the I/O thread polls that long before it sleeps). Prints p50 and p99 of each way and
// their ratio to raw, the pipelined orders per second, and the thread context switches per round trip
// summed over this process's threads (voluntary and involuntary, /proc/self/task/*/status), then split
// into the main thread's and the library threads'. Asserts nothing.
//   order_roundtrip [rounds] [spin microseconds, 200 unless given]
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
#include <linux/futex.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/syscall.h>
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

// Context switches of this process's threads so far: voluntary and involuntary, of the main thread
// (the caller) and of all the others (the library's threads).
struct Switches {
    uint64_t MainVoluntary = 0, MainInvoluntary = 0, OtherVoluntary = 0, OtherInvoluntary = 0;
    uint64_t Total() const { return MainVoluntary + MainInvoluntary + OtherVoluntary + OtherInvoluntary; }
    Switches& operator+=(const Switches& b) {
        MainVoluntary += b.MainVoluntary, MainInvoluntary += b.MainInvoluntary;
        OtherVoluntary += b.OtherVoluntary, OtherInvoluntary += b.OtherInvoluntary;
        return *this;
    }
    Switches operator-(const Switches& b) const {
        Switches d;
        d.MainVoluntary = MainVoluntary - b.MainVoluntary,
        d.MainInvoluntary = MainInvoluntary - b.MainInvoluntary;
        d.OtherVoluntary = OtherVoluntary - b.OtherVoluntary;
        d.OtherInvoluntary = OtherInvoluntary - b.OtherInvoluntary;
        return d;
    }
};

Switches ContextSwitches() {
    Switches total;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return total;
    const std::string self = std::to_string(::getpid());
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const bool main = self == entry->d_name;
        const std::string path = std::string("/proc/self/task/") + entry->d_name + "/status";
        if (FILE* status = std::fopen(path.c_str(), "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, status) != nullptr) {
                unsigned long long n = 0;
                if (std::sscanf(line, "voluntary_ctxt_switches: %llu", &n) == 1)
                    (main ? total.MainVoluntary : total.OtherVoluntary) += n;
                else if (std::sscanf(line, "nonvoluntary_ctxt_switches: %llu", &n) == 1)
                    (main ? total.MainInvoluntary : total.OtherInvoluntary) += n;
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

// Sleeps while the word holds `seen`, for at most a second.
void FutexWait(std::atomic<uint32_t>& word, uint32_t seen) {
    const timespec second{1, 0};
    (void)::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, &second, nullptr,
                    0);
}

// A front that stops answering ends the run instead of hanging it.
constexpr auto MostWait = std::chrono::seconds(30);

[[noreturn]] void GiveUp(const char* what) {
    std::exit(Fail(what));
}

void FutexWake(std::atomic<uint32_t>& word) {
    (void)::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr,
                    0);
}

class Spi : public CZantuVextTraderSpi {
  public:
    void OnConnected() override { Connected.store(true); }
    void OnOrderInsertReply(CZantuVextInputOrder*, CZantuVextRspInfo*, int, bool) override {
        if (ChainLeft > 0) {  // the next order from inside the callback
            InCallback->push_back(MicrosecondsSince(ChainStart));
            --ChainLeft;
            ChainStart = Clock::now();
            if (Api->SubmitOrder(&Order, 2) != 0) std::abort();
        }
        // Wakes the waiting main thread only when its count is reached, as a program waiting for one
        // reply would be woken once.
        if (Replies.fetch_add(1) + 1 == Awaited.load()) FutexWake(Replies);
    }

    std::atomic<bool> Connected{false};
    std::atomic<uint32_t> Replies{0};
    std::atomic<uint32_t> Awaited{0};  // the count the main thread waits for
    CZantuVextTraderApi* Api = nullptr;
    CZantuVextInputOrder Order = MakeOrder();
    // Set by the main thread before the chain starts, read on the I/O thread afterwards.
    int ChainLeft = 0;
    Clock::time_point ChainStart;
    std::vector<double>* InCallback = nullptr;
};

// The main thread sleeps in the kernel until the reply count reaches `expected`, with no spinning or
// yielding first (std::atomic::wait yields a few times before it sleeps, and every yield can count as a
// switch that has nothing to do with the library).
void WaitForReplies(Spi& spi, uint32_t expected) {
    spi.Awaited.store(expected);
    const Clock::time_point until = Clock::now() + MostWait;
    for (uint32_t seen; (seen = spi.Replies.load()) < expected;) {
        if (Clock::now() > until) GiveUp("no reply within 30 s");
        FutexWait(spi.Replies, seen);
    }
}

struct Way {
    std::string Name;
    std::vector<double> Times;
    Switches Counted;
    uint64_t Rounds = 0;
};

void PrintRow(const Way& way, double rawP50, double rawP99) {
    const double p50 = Percentile(way.Times, 0.50);
    const double p99 = Percentile(way.Times, 0.99);
    const double n = static_cast<double>(way.Rounds);
    std::printf("%-40s %8.1f %8.1f %7.2f %7.2f %9.2f  %5.2f %5.2f %5.2f %5.2f\n", way.Name.c_str(), p50, p99,
                p50 / rawP50, p99 / rawP99, static_cast<double>(way.Counted.Total()) / n,
                static_cast<double>(way.Counted.MainVoluntary) / n,
                static_cast<double>(way.Counted.MainInvoluntary) / n,
                static_cast<double>(way.Counted.OtherVoluntary) / n,
                static_cast<double>(way.Counted.OtherInvoluntary) / n);
}

// One trading object and what was measured through it.
struct Library {
    explicit Library(const std::string& name)
        : Name(name),
          Caller{"SubmitOrder, calling thread" + name, {}, {}, 0},
          Callback{"SubmitOrder, inside callback" + name, {}, {}, 0} {}

    std::string Name;
    Spi Program;
    uint32_t Replies = 0;  // the replies awaited so far
    Way Caller;
    Way Callback;
    std::vector<double> BurstRates;
    Switches BurstSwitches;
};

// Creates the trading object with KDX_SPIN_US set to spin (a number) or unset (null): the library reads
// it when the object is created.
CZantuVextTraderApi* CreateApi(const char* spin) {
    if (spin != nullptr)
        (void)::setenv("KDX_SPIN_US", spin, 1);
    else
        (void)::unsetenv("KDX_SPIN_US");
    CZantuVextTraderApi* api = CZantuVextTraderApi::CreateVextTraderApi("");
    (void)::unsetenv("KDX_SPIN_US");
    return api;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(Slices * 10, std::atoi(argv[1])) : 20000;
    const std::string spin = argc > 2 ? std::to_string(std::max(1, std::atoi(argv[2]))) : "200";
    const int perSlice = rounds / Slices;
    constexpr int Burst = 1000;

    uint16_t port = 0;
    const int listener = Listen(port);
    int capture[2];
    if (::pipe(capture) != 0) return Fail("pipe");
    const pid_t front = ::fork();  // before any thread exists
    if (front == 0) {
        ::close(capture[0]);
        RunFront(listener, 3, capture[1]);
    }
    ::close(listener);
    ::close(capture[1]);

    // Both objects are created before any thread of the library exists (setenv is not thread-safe).
    Library plain(""), spinning(", spin " + spin + " us");
    plain.Program.Api = CreateApi(nullptr);
    spinning.Program.Api = CreateApi(spin.c_str());
    const std::string address = "tcp://127.0.0.1:" + std::to_string(port);
    std::vector<char> frontText(address.begin(), address.end());
    frontText.push_back('\0');
    for (Library* library : {&plain, &spinning}) {  // the front hands the first order of `plain` over
        CZantuVextTraderApi* api = library->Program.Api;
        api->SetSpi(&library->Program);
        api->AddFront(frontText.data());
        api->Init();
        const Clock::time_point until = Clock::now() + MostWait;
        while (!library->Program.Connected.load()) {
            if (Clock::now() > until) GiveUp("no connection within 30 s");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (api->SubmitOrder(&library->Program.Order, 2) != 0) return Fail("the first order was refused");
        WaitForReplies(library->Program, ++library->Replies);
    }

    // The first order tells the raw side the bytes the library sends.
    uint8_t head[4];
    if (!ReadAll(capture[0], head, 4)) return Fail("no order frame from the front");
    std::vector<uint8_t> order(4 + be::Load32(head));
    std::memcpy(order.data(), head, 4);
    if (!ReadAll(capture[0], order.data() + 4, order.size() - 4))
        return Fail("no order frame from the front");
    const size_t replyLength = BuildReply().size();
    std::vector<uint8_t> reply(replyLength);
    const int raw = ConnectLoopback(port);

    Way rawWay{"raw blocking socket", {}, {}, 0};
    const auto measureRaw = [&](int count, Way* way) {
        const Switches before = ContextSwitches();
        for (int i = 0; i < count; ++i) {
            const Clock::time_point start = Clock::now();
            if (!WriteAll(raw, order.data(), order.size()) || !ReadAll(raw, reply.data(), reply.size())) {
                std::fprintf(stderr, "order_roundtrip: the raw connection was lost\n");
                std::exit(1);
            }
            if (way) way->Times.push_back(MicrosecondsSince(start));
        }
        if (way) way->Counted += ContextSwitches() - before, way->Rounds += count;
    };
    const auto measureCaller = [&](Library& library, int count, Way* way) {
        Spi& spi = library.Program;
        const Switches before = ContextSwitches();
        for (int i = 0; i < count; ++i) {
            const Clock::time_point start = Clock::now();
            if (spi.Api->SubmitOrder(&spi.Order, 2) != 0) {
                std::fprintf(stderr, "order_roundtrip: the connection was lost\n");
                std::exit(1);
            }
            WaitForReplies(spi, ++library.Replies);
            if (way) way->Times.push_back(MicrosecondsSince(start));
        }
        if (way) way->Counted += ContextSwitches() - before, way->Rounds += count;
    };
    const auto measureCallback = [&](Library& library, int count, Way* way) {
        Spi& spi = library.Program;
        std::vector<double> ignored;
        spi.InCallback = way ? &way->Times : &ignored;
        spi.ChainLeft = count;
        const Switches before = ContextSwitches();
        spi.ChainStart = Clock::now();
        if (spi.Api->SubmitOrder(&spi.Order, 2) != 0) std::exit(1);
        library.Replies += count + 1;
        WaitForReplies(spi, library.Replies);
        if (way) way->Counted += ContextSwitches() - before, way->Rounds += count;
    };
    const auto measureBursts = [&](Library& library, int bursts) {
        Spi& spi = library.Program;
        for (int burst = 0; burst < bursts; ++burst) {
            const Switches before = ContextSwitches();
            const Clock::time_point start = Clock::now();
            for (int i = 0; i < Burst; ++i)
                if (spi.Api->SubmitOrder(&spi.Order, 3) != 0) std::exit(1);
            library.Replies += Burst;
            WaitForReplies(spi, library.Replies);
            library.BurstRates.push_back(Burst / (MicrosecondsSince(start) / 1e6));
            library.BurstSwitches += ContextSwitches() - before;
        }
    };

    measureRaw(perSlice / 10, nullptr);  // warm-up
    for (Library* library : {&plain, &spinning}) {
        measureCaller(*library, perSlice / 10, nullptr);
        measureCallback(*library, perSlice / 10, nullptr);
    }
    for (int slice = 0; slice < Slices; ++slice) {
        measureRaw(perSlice, &rawWay);
        for (Library* library : {&plain, &spinning}) {
            measureCaller(*library, perSlice, &library->Caller);
            measureCallback(*library, perSlice, &library->Callback);
            measureBursts(*library, perSlice / Burst + 1);
        }
    }
    plain.Program.Api->Release();
    spinning.Program.Api->Release();
    ::close(raw);
    int status = 0;
    (void)::waitpid(front, &status, 0);

    const double rawP50 = Percentile(rawWay.Times, 0.50);
    const double rawP99 = Percentile(rawWay.Times, 0.99);
    std::printf("order round trip: %zu-byte order frames, %zu-byte replies, %d rounds each, %u cores\n",
                order.size(), replyLength, perSlice * Slices, std::thread::hardware_concurrency());
    std::printf("%-40s %8s %8s %7s %7s %9s  %s\n", "", "p50 us", "p99 us", "p50/raw", "p99/raw", "switches",
                "main vol inv, others vol inv");
    PrintRow(rawWay, rawP50, rawP99);
    for (const Library* library : {&plain, &spinning}) {
        PrintRow(library->Caller, rawP50, rawP99);
        PrintRow(library->Callback, rawP50, rawP99);
    }
    for (const Library* library : {&plain, &spinning})
        std::printf("pipelined bursts of %d orders%s: median %.0f orders/s, best %.0f, %.3f switches/order\n",
                    Burst, library->Name.c_str(), Percentile(library->BurstRates, 0.5),
                    Percentile(library->BurstRates, 1.0),
                    static_cast<double>(library->BurstSwitches.Total()) /
                        static_cast<double>(library->BurstRates.size() * Burst));
    return 0;
}
