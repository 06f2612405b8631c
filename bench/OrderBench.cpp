// Instructions per order on the trading road, in process, counted by running this program's loops under
// valgrind --tool=callgrind: the encoding of an order request (head and a fully populated InputOrder
// into a payload, as the session builds it on its I/O thread), and an order notification from received
// payload to the program's OnOrderUpdate (private-flow package 124 with a fully populated Order,
// dispatched into the trading facade, translated). Each beside the general codec doing the same work
// (binding list encode; element-by-element decode), for comparison in the same run. Then the client's
// instructions per pipelined order round trip over loopback TCP: SubmitOrder through the trading
// facade, answered by a front in another process (this program with --front) with an order
// notification, counted at the program's OnOrderUpdate; orders go out in windows of 64 without waiting
// for each answer. Only the client process is counted. Asserts nothing.
//
//   orders [--no-callgrind]
//   orders --count-loop encode|encode-general|notify|notify-general|roundtrip N   the loop alone
//   orders --front          the answering front: prints its port, serves one connection
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "ZantuVextTraderApi.h"
#include "bench/CallgrindCount.h"
#include "codec/APIPackage.h"
#include "codec/ByteOrder.h"
#include "codec/RecordTable.h"
#include "trade/api/VextTraderApiImpl.h"
#include "trade/session/ReplyDispatcher.h"
#include "trade/session/RequestEncoders.h"
#include "trade/session/VOSKTradeApiImp.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int LoopOrders = 20000;
constexpr uint16_t InputOrderServiceNo = 122;
constexpr uint16_t PrivateFlowServiceNo = 1;
constexpr int32_t OrderNotificationCode = 124;
constexpr uint32_t EndFlagValueOffset = 38;  // ApiHead 8, ServiceNo 10, RequestID 12, EndFlag header 8

trade::InputOrder FullInputOrder() {
    trade::InputOrder o{};
    std::strcpy(o.OrderID, "202403150000123");
    std::strcpy(o.InvestorID, "10001");
    std::strcpy(o.InstrumentID, "cu2405");
    o.BSFlag = '1';
    o.OCFlag = '0';
    o.PriceType = '2';
    o.Price = 71230.0;
    o.Qty = 3;
    std::strcpy(o.ExchangeID, "SHFE");
    o.SessionID = (int64_t{5} << 32) | 7;
    std::strcpy(o.OrderRef, "000000000042");
    std::strcpy(o.AccountID, "10001");
    o.RequestID = 42;
    std::strcpy(o.IPAddress, "127.0.0.1");
    std::strcpy(o.MacAddress, "00:11:22:33:44:55");
    o.TimeCondition = '3';
    o.VolumeCondition = '1';
    return o;
}

trade::Order FullOrder() {
    trade::Order o{};
    std::strcpy(o.InvestorID, "10001");
    std::strcpy(o.TradeDate, "2024-03-15");
    std::strcpy(o.OrderID, "202403150000123");
    std::strcpy(o.OrderDate, "2024-03-15");
    std::strcpy(o.OrderTime, "10:15:30");
    std::strcpy(o.InstrumentID, "cu2405");
    o.BSFlag = '1';
    o.OCFlag = '0';
    o.PriceType = '2';
    o.Price = 71230.0;
    o.Qty = 3;
    o.QtyLeft = 3;
    std::strcpy(o.ModifyDate, "2024-03-15");
    std::strcpy(o.ModifyTime, "10:15:30");
    o.OrderStatus = '3';
    o.Margin = 21369.0;
    std::strcpy(o.ExchangeID, "SHFE");
    o.SessionID = (int64_t{5} << 32) | 7;
    std::strcpy(o.OrderRef, "000000000042");
    std::strcpy(o.OrderStatusDesc, "accepted");
    std::strcpy(o.AccountID, "10001");
    std::strcpy(o.OrderSysID, "SYS0000123");
    o.RequestID = 42;
    std::strcpy(o.IPAddress, "127.0.0.1");
    std::strcpy(o.MacAddress, "00:11:22:33:44:55");
    o.TimeCondition = '3';
    o.VolumeCondition = '1';
    o.OrderSubmitStatus = '0';
    return o;
}

void EncodeLoop(int orders, bool general) {
    static uint8_t payload[MaxPayloadLength];
    const trade::InputOrder order = FullInputOrder();
    for (int i = 0; i < orders; ++i) {
        CAPIPackage package;
        if (general) {
            package.BeginPackage(InputOrderServiceNo, i, payload);
            trade::InputOrder copy = order;
            const RecordBindings bindings(copy);
            (void)package.WriteRecord(bindings, RecordRow<trade::InputOrder>->Tag);
        } else {
            (void)trade::BuildRequest<InputOrderServiceNo>(package, payload, order, i);
        }
    }
}

class CountingTraderSpi : public CZantuVextTraderSpi {
  public:
    void OnOrderUpdate(CZantuVextOrder* order) override { Sum += order->Price; }
    double Sum = 0;
};

