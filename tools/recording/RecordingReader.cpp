#include "tools/recording/RecordingReader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <zlib.h>

#include "tools/recording/Cells.h"
#include "tools/recording/RecordingColumns.h"

namespace recording {

namespace {

constexpr size_t ChunkSize = 64 * 1024;
constexpr size_t MaxRowBytes = 64 * 1024;
constexpr size_t ReadyPieces = 4;  // inflated ahead of the parsing
constexpr int MaxWarnings = 20;

// A cell as a message shows it: at most 40 characters, control characters escaped.
std::string Shown(std::string_view cell) {
    std::string out;
    for (size_t i = 0; i < cell.size() && i < 40; ++i) {
        const unsigned char c = static_cast<unsigned char>(cell[i]);
        if (c < 0x20 || c == 0x7F) {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return "'" + out + (cell.size() > 40 ? "...'" : "'");
}

// Where the first ',' or line end at or after i is (size when none): eight bytes at a time while eight
// remain. In each word a byte equal to neither keeps its high bit clear; the lowest byte flagged is
// exact (a borrow only reaches the bytes above a match).
size_t CellEnd(const char* text, size_t i, size_t size) {
    static_assert(std::endian::native == std::endian::little);
    constexpr uint64_t Ones = 0x0101010101010101ull;
    constexpr uint64_t Highs = 0x8080808080808080ull;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, text + i, sizeof word);
        const uint64_t comma = word ^ (Ones * ',');
        const uint64_t line = word ^ (Ones * '\n');
        const uint64_t found = (((comma - Ones) & ~comma) | ((line - Ones) & ~line)) & Highs;
        if (found != 0) return i + static_cast<size_t>(std::countr_zero(found) >> 3);
    }
    while (i < size && text[i] != ',' && text[i] != '\n')
        ++i;
    return i;
}

}  // namespace

// One step of the input: text (inflated, for gzip), then how the input stands after it.
struct Piece {
    enum class Stop {
        None,           // more may follow
        End,            // the data ended where it may
        EndInMember,    // the data ended inside a gzip member
        ReadError,      // Errno says why
        CannotInflate,  // zlib could not start
        Corrupt,        // inflating failed near compressed byte At (ZMessage)
    };
    std::string Text;
    Stop How = Stop::None;
    int Errno = 0;
    uint64_t At = 0;
    std::string ZMessage;
};

// Where the bytes come from (a file or memory) and, for gzip, the inflater. Once a gzip stream is
// recognised, a thread of its own inflates ahead of the rows being parsed (a few pieces of 64 KiB);
// what it hands over, errors included, is taken in order, so the reading is the same as without it.
struct CRecordingReader::Input {
    int Fd = -1;
    const uint8_t* Memory = nullptr;
    size_t MemorySize = 0;
    size_t MemoryPos = 0;
    bool Gzip = false;
    bool InMember = false;  // inside a gzip member: its end has not been seen yet
    z_stream Z{};
    bool ZReady = false;
    std::vector<uint8_t> Raw = std::vector<uint8_t>(ChunkSize);
    uint64_t RawRead = 0;  // compressed bytes read so far

    // The inflating thread and the pieces between it and the reader, under Mutex. Spare pieces keep
    // their memory: a program that maps larger blocks one by one would map and unmap each otherwise.
    std::thread Ahead;
    std::mutex Mutex;
    std::condition_variable Changed;
    std::deque<Piece> Ready;
    std::vector<Piece> Spare;
    bool Stopping = false;

