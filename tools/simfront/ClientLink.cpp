// Framing, supervision and closing of a client connection, in the order of its life.
#include "tools/simfront/ClientLink.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>

#include "codec/ByteOrder.h"
#include "tools/simfront/Packages.h"

namespace simfront {

namespace {
constexpr uint32_t LinkReceiveBufferSize = 64 * 1024;
}  // namespace

CClientLink::CClientLink(boost::asio::io_context& io, uint32_t id, COwner& owner, const LinkTiming& timing)
    : CTcpConnection(io, SendBlockSize, LinkReceiveBufferSize),
      ID(id),
      Io(io),
      Owner(owner),
      Timing(timing),
      ReceiveTimer(io),
      HeartbeatTimer(io) {}

namespace {
CCapture::Endpoint CaptureEndpoint(const boost::asio::ip::tcp::endpoint& endpoint) {
    const boost::asio::ip::address address = endpoint.address();
    uint32_t v4 = 0x7f000001;
    if (address.is_v4())
        v4 = address.to_v4().to_uint();
    else if (address.to_v6().is_v4_mapped())
        v4 = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6()).to_uint();
    return {v4, endpoint.port()};
}
}  // namespace

void CClientLink::Start(CCapture* capture, bool keepPasswords) {
    KeepPasswords = keepPasswords;
    boost::system::error_code remoteError, localError;
    const auto remote = Socket.remote_endpoint(remoteError);
    const auto local = Socket.local_endpoint(localError);
    if (capture != nullptr && !remoteError && !localError) {
        Capture = capture;
        Capture->Open(ID, CaptureEndpoint(remote), CaptureEndpoint(local));
    }
    LastReceive = LastSend = Clock::now();
    CTcpConnection::Start();
    ArmReceiveTimer();
    ArmHeartbeatTimer();
}

int CClientLink::OnReceive(uint8_t* data, uint32_t length) {
    LastReceive = Clock::now();
    Frames.Feed(data, length);
    if (TakeFrames()) return IsClosed() ? -1 : 0;
    if (IsClosed()) return -1;
    PostFrames();
    return 1;
}

// More frames wait in the receive buffer: the other clients first, then the rest, then a read.
void CClientLink::PostFrames() {
    boost::asio::post(Io, [self = Self()] {
        if (self->IsClosed()) return;
        if (!self->TakeFrames())
            self->PostFrames();
        else if (!self->IsClosed())
            self->ResumeReading();
    });
}

bool CClientLink::TakeFrames() {
    for (int n = 0; n < LinkTurn::Frames; ++n) {
        const FrameAssembler::Result frame = Frames.Next();
        if (frame.Kind == FrameAssembler::Status::NeedMore) return true;
        if (frame.Kind == FrameAssembler::Status::TooLarge) {
            Close(linkclose::FrameTooLarge);
            return true;
        }
        if (Capture != nullptr) CaptureReceived(frame.Payload, frame.Length);
        Owner.OnPayload(*this, frame.Payload, frame.Length);
        if (IsClosed()) return true;
    }
    return false;
}

// Frame by frame rather than read by read, so that the passwords can be masked.
void CClientLink::CaptureReceived(const uint8_t* payload, uint32_t length) {
    uint8_t frame[FrameAssembler::MaxFrameLength];
    const uint32_t size = std::min<uint32_t>(length, MaxPayloadLength);
    be::Store32(frame, size);
    std::memcpy(frame + FrameAssembler::LengthSize, payload, size);
    if (!KeepPasswords) MaskPasswords(frame + FrameAssembler::LengthSize, size);
    Capture->Data(ID, true, frame, FrameAssembler::LengthSize + size);
}

bool CClientLink::WriteFrame(const Payload& payload) {
    if (IsClosed() || !Owner.Admit(*this, FrameAssembler::LengthSize + payload.size())) return false;
    // One frame in one piece: the length and the payload leave together.
    uint8_t frame[FrameAssembler::MaxFrameLength];
    const uint32_t size = static_cast<uint32_t>(std::min<size_t>(payload.size(), MaxPayloadLength));
    be::Store32(frame, size);
    std::memcpy(frame + FrameAssembler::LengthSize, payload.data(), size);
    Send(frame, FrameAssembler::LengthSize + size);
    if (Capture != nullptr) Capture->Data(ID, false, frame, FrameAssembler::LengthSize + size);
    LastSend = Clock::now();
    Recount();
    return true;
}

