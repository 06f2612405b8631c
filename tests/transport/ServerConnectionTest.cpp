// A server connection against a scripted front over loopback: framing of what arrives in odd pieces,
// the size limit, dispatch results, heartbeats, the receive timeout and the send backlog.
#include "transport/ServerConnection.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "codec/APIPackage.h"
#include "tests/support/CoreUnderTest.h"
#include "tests/support/ScriptedFront.h"
#include "transport/CloseReasons.h"

using namespace std::chrono_literals;

namespace {

// The third field is the timeout in seconds, as the next line's note shows. At 120 s the heartbeat
// (half of it, 60 s) and the receive timeout stay far beyond these short tests.
const CConnectionSettings Small{64 * 1024, 64 * 1024, 120};
const CConnectionSettings ShortTimeout{64 * 1024, 64 * 1024, 2};  // heartbeat after 1 s, timeout 2 s

// Builds the log line the tests expect for a close with the given reason. Assertions then name a
// closereason constant instead of repeating its text.
std::string Closed(const char* reason) {
    return std::string("Closed ") + reason;
}

using Events = std::vector<std::string>;

}  // namespace

// The front writes the framed package in pieces so that its 4-byte length arrives in two halves.
// The package that follows is the marker waited on, and the full list proves 123 was dispatched
// exactly once, neither lost nor repeated.
TEST(ServerConnection, LengthInTwoHalvesThenPayloadIsProcessedOnce) {
    ScriptedFront front;
    CoreUnderTest s({front.Address()}, Small);
    front.Accept().SendRaw(Framed(BuildPackage(123, 7)), {2, 4}).Send(BuildPackage(125, 8));
    s.Core.Init();
    ASSERT_TRUE(s.Log.WaitFor("Package 125 8"));
    EXPECT_EQ(s.Log.Matching("Package"), (Events{"Package 123 7", "Package 125 8"}));
    s.Core.Shutdown();
    front.Finish();
}

TEST(ServerConnection, ThreeFramesInOneWriteAreProcessedInOrder) {
    ScriptedFront front;
    CoreUnderTest s({front.Address()}, Small);
    // Cat joins the three frames into one write, so a single read may hold all of them. The reader
    // must split them and dispatch each in turn.
    front.Accept().SendRaw(
        Cat({Framed(BuildPackage(123, 1)), Framed(BuildPackage(123, 2)), Framed(BuildPackage(125, 3))}));
    s.Core.Init();
    ASSERT_TRUE(s.Log.WaitFor("Package 125 3"));
    EXPECT_EQ(s.Log.Matching("Package"), (Events{"Package 123 1", "Package 123 2", "Package 125 3"}));
    s.Core.Shutdown();
    front.Finish();
}

TEST(ServerConnection, EmptyFrameIsAnEmptyPayload) {
    ScriptedFront front;
    CoreUnderTest s({front.Address()}, Small);
    // Records the decoded length and whether Data was set, so the empty frame can be checked
    // beyond its log line.
    s.Link.AfterPackage = [&](CServerConnection&, CAPIPackage& package) {
        s.Log.Add("Length " + std::to_string(package.GetLength()) +
                  (package.Data ? " with body" : " without body"));
        return 0;
    };
    // A length field of zero with no payload after it. The normal frame that follows shows that
    // the stream stays in step after an empty frame.
    front.Accept().SendRaw(Hex("00 00 00 00")).Send(BuildPackage(125, 8));
    s.Core.Init();
    ASSERT_TRUE(s.Log.WaitFor("Package 125 8"));
    EXPECT_EQ(s.Log.Matching("Package"), (Events{"Package 0 0", "Package 125 8"}));
    EXPECT_EQ(s.Log.Matching("Length").front(), "Length 0 without body");
    s.Core.Shutdown();
    front.Finish();
}

