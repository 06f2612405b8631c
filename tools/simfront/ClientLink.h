// One client's connection to the front: frames of a 4-byte big-endian length and a payload, split by a
// FrameAssembler and handed to the owner; payloads framed and queued; supervision (a heartbeat after
// HeartbeatInterval without sending, close after ReceiveTimeout without receiving). Held by
// shared_ptr: the shell holds it while open, every pending read, write and timer wait holds a copy.
// All state is touched on the I/O thread only. Close reasons are the constants below.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/steady_timer.hpp>

#include "tools/simfront/Capture.h"
#include "tools/simfront/CoreTypes.h"
#include "tools/simfront/FlowJournal.h"
#include "transport/FrameAssembler.h"
#include "transport/TcpConnection.h"

namespace simfront {

namespace linkclose {
inline constexpr const char PeerClosed[] = "";  // read or write failure, the peer's shutdown included
inline constexpr const char ReceiveTimeout[] = "nothing received within the timeout";
inline constexpr const char FrameTooLarge[] = "frame longer than 8188 bytes";
inline constexpr const char BacklogTooLarge[] = "client does not read: send backlog too large";
inline constexpr const char RepliesOverBacklog[] =
    "client does not read: the replies it asked for would pass its send backlog";
inline constexpr const char OverShare[] =
    "client does not read: largest send backlog while the front's is over budget";
inline constexpr const char LoginTimeout[] = "no login within the login timeout";
inline constexpr const char InternalError[] = "internal error while handling a request";
inline constexpr const char Stopping[] = "front stopping";
inline constexpr const char Dropped[] = "dropped on request";
inline constexpr const char FaultClose[] = "closed by a fault";
}  // namespace linkclose

// What the faults make of a frame about to leave: sent as it is, dropped, sent twice, or cut (only its
// first KeepBytes sent) before the connection closes; delayed, paced or sent in segments.
struct FrameFate {
    enum class Act { Send, Drop, Twice, Close };
    Act What = Act::Send;
    uint32_t KeepBytes = UINT32_MAX;     // Close: of this frame, at most these bytes leave first
    bool Reset = false;                  // Close: with an RST
    std::chrono::milliseconds Delay{0};  // before it leaves, behind the frames delayed before it
    double BytesPerSecond = 0;           // paced at this rate; 0: at once
    uint32_t SegmentBytes = 0;           // in segments of this size, SegmentGap apart; 0: whole
    std::chrono::milliseconds SegmentGap{0};
    bool Plain() const {
        return What == Act::Send && Delay.count() == 0 && BytesPerSecond <= 0 && SegmentBytes == 0;
    }
};

// What a connection has carried, for the front's state.
struct LinkCounts {
    uint64_t BytesIn = 0;
    uint64_t BytesOut = 0;
    uint64_t FramesIn = 0;
    uint64_t FramesOut = 0;
};

struct LinkTiming {
    std::chrono::milliseconds HeartbeatInterval{60000};
    std::chrono::milliseconds ReceiveTimeout{120000};
    uint64_t MaxBacklog = 64u << 20;  // queued bytes beyond which a client that does not read is closed
};

// How much one client gets done per turn of the I/O thread before the others are served: frames of
// its requests handled, packages of its streamed replies built. And the queued bytes below which a
// streamed reply's next packages are built.
struct LinkTurn {
    static constexpr int Frames = 32;
    static constexpr int Packages = 16;
    static constexpr uint64_t LowWater = 256 * 1024;
};

class CClientLink final : public CTcpConnection {
  public:
    using Clock = std::chrono::steady_clock;
    // The send queue grows in blocks of this size; the backlog is counted in whole blocks.
    static constexpr uint32_t SendBlockSize = 64 * 1024;

    class COwner {
      public:
        virtual void OnPayload(CClientLink& link, uint8_t* payload, uint32_t length) = 0;
        virtual void OnLinkClosed(CClientLink& link, const char* reason) = 0;
        // Before bytes are queued for the link: false when they may not be (the link, or others,
        // have been closed to keep the budget; the bytes are dropped then).
        virtual bool Admit(CClientLink& link, uint64_t bytes) = 0;
        // The link's Queued() changed by delta.
        virtual void OnQueuedChanged(int64_t delta) = 0;
        // Bytes read: how long the faults hold them before they are handled (0: not at all).
        virtual std::chrono::milliseconds OnBytesIn(CClientLink& link) = 0;
        // Before a frame leaves (heartbeat: one of the link's own): what the faults make of it.
        virtual FrameFate OnFrameOut(CClientLink& link, const Payload& payload, bool heartbeat) = 0;

      protected:
        ~COwner() = default;
    };