    ~Input() {
        if (Ahead.joinable()) {
            {
                const std::lock_guard<std::mutex> lock(Mutex);
                Stopping = true;
            }
            Changed.notify_all();
            Ahead.join();
        }
        if (ZReady) inflateEnd(&Z);
        if (Fd >= 0) ::close(Fd);
    }
    // Up to size bytes into data; 0 at the end, -1 on a read error (errno set).
    ssize_t Read(uint8_t* data, size_t size) {
        if (Fd < 0) {
            const size_t n = std::min(size, MemorySize - MemoryPos);
            if (n > 0) std::memcpy(data, Memory + MemoryPos, n);
            MemoryPos += n;
            return static_cast<ssize_t>(n);
        }
        for (;;) {
            const ssize_t n = ::read(Fd, data, size);
            if (n >= 0 || errno != EINTR) return n;
        }
    }

    // The next piece, read and inflated here. A plain file is taken as it is; a gzip file is inflated
    // member after member.
    void Produce(Piece& piece) {
        piece.Text.clear();
        piece.How = Piece::Stop::None;
        for (;;) {
            if (!Gzip || Z.avail_in == 0) {
                // Once told from gzip, plain data is read straight into the piece.
                const bool plain = !Gzip && RawRead > 0;
                if (plain) piece.Text.resize(ChunkSize);
                const ssize_t n = plain ? Read(reinterpret_cast<uint8_t*>(piece.Text.data()), ChunkSize)
                                        : Read(Raw.data(), Raw.size());
                if (plain) piece.Text.resize(n > 0 ? static_cast<size_t>(n) : 0);
                if (n < 0) {
                    piece.How = Piece::Stop::ReadError;
                    piece.Errno = errno;
                    return;
                }
                if (n == 0) {
                    piece.How = Gzip && InMember ? Piece::Stop::EndInMember : Piece::Stop::End;
                    return;
                }
                if (RawRead == 0 && n >= 2 && Raw[0] == 0x1F && Raw[1] == 0x8B) {
                    Gzip = true;
                    // 15 bits of window, +16: gzip wrapper only.
                    if (inflateInit2(&Z, 15 + 16) != Z_OK) {
                        piece.How = Piece::Stop::CannotInflate;
                        return;
                    }
                    ZReady = true;
                }
                RawRead += static_cast<uint64_t>(n);
                if (!Gzip) {
                    if (!plain)
                        piece.Text.assign(reinterpret_cast<const char*>(Raw.data()), static_cast<size_t>(n));
                    return;
                }
                Z.next_in = Raw.data();
                Z.avail_in = static_cast<uInt>(n);
            }
            if (!InMember) {
                inflateReset(&Z);
                InMember = true;
            }
            piece.Text.resize(ChunkSize);
            Z.next_out = reinterpret_cast<Bytef*>(piece.Text.data());
            Z.avail_out = static_cast<uInt>(ChunkSize);
            const int result = inflate(&Z, Z_NO_FLUSH);
            piece.Text.resize(ChunkSize - Z.avail_out);
            if (result == Z_STREAM_END) {
                InMember = false;  // another member may follow
            } else if (result != Z_OK && result != Z_BUF_ERROR) {
                piece.How = Piece::Stop::Corrupt;
                piece.At = RawRead - Z.avail_in;
                piece.ZMessage = Z.msg != nullptr ? Z.msg : "zlib error";
                return;
            }
            if (!piece.Text.empty()) return;
        }
    }

    void InflateAhead() {
        for (;;) {
            Piece piece;
            {
                std::unique_lock<std::mutex> lock(Mutex);
                Changed.wait(lock, [&] { return Stopping || Ready.size() < ReadyPieces; });
                if (Stopping) return;
                if (!Spare.empty()) {
                    piece = std::move(Spare.back());
                    Spare.pop_back();
                }
            }
            Produce(piece);
            const bool last = piece.How != Piece::Stop::None;
            {
                const std::lock_guard<std::mutex> lock(Mutex);
                Ready.push_back(std::move(piece));
            }
            Changed.notify_all();
            if (last) return;
        }
    }

