/*
 * Writes recording rows as CSV into a buffer that goes to the file once it reaches 256 KiB, or on
 * Flush and Close. For gzip, the buffer is instead handed over as a block to a pool of compressing
 * threads. Blocks queue in file order under the Deflater's mutex. Each thread takes the first
 * untaken block and compresses it into a complete gzip member. The writer pops only finished
 * blocks from the head, so members reach the file in the order appended. The first failure is kept
 * and stops every later write.
 */
#include "tools/recording/RecordingWriter.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "tools/recording/Cells.h"
#include "tools/recording/RecordingColumns.h"

namespace recording {

namespace {

// Checked after a row is added, so a block can exceed this by up to one row; WriteOut reserves
// BufferLimit + MaxRowLength for that reason.
constexpr size_t BufferLimit = 256 * 1024;

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// The compressing threads and the blocks between them and the writer, under Mutex: Blocks in file
// order, each compressed by the first idle thread, written by the writer once its turn has come.
struct CRecordingWriter::Deflater {
    struct Block {
        std::string Rows;
        std::vector<unsigned char> Member;  // the gzip member, once Done
        bool Taken = false;
        bool Done = false;
        bool Failed = false;
    };

    // Each thread runs Compress, owning its own z_stream, until Stopping is set and no untaken
    // block is left.
    explicit Deflater(unsigned threads) {
        for (unsigned k = 0; k < threads; ++k)
            Threads.emplace_back([this] { Compress(); });
    }
    ~Deflater() {
        {
            const std::lock_guard<std::mutex> lock(Mutex);
            Stopping = true;
        }
        Changed.notify_all();
        for (std::thread& thread : Threads)
            thread.join();
    }

    void Compress() {
        pthread_setname_np(pthread_self(), "rec-deflate");
        z_stream z{};
        // 15 bits of window, +16 for the gzip wrapper; the fastest level.
        const bool ready = deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        std::unique_lock<std::mutex> lock(Mutex);
        for (;;) {
            Block* block = nullptr;
            // An untaken block is preferred over Stopping, so blocks handed over before
            // destruction are still compressed.
            Changed.wait(lock, [&] {
                for (const std::unique_ptr<Block>& b : Blocks) {
                    if (!b->Taken) {
                        block = b.get();
                        return true;
                    }
                }
                return Stopping;
            });
            if (block == nullptr) break;
            block->Taken = true;
            // Compression runs unlocked: only this thread touches the block until Done is set
            // under the lock, and the writer never pops a block that is not Done.
            lock.unlock();
            // deflateReset starts a fresh header and trailer, making every block a stream of its
            // own; a failed deflateInit2 marks every block failed.
            bool failed = !ready || deflateReset(&z) != Z_OK;
            if (!failed) {
                // deflateBound sizes Member so one Z_FINISH call always fits, so anything but
                // Z_STREAM_END counts as failure.
                block->Member.resize(deflateBound(&z, static_cast<uLong>(block->Rows.size())));
                z.next_in = reinterpret_cast<Bytef*>(block->Rows.data());
                z.avail_in = static_cast<uInt>(block->Rows.size());
                z.next_out = block->Member.data();
                z.avail_out = static_cast<uInt>(block->Member.size());
                failed = deflate(&z, Z_FINISH) != Z_STREAM_END;
                block->Member.resize(block->Member.size() - z.avail_out);
            }
            lock.lock();
            block->Done = true;
            block->Failed = failed;
            Changed.notify_all();
        }
        lock.unlock();
        if (ready) deflateEnd(&z);
    }

