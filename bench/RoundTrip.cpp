// Round trip of one package through the session core against a loopback echo front — sent by Send from
// the calling thread, echoed, and processed by the dispatcher on the I/O thread while the caller waits —
// beside a raw blocking-socket ping-pong of the same frame. Prints p50 and p99 of each and their ratio.
// Then a real request: SubmitLogin through the trading session until OnLoginRsp has run, against a front
// that answers each login frame as reply 117, beside the raw ping-pong of the login frame.
//   roundtrip [rounds]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "codec/APIPackage.h"
#include "codec/ByteOrder.h"
#include "trade/session/VOSKTradeApiImp.h"
#include "transport/SessionCore.h"
#include "transport/SessionLink.h"

using boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// perSlice is rounds / Slices, so a count that does not divide by four loses its remainder: 20000
// gives 5000 per slice, and 10 gives 2 per slice, or 8 rounds.
constexpr int Slices = 4;  // the three ways take turns, so that drift of the machine hits all of them
constexpr uint16_t ServiceNo = 1;

// A loopback front with one blocking thread per connection, each running `serve` on its socket; it
// serves `connections` clients and ends when they have closed.
class BlockingFront {
  public:
    using Serve = void (*)(tcp::socket&);

    // Binding to port 0 on loopback lets the system pick a free port, which Port reads back. The
    // accept loop runs on Thread, so the constructor returns at once and clients connect
    // afterwards.
    BlockingFront(int connections, Serve serve)
        : Acceptor(Io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)) {
        Acceptor.listen();
        Thread = std::thread([this, connections, serve] {
            std::vector<std::thread> served;
            for (int i = 0; i < connections; ++i) {
                // Each accepted socket is held by a shared_ptr captured in its serving thread's
                // lambda, so it outlives this loop iteration.
                auto socket = std::make_shared<tcp::socket>(Acceptor.accept());
                // Turning off Nagle sends each small reply at once instead of holding it back,
                // which would otherwise add delay to every round.
                socket->set_option(tcp::no_delay(true));
                served.emplace_back([socket, serve] { serve(*socket); });
            }
            // The serving threads are joined only after all connections have been accepted, so
            // Thread ends once every client has closed and each serve has returned.
            for (std::thread& t : served)
                t.join();
        });
    }
    // Blocks until every expected connection has been accepted and served, so each client socket
    // must be closed before the front goes out of scope.
    ~BlockingFront() { Thread.join(); }
    uint16_t Port() const { return Acceptor.local_endpoint().port(); }

  private:
    // Io is declared before Acceptor so that it is constructed first, since Acceptor's initializer
    // uses it.
    boost::asio::io_context Io;
    tcp::acceptor Acceptor;
    std::thread Thread;
};

// Writes back every byte as it comes.
void Echo(tcp::socket& socket) {
    // read_some returns whatever bytes are there and they go straight back, so frame boundaries
    // play no part in the echo.
    uint8_t buffer[65536];
    boost::system::error_code error;
    for (;;) {
        const size_t n = socket.read_some(boost::asio::buffer(buffer), error);
        // A read error, including end of stream when the peer closes, or a short write ends the
        // loop, and with it the serving thread.
        if (error || boost::asio::write(socket, boost::asio::buffer(buffer, n), error) != n) return;
    }
}

// Answers every whole frame with itself, its ServiceNo raised by one: a login request comes back as
// reply 117.
void Answer(tcp::socket& socket) {
    constexpr uint32_t ServiceNoOffset = 16;  // ApiHead header 8, ServiceNo header 8
    uint8_t frame[4 + MaxPayloadLength];
    boost::system::error_code error;
    for (;;) {
        // Each frame has a four-byte big-endian length prefix that counts only the payload after
        // it.
        if (boost::asio::read(socket, boost::asio::buffer(frame, 4), error) != 4) return;
        const uint32_t length = be::Load32(frame);
        // Frames bigger than the buffer, or too short to hold the two-byte ServiceNo at offset 16
        // (under 18 bytes), close the connection.
        if (length > MaxPayloadLength || length < ServiceNoOffset + 2) return;
        if (boost::asio::read(socket, boost::asio::buffer(frame + 4, length), error) != length) return;
        // The value 116 becomes 117; the uint16_t cast wraps 65535 to 0.
        be::Store16(frame + 4 + ServiceNoOffset,
                    static_cast<uint16_t>(be::Load16(frame + 4 + ServiceNoOffset) + 1));
        // The payload length does not change, so the original prefix goes back unaltered with the
        // frame.
        if (boost::asio::write(socket, boost::asio::buffer(frame, 4 + length), error) != 4 + length) return;
    }
}

// Declared ahead because PrintRow uses it before its definition below.
double Percentile(std::vector<double> samples, double p);