struct NotificationPayload {
    NotificationPayload() {
        CAPIPackage built;
        built.BeginPackage(PrivateFlowServiceNo, OrderNotificationCode, Bytes);
        (void)WriteRecordElement(built, FullOrder());
        Length = built.GetLength();
    }
    void SetSequenceNo(uint32_t sequenceNo) {
        Bytes[EndFlagValueOffset] = static_cast<uint8_t>(sequenceNo >> 24);
        Bytes[EndFlagValueOffset + 1] = static_cast<uint8_t>(sequenceNo >> 16);
        Bytes[EndFlagValueOffset + 2] = static_cast<uint8_t>(sequenceNo >> 8);
        Bytes[EndFlagValueOffset + 3] = static_cast<uint8_t>(sequenceNo);
    }
    uint8_t Bytes[MaxPayloadLength];
    uint32_t Length = 0;
};

// Notifications into the facade and a user callback; `general` reads each Order element by element
// instead and hands it to the facade's same callback.
struct NotifyRoad {
    NotifyRoad() : Facade(new CVextTraderApiImpl(new CVOSKTradeApiImp)) { Facade->SetSpi(&User); }
    ~NotifyRoad() { Facade->Release(); }
    void Run(int orders, bool general) {
        for (int i = 0; i < orders; ++i) {
            Payload.SetSequenceNo(++SequenceNo);
            CAPIPackage package;
            if (general) {
                package.OpenPackageBySearch(Payload.Bytes, Payload.Length);
                trade::Order order{};
                CKDXPackage element;
                if (package.OpenElement(RecordRow<trade::Order>->Tag, element) == 0) {
                    const RecordBindings bindings(order);
                    (void)bindings.List.Decode(element.Data, element.Length);
                }
                Flows.PrivateSeqNo = SequenceNo;
                Facade->OnOrderNty(&order);
            } else {
                package.OpenPackage(Payload.Bytes, Payload.Length);
                (void)trade::DispatchPackage(package, Flows, Facade);
            }
        }
    }
    NotificationPayload Payload;
    trade::FlowState Flows{};
    uint32_t SequenceNo = 0;
    CountingTraderSpi User;
    CVextTraderApiImpl* Facade;
};

// --- pipelined round trips

// Answers every order request (ServiceNo 122) of one connection with an order notification of the next
// sequence number, in the same write order; ignores every other frame. Ends when the client closes.
int ServeFront() {
    using boost::asio::ip::tcp;
    boost::asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    std::printf("%u\n", acceptor.local_endpoint().port());
    std::fflush(stdout);
    tcp::socket socket = acceptor.accept();
    socket.set_option(tcp::no_delay(true));
    NotificationPayload notification;
    uint8_t answer[4 + MaxPayloadLength];
    uint8_t frame[4 + MaxPayloadLength];
    uint32_t sequenceNo = 0;
    boost::system::error_code error;
    constexpr uint32_t ServiceNoOffset = 16;  // ApiHead header 8, ServiceNo header 8
    for (;;) {
        if (boost::asio::read(socket, boost::asio::buffer(frame, 4), error) != 4) return 0;
        const uint32_t length = be::Load32(frame);
        if (length > MaxPayloadLength) return 1;
        if (boost::asio::read(socket, boost::asio::buffer(frame + 4, length), error) != length) return 0;
        if (length < ServiceNoOffset + 2 || be::Load16(frame + 4 + ServiceNoOffset) != InputOrderServiceNo)
            continue;
        notification.SetSequenceNo(++sequenceNo);
        be::Store32(answer, notification.Length);
        std::memcpy(answer + 4, notification.Bytes, notification.Length);
        if (boost::asio::write(socket, boost::asio::buffer(answer, 4 + notification.Length), error) !=
            4 + notification.Length)
            return 0;
    }
}

class RoundTripSpi : public CZantuVextTraderSpi {
  public:
    void OnConnected() override { Connected.store(true); }
    void OnOrderUpdate(CZantuVextOrder*) override { Updates.fetch_add(1, std::memory_order_release); }
    std::atomic<bool> Connected{false};
    std::atomic<uint32_t> Updates{0};
};

