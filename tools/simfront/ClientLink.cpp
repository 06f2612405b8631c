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

// The send blocks of every link of the process: a stream of quotes keeps reusing a few, and at most
// 4 MiB of spares stay once the clients have read.
std::shared_ptr<CBlockPool> SendBlocks() {
    static const std::shared_ptr<CBlockPool> pool =
        std::make_shared<CBlockPool>(CClientLink::SendBlockSize, 64);
    return pool;
}
}  // namespace

CClientLink::CClientLink(boost::asio::io_context& io, uint32_t id, COwner& owner, const LinkTiming& timing)
    : CTcpConnection(io, SendBlocks(), LinkReceiveBufferSize),
      ID(id),
      Io(io),
      Owner(owner),
      Timing(timing),
      ReceiveTimer(io),
      HeartbeatTimer(io),
      ShapeTimer(io),
      ReadDelay(io) {}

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
    Count.BytesIn += length;
    Frames.Feed(data, length);
    if (IsStalled) {
        // The bytes wait in the receive buffer, and the next read for the end of the stall.
        ReadHeld = true;
        return 1;
    }
    if (const std::chrono::milliseconds delay = Owner.OnBytesIn(*this); delay.count() > 0) {
        // Read latency: the bytes wait in the receive buffer, and the next read with them.
        ReadDelay.expires_after(delay);
        ReadDelay.async_wait([self = Self()](const boost::system::error_code& error) {
            if (!error && !self->IsClosed()) self->PostFrames();
        });
        return 1;
    }
    if (TakeFrames()) return IsClosed() ? -1 : 0;
    if (IsClosed()) return -1;
    PostFrames();
    return 1;
}