    // The next piece: read here until the data shows itself gzip, then from the inflating thread.
    // Valid until the next Take; the one before goes back for reuse.
    const Piece& Take() {
        if (!Ahead.joinable()) {
            Produce(Current);
            if (Gzip && Current.How == Piece::Stop::None)
                Ahead = std::thread([this] {
                    pthread_setname_np(pthread_self(), "rec-inflate");
                    InflateAhead();
                });
            return Current;
        }
        std::unique_lock<std::mutex> lock(Mutex);
        Changed.wait(lock, [&] { return !Ready.empty(); });
        if (Spare.size() < ReadyPieces) Spare.push_back(std::move(Current));
        Current = std::move(Ready.front());
        Ready.pop_front();
        lock.unlock();
        Changed.notify_all();
        return Current;
    }
    Piece Current;
};

CRecordingReader::CRecordingReader(Warning warn) : WarnFn(std::move(warn)) {}
CRecordingReader::~CRecordingReader() = default;

void CRecordingReader::Warn(const std::string& message) {
    if (Warnings >= MaxWarnings) {
        ++Suppressed;
        return;
    }
    ++Warnings;
    if (WarnFn) WarnFn(message);
}

bool CRecordingReader::Open(const std::string& path) {
    In = std::make_unique<Input>();
    Name = path;
    In->Fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (In->Fd < 0) {
        Failure = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    return ReadHeader();
}

bool CRecordingReader::OpenMemory(const std::string& name, const uint8_t* data, size_t size) {
    In = std::make_unique<Input>();
    Name = name;
    In->Memory = data;
    In->MemorySize = size;
    return ReadHeader();
}

// More bytes into Text, or Ended.
bool CRecordingReader::Fill() {
    if (Ended) return false;
    Text.erase(0, Pos);
    Pos = 0;
    const Piece& taken = In->Take();
    Text += taken.Text;
    switch (taken.How) {
        case Piece::Stop::None:
            return true;
        case Piece::Stop::End:
            break;
        case Piece::Stop::EndInMember:
            Counts.Truncated = true;
            Warn(Name +
                 ": the gzip stream ends early (its writer did not close it); rows up to the last complete "
                 "one are read");
            break;
        case Piece::Stop::ReadError:
            Counts.ReadError = Counts.Truncated = true;
            Warn(Name + ": read error: " + std::strerror(taken.Errno) + "; reading stops at line " +
                 std::to_string(Line));
            break;
        case Piece::Stop::CannotInflate:
            Counts.Corrupt = true;
            Warn(Name + ": cannot start inflating");
            break;
        case Piece::Stop::Corrupt:
            Counts.Corrupt = Counts.Truncated = true;
            Warn(Name + ": corrupt compressed data near byte " + std::to_string(taken.At) + " (" +
                 taken.ZMessage + "); reading stops after line " + std::to_string(Line - 1));
            break;
    }
    Ended = true;
    return !taken.Text.empty();
}

// Splits the row at Pos into Cells (quotes removed, doubled quotes undone); RowEnd and RowLines say
// where it ends. At the end of the data a row needs no line end. A quote that closes a cell and is not
// followed by a comma or the line end makes the row malformed (an empty Cells with RowEnd set).
CRecordingReader::Parse CRecordingReader::ParseRow(bool atEnd) {
    const size_t size = Text.size();
    const char* text = Text.data();
    size_t i = Pos;
    size_t count = 0;
    RowLines = 0;
    const auto needMore = [&] { return size - Pos > MaxRowBytes ? Parse::TooLong : Parse::NeedMore; };
    if (!Unescaped.empty()) Unescaped.clear();
    const auto nextCell = [&]() -> std::string_view& {
        if (Cells.size() <= count) Cells.emplace_back();
        std::string_view& cell = Cells[count++];
        cell = {};
        return cell;
    };
    for (;;) {
        std::string_view& cell = nextCell();
        if (i < size && text[i] == '"') {
            ++i;
            // The cell is a view of the text, unless a doubled quote makes it a string of its own.
            const size_t begin = i;
            std::string* own = nullptr;
            for (;;) {
                const char* quote = static_cast<const char*>(std::memchr(text + i, '"', size - i));
                if (quote == nullptr) {
                    if (!atEnd) return needMore();
                    Cells.clear();  // an unterminated quote: malformed to the end
                    RowEnd = size;
                    RowLines += std::count(text + i, text + size, '\n');
                    return Parse::Row;
                }
                const size_t q = static_cast<size_t>(quote - text);
                RowLines += std::count(text + i, quote, '\n');
                if (q + 1 == size && !atEnd) return needMore();
                if (q + 1 < size && text[q + 1] == '"') {
                    if (own == nullptr)
                        own = &Unescaped.emplace_back(text + begin, quote);
                    else
                        own->append(text + i, quote);
                    *own += '"';
                    i = q + 2;
                    continue;
                }
                if (own != nullptr) {
                    own->append(text + i, quote);
                    cell = *own;
                } else {
                    cell = std::string_view(text + begin, q - begin);
                }
                i = q + 1;
                break;
            }
            if (i == size) break;
            if (text[i] == '\r' && i + 1 < size && text[i + 1] == '\n') ++i;
            if (text[i] == ',') {
                ++i;
                continue;
            }
            if (text[i] == '\n') {
                ++i;
                ++RowLines;
                break;
            }
            // Something after a closing quote: skip the rest of the line.
            const char* end = static_cast<const char*>(std::memchr(text + i, '\n', size - i));
            if (end == nullptr && !atEnd) return needMore();
            Cells.clear();
            RowEnd = end == nullptr ? size : static_cast<size_t>(end - text) + 1;
            RowLines += end == nullptr ? 0 : 1;
            return Parse::Row;
        }
        const size_t j = CellEnd(text, i, size);
        if (j == size && !atEnd) return needMore();
        const size_t cellEnd = j < size && text[j] == '\n' && j > i && text[j - 1] == '\r' ? j - 1 : j;
        cell = std::string_view(text + i, cellEnd - i);
        if (j < size && text[j] == ',') {
            i = j + 1;
            continue;
        }
        i = j < size ? j + 1 : j;
        RowLines += j < size ? 1 : 0;
        break;
    }
    Cells.resize(count);
    RowEnd = i;
    return Parse::Row;
}

bool CRecordingReader::ReadHeader() {
    Failure.clear();
    Counts = {};
    Text.clear();
    Pos = 0;
    Ended = Finished = false;
    Line = 1;
    while (Text.size() < 3 && Fill()) {
    }
    if (Text.compare(0, 3, "\xEF\xBB\xBF") == 0) Pos = 3;  // a byte order mark
    Parse parse;
    while ((parse = ParseRow(Ended)) == Parse::NeedMore && !Ended)
        Fill();
    const std::string where = Name + ":1: ";
    if (Pos == Text.size()) {
        Failure = where + (Counts.Corrupt ? "not a readable gzip stream" : "empty, no header row");
        return false;
    }
    if (parse != Parse::Row || Cells.empty()) {
        Failure = where + "not a recording header";
        return false;
    }
    std::vector<std::string> expected{ReceiveTimeColumn};
    for (const Column& column : MemberColumns)
        expected.push_back(column.Name);
    for (size_t k = 0; k < std::max(expected.size(), Cells.size()); ++k) {
        if (k < expected.size() && k < Cells.size() && Cells[k] == expected[k]) continue;
        Failure = where + "header column " + std::to_string(k + 1) + " is " +
                  (k < Cells.size() ? Shown(Cells[k]) : "missing") + ", expected " +
                  (k < expected.size() ? "'" + expected[k] + "'" : "no more columns") +
                  " (a recording's header names ReceiveTime and the members of the depth record in order)";
        return false;
    }
    Pos = RowEnd;
    Line += RowLines;
    return true;
}

bool CRecordingReader::BuildRow(RecordedQuote& row, uint64_t line) {
    const auto where = [&] { return Name + ":" + std::to_string(line) + ": "; };
    if (Cells.empty()) {
        Warn(where() + "malformed quoting; row skipped");
        return false;
    }
    if (Cells.size() != CellCount) {
        Warn(where() + std::to_string(Cells.size()) + " cells, expected " + std::to_string(CellCount) +
             "; row skipped");
        return false;
    }
    int64_t time;
    if (!ParseInteger(Cells[0], time)) {
        Warn(where() + ReceiveTimeColumn + " " + Shown(Cells[0]) + " is not an integer; row skipped");
        return false;
    }
    // Read in place: a row that fails leaves row to be overwritten by the next one (Next returns only
    // whole rows).
    CZantuVextMarketSnapshot& snapshot = row.Snapshot;
    std::memset(&snapshot, 0, sizeof snapshot);
    for (size_t k = 0; k < MemberCount; ++k) {
        if (const char* why = ParseCellFast(Cells[k + 1], MemberColumns[k], snapshot)) {
            Warn(where() + MemberColumns[k].Name + " " + Shown(Cells[k + 1]) + ": " + why + "; row skipped");
            return false;
        }
    }
    if (time < LastTime) {
        ++Counts.TimeBackwards;
        Warn(where() + "receive time goes back by " + std::to_string(LastTime - time) + " ns");
    }
    LastTime = time;
    row.ReceiveTimeNs = time;
    row.Line = line;
    return true;
}

bool CRecordingReader::Next(RecordedQuote& row) {
    if (!In || !Failure.empty() || Finished) return false;
    for (;;) {
        if (Pos == Text.size()) {
            if (Ended || !Fill()) {
                Finish();
                return false;
            }
            continue;
        }
        const Parse parse = ParseRow(Ended);
        if (parse == Parse::NeedMore) {
            Fill();
            continue;
        }
        if (parse == Parse::TooLong) {
            ++Counts.BadRows;
            Warn(Name + ":" + std::to_string(Line) + ": row longer than " + std::to_string(MaxRowBytes) +
                 " bytes; skipped to the next line end");
            // Drop bytes up to the next line end, reading on as far as it takes.
            for (;;) {
                const size_t end = Text.find('\n', Pos);
                if (end != std::string::npos) {
                    Pos = end + 1;
                    ++Line;
                    break;
                }
                Pos = Text.size();
                if (!Fill()) break;
            }
            continue;
        }
        const bool lastWithoutEnd = RowEnd == Text.size() && (Text.empty() || Text.back() != '\n');
        const size_t start = Pos;
        Pos = RowEnd;
        const uint64_t line = Line;
        Line += RowLines;
        if (lastWithoutEnd && Ended && Counts.Truncated) {
            Warn(Name + ":" + std::to_string(line) + ": last row cut short; dropped");
            continue;
        }
        if (Cells.size() == 1 && Cells[0].empty() && RowEnd - start <= 2) continue;  // a blank line
        if (BuildRow(row, line)) {
            ++Counts.Rows;
            return true;
        }
        ++Counts.BadRows;
    }
}

void CRecordingReader::Finish() {
    if (Finished) return;
    Finished = true;
    if (Counts.BadRows == 0 && Counts.TimeBackwards == 0 && !Counts.Truncated && Suppressed == 0) return;
    std::string summary = Name + ": " + std::to_string(Counts.Rows) + " rows read";
    if (Counts.BadRows > 0) summary += ", " + std::to_string(Counts.BadRows) + " bad rows skipped";
    if (Counts.TimeBackwards > 0)
        summary += ", " + std::to_string(Counts.TimeBackwards) + " receive times went back";
    if (Counts.Truncated) summary += ", the data ends early";
    if (Suppressed > 0) summary += " (" + std::to_string(Suppressed) + " warnings not shown)";
    if (WarnFn) WarnFn(summary);
}

}  // namespace recording
