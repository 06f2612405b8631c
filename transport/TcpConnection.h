// One TCP socket on the session's I/O context: a read loop into a fixed receive buffer, a send path
// that writes straight from the sending thread whenever the kernel takes the bytes, a send queue for
// the rest (with an optional limit), and a close path that reports its cause through OnClose. Held by
// shared_ptr (create with std::make_shared); every pending read and wait holds a copy, so the object
// lives until the last of them has completed.
//
// Threads: Send runs on any thread. The send lock serialises it with the I/O thread's writes and with
// Close, so that bytes leave in the order of the Send calls, a frame is never cut by another, and no
// byte is written once the socket is closed (its descriptor may already belong to another socket).
// Whichever thread holds the lock writes the queue with non-blocking sends; the I/O thread only waits
// for the socket to become writable when the kernel takes no more. Everything else runs on the I/O
// thread, or in a session shutdown once that thread has left its run loop.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "transport/SendQueue.h"

class CTcpConnection : public std::enable_shared_from_this<CTcpConnection> {
  public:
    enum class SendResult {
        Sent,    // written, or queued behind bytes still waiting
        Closed,  // the connection has closed: nothing sent
        Full,    // the queue would grow beyond its limit: nothing queued
    };

    // sendBacklogLimit: the bytes that may wait in the send queue; a Send that would take the queue
    // beyond it is refused whole.
    CTcpConnection(boost::asio::io_context& io, uint32_t sendBlockSize, uint32_t receiveBufferSize,
                   uint64_t sendBacklogLimit = UINT64_MAX);
    // The same with send blocks from a pool that many connections share.
    CTcpConnection(boost::asio::io_context& io, std::shared_ptr<CBlockPool> sendBlocks,
                   uint32_t receiveBufferSize, uint64_t sendBacklogLimit = UINT64_MAX);
    virtual ~CTcpConnection();
    CTcpConnection(const CTcpConnection&) = delete;
    CTcpConnection& operator=(const CTcpConnection&) = delete;

    // Closes the socket if open and opens it again for the protocol, close-on-exec from its creation,
    // so that no program started by the calling program inherits it. I/O thread (or Init's thread).
    void OpenSocket(const boost::asio::ip::tcp& protocol, boost::system::error_code& error);
    // Starts the read loop on the connected socket.
    void Start();
    // Any thread. Writes the bytes with a non-blocking send on this thread when nothing is queued; what
    // the kernel does not take at once (or everything, while earlier bytes still wait) is queued behind.
    SendResult Send(const uint8_t* data, uint32_t length);
    // Marks the connection closed, closes the socket (a pending read or wait completes as cancelled)
    // and reports OnClose(reason). A closed connection is never reopened; a second Close does nothing.
    void Close(const char* reason);

    // Any thread.
    bool IsClosed() const { return Closed.load(std::memory_order_acquire); }
    // Reads that delivered bytes so far. Any thread.
    uint64_t ReadCount() const { return Reads.load(std::memory_order_relaxed); }
    // At least one read has delivered bytes: the peer spoke on this connection.
    bool HasReceived() const { return ReadCount() > 0; }
    // What the system reported when a read or write failed (and closed the connection); empty otherwise.
    // I/O thread.
    const boost::system::error_code& Failure() const { return FailureCode; }
    size_t SendBlockCount() const;
    // The bytes queued and not yet written. Any thread.
    uint64_t QueuedBytes() const;

    boost::asio::ip::tcp::socket Socket;

  protected:
    using Clock = std::chrono::steady_clock;

    // Held while bytes are written or queued, and by Close. Held briefly: never around a callback.
    std::unique_lock<std::mutex> LockSend() const { return std::unique_lock<std::mutex>(SendMutex); }
    // Send with the send lock held. With mayBatch true the bytes are queued for the I/O thread even when
    // nothing waits, so that a burst of sends leaves in few writes; the I/O thread writes them before it
    // next calls the program (ProgramCall), and a send made meanwhile writes them itself.
    SendResult SendLocked(const uint8_t* data, uint32_t length, bool mayBatch = false);
    // Once the queue has refused a request, it counts as full until it has drained to half its limit;
    // while full, since when no byte has left (the refusal, or the last byte written): the start of a
    // stall. The epoch while not full. Under the send lock.
    Clock::time_point StalledSince() const {
        return RefusingSince == Clock::time_point{} ? RefusingSince : std::max(RefusingSince, LastWritten);
    }

    // The I/O thread is about to run code of the calling program (a callback) for as long as this lives:
    // bytes batched for it are written first, and sends from other threads meanwhile do not batch.
    class ProgramCall {
      public:
        explicit ProgramCall(CTcpConnection& connection);
        ~ProgramCall();
        ProgramCall(const ProgramCall&) = delete;
        ProgramCall& operator=(const ProgramCall&) = delete;

      private:
        CTcpConnection& Connection;
    };
    // True while a ProgramCall lives. Under the send lock.
    bool InProgramCall() const { return ProgramCalls > 0; }

    // The connection has closed; called once. What was queued is gone already.
    virtual void OnClose(const char* reason) = 0;
    // The bytes of one read. Negative when the connection has closed itself: reading stops. Positive
    // when the bytes are not all handled yet: the next read waits for ResumeReading.
    virtual int OnReceive(uint8_t* data, uint32_t length) = 0;
    // The queue has just refused a request after taking the previous one (a stall may begin); under the
    // send lock, on the sending thread: post, do not call back.
    virtual void OnSendBacklogFull() {}
    // The I/O thread has written queued bytes once the socket became writable again (the queue has
    // shrunk). I/O thread, no lock held.
    virtual void OnWritten() {}
    // Starts the next read after OnReceive returned a positive value.
    void ResumeReading() {
        if (!IsClosed()) Read();
    }

  private:
    void Read();
    void OnReadSome(const boost::system::error_code& error, size_t length);
    // Writes queued bytes until the queue is empty or the kernel takes no more; then waits for the
    // socket to become writable (through the I/O thread). Under the send lock.
    void WriteQueued();
    // Non-blocking send of the bytes: how many the kernel took, 0 when it takes none now. A failure
    // takes none and has the I/O thread close the connection.
    uint32_t SendNow(const uint8_t* data, uint32_t length);
    void ScheduleWrite();
    void WaitWritable();

    std::unique_ptr<uint8_t[]> ReceiveBuffer;
    const uint32_t ReceiveBufferSize;
    const uint64_t SendBacklogLimit;
    mutable std::mutex SendMutex;
    CSendQueue SendQueue;                   // under SendMutex
    int SendFd = -1;                        // under SendMutex: the socket's descriptor from Start until Close
    bool WriteScheduled = false;            // under SendMutex: the I/O thread will write the queue
    bool WritableWait = false;              // under SendMutex: a wait for writability is pending or posted
    bool WriteFailed = false;               // under SendMutex: a send failed; the I/O thread closes
    int ProgramCalls = 0;                   // under SendMutex
    Clock::time_point RefusingSince{};      // under SendMutex: the refusal that made the queue full
    Clock::time_point LastWritten{};        // under SendMutex: while full, the last time bytes left
    std::atomic<bool> Closed{false};        // set under SendMutex
    std::atomic<uint64_t> Reads{0};         // written on the I/O thread
    boost::system::error_code FailureCode;  // I/O thread
};