// Connected lets main wait for the trading session to come up; Replies counts OnLoginRsp calls,
// and its release increment pairs with main's acquire loads.
class CountingTradeSpi : public CVOSKTradeSpi {
  public:
    void OnConnected() override {
        Connected.store(true);
        Connected.notify_all();
    }
    // Every login response counts, whatever its content; the arguments are not looked at.
    void OnLoginRsp(const trade::LoginRsp*, const trade::RspInfo*, int, int) override {
        Replies.fetch_add(1, std::memory_order_release);
        Replies.notify_one();
    }
    std::atomic<bool> Connected{false};
    std::atomic<uint32_t> Replies{0};
};

// The ratios are taken against the raw baseline: a p50 of 30 us against a raw 20 us prints 1.50.
void PrintRow(const char* name, const std::vector<double>& times, double rawP50, double rawP99) {
    const double p50 = Percentile(times, 0.50);
    const double p99 = Percentile(times, 0.99);
    std::printf("%-36s %10.1f %10.1f %12.2f %12.2f\n", name, p50, p99, p50 / rawP50, p99 / rawP99);
}

// Counts processed replies for the waiting caller.
class CountingLink : public CSessionLink {
  public:
    void OnConnected() override {
        Connected.store(true);
        Connected.notify_all();
    }
    void OnDisconnected() override {}
    // Only packages with the benchmark ServiceNo 1 are counted, and any other package is ignored.
    int Dispatch(CServerConnection&, CAPIPackage& package) override {
        if (package.ServiceNo == ServiceNo) {
            Replies.fetch_add(1, std::memory_order_release);
            Replies.notify_one();
        }
        return 0;
    }
    std::atomic<bool> Connected{false};
    std::atomic<uint32_t> Replies{0};
};

// Passed to core.Send to fill the outgoing package. It writes ServiceNo 1 and RequestID 7 with
// nothing appended, the same payload as the raw frame built in main.
int BuildRequest(CAPIPackage& package, uint8_t* payload) {
    package.BeginPackage(ServiceNo, 7, payload);
    return 0;
}

// samples is taken by value, so sorting leaves the caller's vector alone. The index is floor(p ×
// (n − 1)) with no interpolation: for 20000 samples and p = 0.99, 0.99 × 19999 = 19799.01 gives
// index 19799.
double Percentile(std::vector<double> samples, double p) {
    std::sort(samples.begin(), samples.end());
    return samples[static_cast<size_t>(p * static_cast<double>(samples.size() - 1))];
}

double MicrosecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    // The count is at least Slices so perSlice is at least 1; a non-numeric argument makes atoi
    // return 0, which also gives 4 rounds.
    const int rounds = argc > 1 ? std::max(Slices, std::atoi(argv[1])) : 20000;
    const int perSlice = rounds / Slices;
    // The two connections are the raw socket below and the session core's own connection.
    BlockingFront echo(2, Echo);
    const std::string front = "127.0.0.1:" + std::to_string(echo.Port());

    // The raw baseline: the same frame through a blocking socket.
    boost::asio::io_context io;
    tcp::socket raw(io);
    raw.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), echo.Port()));
    raw.set_option(tcp::no_delay(true));
    // The length prefix goes in the first four bytes and the payload is built in place right after
    // it.
    uint8_t frame[4 + MaxPayloadLength];
    CAPIPackage package;
    package.BeginPackage(ServiceNo, 7, frame + 4);
    // The echo returns exactly as many bytes as were sent, so reading frameLength bytes collects
    // exactly one reply.
    const uint32_t frameLength = 4 + package.GetLength();
    be::Store32(frame, package.GetLength());
    uint8_t reply[sizeof frame];

    CountingLink link;
    CSessionCore core(link);
    core.AddFront(front.c_str());
    core.Init();
    // Timing starts only after the core has reported its connection through OnConnected.
    link.Connected.wait(false);

    std::vector<double> rawTimes;
    std::vector<double> blockingTimes;
    std::vector<double> spinningTimes;
    // link.Replies is never reset, so this expected total carries across both session modes; each
    // Send must raise it by exactly one.
    uint32_t replies = 0;
    const auto session = [&](std::vector<double>& times, bool spin, int count) {
        for (int i = 0; i < count; ++i) {
            const Clock::time_point start = Clock::now();
            if (core.Send(BuildRequest) != 0) {
                std::fprintf(stderr, "roundtrip: the connection was lost\n");
                std::exit(1);
            }
            ++replies;
            // The blocking mode sleeps on the last value seen and checks again after each wake;
            // the spinning mode reloads without pause. The acquire loads pair with the release
            // increment in Dispatch.
            for (uint32_t seen; (seen = link.Replies.load(std::memory_order_acquire)) != replies;) {
                if (!spin) link.Replies.wait(seen, std::memory_order_acquire);
            }
            times.push_back(MicrosecondsSince(start));
        }
    };
    const auto baseline = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const Clock::time_point start = Clock::now();
            boost::asio::write(raw, boost::asio::buffer(frame, frameLength));
            boost::asio::read(raw, boost::asio::buffer(reply, frameLength));
            rawTimes.push_back(MicrosecondsSince(start));
        }
    };

    // The warm-up runs a tenth of a slice each, 500 rounds at the default, and its times are
    // cleared. The spinning mode gets no warm-up.
    baseline(perSlice / 10);  // warm-up
    session(blockingTimes, false, perSlice / 10);
    rawTimes.clear();
    blockingTimes.clear();
    for (int slice = 0; slice < Slices; ++slice) {
        baseline(perSlice);
        session(blockingTimes, false, perSlice);
        session(spinningTimes, true, perSlice);
    }
    // Closing both connections lets the Echo threads return, so echo's destructor can join at the
    // end of main.
    core.Shutdown();
    raw.close();

    const double rawP50 = Percentile(rawTimes, 0.50);
    const double rawP99 = Percentile(rawTimes, 0.99);
    // The printed round count is perSlice × Slices, which can be below the requested count.
    std::printf("roundtrip: %u-byte frames, %d rounds each, loopback echo front, %u cores\n", frameLength,
                perSlice * Slices, std::thread::hardware_concurrency());
    std::printf("%-36s %10s %10s %12s %12s\n", "", "p50 (us)", "p99 (us)", "p50 ratio", "p99 ratio");
    std::printf("%-36s %10.1f %10.1f\n", "raw blocking socket", rawP50, rawP99);
    PrintRow("session core, caller blocks", blockingTimes, rawP50, rawP99);
    PrintRow("session core, caller spins", spinningTimes, rawP50, rawP99);

    // SubmitLogin to OnLoginRsp through the trading session.
    BlockingFront answering(2, Answer);
    // The two connections of answering are this raw socket and the trading session's own.
    tcp::socket rawLogin(io);
    rawLogin.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), answering.Port()));
    rawLogin.set_option(tcp::no_delay(true));
    trade::LoginReq login{};
    std::snprintf(login.InvestorID, sizeof login.InvestorID, "%s", "10001");
    std::snprintf(login.InvestorPassword, sizeof login.InvestorPassword, "%s", "123456");
    CAPIPackage loginPackage;
    // The login frame overwrites the echo frame in the same buffer: ServiceNo 116 and RequestID 1
    // with one LoginReq record, which Answer returns as 117.
    loginPackage.BeginPackage(116, 1, frame + 4);
    (void)WriteRecordElement(loginPackage, login);
    const uint32_t loginFrameLength = 4 + loginPackage.GetLength();
    be::Store32(frame, loginPackage.GetLength());

    CountingTradeSpi spi;
    // Created with new and ended by Release below, never deleted.
    auto* trading = new CVOSKTradeApiImp();
    trading->SetSpi(&spi);
    const std::string answeringFront = "127.0.0.1:" + std::to_string(answering.Port());
    trading->AddFront(answeringFront.c_str());
    trading->Init();
    spi.Connected.wait(false);
    std::vector<double> rawLoginTimes;
    std::vector<double> loginTimes;
    uint32_t logins = 0;
    // Each slice runs the raw ping-pong first and then the session, with no warm-up and with the
    // caller always blocking.
    for (int slice = 0; slice < Slices; ++slice) {
        for (int i = 0; i < perSlice; ++i) {
            const Clock::time_point start = Clock::now();
            boost::asio::write(rawLogin, boost::asio::buffer(frame, loginFrameLength));
            boost::asio::read(rawLogin, boost::asio::buffer(reply, loginFrameLength));
            rawLoginTimes.push_back(MicrosecondsSince(start));
        }
        for (int i = 0; i < perSlice; ++i) {
            const Clock::time_point start = Clock::now();
            if (trading->SubmitLogin(&login, 1) != 0) {
                std::fprintf(stderr, "roundtrip: the trading connection was lost\n");
                std::exit(1);
            }
            ++logins;
            for (uint32_t seen; (seen = spi.Replies.load(std::memory_order_acquire)) != logins;)
                spi.Replies.wait(seen, std::memory_order_acquire);
            loginTimes.push_back(MicrosecondsSince(start));
        }
    }
    // Both login connections are closed here so answering's destructor can return at the end of
    // main.
    trading->Release();
    rawLogin.close();
    const double rawLoginP50 = Percentile(rawLoginTimes, 0.50);
    const double rawLoginP99 = Percentile(rawLoginTimes, 0.99);
    std::printf("\nlogin round trip: %u-byte frames, %d rounds each\n", loginFrameLength, perSlice * Slices);
    std::printf("%-36s %10.1f %10.1f\n", "raw blocking socket", rawLoginP50, rawLoginP99);
    PrintRow("SubmitLogin to OnLoginRsp", loginTimes, rawLoginP50, rawLoginP99);
    return 0;
}
