// One TCP socket on the session's I/O context: a read loop into a fixed receive buffer, a send path
// that writes straight from the sending thread while nothing else is waiting to be written, an
// unbounded send queue with one write in flight for the rest, and a close path that reports its cause
// through OnClose. Held by shared_ptr (create with std::make_shared); every pending read and write holds
// a copy, so the object lives until the last of them has completed.
//
// Threads: Send runs on any thread. The send lock serialises it with the I/O thread's writes and with
// Close, so that bytes leave in the order of the Send calls, a frame is never cut by another, and no
// byte is written once the socket is closed (its descriptor may already belong to another socket).
// Everything else runs on the I/O thread, or in a session shutdown once that thread has left its run
// loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "transport/SendQueue.h"

class CTcpConnection : public std::enable_shared_from_this<CTcpConnection> {
  public:
    CTcpConnection(boost::asio::io_context& io, uint32_t sendBlockSize, uint32_t receiveBufferSize);
    virtual ~CTcpConnection();
    CTcpConnection(const CTcpConnection&) = delete;
    CTcpConnection& operator=(const CTcpConnection&) = delete;

    // Starts the read loop on the connected socket.
    void Start();
    // Any thread. When nothing is queued or being written, writes the bytes with a non-blocking send
    // on this thread; what the kernel does not take at once (or everything, while earlier bytes still
    // wait) is queued behind and written by the I/O thread. Drops the bytes once closed. Always 0.
    int Send(const uint8_t* data, uint32_t length);
    // Marks the connection closed, closes the socket (pending reads and writes complete as cancelled)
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

    boost::asio::ip::tcp::socket Socket;

  protected:
    // Held while bytes are written or queued, and by Close. Held briefly: never around a callback.
    std::unique_lock<std::mutex> LockSend() const { return std::unique_lock<std::mutex>(SendMutex); }
    // Send with the send lock held. With mayWriteNow false the bytes are queued for the I/O thread even
    // when nothing waits, so that a burst of sends leaves in few writes.
    void SendLocked(const uint8_t* data, uint32_t length, bool mayWriteNow = true);

    // The connection has closed; called once.
    virtual void OnClose(const char* reason) = 0;
    // The bytes of one read. Negative when the connection has closed itself: reading stops.
    virtual int OnReceive(uint8_t* data, uint32_t length) = 0;

  private:
    void Read();
    void OnReadSome(const boost::system::error_code& error, size_t length);
    uint32_t SendNow(const uint8_t* data, uint32_t length);
    void Write();
    void OnWriteDone(const boost::system::error_code& error, size_t length);

    std::unique_ptr<uint8_t[]> ReceiveBuffer;
    const uint32_t ReceiveBufferSize;
    mutable std::mutex SendMutex;
    CSendQueue SendQueue;  // under SendMutex; not empty exactly while the I/O thread owns the writing
    int SendFd = -1;       // under SendMutex: the socket's descriptor from Start until Close
    std::atomic<bool> Closed{false};        // set under SendMutex
    std::atomic<uint64_t> Reads{0};         // written on the I/O thread
    boost::system::error_code FailureCode;  // I/O thread
};