    std::vector<std::thread> Threads;
    std::mutex Mutex;
    std::condition_variable Changed;
    std::deque<std::unique_ptr<Block>> Blocks;
    bool Stopping = false;
};

namespace {

// For example, 4 processors give 3 threads, 16 give 8, and 1 or 0 (unknown) give 1.
unsigned DeflateThreads() {
    const unsigned processors = std::thread::hardware_concurrency();
    return std::clamp(processors > 1 ? processors - 1 : 1u, 1u, 8u);
}

// Blocks handed over and not yet written: beyond it the writer waits for the oldest.
constexpr size_t MaxBlocksInFlight = 16;

}  // namespace

// The column order here must match AppendRow's: receive time first, then MemberColumns.
std::string HeaderRow() {
    std::string row = ReceiveTimeColumn;
    for (const Column& column : MemberColumns) {
        row += ',';
        row += column.Name;
    }
    return row + '\n';
}

// The row is formed in a fixed array bounded by end, then appended to out in one call.
void AppendRow(std::string& out, int64_t receiveTimeNs, const CZantuVextMarketSnapshot& snapshot) {
    char row[MaxRowLength];
    char* const end = row + sizeof row;
    char* p = WriteInteger(row, receiveTimeNs);
    for (const Column& column : MemberColumns) {
        *p++ = ',';
        p = WriteCell(p, end, column, snapshot);
    }
    *p++ = '\n';
    out.append(row, p);
}

CRecordingWriter::CRecordingWriter() = default;

CRecordingWriter::~CRecordingWriter() {
    if (IsOpen()) Close();
}

bool CRecordingWriter::IsOpen() const {
    return Fd >= 0;
}

bool CRecordingWriter::Fail(const std::string& what) {
    // Only the first failure is kept, with errno read now, e.g. "cannot write out.csv.gz: No space
    // left on device"; later failures leave it unchanged.
    if (Failure.empty()) Failure = "cannot " + what + " " + Name + ": " + std::strerror(errno);
    return false;
}

bool CRecordingWriter::Open(const std::string& path, unsigned compressThreads) {
    Name = path;
    Failure.clear();
    Written = RowCount = 0;
    Buffer.clear();
    struct stat existing {};
    // A path that exists but is not a regular file, such as a pipe or device, is opened without
    // O_CREAT; otherwise O_EXCL makes open fail on any existing file.
    const bool special = ::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode);
    Fd = ::open(path.c_str(), special ? O_WRONLY | O_CLOEXEC : O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (Fd < 0) return Fail("create");
    // Gzip is chosen by the name's suffix alone.
    if (EndsWith(path, ".gz"))
        Gzip = std::make_unique<Deflater>(compressThreads > 0 ? compressThreads : DeflateThreads());
    // The header waits in the buffer and reaches the file with the first write-out.
    Buffer = HeaderRow();
    return true;
}

bool CRecordingWriter::Append(int64_t receiveTimeNs, const CZantuVextMarketSnapshot& snapshot) {
    if (!Failure.empty() || !IsOpen()) return false;
    AppendRow(Buffer, receiveTimeNs, snapshot);
    ++RowCount;
    return Buffer.size() < BufferLimit || WriteOut(false);
}

bool CRecordingWriter::WriteAll(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(Fd, data, size);
        // A write interrupted by a signal is retried; a zero-byte write is reported as ENOSPC so
        // the message has a cause.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return Fail("write");
        }
        data += n;
        size -= static_cast<size_t>(n);
        Written += static_cast<uint64_t>(n);
    }
    return true;
}

// The buffer to the file: as it is, or for gzip handed over as a block to compress, after which the
// blocks whose turn has come are written (with flush, every block, once compressed).
bool CRecordingWriter::WriteOut(bool flush) {
    if (!Failure.empty()) return false;
    if (!Gzip) {
        const bool ok = WriteAll(Buffer.data(), Buffer.size());
        Buffer.clear();
        return ok;
    }
    if (!Buffer.empty()) {
        auto block = std::make_unique<Deflater::Block>();
        // The swap moves the rows into the block without copying and leaves Buffer empty.
        block->Rows.swap(Buffer);
        Buffer.reserve(BufferLimit + MaxRowLength);
        {
            const std::lock_guard<std::mutex> lock(Gzip->Mutex);
            Gzip->Blocks.push_back(std::move(block));
        }
        Gzip->Changed.notify_all();
    }
    return WriteMembers(flush);
}

// Writes the compressed blocks at the head, in order: those done; while more than MaxBlocksInFlight
// wait, or with all, every one, the oldest awaited.
bool CRecordingWriter::WriteMembers(bool all) {
    Deflater& d = *Gzip;
    for (;;) {
        std::unique_ptr<Deflater::Block> block;
        {
            std::unique_lock<std::mutex> lock(d.Mutex);
            if (d.Blocks.empty()) return Failure.empty();
            // Past 16 blocks in flight the writer waits for the oldest, which is backpressure.
            // With all it waits for each block in turn until the deque is empty. Otherwise it
            // stops at the first unfinished head even if later blocks are done, so order is kept.
            if (all || d.Blocks.size() > MaxBlocksInFlight)
                d.Changed.wait(lock, [&] { return d.Blocks.front()->Done; });
            if (!d.Blocks.front()->Done) return Failure.empty();
            block = std::move(d.Blocks.front());
            d.Blocks.pop_front();
        }
        // After a failure the loop keeps popping, so compressed output is discarded rather than
        // left queued.
        if (!Failure.empty()) continue;  // what follows a failure is dropped
        if (block->Failed) {
            errno = EINVAL;
            Fail("compress");
            continue;
        }
        // The result is not checked here; a failed write sets Failure, which ends further writes
        // and the return value.
        WriteAll(reinterpret_cast<const char*>(block->Member.data()), block->Member.size());
    }
}

bool CRecordingWriter::Flush() {
    if (!IsOpen()) return false;
    return WriteOut(true);
}

bool CRecordingWriter::Close() {
    if (!IsOpen()) return Failure.empty();
    // Gzip.reset() joins the compressing threads before the descriptor is closed, and the file is
    // closed even after a failure.
    if (Failure.empty()) WriteOut(true);
    Gzip.reset();
    if (::close(Fd) != 0) Fail("close");
    Fd = -1;
    Buffer.clear();
    return Failure.empty();
}

}  // namespace recording