TEST(ServerConnection, LargestFrameIsProcessedAndOneByteMoreClosesAndReconnectsToTheFirstFront) {
    ScriptedFront front;
    ScriptedFront second;
    CoreUnderTest s({front.Address(), second.Address()}, Small);
    // An empty package frames to 50 bytes, as the heartbeat test's length field shows. Adding
    // MaxPayloadLength - 50 filler bytes therefore gives a package of exactly the limit, which the
    // next assertion checks.
    const Bytes largest = BuildPackage(124, 1, [](CAPIPackage& package) {
        static const uint8_t filler[MaxPayloadLength - 50] = {};
        ASSERT_EQ(package.AppendBytes(filler, sizeof filler), static_cast<int>(sizeof filler));
    });
    ASSERT_EQ(largest.size(), MaxPayloadLength);
    // The script is the largest allowed frame, then a length header one byte over with no payload,
    // then the front expects the client to close and accepts its reconnection.
    front.Accept()
        .Send(largest)
        .SendRaw(Hex("00 00 1F FD"))  // 8189, and no payload at all
        .ExpectPeerClose()
        .Accept();
    s.Core.Init();
    ASSERT_TRUE(s.Log.WaitFor("Package 124 1"));
    ASSERT_TRUE(s.Log.WaitFor(Closed(closereason::PackageTooLarge)));
    ASSERT_TRUE(s.Log.WaitFor("OnDisconnected"));
    ASSERT_TRUE(s.Log.WaitFor("Connecting"));
    ASSERT_TRUE(s.Log.WaitFor("OnConnected"));
    // Both attempts go to the first front: after a size-limit close the client starts over from
    // the first address and never tries the second front.
    EXPECT_EQ(s.Log.Matching("Connecting"),
              (Events{"Connecting " + front.Address(), "Connecting " + front.Address()}));
    s.Core.Shutdown();
    front.Finish();
    second.Finish();
}

TEST(ServerConnection, NegativeDispatchResultClosesAndDropsTheRestOfTheRead) {
    ScriptedFront front;
    CoreUnderTest s({front.Address()}, Small);
    // Dispatch fails only for service 130. The package of 131 that follows in the same write shows
    // what happens to data already read.
    s.Link.AfterPackage = [](CServerConnection&, CAPIPackage& package) {
        return package.ServiceNo == 130 ? -1 : 0;
    };
    // Both frames arrive in one write, so 131 is already buffered when 130 fails. Only "Package
    // 130 1" may appear in the log.
    front.Accept()
        .SendRaw(Cat({Framed(BuildPackage(130, 1)), Framed(BuildPackage(131, 2))}))
        .ExpectPeerClose()
        .Accept();
    s.Core.Init();
    ASSERT_TRUE(s.Log.WaitFor(Closed(closereason::BusinessError)));
    ASSERT_TRUE(s.Log.WaitFor("OnDisconnected"));
    ASSERT_TRUE(s.Log.WaitFor("OnConnected"));
    EXPECT_EQ(s.Log.Matching("Package"), (Events{"Package 130 1"}));
    s.Core.Shutdown();
    front.Finish();
}

TEST(ServerConnection, HeartbeatIsTheFiftyFourByteFrameAfterHalfTheTimeoutWithoutSending) {
    ScriptedFront front;
    CoreUnderTest s({front.Address()}, ShortTimeout);
    // ShortTimeout means a heartbeat after 1 s of not sending. The 3 s bound leaves room for it
    // without reaching into a second timeout period.
    front.Accept().ExpectFrame(IsHeartbeat(), 3s);
    s.Core.Init();
    ASSERT_TRUE(front.WaitSteps());
    s.Core.Shutdown();
    front.Finish();
    const std::vector<ReceivedFrame> frames = front.Frames();
    ASSERT_FALSE(frames.empty());
    // The expected bytes are a 4-byte frame length of 50 followed by a 50-byte package with
    // service 0, request 0, end flag 0 and an empty body: 54 bytes in all.
    EXPECT_BYTES(frames[0].Frame.data(), frames[0].Frame.size(),
                 Hex("00 00 00 32"                          // frame length 50
                     "03 F1 00 00 00 00 00 22"              // ApiHead, 34
                     "03 F0 00 00 00 00 00 02 00 00"        // ServiceNo 0
                     "03 EB 00 00 00 00 00 04 00 00 00 00"  // RequestID 0
                     "03 EC 00 00 00 00 00 04 00 00 00 00"  // EndFlag 0
                     "03 F2 00 00 00 00 00 00"));           // ApiBody, empty
}

TEST(ServerConnection, EverySendPostponesTheHeartbeat) {
    ScriptedFront front;
    CoreUnderTest s({front.Address()}, {64 * 1024, 64 * 1024, 4});  // heartbeat after 2 s, timeout 4 s
    // The first request goes out at 0 s and the tenth at 2.25 s, each 250 ms after the last. A
    // heartbeat timed from the connection instead of from the latest send would land at 2 s, among
    // the requests.
    constexpr int Requests = 10;  // 250 ms apart: 2.25 s of traffic against the 2 s heartbeat interval
    front.Accept();
    for (int i = 1; i <= Requests; ++i)
        front.ExpectFrame(HasRequest(1, i))
            .Send(BuildPackage(2, i));  // replies keep the receive timeout away
    // After the last request, nothing else is sent, so the next frame must be the heartbeat, about
    // 2 s later.
    front.ExpectFrame(IsHeartbeat(), 4s);
    s.Core.Init();
    ASSERT_TRUE(s.Log.WaitFor("OnConnected"));
    for (int i = 1; i <= Requests; ++i) {
        if (i > 1) std::this_thread::sleep_for(250ms);  // pacing the traffic, not waiting for an event
        ASSERT_EQ(s.Core.Post(Request(1, i)), 0);
    }
    ASSERT_TRUE(front.WaitSteps());
    s.Core.Shutdown();
    front.Finish();
    const std::vector<ReceivedFrame> frames = front.Frames();
    // Exactly ten requests and one heartbeat: any heartbeat sent during the traffic would make
    // eleven-plus frames, or put a heartbeat among the first ten.
    ASSERT_EQ(frames.size(), size_t{Requests + 1});
    for (int i = 0; i < Requests; ++i)
        EXPECT_FALSE(frames[i].IsHeartbeat()) << "heartbeat although a request went out less than 2 s before";
    EXPECT_TRUE(frames.back().IsHeartbeat());
}

