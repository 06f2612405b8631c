// Read loop, send queue and close path of a TCP connection.
#include "transport/TcpConnection.h"

#include <cerrno>

#include <sys/socket.h>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "transport/CloseReasons.h"

CTcpConnection::CTcpConnection(boost::asio::io_context& io, uint32_t sendBlockSize,
                               uint32_t receiveBufferSize)
    : Socket(io),
      ReceiveBuffer(new uint8_t[receiveBufferSize]),
      ReceiveBufferSize(receiveBufferSize),
      SendQueue(sendBlockSize) {}

CTcpConnection::~CTcpConnection() {
    boost::system::error_code ignored;
    Socket.close(ignored);
}

void CTcpConnection::Start() {
    {
        std::lock_guard<std::mutex> lock(SendMutex);
        SendFd = Socket.native_handle();
    }
    Read();
}

void CTcpConnection::Read() {
    Socket.async_read_some(boost::asio::buffer(ReceiveBuffer.get(), ReceiveBufferSize),
                           [self = shared_from_this()](const boost::system::error_code& error,
                                                       size_t length) { self->OnReadSome(error, length); });
}

void CTcpConnection::OnReadSome(const boost::system::error_code& error, size_t length) {
    // Our own close completes the read as cancelled; there is no other local abort of a connected socket
    // here, so every further failure, the peer's shutdown included, closes.
    if (error == boost::asio::error::operation_aborted || IsClosed()) return;
    if (error) {
        FailureCode = error;
        Close(closereason::ConnectionLost);
        return;
    }
    Reads.store(Reads.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (OnReceive(ReceiveBuffer.get(), static_cast<uint32_t>(length)) < 0) return;
    Read();
}

int CTcpConnection::Send(const uint8_t* data, uint32_t length) {
    std::lock_guard<std::mutex> lock(SendMutex);
    SendLocked(data, length);
    return 0;
}

void CTcpConnection::SendLocked(const uint8_t* data, uint32_t length, bool mayWriteNow) {
    if (Closed.load(std::memory_order_relaxed)) return;  // nothing more leaves a closed connection
    if (mayWriteNow && SendQueue.Pending() == 0 && SendFd >= 0) {
        const uint32_t sent = SendNow(data, length);
        data += sent;
        length -= sent;
    }
    // The queue was empty: from now on the I/O thread writes it, and later bytes queue up behind.
    if (SendQueue.Append(data, length))
        boost::asio::post(Socket.get_executor(), [self = shared_from_this()] { self->Write(); });
}

// One non-blocking send of the bytes; returns how many the kernel took. A failure takes none: the
// bytes are queued and the I/O thread's write meets the failure again and closes the connection.
uint32_t CTcpConnection::SendNow(const uint8_t* data, uint32_t length) {
    for (;;) {
        const ssize_t n = ::send(SendFd, data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) return static_cast<uint32_t>(n);
        if (errno != EINTR) return 0;
    }
}

void CTcpConnection::Write() {
    CSendQueue::Chunk chunk{nullptr, 0};
    {
        std::lock_guard<std::mutex> lock(SendMutex);
        if (Closed.load(std::memory_order_relaxed)) return;
        chunk = SendQueue.NextWrite();
    }
    // The chunk's bytes stay put while it is written: Send only appends after them.
    boost::asio::async_write(
        Socket, boost::asio::buffer(chunk.Data, chunk.Size),
        [self = shared_from_this()](const boost::system::error_code& error, size_t length) {
            self->OnWriteDone(error, length);
        });
}

void CTcpConnection::OnWriteDone(const boost::system::error_code& error, size_t length) {
    if (error == boost::asio::error::operation_aborted || IsClosed()) return;
    if (error) {
        FailureCode = error;
        Close(closereason::ConnectionLost);
        return;
    }
    bool more;
    {
        std::lock_guard<std::mutex> lock(SendMutex);
        more = SendQueue.Written(static_cast<uint32_t>(length));
    }
    if (more) Write();
}

size_t CTcpConnection::SendBlockCount() const {
    std::lock_guard<std::mutex> lock(SendMutex);
    return SendQueue.BlockCount();
}

void CTcpConnection::Close(const char* reason) {
    {
        std::lock_guard<std::mutex> lock(SendMutex);
        if (Closed.load(std::memory_order_relaxed)) return;
        Closed.store(true, std::memory_order_release);
        SendFd = -1;
        boost::system::error_code ignored;
        Socket.close(ignored);
    }
    OnClose(reason);
}
