/*
 * A blocking test client for the front's framed TCP protocol: it connects to a local port, sends
 * each payload behind a 4-byte length prefix, and reads framed payloads back under a deadline.
 * Every read goes through ReadExactly, which drives the client's own io context until the deadline
 * and cancels the read if it has not finished. Next, NextOf and ClosedWithin each fix one deadline
 * per call and share it across all the reads they make, so a slow trickle of frames cannot stretch
 * a call past its bound.
 */
#include "tests/tools/simfront/TestClient.h"

#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "codec/ByteOrder.h"
#include "tests/tools/simfront/CoreHarness.h"

namespace simtest {

using Clock = std::chrono::steady_clock;

// Connects synchronously to the loopback address; the call without an error_code throws if nothing
// listens on the port.
CTestClient::CTestClient(uint16_t port) : Socket(Io) {
    Socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
}

void CTestClient::SendRaw(const Bytes& bytes) {
    boost::system::error_code ignored;  // the front may already have closed
    boost::asio::write(Socket, boost::asio::buffer(bytes), ignored);
}

void CTestClient::SendPayload(const simfront::Payload& payload) {
    Bytes frame(4);
    // The prefix counts only the payload: a 10-byte payload gives a 14-byte frame whose prefix
    // holds 10.
    be::Store32(frame.data(), static_cast<uint32_t>(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    SendRaw(frame);
}

CTestClient::Read CTestClient::ReadExactly(uint8_t* data, size_t size, Clock::time_point deadline) {
    bool done = false;
    boost::system::error_code result;
    boost::asio::async_read(Socket, boost::asio::buffer(data, size),
                            [&](const boost::system::error_code& error, size_t) {
                                done = true;
                                result = error;
                            });
    // The io context stops once it runs out of work, so it must be restarted before each run.
    Io.restart();
    Io.run_until(deadline);
    if (!done) {
        boost::system::error_code ignored;
        // On timeout the read is cancelled and the context run to completion, so the handler fires
        // with an abort now; without this it could later write into done, result and the buffer
        // after this frame has returned.
        Socket.cancel(ignored);
        Io.restart();
        Io.run();
        return Read::Timeout;
    }
    // Any error, end of stream included, counts as Ended.
    return result ? Read::Ended : Read::Done;
}

std::optional<simfront::Payload> CTestClient::Next(std::chrono::milliseconds bound, bool heartbeats) {
    const Clock::time_point deadline = Clock::now() + bound;
    for (;;) {
        uint8_t length[4];
        if (ReadExactly(length, 4, deadline) != Read::Done) return std::nullopt;
        simfront::Payload payload(be::Load32(length));
        // A zero-length payload needs no second read.
        if (!payload.empty() && ReadExactly(payload.data(), payload.size(), deadline) != Read::Done)
            return std::nullopt;
        // Payloads whose service is 0 are skipped as heartbeats unless the caller asks for them;
        // the loop keeps the original deadline for the next frame.
        if (heartbeats || ServiceOf(payload) != 0) return payload;
    }
}

std::optional<simfront::Payload> CTestClient::NextOf(uint16_t serviceNo, std::chrono::milliseconds bound) {
    const Clock::time_point deadline = Clock::now() + bound;
    while (Clock::now() < deadline) {
        // The remaining time is passed on, truncated to whole milliseconds, so all the skipped
        // payloads share one bound.
        auto payload = Next(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        if (!payload) return std::nullopt;
        if (ServiceOf(*payload) == serviceNo) return payload;
    }
    return std::nullopt;
}

bool CTestClient::ClosedWithin(std::chrono::milliseconds bound) {
    const Clock::time_point deadline = Clock::now() + bound;
    // Whole chunks: a client that did not read may have megabytes waiting.
    std::vector<uint8_t> chunk(64 * 1024);
    for (;;) {
        // Done means a full chunk arrived and there may be more to drain; a short final chunk
        // followed by the close still ends as Ended, because async_read reports the end of stream.
        switch (ReadExactly(chunk.data(), chunk.size(), deadline)) {
            case Read::Done:
                continue;
            case Read::Ended:
                return true;
            case Read::Timeout:
                return false;
        }
    }
}

}  // namespace simtest