TEST(ServerConnection, NothingReceivedForTheTimeoutClosesReportsAndReconnects) {
    ScriptedFront front;
    CoreUnderTest s({front.Address()}, ShortTimeout);
    // The front never sends and waits up to 4 s for the client's close, which the 2 s receive
    // timeout should cause. It then accepts the reconnection.
    front.Accept().ExpectPeerClose(4s).Accept();
    s.Core.Init();
    ASSERT_TRUE(s.Log.WaitFor("OnConnected"));
    ASSERT_TRUE(s.Log.WaitFor(Closed(closereason::HeartbeatTimeout), 4s));
    ASSERT_TRUE(s.Log.WaitFor("OnDisconnected"));
    ASSERT_TRUE(s.Log.WaitFor("Connecting " + front.Address()));
    ASSERT_TRUE(s.Log.WaitFor("OnConnected"));
    s.Core.Shutdown();
    front.Finish();
}

// The front does not read until 8,000 frames have been sent, and the client's socket buffer is small:
// what the socket does not take waits in the queue of 64-byte blocks, where every 54-byte frame straddles
// a block end; then all of it arrives in order and the drained blocks are freed.
TEST(ServerConnection, BacklogLargerThanABlockIsWrittenInOrderAndTheBlocksAreFreed) {
    ScriptedFront front;
    // The first field sets 64-byte send blocks. A 54-byte frame then never fits twice in one
    // block, so consecutive frames cross block ends.
    CoreUnderTest s({front.Address()}, {64, 64 * 1024, 120});
    constexpr int Frames = 8000;
    front.Accept();
    s.Core.Init();
    ASSERT_TRUE(s.Log.WaitFor("OnConnected"));
    ASSERT_TRUE(front.WaitSteps());  // accepted; the front reads nothing until its next step
    const std::shared_ptr<CServerConnection> connection = s.Core.CurrentConnection();
    ASSERT_TRUE(connection);
    std::promise<void> shrunk;
    // Runs on the I/O thread, which owns the socket. It shrinks the kernel send buffer to 4096
    // bytes; the promise lets the test wait until that is done before queuing.
    ASSERT_EQ(s.Core.Post([&](CServerConnection& current) {
        boost::system::error_code ignored;
        current.Socket.set_option(boost::asio::socket_base::send_buffer_size(4096), ignored);
        shrunk.set_value();
    }),
              0);
    ASSERT_EQ(shrunk.get_future().wait_for(2s), std::future_status::ready);
    // 8000 frames of 54 bytes are 432,000 bytes, far beyond the 4096-byte socket buffer the front
    // is not draining. Most of them must wait in the block queue.
    for (int i = 0; i < Frames; ++i)
        ASSERT_EQ(s.Core.Send([i](CAPIPackage& package, uint8_t* payload) {
            package.BeginPackage(5, i, payload);
            return 0;
        }),
                  0);
    // More than two blocks in use proves the backlog really reached the queue and did not all fit
    // into the socket.
    EXPECT_GT(connection->SendBlockCount(), 2u);
    for (int i = 0; i < Frames; ++i)
        front.ExpectFrame(HasRequest(5, i));
    // The front now reads and checks all 8000 frames in order; the long bound covers a slow
    // machine.
    ASSERT_TRUE(front.WaitSteps(60s));
    // The last write completion may still be on its way to the I/O thread: ask until it has run.
    for (auto deadline = std::chrono::steady_clock::now() + 2s;
         connection->SendBlockCount() != 1 && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(1ms);
    // Once everything is written, the queue is back to a single block: every drained block was
    // freed.
    EXPECT_EQ(connection->SendBlockCount(), 1u);
    s.Core.Shutdown();
    front.Finish();
}