// More frames wait in the receive buffer: the other clients first, then the rest, then a read.
void CClientLink::PostFrames() {
    boost::asio::post(Io, [self = Self()] {
        if (self->IsClosed()) return;
        if (self->IsStalled) {
            self->ReadHeld = true;
            return;
        }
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
        ++Count.FramesIn;
        if (Capture != nullptr) CaptureReceived(frame.Payload, frame.Length);
        Owner.OnPayload(*this, frame.Payload, frame.Length);
        if (IsClosed()) return true;
        if (IsStalled) return false;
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

bool CClientLink::WriteFrame(const Payload& payload, bool batch) {
    if (IsClosed() || !Owner.Admit(*this, FrameAssembler::LengthSize + payload.size())) return false;
    // One frame in one piece: the length and the payload leave together.
    uint8_t frame[FrameAssembler::MaxFrameLength];
    const uint32_t size = static_cast<uint32_t>(std::min<size_t>(payload.size(), MaxPayloadLength));
    be::Store32(frame, size);
    std::memcpy(frame + FrameAssembler::LengthSize, payload.data(), size);
    Emit(frame, FrameAssembler::LengthSize + size, std::exchange(SendingHeartbeat, false), payload, batch);
    LastSend = Clock::now();
    Recount();
    return true;
}

void CClientLink::SendPayload(const Payload& payload, bool batch) {
    if (IsClosed()) return;
    if (Pending.empty()) {
        (void)WriteFrame(payload, batch);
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
    // A stalled connection is ended by its peer's timeout, not this one.
    if (IsStalled) LastReceive = Clock::now();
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
        SendingHeartbeat = true;
        SendPayload(heartbeat.Bytes());
        SendingHeartbeat = false;
    }
    ArmHeartbeatTimer();
}

// ---- faults

void CClientLink::Write(const uint8_t* bytes, uint32_t size, bool batch) {
    if (batch) {
        const std::unique_lock<std::mutex> lock = LockSend();
        (void)SendLocked(bytes, size, true);
    } else {
        (void)Send(bytes, size);
    }
    if (Capture != nullptr) Capture->Data(ID, false, bytes, size);
    Count.BytesOut += size;
}

void CClientLink::Emit(const uint8_t* frame, uint32_t size, bool heartbeat, const Payload& payload,
                       bool batch) {
    const FrameFate fate = Owner.OnFrameOut(*this, payload, heartbeat);
    if (fate.What == FrameFate::Act::Drop) return;
    ++Count.FramesOut;
    if (fate.Plain() && Shaping.empty() && !IsStalled) {
        Write(frame, size, batch);
        return;
    }
    const Clock::time_point now = Clock::now();
    Clock::time_point due = std::max(now + fate.Delay, Shaping.empty() ? now : LastDue);
    const uint32_t keep = fate.What == FrameFate::Act::Close ? std::min(size, fate.KeepBytes) : size;
    const uint32_t step = fate.SegmentBytes > 0 ? fate.SegmentBytes : std::max<uint32_t>(keep, 1);
    for (int copy = fate.What == FrameFate::Act::Twice ? 2 : 1; copy > 0; --copy) {
        for (uint32_t at = 0; at < keep; at += step) {
            const uint32_t n = std::min(step, keep - at);
            if (at > 0) due += fate.SegmentGap;
            if (fate.BytesPerSecond > 0)
                due += std::chrono::microseconds(static_cast<int64_t>(n * 1e6 / fate.BytesPerSecond));
            Queue(frame + at, n, due);
        }
    }
    if (fate.What == FrameFate::Act::Close) {
        Queue(nullptr, 0, due);
        Shaping.back().After = fate.Reset ? Shaped::Then::Reset : Shaped::Then::Close;
    }
    ArmShaper();
}

void CClientLink::Queue(const uint8_t* bytes, uint32_t size, Clock::time_point due) {
    Shaping.push_back({due, std::vector<uint8_t>(bytes, bytes + size), Shaped::Then::Go});
    LastDue = due;
    ShapedBytes += size;
    // Held back bytes count against the backlog as queued ones do.
    if (ShapedBytes > Timing.MaxBacklog) CloseSoon(linkclose::BacklogTooLarge);
}

void CClientLink::ArmShaper() {
    if (Shaping.empty() || IsStalled || IsClosed()) return;
    boost::system::error_code ignored;
    ShapeTimer.expires_at(Shaping.front().Due, ignored);
    ShapeTimer.async_wait([self = Self()](const boost::system::error_code& error) {
        if (!error) self->Flush();
    });
}

void CClientLink::Flush() {
    const Clock::time_point now = Clock::now();
    while (!Shaping.empty() && !IsStalled && !IsClosed() && Shaping.front().Due <= now) {
        Shaped next = std::move(Shaping.front());
        Shaping.pop_front();
        ShapedBytes -= next.Bytes.size();
        if (!next.Bytes.empty()) Write(next.Bytes.data(), static_cast<uint32_t>(next.Bytes.size()));
        if (next.After == Shaped::Then::Close) Close(linkclose::FaultClose);
        if (next.After == Shaped::Then::Reset) Reset(linkclose::FaultClose);
    }
    ArmShaper();
}

void CClientLink::Stall(bool on) {
    if (IsStalled == on || IsClosed()) return;
    IsStalled = on;
    if (on) return;
    LastReceive = Clock::now();
    if (std::exchange(ReadHeld, false)) PostFrames();
    // What was held leaves now, in order, then at the pace it was given.
    const Clock::time_point now = Clock::now();
    for (Shaped& s : Shaping)
        s.Due = std::max(s.Due, now);
    ArmShaper();
}

void CClientLink::Reset(const char* reason) {
    boost::system::error_code ignored;
    Socket.set_option(boost::asio::socket_base::linger(true, 0), ignored);
    Close(reason);
}

void CClientLink::OnClose(const char* reason) {
    boost::system::error_code ignored;
    HeartbeatTimer.cancel(ignored);
    ReceiveTimer.cancel(ignored);
    ShapeTimer.cancel(ignored);
    ReadDelay.cancel(ignored);
    Shaping.clear();
    ShapedBytes = 0;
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
