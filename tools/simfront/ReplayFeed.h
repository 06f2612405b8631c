// The rows of one or more recordings in replay order. Each row's replay time is its exchange time
// (ChangeDate and SnapshotTime, whole seconds), and within one exchange second the spacing of the
// rows' receive times (at most 999 ms after the second). Several files are merged by replay time, a
// tie going to the file named first. Bad rows, as the recording reader finds them, are skipped and
// counted; so is a row without a readable exchange time. A row whose exchange time is earlier than
// its file's previous row is played at once (the replay clock never goes back), counted and
// reported. Warnings go to the callback given, at most 20 of them per file, from the feed's own
// thread: once open, the files are read and parsed ahead (a few thousand rows) by a thread of the
// feed while the core plays what was read. Open, Next and Tally: core thread only.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/recording/RecordingReader.h"

namespace simfront {

struct ReplayRow {
    int64_t Time = 0;  // replay time, nanoseconds since 1970-01-01 00:00 of the exchange's clock
    recording::RecordedQuote Quote;
    size_t File = 0;
};

// Where an instrument of the recordings first appears.
struct RecordedInstrument {
    std::string ID;
    std::string File;
    uint64_t Line = 0;
};

struct ReplayTally {
    uint64_t Rows = 0;           // delivered
    uint64_t BadRows = 0;        // skipped, by the reader or for want of an exchange time
    uint64_t TimeBackwards = 0;  // delivered at once, the exchange time having gone back
    uint64_t Truncated = 0;      // files that ended early or held corrupt data
};

class CReplayFeed {
  public:
    using Warning = std::function<void(const std::string&)>;

    explicit CReplayFeed(Warning warn = {});
    ~CReplayFeed();

    // Reads every file through once: its header (a bad one fails, "FILE:1: ..."), its instruments and
    // its rows. Then the rows can be taken from the start.
    [[nodiscard]] bool Open(const std::vector<std::string>& files, std::string& error);

    const std::vector<RecordedInstrument>& Instruments() const { return Seen; }
    const std::string& FileName(size_t file) const { return Files[file]; }
    uint64_t Rows() const { return Scanned; }                   // good rows the first reading found
    const std::string& TradingDay() const { return FirstDay; }  // of the first row, YYYYMMDD
    int64_t FirstTime() const { return First; }

    // The next row in replay order; false at the end.
    bool Next(ReplayRow& row);
    // As of the rows taken so far; final once Next has returned false.
    const ReplayTally& Tally() const { return Taken; }

  private:
    struct Source;
    bool Advance(Source& s);
    bool Read(ReplayRow& row);  // the next row from the files, on the feed's thread
    void ReadAhead();

    // Between the feed's thread and the core thread: batches of rows read, under Mutex.
    std::mutex Mutex;
    std::condition_variable Changed;
    std::deque<std::vector<ReplayRow>> Ready;
    ReplayTally ReadCounts;  // Counts as of the last batch made ready
    bool ReadAll = false;
    bool Stopping = false;
    std::thread Reader;
    std::vector<ReplayRow> Batch;  // core thread: the batch being played, from BatchPos
    size_t BatchPos = 0;
    ReplayTally Taken;

    Warning WarnFn;
    std::vector<std::string> Files;
    std::vector<std::unique_ptr<Source>> Sources;
    std::vector<RecordedInstrument> Seen;
    uint64_t Scanned = 0;
    std::string FirstDay;
    int64_t First = 0;
    ReplayTally Counts;
};

// Seconds since 1970-01-01 of a date YYYYMMDD and a time HH:MM:SS; false when they do not read.
[[nodiscard]] bool ExchangeSeconds(const std::string& date, const std::string& time, int64_t& seconds);
// The date (YYYY-MM-DD) and time (HH:MM:SS) of a replay time.
void FormatReplayTime(int64_t time, std::string& date, std::string& clock);

}  // namespace simfront
