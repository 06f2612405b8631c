// Framing, dispatch, package sending and supervision of a front connection, in the order of its life.
#include "transport/ServerConnection.h"

#include <cstring>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

#include "codec/APIPackage.h"
#include "codec/ByteOrder.h"
#include "transport/CloseReasons.h"
#include "transport/Diagnostics.h"
#include "transport/FrontConnector.h"
#include "transport/SessionLink.h"

CServerConnection::CServerConnection(boost::asio::io_context& io, uint32_t sendBlockSize,
                                     uint32_t receiveBufferSize, uint16_t timeoutSeconds,
                                     CFrontConnector& connector, CSessionLink& session)
    : CTcpConnection(io, sendBlockSize, receiveBufferSize, MaxSendBacklog),
      SendBufferBlock(new uint8_t[SendBufferSize]),
      Supervision(timeoutSeconds),
      ReceiveTimer(io),
      HeartbeatTimer(io),
      Connector(connector),
      Session(session) {}

CServerConnection::~CServerConnection() = default;

void CServerConnection::Start() {
    {
        const std::unique_lock<std::mutex> lock = LockSend();  // a request may already be on its way
        Supervision.Start(CSupervision::Clock::now());
    }
    CTcpConnection::Start();
    ArmReceiveTimer();
    ArmHeartbeatTimer();
    const ProgramCall call(*this);
    Session.OnConnected();
}

int CServerConnection::OnReceive(uint8_t* data, uint32_t length) {
    Supervision.Received(CSupervision::Clock::now());
    Frames.Feed(data, length);
    for (;;) {
        const FrameAssembler::Result frame = Frames.Next();
        if (frame.Kind == FrameAssembler::Status::NeedMore) return 0;
        if (frame.Kind == FrameAssembler::Status::TooLarge) {
            Close(closereason::PackageTooLarge);
            return -1;
        }
        const int result = ProcessPackage(frame.Payload, frame.Length);
        // Closed here means the dispatcher closed the connection or the session shut down from a
        // callback: the connector and the session may be gone, so touch nothing but this object.
        if (IsClosed()) return -1;
        if (result < 0) {
            Close(closereason::BusinessError);
            return -1;
        }
    }
}

int CServerConnection::ProcessPackage(uint8_t* payload, uint32_t length) {
    CAPIPackage package;
    package.OpenPackage(payload, length);
    if (diag::On(diag::Packages))
        diag::Package("recv", package.ServiceNo, package.RequestID, length,
                      Session.ServiceName(package.ServiceNo));
    return Session.Dispatch(*this, package);
}

int CServerConnection::SendPackage(CAPIPackage& package) {
    const std::unique_lock<std::mutex> lock = LockSend();
    return SendPackageLocked(package);
}

int CServerConnection::SendPackageLocked(CAPIPackage& package) {
    const uint32_t length = package.GetLength();
    if (length > MaxPayloadLength) return -1;
    uint8_t* const frame = SendBufferBlock.get();
    uint8_t* const payload = frame + FrameAssembler::LengthSize;
    if (package.GetBuffer() != payload) std::memmove(payload, package.GetBuffer(), length);
    be::Store32(frame, length);
    // A package that follows the end of the previous send closely, with nothing read in between (no
    // reply it could answer), is part of a burst: it is queued, and the I/O thread writes the whole
    // burst in a few writes instead of one system call per package.
    const uint64_t reads = ReadCount();
    const bool burst =
        reads == ReadsAtLastSend && CSupervision::Clock::now() - Supervision.LastSent() < BurstGap;
    const SendResult result = CTcpConnection::SendLocked(frame, FrameAssembler::LengthSize + length, burst);
    if (result != SendResult::Sent) return -1;
    if (diag::On(diag::Packages))
        diag::Package("send", package.ServiceNo, package.RequestID, length,
                      Session.ServiceName(package.ServiceNo));
    Supervision.Sent(CSupervision::Clock::now());
    ReadsAtLastSend = reads;
    return 0;
}

