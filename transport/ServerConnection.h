// The protocol half of a connection to a front: frames of a 4-byte big-endian length and an API package,
// the hand-over of each received package to the session's dispatcher, the sending of built packages,
// and supervision (close after TimeoutSeconds without receiving, a heartbeat after TimeoutSeconds / 2
// without sending, close as stalled when the send queue stays full for TimeoutSeconds without a byte
// leaving). Created by the connector and held by shared_ptr: the connector holds the current
// one, every request being sent and every pending read, write and timer wait holds a copy. Requests are
// built and sent on any thread under the send lock (SendBuilt, SendPackage); everything else runs on the
// I/O thread. Close reasons: CloseReasons.h.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/asio/steady_timer.hpp>

#include "codec/APIPackage.h"
#include "transport/FrameAssembler.h"
#include "transport/Supervision.h"
#include "transport/TcpConnection.h"

class CFrontConnector;
class CSessionLink;

class CServerConnection final : public CTcpConnection {
  public:
    // Room for one frame: the length at offset 0, the payload from offset 4.
    static constexpr uint32_t SendBufferSize = FrameAssembler::MaxFrameLength;
    // A package sent less than this after the previous send returned, with nothing read meanwhile, is
    // queued for the I/O thread rather than written at once, unless that thread is running a callback
    // of the program: far above the gap between the packages of a burst.
    static constexpr std::chrono::microseconds BurstGap{5};
    // Bytes that may wait in the send queue, beyond what the kernel has taken. A request that would go
    // beyond is refused (-1, nothing of it queued); a queue that refuses requests with no byte written
    // for TimeoutSeconds closes the connection as stalled.
    static constexpr uint64_t MaxSendBacklog = 4 * 1024 * 1024;

    CServerConnection(boost::asio::io_context& io, uint32_t sendBlockSize, uint32_t receiveBufferSize,
                      uint16_t timeoutSeconds, CFrontConnector& connector, CSessionLink& session);
    ~CServerConnection() override;

    // Once connected: read loop, both supervision timers, then the session's OnConnected. Nothing after
    // OnConnected touches the connector or the session, which may have been shut down by it.
    void Start();

    // Any thread. Under the send lock, unless the connection has closed: build(CAPIPackage&, uint8_t*
    // payload) builds a request at payload, in the connection's send buffer (room for 8188 bytes), and
    // returns a negative number to send nothing; otherwise the package is sent as by SendPackage. 0 when
    // sent or queued (or not built); -1, and nothing sent, when the connection has closed (build not
    // called) or its send queue is full.
    template <class Build>
    int SendBuilt(Build&& build) {
        const std::unique_lock<std::mutex> lock = LockSend();
        if (IsClosed()) return -1;
        CAPIPackage package;
        if (build(package, SendBufferBlock.get() + FrameAssembler::LengthSize) < 0) return 0;
        return SendPackageLocked(package);
    }
    // Any thread. Writes the package's length before its payload in the send buffer (copying the payload
    // there), sends the frame (Send) and postpones the heartbeat. 0; -1 and nothing sent for a payload
    // above 8188 bytes, on a closed connection, or when the send queue is full. A package built in the send
    // buffer must be sent by SendBuilt.
    int SendPackage(CAPIPackage& package);
    // Opens one received payload and returns the dispatcher's result.
    int ProcessPackage(uint8_t* payload, uint32_t length);

  private:
    int SendPackageLocked(CAPIPackage& package);
    int OnReceive(uint8_t* data, uint32_t length) override;
    void OnClose(const char* reason) override;
    void OnSendBacklogFull() override;

    void ArmReceiveTimer();
    void OnReceiveTimeout(const boost::system::error_code& error);
    void ArmHeartbeatTimer();
    void OnHeartbeatDue(const boost::system::error_code& error);

    FrameAssembler Frames;
    std::unique_ptr<uint8_t[]> SendBufferBlock;
    CSupervision Supervision;      // its send side under the send lock
    uint64_t ReadsAtLastSend = 0;  // under the send lock
    boost::asio::steady_timer ReceiveTimer;
    boost::asio::steady_timer HeartbeatTimer;
    CFrontConnector& Connector;
    CSessionLink& Session;
};