// A trading facade connected to a front process; Run sends orders in windows and waits (bounded) for
// their notifications. Valid is false when the front or the connection could not be had.
class RoundTripRoad {
  public:
    explicit RoundTripRoad(const char* self) {
        const std::string command = std::string(self) + " --front";
        Front = popen(command.c_str(), "r");
        unsigned port = 0;
        if (Front == nullptr || std::fscanf(Front, "%u", &port) != 1) return;
        Facade = new CVextTraderApiImpl(new CVOSKTradeApiImp);
        Facade->SetSpi(&Spi);
        std::string address = "tcp://127.0.0.1:" + std::to_string(port);
        Facade->AddFront(address.data());
        Facade->Init();
        Valid = WaitFor([&] { return Spi.Connected.load(); });
    }
    ~RoundTripRoad() {
        if (Facade != nullptr) Facade->Release();
        if (Front != nullptr) pclose(Front);
    }
    bool Run(int orders) {
        constexpr int Window = 64;
        for (int sent = 0; sent < orders;) {
            const int window = std::min(Window, orders - sent);
            const uint32_t target = Spi.Updates.load() + static_cast<uint32_t>(window);
            for (int i = 0; i < window; ++i, ++sent)
                if (Facade->SubmitOrder(&Order, sent) != 0) return false;
            if (!WaitFor([&] { return Spi.Updates.load(std::memory_order_acquire) >= target; })) return false;
        }
        return true;
    }
    bool Valid = false;

  private:
    template <typename Done>
    static bool WaitFor(Done done) {
        const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (Clock::now() > giveUp) return false;
            std::this_thread::yield();
        }
        return true;
    }
    FILE* Front = nullptr;
    CVextTraderApiImpl* Facade = nullptr;
    RoundTripSpi Spi;
    CZantuVextInputOrder Order = [] {
        CZantuVextInputOrder o{};
        std::strcpy(o.InstrumentCode, "cu2405");
        std::strcpy(o.ExchangeCode, "SHFE");
        o.Side = '0';
        o.OpenClose[0] = '0';
        o.Price = 71230.0;
        o.Quantity = 1;
        return o;
    }();
};

int CountLoop(const char* self, const std::string& mode, int orders) {
    if (mode == "roundtrip") {
        RoundTripRoad road(self);
        // Every thread of the process counts: the caller's, the session's I/O thread, the callback
        // loop. Counted whole, start and end included; the caller takes the difference of two runs.
        return road.Valid && road.Run(orders) ? 0 : 1;
    }
    if (mode == "encode" || mode == "encode-general") {
        const bool general = mode == "encode-general";
        EncodeLoop(100, general);
        bench::CountedLoop(orders, [&](int n) { EncodeLoop(n, general); });
    } else {
        const bool general = mode == "notify-general";
        NotifyRoad road;
        road.Run(100, general);
        bench::CountedLoop(orders, [&](int n) { road.Run(n, general); });
    }
    return 0;
}

template <typename Loop>
double NanosecondsPerOrder(Loop loop, int orders = 200000) {
    loop(1000);
    const Clock::time_point start = Clock::now();
    loop(orders);
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / orders;
}

}  // namespace

int main(int argc, char** argv) {
    bool callgrind = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--count-loop" && i + 2 < argc)
            return CountLoop(argv[0], argv[i + 1], std::atoi(argv[i + 2]));
        if (arg == "--front") return ServeFront();
        if (arg == "--no-callgrind") callgrind = false;
    }
    NotifyRoad road;
    const struct {
        const char* Name;
        const char* Mode;
        double Nanoseconds;
        const char* Goal;
    } rows[] = {
        {"  encode InputOrder (head and record)", "encode",
         NanosecondsPerOrder([](int n) { EncodeLoop(n, false); }), "goal: at most 600"},
        {"    the same, general encoder", "encode-general",
         NanosecondsPerOrder([](int n) { EncodeLoop(n, true); }), ""},
        {"  Order notification to OnOrderUpdate", "notify",
         NanosecondsPerOrder([&](int n) { road.Run(n, false); }), "goal: at most 1200"},
        {"    the same, general decoder", "notify-general",
         NanosecondsPerOrder([&](int n) { road.Run(n, true); }), ""},
    };
    std::printf("%-44s %14s %14s   (ns on a possibly loaded machine)\n", "in process, per order",
                "instructions", "ns");
    for (const auto& row : rows) {
        const double ir = callgrind ? bench::InstructionsPerIteration(argv[0], row.Mode, LoopOrders) : -1;
        if (ir >= 0)
            std::printf("%-44s %14.0f %14.1f   %s\n", row.Name, ir, row.Nanoseconds, row.Goal);
        else
            std::printf("%-44s %14s %14.1f   %s\n", row.Name, "n/a", row.Nanoseconds, row.Goal);
    }
    double roundTripNs = -1;
    {
        RoundTripRoad roundTrips(argv[0]);
        if (roundTrips.Valid)
            roundTripNs = NanosecondsPerOrder([&](int n) { (void)roundTrips.Run(n); }, 20000);
    }
    const double roundTripIr =
        callgrind ? bench::InstructionsPerIterationOfAllThreads(argv[0], "roundtrip", 500, 3000) : -1;
    std::printf("%-44s %14s %14.1f   goal: at most 4000 (client process only)\n",
                "  pipelined round trip, SubmitOrder to OnOrderUpdate",
                roundTripIr >= 0 ? std::to_string(static_cast<long>(roundTripIr)).c_str() : "n/a",
                roundTripNs);
    return 0;
}