// The timers wait for the supervision deadlines; when one fires before its deadline has moved on
// (bytes received, a package sent), it waits again for the new deadline.
void CServerConnection::ArmReceiveTimer() {
    CSupervision::Clock::time_point deadline = Supervision.ReceiveDeadline();
    {
        const std::unique_lock<std::mutex> lock = LockSend();
        const CSupervision::Clock::time_point stall = Supervision.StallDeadline(StalledSince());
        if (stall < deadline) deadline = stall;
    }
    boost::system::error_code ignored;
    ReceiveTimer.expires_at(deadline, ignored);
    ReceiveTimer.async_wait([self = std::static_pointer_cast<CServerConnection>(shared_from_this())](
                                const boost::system::error_code& error) { self->OnReceiveTimeout(error); });
}

void CServerConnection::OnReceiveTimeout(const boost::system::error_code& error) {
    // A wait that fails otherwise than by cancellation is not expected; it ends this timer only, and the
    // heartbeat and the reads go on.
    if (error == boost::asio::error::operation_aborted || IsClosed() || error) return;
    const CSupervision::Clock::time_point now = CSupervision::Clock::now();
    if (Supervision.ReceiveTimedOut(now)) {
        Close(closereason::HeartbeatTimeout);
        return;
    }
    bool stalled;
    {
        const std::unique_lock<std::mutex> lock = LockSend();
        stalled = now >= Supervision.StallDeadline(StalledSince());
    }
    if (stalled) {
        Close(closereason::SendStalled);
        return;
    }
    ArmReceiveTimer();
}

// The queue has refused a request: the front reads nothing of what waits. The receive timer is moved up
// to the stall deadline on the I/O thread.
void CServerConnection::OnSendBacklogFull() {
    if (diag::On())
        diag::Write("send queue full (%llu bytes wait for the front to read them): requests refused",
                    static_cast<unsigned long long>(MaxSendBacklog));
    boost::asio::post(ReceiveTimer.get_executor(),
                      [self = std::static_pointer_cast<CServerConnection>(shared_from_this())] {
                          if (self->IsClosed()) return;
                          boost::system::error_code ignored;
                          self->ReceiveTimer.cancel(ignored);
                          self->ArmReceiveTimer();
                      });
}

void CServerConnection::ArmHeartbeatTimer() {
    CSupervision::Clock::time_point deadline;
    {
        const std::unique_lock<std::mutex> lock = LockSend();
        deadline = Supervision.HeartbeatDeadline();
    }
    boost::system::error_code ignored;
    HeartbeatTimer.expires_at(deadline, ignored);
    HeartbeatTimer.async_wait([self = std::static_pointer_cast<CServerConnection>(shared_from_this())](
                                  const boost::system::error_code& error) { self->OnHeartbeatDue(error); });
}

void CServerConnection::OnHeartbeatDue(const boost::system::error_code& error) {
    if (error == boost::asio::error::operation_aborted || IsClosed() || error) return;
    {
        const std::unique_lock<std::mutex> lock = LockSend();
        if (Supervision.HeartbeatDue(CSupervision::Clock::now())) {
            CAPIPackage heartbeat;  // ServiceNo 0, RequestID 0, empty body: a 54-byte frame
            heartbeat.BeginPackage(0, 0, SendBufferBlock.get() + FrameAssembler::LengthSize);
            (void)SendPackageLocked(heartbeat);
        }
    }
    ArmHeartbeatTimer();
}

void CServerConnection::OnClose(const char* reason) {
    boost::system::error_code ignored;
    HeartbeatTimer.cancel(ignored);
    ReceiveTimer.cancel(ignored);
    if (diag::On()) {
        if (*reason != '\0')
            diag::Write("connection closed: %s", reason);
        else
            diag::Write("connection lost: %s", Failure() ? Failure().message().c_str() : "closed");
    }
    Session.OnClosed(reason);
    Connector.OnConnectionClosed(*this);
}
