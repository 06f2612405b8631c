// Reads a quote recording, plain or gzip (told by its first bytes, whatever its name), row by row:
//
//   - the header row must name the recording's columns in order; otherwise Open fails naming the file,
//     line 1 and the first column that differs. An empty file fails the same way;
//   - a row with the wrong number of cells, or a cell that does not parse into its member, is skipped,
//     counted and reported with its file and line; no quote is built from it;
//   - a receive time earlier than the previous row's is counted and reported; the row is delivered;
//   - a gzip stream that ends early (a recorder killed without closing its file) is read up to its last
//     complete row, with a warning; corrupt compressed data ends the reading there, with a warning;
//   - a row longer than 64 KiB is skipped up to the next line end.
//
// Warnings go to the callback given, at most 20 of them; the rest are counted, and the closing summary
// says how many there were. Reads from a file or from memory. One thread at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ZantuVextSharedRecords.h"

namespace recording {

struct RecordedQuote {
    int64_t ReceiveTimeNs = 0;
    CZantuVextMarketSnapshot Snapshot{};
    uint64_t Line = 0;  // of the file, where the row starts
};

struct ReadTally {
    uint64_t Rows = 0;           // delivered
    uint64_t BadRows = 0;        // skipped
    uint64_t TimeBackwards = 0;  // delivered rows whose receive time went back
    bool Truncated = false;      // the gzip stream ended early, or the file within a row
    bool Corrupt = false;        // compressed data that does not inflate; reading stopped there
    bool ReadError = false;      // the file could not be read further
};

class CRecordingReader {
  public:
    using Warning = std::function<void(const std::string&)>;

    explicit CRecordingReader(Warning warn = {});
    ~CRecordingReader();
    CRecordingReader(const CRecordingReader&) = delete;
    CRecordingReader& operator=(const CRecordingReader&) = delete;

    // Opens the file and reads its header row. False with Error() set ("FILE:1: ...").
    bool Open(const std::string& path);
    // The same over bytes in memory (kept by the caller until the reader is done); name is for messages.
    bool OpenMemory(const std::string& name, const uint8_t* data, size_t size);

    // The next good row; false at the end of the data, after which the tally is final and the summary
    // has been reported (when anything was skipped, cut short or out of order). Row is undefined after
    // false.
    bool Next(RecordedQuote& row);

    const ReadTally& Tally() const { return Counts; }
    const std::string& Error() const { return Failure; }

  private:
    struct Input;
    enum class Parse { Row, NeedMore, TooLong };

    bool ReadHeader();
    bool Fill();
    Parse ParseRow(bool atEnd);
    bool BuildRow(RecordedQuote& row, uint64_t line);
    void Warn(const std::string& message);
    void Finish();

    Warning WarnFn;
    std::unique_ptr<Input> In;
    std::string Name;
    std::string Text;  // inflated bytes not yet parsed, from Pos
    size_t Pos = 0;
    bool Ended = false;                   // no more bytes will come
    bool Finished = false;                // the summary is out
    uint64_t Line = 1;                    // of the next row
    std::vector<std::string_view> Cells;  // of Text, or of Unescaped for a cell with a doubled quote
    std::deque<std::string> Unescaped;
    size_t RowEnd = 0;  // past the parsed row's line end
    uint64_t RowLines = 0;
    int64_t LastTime = INT64_MIN;
    int Warnings = 0;
    uint64_t Suppressed = 0;
    ReadTally Counts;
    std::string Failure;
};

}  // namespace recording
