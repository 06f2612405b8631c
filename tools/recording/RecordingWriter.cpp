#include "tools/recording/RecordingWriter.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "tools/recording/Cells.h"
#include "tools/recording/RecordingColumns.h"

namespace recording {

namespace {

constexpr size_t BufferLimit = 256 * 1024;

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

struct CRecordingWriter::Deflater {
    z_stream Stream{};
    std::vector<unsigned char> Out = std::vector<unsigned char>(BufferLimit);
    ~Deflater() { deflateEnd(&Stream); }
};

std::string HeaderRow() {
    std::string row = ReceiveTimeColumn;
    for (const Column& column : MemberColumns) {
        row += ',';
        row += column.Name;
    }
    return row + '\n';
}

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
    if (Failure.empty()) Failure = "cannot " + what + " " + Name + ": " + std::strerror(errno);
    return false;
}

bool CRecordingWriter::Open(const std::string& path) {
    Name = path;
    Failure.clear();
    Written = RowCount = 0;
    Unflushed = false;
    Buffer.clear();
    struct stat existing {};
    const bool special = ::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode);
    Fd = ::open(path.c_str(), special ? O_WRONLY | O_CLOEXEC : O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (Fd < 0) return Fail("create");
    if (EndsWith(path, ".gz")) {
        Gzip = std::make_unique<Deflater>();
        // 15 bits of window, +16 for the gzip wrapper.
        if (deflateInit2(&Gzip->Stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            errno = ENOMEM;
            Fail("compress");
            Close();
            return false;
        }
    }
    Buffer = HeaderRow();
    return true;
}

bool CRecordingWriter::Append(int64_t receiveTimeNs, const CZantuVextMarketSnapshot& snapshot) {
    if (!Failure.empty() || !IsOpen()) return false;
    AppendRow(Buffer, receiveTimeNs, snapshot);
    ++RowCount;
    return Buffer.size() < BufferLimit || WriteOut(Z_NO_FLUSH);
}

bool CRecordingWriter::WriteAll(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(Fd, data, size);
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

// The buffer to the file: as it is, or through deflate with the flush mode (Z_NO_FLUSH, Z_SYNC_FLUSH
// to give a reader every row so far, Z_FINISH to end the stream).
bool CRecordingWriter::WriteOut(int mode) {
    if (!Failure.empty()) return false;
    if (!Gzip) {
        const bool ok = WriteAll(Buffer.data(), Buffer.size());
        Buffer.clear();
        return ok;
    }
    z_stream& z = Gzip->Stream;
    z.next_in = reinterpret_cast<Bytef*>(Buffer.data());
    z.avail_in = static_cast<uInt>(Buffer.size());
    int result;
    do {
        z.next_out = Gzip->Out.data();
        z.avail_out = static_cast<uInt>(Gzip->Out.size());
        result = deflate(&z, mode);
        if (result == Z_STREAM_ERROR) {
            errno = EINVAL;
            return Fail("compress");
        }
        if (!WriteAll(reinterpret_cast<const char*>(Gzip->Out.data()), Gzip->Out.size() - z.avail_out))
            return false;
    } while (mode == Z_FINISH ? result != Z_STREAM_END : z.avail_out == 0);
    Buffer.clear();
    Unflushed = mode == Z_NO_FLUSH;
    return true;
}

bool CRecordingWriter::Flush() {
    if (!IsOpen()) return false;
    if (Buffer.empty() && !Unflushed) return Failure.empty();
    return WriteOut(Z_SYNC_FLUSH);
}

bool CRecordingWriter::Close() {
    if (!IsOpen()) return Failure.empty();
    if (Failure.empty()) WriteOut(Z_FINISH);
    Gzip.reset();
    if (::close(Fd) != 0) Fail("close");
    Fd = -1;
    Buffer.clear();
    return Failure.empty();
}

}  // namespace recording
