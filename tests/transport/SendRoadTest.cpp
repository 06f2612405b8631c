// The road of a request from the calling thread to the wire: requests from several threads each leave in
// order, nothing lost or doubled; a request racing the loss of its connection reaches it whole or not at
// all; a front that reads slowly gets every byte of a long backlog, in order, and the send queue gives
// its blocks back once drained.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "codec/APIPackage.h"
#include "codec/ByteOrder.h"
#include "tests/support/CoreUnderTest.h"
#include "tests/support/Hex.h"
#include "tests/support/ScriptedFront.h"
#include "trade/session/TradeRecords.h"
#include "transport/CloseReasons.h"
#include "transport/SendQueue.h"
#include "transport/SendRecord.h"

using namespace std::chrono_literals;

namespace {

struct FrontOptions {
    int ReceiveBuffer = 0;  // SO_RCVBUF of accepted sockets; 0 leaves the system's
    size_t ReadSize = 65536;
    std::chrono::microseconds PauseBetweenReads{0};
};

// A front that records every byte each connection sends it, until the client closes. Optionally with a
// small receive buffer, reading a little at a time, and holding back its reading until told.
class CollectingFront {
  public:
    using Options = FrontOptions;

    explicit CollectingFront(Options options = {}) : Settings(options) {
        Listener = ::socket(AF_INET, SOCK_STREAM, 0);
        if (Settings.ReceiveBuffer > 0) {
            (void)::setsockopt(Listener, SOL_SOCKET, SO_RCVBUF, &Settings.ReceiveBuffer,
                               sizeof Settings.ReceiveBuffer);
            // Segments well below the small window: with loopback's large segments the sender's
            // segment size can exceed the window the nearly empty buffer offers, and the stream then
            // moves only at the pace of window probes (a few hundred milliseconds each).
            const int segment = 536;
            (void)::setsockopt(Listener, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(Listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(Listener, 8), 0);
        EXPECT_EQ(::getsockname(Listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        Port = ntohs(address.sin_port);
        Acceptor = std::thread([this] { AcceptLoop(); });
    }
    ~CollectingFront() {
        ::shutdown(Listener, SHUT_RDWR);  // wakes the accept
        Acceptor.join();
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Holding = false;
            for (const auto& connection : Connections)
                ::shutdown(connection->Fd, SHUT_RDWR);
        }
        Changed.notify_all();
        for (const auto& connection : Connections)
            connection->Reader.join();
        for (const auto& connection : Connections)
            ::close(connection->Fd);
        ::close(Listener);
    }

    std::string Address() const { return "127.0.0.1:" + std::to_string(Port); }

    void Hold() {
        std::lock_guard<std::mutex> lock(Mutex);
        Holding = true;
    }
    void LetRead() {
        std::lock_guard<std::mutex> lock(Mutex);
        Holding = false;
        Changed.notify_all();
    }
    // Sends bytes to the latest connection.
    void SendToClient(const Bytes& bytes) {
        std::lock_guard<std::mutex> lock(Mutex);
        if (!Connections.empty())
            (void)::send(Connections.back()->Fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // Waits until `count` connections have been accepted and the client has closed all of them.
    bool WaitClosed(size_t count, std::chrono::milliseconds bound = 10s) {
        std::unique_lock<std::mutex> lock(Mutex);
        return Changed.wait_for(lock, bound, [&] {
            if (Connections.size() < count) return false;
            for (const auto& connection : Connections)
                if (!connection->Ended) return false;
            return true;
        });
    }
    bool WaitBytes(size_t count, std::chrono::milliseconds bound = 10s) {
        std::unique_lock<std::mutex> lock(Mutex);
        return Changed.wait_for(lock, bound, [&] {
            size_t total = 0;
            for (const auto& connection : Connections)
                total += connection->Received.size();
            return total >= count;
        });
    }
    bool WaitConnections(size_t count, std::chrono::milliseconds bound = 10s) {
        std::unique_lock<std::mutex> lock(Mutex);
        return Changed.wait_for(lock, bound, [&] { return Connections.size() >= count; });
    }
    // The bytes of each connection, in the order they were accepted.
    std::vector<Bytes> Streams() const {
        std::lock_guard<std::mutex> lock(Mutex);
        std::vector<Bytes> streams;
        for (const auto& connection : Connections)
            streams.push_back(connection->Received);
        return streams;
    }

  private:
    struct Connection {
        int Fd;
        Bytes Received;
        bool Ended = false;
        std::thread Reader;
    };

    void AcceptLoop() {
        for (;;) {
            const int fd = ::accept(Listener, nullptr, nullptr);
            if (fd < 0) return;
            std::lock_guard<std::mutex> lock(Mutex);
            auto connection = std::make_unique<Connection>();
            connection->Fd = fd;
            Connection* const c = connection.get();
            connection->Reader = std::thread([this, c] { ReadLoop(*c); });
            Connections.push_back(std::move(connection));
            Changed.notify_all();
        }
    }

    void ReadLoop(Connection& connection) {
        std::vector<uint8_t> buffer(Settings.ReadSize);
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(Mutex);
                Changed.wait_for(lock, 20s, [&] { return !Holding; });
            }
            const ssize_t n = ::recv(connection.Fd, buffer.data(), buffer.size(), 0);
            std::lock_guard<std::mutex> lock(Mutex);
            if (n <= 0) {
                connection.Ended = true;
                Changed.notify_all();
                return;
            }
            connection.Received.insert(connection.Received.end(), buffer.begin(), buffer.begin() + n);
            Changed.notify_all();
            if (Settings.PauseBetweenReads.count() > 0)
                std::this_thread::sleep_for(Settings.PauseBetweenReads);
        }
    }

    const Options Settings;
    int Listener = -1;
    uint16_t Port = 0;
    mutable std::mutex Mutex;
    std::condition_variable Changed;
    bool Holding = false;
    std::vector<std::unique_ptr<Connection>> Connections;
    std::thread Acceptor;
};

struct SentFrame {
    uint16_t ServiceNo;
    int32_t RequestID;
};

// The frames of one connection's bytes; `whole` is false when the stream ends inside a frame.
std::vector<SentFrame> SplitFrames(Bytes stream, bool& whole) {
    std::vector<SentFrame> frames;
    size_t at = 0;
    while (stream.size() - at >= 4) {
        const uint32_t length = be::Load32(&stream[at]);
        if (stream.size() - at - 4 < length) break;
        CAPIPackage package;
        package.OpenPackage(&stream[at + 4], length);
        frames.push_back({package.ServiceNo, package.RequestID});
        at += 4 + length;
    }
    whole = at == stream.size();
    return frames;
}

// A request of ServiceNo serviceNo with an empty body, for CSessionCore::Send.
auto Empty(uint16_t serviceNo, int32_t requestId) {
    return [=](CAPIPackage& package, uint8_t* payload) {
        package.BeginPackage(serviceNo, requestId, payload);
        return 0;
    };
}

}  // namespace

TEST(SendRoad, RequestsFromSeveralThreadsEachLeaveInOrderNothingLostOrDoubled) {
    CollectingFront front;
    CoreUnderTest s({front.Address()}, {64 * 1024, 64 * 1024, 120});
    s.Core.Init();
    ASSERT_TRUE(s.Log.WaitFor("OnConnected"));
    ASSERT_TRUE(front.WaitConnections(1));
    constexpr int Threads = 4;
    constexpr int PerThread = 2000;
    // One thread sends from inside the dispatcher, on the I/O thread, answering the front's packages.
    std::atomic<int> fromCallback{0};
    s.Link.AfterPackage = [&](CServerConnection& connection, CAPIPackage&) {
        const int n = fromCallback++;
        (void)connection.SendBuilt(Empty(100, n));
        return 0;
    };
    std::vector<std::thread> senders;
    std::atomic<bool> allZero{true};
    for (int t = 0; t < Threads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i)
                if (s.Core.Send(Empty(static_cast<uint16_t>(10 + t), i)) != 0) allZero = false;
        });
    for (int i = 0; i < 50; ++i)
        front.SendToClient(Framed(BuildPackage(7, i)));
    for (std::thread& sender : senders)
        sender.join();
    ASSERT_TRUE(s.Log.WaitFor("Package 7 49"));
    // What is still queued when the session shuts down is dropped: wait for every byte first.
    constexpr size_t EmptyFrameSize = 54;
    ASSERT_TRUE(front.WaitBytes((Threads * PerThread + 50) * EmptyFrameSize));
    s.Core.Shutdown();
    ASSERT_TRUE(front.WaitClosed(1));
    EXPECT_TRUE(allZero);