void CClientLink::SendPayload(const Payload& payload) {
    if (IsClosed()) return;
    if (Pending.empty()) {
        (void)WriteFrame(payload);
        return;
    }
    if (!Owner.Admit(*this, FrameAssembler::LengthSize + payload.size())) return;
    Held += payload.size();
    Pending.push_back({payload, nullptr});
    Recount();
}

uint64_t CClientLink::Promised() const {
    uint64_t bytes = 0;
    for (const Waiting& w : Pending) {
        if (w.Source) bytes += w.Source->Estimate();
    }
    return bytes;
}

void CClientLink::SendStream(std::unique_ptr<CReplySource> source) {
    if (IsClosed()) return;
    const uint64_t before = Queued() + Promised();
    if (before > 0 && before + source->Estimate() > Timing.MaxBacklog) {
        CloseSoon(linkclose::RepliesOverBacklog);
        return;
    }
    // A reply behind others waits for them: the pump already under way builds it in its turn.
    const bool first = Pending.empty();
    Pending.push_back({{}, std::move(source)});
    if (first) Pump();
}

void CClientLink::Pump() {
    for (int built = 0; !Pending.empty() && !IsClosed();) {
        // Below the low water mark the next packages are built; above it the write that drains the
        // queue calls again.
        if (QueuedBytes() >= LinkTurn::LowWater) return;
        if (built == LinkTurn::Packages) {
            PostPump();
            return;
        }
        Waiting& next = Pending.front();
        Payload package;
        if (next.Source) {
            if (!next.Source->Next(package)) {
                Pending.pop_front();
                continue;
            }
        } else {
            package = std::move(next.Bytes);
            Held -= package.size();
            Pending.pop_front();
            Recount();  // its bytes move from the held ones to the queue: counted once
        }
        ++built;
        if (!WriteFrame(package)) return;
    }
    Recount();
}

void CClientLink::PostPump() {
    if (std::exchange(PumpPosted, true)) return;
    boost::asio::post(Io, [self = Self()] {
        self->PumpPosted = false;
        self->Pump();
    });
}

void CClientLink::OnWritten() {
    Recount();
    if (!Pending.empty()) Pump();
}

void CClientLink::Recount() {
    const uint64_t now = IsClosed() ? 0 : QueuedBytes() + Held;
    const int64_t delta = static_cast<int64_t>(now) - static_cast<int64_t>(Accounted);
    Accounted = now;
    if (delta != 0) Owner.OnQueuedChanged(delta);
}

void CClientLink::CloseSoon(const char* reason) {
    ReportLater = true;
    Close(reason);
}

// The timers wait for the supervision deadlines; one that fires before its deadline has moved on
// (bytes received, a package sent) waits again for the new deadline.
void CClientLink::ArmReceiveTimer() {
    boost::system::error_code ignored;
    ReceiveTimer.expires_at(LastReceive + Timing.ReceiveTimeout, ignored);
    ReceiveTimer.async_wait(
        [self = Self()](const boost::system::error_code& error) { self->OnReceiveTimeout(error); });
}

void CClientLink::OnReceiveTimeout(const boost::system::error_code& error) {
    if (error == boost::asio::error::operation_aborted || IsClosed() || error) return;
    if (Clock::now() >= LastReceive + Timing.ReceiveTimeout) {
        Close(linkclose::ReceiveTimeout);
        return;
    }
    ArmReceiveTimer();
}

void CClientLink::ArmHeartbeatTimer() {
    boost::system::error_code ignored;
    HeartbeatTimer.expires_at(LastSend + Timing.HeartbeatInterval, ignored);
    HeartbeatTimer.async_wait(
        [self = Self()](const boost::system::error_code& error) { self->OnHeartbeatDue(error); });
}

void CClientLink::OnHeartbeatDue(const boost::system::error_code& error) {
    if (error == boost::asio::error::operation_aborted || IsClosed() || error) return;
    if (Clock::now() >= LastSend + Timing.HeartbeatInterval) {
        const COutPackage heartbeat(0, 0);  // ServiceNo 0, RequestID 0, empty body: a 54-byte frame
        SendPayload(heartbeat.Bytes());
    }
    ArmHeartbeatTimer();
}

void CClientLink::OnClose(const char* reason) {
    boost::system::error_code ignored;
    HeartbeatTimer.cancel(ignored);
    ReceiveTimer.cancel(ignored);
    if (Capture != nullptr) Capture->Close(ID);
    Capture = nullptr;
    Pending.clear();
    Held = 0;
    Recount();
    if (!ReportLater) {
        Owner.OnLinkClosed(*this, reason);
        return;
    }
    boost::asio::post(Io, [self = Self(), reason] { self->Owner.OnLinkClosed(*self, reason); });
}

}  // namespace simfront