    CClientLink(boost::asio::io_context& io, uint32_t id, COwner& owner, const LinkTiming& timing);

    // Once accepted: read loop and both supervision timers. With a capture, the connection and every
    // frame received and sent are recorded in it until the link closes, the passwords of the frames
    // received masked unless keepPasswords.
    void Start(CCapture* capture = nullptr, bool keepPasswords = false);
    // Frames and queues one payload, behind the streamed replies still being built, once the owner
    // admits its bytes.
    // batch: the frame may wait for the I/O thread's next write, with the frames sent before that
    // write, rather than leave in a send of its own (a burst of quotes in few writes).
    void SendPayload(const Payload& payload, bool batch = false);
    // A reply built as the client reads. While the client holds unread or promised bytes, one whose
    // estimate would take them beyond MaxBacklog closes it at once, before any of it is built; a reply
    // asked for with nothing pending is taken whatever its size.
    void SendStream(std::unique_ptr<CReplySource> source);
    // Closes the connection now (socket and queue) and tells the owner from a posted handler, so that
    // a caller iterating over clients is never disturbed.
    void CloseSoon(const char* reason);

    // The bytes queued for it: in the send queue and held behind a streamed reply.
    uint64_t Queued() const { return Accounted; }
    // The bytes its streamed replies still promise.
    uint64_t Promised() const;

    // Stalled, it neither reads nor writes and its own receive timeout waits, but the connection stays
    // open; what it was to send leaves once the stall ends.
    void Stall(bool on);
    bool Stalled() const { return IsStalled; }
    // Closes it with an RST rather than an orderly shutdown.
    void Reset(const char* reason);
    const LinkCounts& Counts() const { return Count; }
    const std::chrono::system_clock::time_point Since = std::chrono::system_clock::now();

    const uint32_t ID;
    std::string Peer;  // address:port, for the log

  private:
    int OnReceive(uint8_t* data, uint32_t length) override;
    void OnClose(const char* reason) override;
    void OnWritten() override;

    // Handles at most LinkTurn::Frames frames; true when the fed bytes are used up.
    bool TakeFrames();
    void PostFrames();
    // Frames and queues a payload once admitted.
    bool WriteFrame(const Payload& payload, bool batch = false);
    // Records one frame received in the capture.
    void CaptureReceived(const uint8_t* payload, uint32_t length);
    // Sends what waits in Pending while the queue is short, a bounded number of packages per turn.
    void Pump();
    void PostPump();
    // Tells the owner how Queued() changed.
    void Recount();
    // The frame as the faults shape it: at once, or through Shaped.
    void Emit(const uint8_t* frame, uint32_t size, bool heartbeat, const Payload& payload, bool batch);
    void Queue(const uint8_t* bytes, uint32_t size, Clock::time_point due);
    void Write(const uint8_t* bytes, uint32_t size, bool batch = false);
    void ArmShaper();
    void Flush();

    void ArmReceiveTimer();
    void OnReceiveTimeout(const boost::system::error_code& error);
    void ArmHeartbeatTimer();
    void OnHeartbeatDue(const boost::system::error_code& error);
    std::shared_ptr<CClientLink> Self() { return std::static_pointer_cast<CClientLink>(shared_from_this()); }

    boost::asio::io_context& Io;
    COwner& Owner;
    const LinkTiming Timing;
    FrameAssembler Frames;
    boost::asio::steady_timer ReceiveTimer;
    boost::asio::steady_timer HeartbeatTimer;
    CCapture* Capture = nullptr;
    bool KeepPasswords = false;
    Clock::time_point LastReceive;
    Clock::time_point LastSend;
    bool ReportLater = false;  // CloseSoon: OnLinkClosed from a posted handler
    bool PumpPosted = false;
    // What waits to be sent, in order: streamed replies and the payloads that came after them.
    struct Waiting {
        Payload Bytes;
        std::unique_ptr<CReplySource> Source;
    };
    std::deque<Waiting> Pending;
    uint64_t Held = 0;       // bytes of the payloads in Pending
    uint64_t Accounted = 0;  // Queued() as last told to the owner
    LinkCounts Count;
    bool IsStalled = false;
    bool ReadHeld = false;  // a read's bytes wait for the stall to end
    // Bytes that the faults hold back, with the time each piece may leave, in order.
    struct Shaped {
        Clock::time_point Due;
        std::vector<uint8_t> Bytes;
        enum class Then { Go, Close, Reset } After = Then::Go;
    };
    std::deque<Shaped> Shaping;
    uint64_t ShapedBytes = 0;
    bool SendingHeartbeat = false;
    boost::asio::steady_timer ShapeTimer;
    boost::asio::steady_timer ReadDelay;
    Clock::time_point LastDue;
};

}  // namespace simfront