    const std::vector<Bytes> streams = front.Streams();
    ASSERT_EQ(streams.size(), 1u);
    bool whole = false;
    std::map<uint16_t, std::vector<int32_t>> byService;
    for (const SentFrame& frame : SplitFrames(streams[0], whole))
        byService[frame.ServiceNo].push_back(frame.RequestID);
    EXPECT_TRUE(whole);
    std::vector<int32_t> expected(PerThread);
    for (int i = 0; i < PerThread; ++i)
        expected[i] = i;
    for (int t = 0; t < Threads; ++t)
        EXPECT_EQ(byService[static_cast<uint16_t>(10 + t)], expected) << "thread " << t;
    expected.resize(50);
    EXPECT_EQ(byService[100], expected) << "sent from the dispatcher";
}

// The front makes the dispatcher fail every so often, which closes the connection on the I/O thread while
// four threads keep sending; the connector reconnects. Each connection's bytes are whole frames of the
// senders, but for a backlog cut by the loss, whose last frame may stop short; each thread's requests
// arrive in order, none twice, across the connections.
TEST(SendRoad, RequestsRacingTheLossOfTheirConnectionArriveWholeOrNotAtAll) {
    CollectingFront front;
    CoreUnderTest s({front.Address()}, {64 * 1024, 64 * 1024, 120});
    s.Link.AfterPackage = [](CServerConnection&, CAPIPackage& package) {
        return package.ServiceNo == 9 ? -1 : 0;
    };
    s.Core.Init();
    ASSERT_TRUE(s.Log.WaitFor("OnConnected"));
    constexpr int Threads = 4;
    constexpr int Losses = 5;
    std::atomic<bool> stop{false};
    std::vector<std::vector<int32_t>> accepted(Threads);
    std::vector<std::thread> senders;
    struct StopSenders {  // also when an assertion below returns early
        std::atomic<bool>& Stop;
        std::vector<std::thread>& Senders;
        ~StopSenders() {
            Stop = true;
            for (std::thread& sender : Senders)
                if (sender.joinable()) sender.join();
        }
    } stopSenders{stop, senders};
    for (int t = 0; t < Threads; ++t)
        senders.emplace_back([&, t] {
            for (int32_t i = 0; !stop; ++i)
                if (s.Core.Send(Empty(static_cast<uint16_t>(10 + t), i)) == 0) accepted[t].push_back(i);
        });
    for (int loss = 1; loss <= Losses; ++loss) {
        ASSERT_TRUE(front.WaitConnections(static_cast<size_t>(loss)));
        ASSERT_TRUE(front.WaitBytes(static_cast<size_t>(loss) * 20000));  // traffic is flowing
        front.SendToClient(Framed(BuildPackage(9, loss)));
        ASSERT_TRUE(s.Log.WaitForCount("OnDisconnected", static_cast<size_t>(loss)));
    }
    ASSERT_TRUE(front.WaitConnections(Losses + 1));
    stop = true;
    for (std::thread& sender : senders)
        sender.join();
    s.Core.Shutdown();
    ASSERT_TRUE(front.WaitClosed(Losses + 1));

    std::vector<std::vector<int32_t>> arrived(Threads);
    const std::vector<Bytes> streams = front.Streams();
    for (size_t c = 0; c < streams.size(); ++c) {
        bool whole = false;
        for (const SentFrame& frame : SplitFrames(streams[c], whole)) {
            const bool ours = frame.ServiceNo >= 10 && frame.ServiceNo < 10 + Threads;
            EXPECT_TRUE(ours) << "connection " << c + 1 << ": ServiceNo " << frame.ServiceNo;
            if (ours) arrived[frame.ServiceNo - 10].push_back(frame.RequestID);
        }
    }
    size_t total = 0;
    for (int t = 0; t < Threads; ++t) {
        total += arrived[t].size();
        EXPECT_TRUE(std::is_sorted(arrived[t].begin(), arrived[t].end()) &&
                    std::adjacent_find(arrived[t].begin(), arrived[t].end()) == arrived[t].end())
            << "thread " << t << ": out of order or doubled";
        // What arrived was accepted by its call; what was accepted and did not arrive went to a
        // connection that closed meanwhile, so at most the requests around each loss are missing.
        EXPECT_TRUE(
            std::includes(accepted[t].begin(), accepted[t].end(), arrived[t].begin(), arrived[t].end()));
    }
    EXPECT_GT(total, 0u);
}

// 10,000 orders written from the calling thread as fast as it can into a front with a 4 KiB receive
// buffer that holds back its reading at first, then reads 1 KiB at a time: the backlog goes to the send
// queue (several blocks), the I/O thread writes it out, and the front gets exactly the bytes of the
// 10,000 frames in order; then the queue is back to its one block.
TEST(SendRoad, SlowReadingFrontGetsEveryByteOfTenThousandOrdersInOrder) {
    CollectingFront front({4096, 1024, std::chrono::microseconds(20)});
    CoreUnderTest s({front.Address()}, {64 * 1024, 64 * 1024, 120});
    front.Hold();
    s.Core.Init();
    ASSERT_TRUE(s.Log.WaitFor("OnConnected"));
    const std::shared_ptr<CServerConnection> connection = s.Core.CurrentConnection();
    ASSERT_TRUE(connection);

    constexpr int Orders = 10000;
    Bytes expected;
    trade::InputOrder order{};
    std::snprintf(order.InstrumentID, sizeof order.InstrumentID, "%s", "rb2410");
    std::snprintf(order.InvestorID, sizeof order.InvestorID, "%s", "U1");
    for (int i = 0; i < Orders; ++i) {
        order.Qty = i + 1;
        order.Price = 3500 + i;
        ASSERT_EQ(SendRecord(s.Core, 122, &order, i), 0);
        uint8_t frame[4 + MaxPayloadLength];
        CAPIPackage package;
        package.BeginPackage(122, i, frame + 4);
        ASSERT_GE(WriteRecordElement(package, order), 0);
        be::Store32(frame, package.GetLength());
        expected.insert(expected.end(), frame, frame + 4 + package.GetLength());
    }
    EXPECT_GT(connection->SendBlockCount(), 2u) << "the backlog should span several queue blocks";
    front.LetRead();
    ASSERT_TRUE(front.WaitBytes(expected.size(), 60s));
    // The last write completion may still be on its way to the I/O thread: ask until it has run.
    for (auto deadline = std::chrono::steady_clock::now() + 2s;
         connection->SendBlockCount() != 1 && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(connection->SendBlockCount(), 1u);
    s.Core.Shutdown();
    ASSERT_TRUE(front.WaitClosed(1));
    const std::vector<Bytes> streams = front.Streams();
    ASSERT_EQ(streams.size(), 1u);
    ASSERT_EQ(streams[0].size(), expected.size());
    EXPECT_TRUE(streams[0] == expected) << "the bytes differ from the frames sent";
}

// While the I/O thread runs a long callback (an OnConnected that waits), requests made back to back on
// another thread do not wait for it: every one of them reaches the front while the callback still runs.
TEST(SendRoad, BackToBackRequestsDoNotWaitForACallbackOnTheIoThread) {
    CollectingFront front;
    CoreUnderTest s({front.Address()}, {64 * 1024, 64 * 1024, 120});
    std::mutex mutex;
    std::condition_variable changed;
    bool inCallback = false;
    bool letGo = false;
    s.Link.AfterConnected = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        inCallback = true;
        changed.notify_all();
        changed.wait_for(lock, 20s, [&] { return letGo; });
    };
    s.Core.Init();
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return inCallback; }));
    }
    constexpr int Requests = 10;
    int refused = 0;
    for (int i = 0; i < Requests; ++i)
        refused += s.Core.Send(Empty(10, i)) != 0;
    EXPECT_EQ(refused, 0);
    constexpr size_t EmptyFrameSize = 54;
    const bool arrived = front.WaitBytes(Requests * EmptyFrameSize, 5s);
    {
        std::lock_guard<std::mutex> lock(mutex);
        letGo = true;
    }
    changed.notify_all();
    EXPECT_TRUE(arrived) << "requests waited for the callback on the I/O thread";
    s.Core.Shutdown();
}

