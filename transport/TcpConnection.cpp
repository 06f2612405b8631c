// Read loop, send queue and close path of a TCP connection.
#include "transport/TcpConnection.h"

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

#include "transport/CloseReasons.h"

CTcpConnection::CTcpConnection(boost::asio::io_context& io, uint32_t sendBlockSize,
                               uint32_t receiveBufferSize, uint64_t sendBacklogLimit)
    : Socket(io),
      ReceiveBuffer(new uint8_t[receiveBufferSize]),
      ReceiveBufferSize(receiveBufferSize),
      SendBacklogLimit(sendBacklogLimit),
      SendQueue(sendBlockSize) {}

CTcpConnection::CTcpConnection(boost::asio::io_context& io, std::shared_ptr<CBlockPool> sendBlocks,
                               uint32_t receiveBufferSize, uint64_t sendBacklogLimit)
    : Socket(io),
      ReceiveBuffer(new uint8_t[receiveBufferSize]),
      ReceiveBufferSize(receiveBufferSize),
      SendBacklogLimit(sendBacklogLimit),
      SendQueue(std::move(sendBlocks)) {}

CTcpConnection::~CTcpConnection() {
    boost::system::error_code ignored;
    Socket.close(ignored);
}

void CTcpConnection::OpenSocket(const boost::asio::ip::tcp& protocol, boost::system::error_code& error) {
    boost::system::error_code ignored;
    Socket.close(ignored);
    const int fd = ::socket(protocol.family(), SOCK_STREAM | SOCK_CLOEXEC, protocol.protocol());
    if (fd < 0) {
        error = boost::system::error_code(errno, boost::system::system_category());
        return;
    }
    Socket.assign(protocol, fd, error);
    if (error) ::close(fd);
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
    {
        const ProgramCall call(*this);  // the packages of this read reach the program's callbacks
        if (OnReceive(ReceiveBuffer.get(), static_cast<uint32_t>(length)) != 0) return;
    }
    Read();
}

CTcpConnection::SendResult CTcpConnection::Send(const uint8_t* data, uint32_t length) {
    std::lock_guard<std::mutex> lock(SendMutex);
    return SendLocked(data, length);
}

CTcpConnection::SendResult CTcpConnection::SendLocked(const uint8_t* data, uint32_t length, bool mayBatch) {
    if (Closed.load(std::memory_order_relaxed)) return SendResult::Closed;
    if (length > SendBacklogLimit - SendQueue.Pending()) {
        if (RefusingSince == Clock::time_point{}) {
            RefusingSince = Clock::now();
            OnSendBacklogFull();
        }
        return SendResult::Full;
    }
    // Batching is for the I/O thread to write; while it runs the program it would not, so nothing waits.
    const bool batch = mayBatch && ProgramCalls == 0;
    if (!batch && SendQueue.Pending() == 0 && SendFd >= 0 && !WriteFailed) {
        const uint32_t sent = SendNow(data, length);
        data += sent;
        length -= sent;
    }
    if (length == 0) return SendResult::Sent;
    (void)SendQueue.Append(data, length);
    if (batch) {
        ScheduleWrite();
    } else {
        WriteQueued();  // earlier bytes first: those batched, or what the kernel did not take before
    }
    return SendResult::Sent;
}

void CTcpConnection::WriteQueued() {
    while (SendQueue.Pending() > 0 && SendFd >= 0 && !WriteFailed) {
        const CSendQueue::Chunk chunk = SendQueue.NextWrite();
        const uint32_t sent = SendNow(chunk.Data, chunk.Size);
        if (sent == 0) break;
        (void)SendQueue.Written(sent);
        if (RefusingSince != Clock::time_point{}) {
            // Progress: a full queue is no longer stalled, and once half drained no longer full.
            if (SendQueue.Pending() <= SendBacklogLimit / 2)
                RefusingSince = Clock::time_point{};
            else
                LastWritten = Clock::now();
        }
    }
    if (SendQueue.Pending() > 0 && SendFd >= 0 && !WriteFailed) WaitWritable();
}

// One non-blocking send of the bytes; returns how many the kernel took.
uint32_t CTcpConnection::SendNow(const uint8_t* data, uint32_t length) {
    for (;;) {
        const ssize_t n = ::send(SendFd, data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) return static_cast<uint32_t>(n);
        if (n == 0) return 0;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) return 0;
        // The socket failed: what is queued stays there, and the I/O thread closes the connection.
        WriteFailed = true;
        boost::asio::post(Socket.get_executor(),
                          [self = shared_from_this(),
                           error = boost::system::error_code(errno, boost::system::system_category())] {
                              if (self->IsClosed()) return;
                              self->FailureCode = error;
                              self->Close(closereason::ConnectionLost);
                          });
        return 0;
    }
}

void CTcpConnection::ScheduleWrite() {
    if (WriteScheduled || WritableWait) return;
    WriteScheduled = true;
    boost::asio::post(Socket.get_executor(), [self = shared_from_this()] {
        std::lock_guard<std::mutex> lock(self->SendMutex);
        self->WriteScheduled = false;
        if (!self->Closed.load(std::memory_order_relaxed)) self->WriteQueued();
    });
}

// The socket object is the I/O thread's: the wait is started there.
void CTcpConnection::WaitWritable() {
    if (WritableWait) return;
    WritableWait = true;
    boost::asio::post(Socket.get_executor(), [self = shared_from_this()] {
        if (self->IsClosed()) return;
        self->Socket.async_wait(boost::asio::ip::tcp::socket::wait_write,
                                [self](const boost::system::error_code& error) {
                                    {
                                        std::lock_guard<std::mutex> lock(self->SendMutex);
                                        self->WritableWait = false;
                                        if (error || self->Closed.load(std::memory_order_relaxed)) return;
                                        self->WriteQueued();
                                    }
                                    self->OnWritten();
                                });
    });
}

CTcpConnection::ProgramCall::ProgramCall(CTcpConnection& connection) : Connection(connection) {
    std::lock_guard<std::mutex> lock(Connection.SendMutex);
    ++Connection.ProgramCalls;
    if (!Connection.Closed.load(std::memory_order_relaxed))
        Connection.WriteQueued();  // a batch that waits for this thread leaves before the program runs
}

CTcpConnection::ProgramCall::~ProgramCall() {
    std::lock_guard<std::mutex> lock(Connection.SendMutex);
    --Connection.ProgramCalls;
}

size_t CTcpConnection::SendBlockCount() const {
    std::lock_guard<std::mutex> lock(SendMutex);
    return SendQueue.BlockCount();
}

uint64_t CTcpConnection::QueuedBytes() const {
    std::lock_guard<std::mutex> lock(SendMutex);
    return SendQueue.Pending();
}

void CTcpConnection::Close(const char* reason) {
    {
        std::lock_guard<std::mutex> lock(SendMutex);
        if (Closed.load(std::memory_order_relaxed)) return;
        Closed.store(true, std::memory_order_release);
        SendFd = -1;
        boost::system::error_code ignored;
        Socket.close(ignored);
        // Nothing more is written: the queued bytes go at once, not when the aborted write completes.
        SendQueue.Discard();
    }
    OnClose(reason);
}