// A front that reads nothing but keeps sending heartbeats (so the receive timeout never fires): the send
// queue fills up to its limit and from then on requests are refused with nothing queued; the queue stays
// within its limit; with no byte leaving for the receive timeout, the connection closes as stalled,
// OnDisconnected follows and the connector connects again.
TEST(SendRoad, FrontThatReadsNothingFillsTheQueueToItsLimitThenTheConnectionClosesAsStalled) {
    CollectingFront front;
    front.Hold();
    CoreUnderTest s({front.Address()}, {64 * 1024, 64 * 1024, 2});
    s.Core.Init();
    ASSERT_TRUE(s.Log.WaitFor("OnConnected"));
    ASSERT_TRUE(front.WaitConnections(1));
    const std::shared_ptr<CServerConnection> connection = s.Core.CurrentConnection();
    ASSERT_TRUE(connection);
    std::atomic<bool> beating{true};
    std::thread heartbeats([&] {
        while (beating) {
            front.SendToClient(Framed(BuildPackage(0, 0)));
            std::this_thread::sleep_for(200ms);
        }
    });
    struct Join {
        std::atomic<bool>& Flag;
        std::thread& Thread;
        ~Join() {
            Flag = false;
            Thread.join();
        }
    } join{beating, heartbeats};

    trade::InputOrder order{};
    std::snprintf(order.InstrumentID, sizeof order.InstrumentID, "%s", "rb2410");
    int accepted = 0;
    while (accepted < 1000000 && SendRecord(s.Core, 122, &order, accepted) == 0)
        ++accepted;
    ASSERT_LT(accepted, 1000000) << "the queue never filled";
    // The highest backlog seen: the I/O thread may drain some between the refusal and a look.
    uint64_t highest = connection->QueuedBytes();
    EXPECT_LE(connection->SendBlockCount(), CServerConnection::MaxSendBacklog / (64 * 1024) + 1);
    // The program keeps offering requests: what the kernel still takes in the meantime (its buffers
    // may not have been full at the first refusal) is refilled, so the queue stays at its limit and
    // only the stall rule can end it. A refused request queues nothing.
    const std::string stalled = std::string("Closed ") + closereason::SendStalled;
    const auto until = std::chrono::steady_clock::now() + 20s;
    int refused = 0;
    while (s.Log.Count(stalled) == 0 && std::chrono::steady_clock::now() < until) {
        const uint64_t before = connection->QueuedBytes();
        EXPECT_LE(before, CServerConnection::MaxSendBacklog);
        highest = std::max(highest, before);
        if (SendRecord(s.Core, 122, &order, accepted + refused) == 0) {
            ++accepted;
            continue;
        }
        ++refused;
        EXPECT_LE(connection->QueuedBytes(), before) << "a refused request queued something";
        (void)s.Log.WaitForCount(stalled, 1, 5ms);  // paces the offers
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(highest + MaxPayloadLength + 4, CServerConnection::MaxSendBacklog);
    ASSERT_TRUE(s.Log.WaitFor(stalled, 1s));
    ASSERT_TRUE(s.Log.WaitFor("OnDisconnected"));
    EXPECT_TRUE(s.Log.Matching("Closed " + std::string(closereason::HeartbeatTimeout)).empty());
    ASSERT_TRUE(s.Log.WaitFor("OnConnected", 10s));
    ASSERT_TRUE(front.WaitConnections(2));
    s.Core.Shutdown();
}

// Send queues on several threads sharing one pool of blocks (as the links of fronts on different
// threads do): every queue's bytes leave in order, and the pool never keeps more than its number.
TEST(SendRoad, QueuesOnSeveralThreadsShareOnePoolOfBlocks) {
    constexpr size_t Keep = 8;
    const auto pool = std::make_shared<CBlockPool>(64, Keep);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            CSendQueue queue(pool);
            uint8_t next = 0;  // the byte the drain expects
            uint8_t value = 0;
            for (int round = 0; round < 2000; ++round) {
                uint8_t piece[300];
                const uint32_t size = 1 + static_cast<uint32_t>((round * 37 + t * 11) % sizeof piece);
                for (uint32_t k = 0; k < size; ++k)
                    piece[k] = value++;
                queue.Append(piece, size);
                if (round % 3 == 2) {  // drain now and then: blocks go back to the pool
                    for (bool more = queue.Pending() > 0; more;) {
                        const CSendQueue::Chunk chunk = queue.NextWrite();
                        for (uint32_t k = 0; k < chunk.Size; ++k)
                            if (chunk.Data[k] != next++) ++wrong;
                        more = queue.Written(chunk.Size);
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(pool->Spare(), Keep);
    EXPECT_GT(pool->Spare(), 0u);
}
