// Recordings read, timed and merged into one stream of rows.
#include "tools/simfront/ReplayFeed.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include <pthread.h>

#include "tools/simfront/LogGate.h"
#include "tools/simfront/RecordText.h"

namespace simfront {
namespace {

constexpr int64_t NsPerSecond = 1000000000;
// The offset a row gets within its second is capped at 999 ms, so it stays ahead of the next
// second's rows.
constexpr int64_t MaxWithinSecond = 999000000;  // a row's place within its exchange second
// The cap on warnings counted per source; later problems are still counted in Counts, only not
// reported.
constexpr int MaxWarnings = 20;

// Parses n decimal digits starting at at; false at the first non-digit. Callers check the string
// size first, so the indices stay in range.
bool Digits(const std::string& text, size_t at, size_t n, int& value) {
    value = 0;
    for (size_t k = at; k < at + n; ++k) {
        if (text[k] < '0' || text[k] > '9') return false;
        value = value * 10 + (text[k] - '0');
    }
    return true;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int m, int d) {
    // Years start in March so that February falls last; 1970-03-01 gives era 4, yoe 370, doy 0,
    // doe 135139 and 4 * 146097 + 135139 - 719468 = 59 days.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil: 59 days gives back 1970-03-01.
void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

}  // namespace

// The date must be exactly "YYYYMMDD" and the time "HH:MM:SS"; the result counts seconds since
// 1970 with no time zone applied, and only field ranges are checked, not month lengths.
bool ExchangeSeconds(const std::string& date, const std::string& time, int64_t& seconds) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (date.size() != 8 || time.size() != 8 || time[2] != ':' || time[5] != ':') return false;
    if (!Digits(date, 0, 4, y) || !Digits(date, 4, 2, mo) || !Digits(date, 6, 2, d) ||
        !Digits(time, 0, 2, h) || !Digits(time, 3, 2, mi) || !Digits(time, 6, 2, s))
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return false;
    seconds = DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
    return true;
}

void FormatReplayTime(int64_t time, std::string& date, std::string& clock) {
    // Both divisions round toward negative infinity, so -1 ns becomes second -1, day -1 and 86399
    // seconds into it, read as 1969-12-31 23:59:59.
    const int64_t seconds = time >= 0 ? time / NsPerSecond : (time - NsPerSecond + 1) / NsPerSecond;
    const int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const int64_t of = seconds - days * 86400;
    int64_t y = 0;
    int m = 0, d = 0;
    CivilFromDays(days, y, m, d);
    // Asked for every quote the front stamps: digits by hand rather than through printf.
    const auto digits = [](char* at, int64_t value, int n) {
        for (int k = n - 1; k >= 0; --k, value /= 10)
            at[k] = static_cast<char>('0' + value % 10);
    };
    // The date comes out as "YYYY-MM-DD" with the year clamped to 0..9999; the clock as
    // "HH:MM:SS".
    char day[10] = {0, 0, 0, 0, '-', 0, 0, '-', 0, 0};
    digits(day, std::clamp<int64_t>(y, 0, 9999), 4);
    digits(day + 5, m, 2);
    digits(day + 8, d, 2);
    date.assign(day, sizeof day);
    char hms[8] = {0, 0, ':', 0, 0, ':', 0, 0};
    digits(hms, of / 3600, 2);
    digits(hms + 3, of / 60 % 60, 2);
    digits(hms + 6, of % 60, 2);
    clock.assign(hms, sizeof hms);
}

// One recording: its reader and the single row read ahead of the merge, Has turning false once the
// reader runs out.
struct CReplayFeed::Source {
    explicit Source(const std::string& path, recording::CRecordingReader::Warning warn)
        : Path(path), Reader(std::move(warn)) {}
    std::string Path;
    recording::CRecordingReader Reader;
    bool Has = false;
    ReplayRow Row;
    int64_t Second = INT64_MIN;  // the exchange second of the previous row, and its first receive time
    int64_t SecondStart = 0;
    // The time of the previous row, kept so that the times of one file never decrease.
    int64_t Last = INT64_MIN;
    int Warnings = 0;
};

namespace {
// At most 8 batches of 1024 rows wait ready, which bounds the read-ahead to 8192 rows.
constexpr size_t BatchRows = 1024;
constexpr size_t ReadyBatches = 8;
}  // namespace

CReplayFeed::CReplayFeed(Warning warn) : WarnFn(std::move(warn)) {}

// Stopping is set under the lock and every waiter is woken, so the reader leaves its wait before
// the join.
CReplayFeed::~CReplayFeed() {
    {
        const std::lock_guard<std::mutex> lock(Mutex);
        Stopping = true;
    }
    Changed.notify_all();
    if (Reader.joinable()) Reader.join();
}

// The silent scan gathers the row count, the first trading day and the first file and line of each
// instrument; the files are then reopened for the merge, and the first one that fails to open ends
// Open with its reader's error.
bool CReplayFeed::Open(const std::vector<std::string>& files, std::string& error) {
    Files = files;
    std::unordered_set<std::string> known;
    for (const std::string& path : files) {
        // The first reading, silent: what it would warn of is reported as the rows are played.
        recording::CRecordingReader scan;
        if (!scan.Open(path)) {
            error = scan.Error();
            return false;
        }
        recording::RecordedQuote row;
        while (scan.Next(row)) {
            ++Scanned;
            const std::string id = TextOf(row.Snapshot.InstrumentCode);
            if (FirstDay.empty()) FirstDay = TextOf(row.Snapshot.TradingDate);
            if (known.insert(id).second) Seen.push_back({id, path, row.Line});
        }
    }
    for (const std::string& path : files) {
        auto source = std::make_unique<Source>(path, WarnFn);
        if (!source->Reader.Open(path)) {
            error = source->Reader.Error();
            return false;
        }
        Sources.push_back(std::move(source));
    }
    // The file index is set once: Advance rewrites only Quote and Time, so every row copied out
    // keeps it.
    for (size_t k = 0; k < Sources.size(); ++k) {
        Sources[k]->Row.File = k;
        Advance(*Sources[k]);
    }
    // First is the earliest time among the primed rows, 0 when every file is empty.
    First = INT64_MAX;
    for (const auto& s : Sources) {
        if (s->Has) First = std::min(First, s->Row.Time);
    }
    if (First == INT64_MAX) First = 0;
    // The thread is started only after all sources are primed; from then on it alone reads Sources
    // and Counts.
    Reader = std::thread([this] {
        pthread_setname_np(pthread_self(), "replay-read");
        ReadAhead();
    });
    return true;
}

void CReplayFeed::ReadAhead() {
    for (;;) {
        std::vector<ReplayRow> batch;
        {
            // A batch already played, when there is one: its memory is mapped already.
            const std::lock_guard<std::mutex> lock(Mutex);
            if (!Spare.empty()) {
                batch = std::move(Spare.back());
                Spare.pop_back();
            }
        }
        // clear keeps the capacity of a reused batch, so refilling it takes no new allocation.
        batch.clear();
        batch.reserve(BatchRows);
        ReplayRow row;
        bool more = true;
        // more turns false at the end of all files; the partial batch is still delivered below.
        while (batch.size() < BatchRows && (more = Read(row)))
            batch.push_back(std::move(row));
        std::unique_lock<std::mutex> lock(Mutex);
        Changed.wait(lock, [&] { return Stopping || Ready.size() < ReadyBatches; });
        if (Stopping) return;
        if (!batch.empty()) Ready.push_back(std::move(batch));
        // Counts are copied under the lock, so Next can take them as Taken while the reader goes
        // on changing its own copy.
        ReadCounts = Counts;
        ReadAll = !more;
        lock.unlock();
        Changed.notify_all();
        // After the last batch, ReadAll stays true and the thread ends.
        if (!more) return;
    }
}

// A row's time is its exchange second plus how long after that second's first row it was received:
// rows received 100 ms and 350 ms after the first one play at +0.1 s and +0.35 s.
bool CReplayFeed::Advance(Source& s) {
    const auto warn = [&](const std::string& message) {
        if (WarnFn && s.Warnings++ < MaxWarnings) WarnFn(message);
    };
    for (;;) {
        recording::RecordedQuote& q = s.Row.Quote;
        if (!s.Reader.Next(q)) {
            s.Has = false;
            const recording::ReadTally& t = s.Reader.Tally();
            Counts.BadRows += t.BadRows;
            // A file adds at most one to Truncated, once, when its reader runs out.
            Counts.Truncated += t.Truncated || t.Corrupt || t.ReadError;
            return false;
        }
        int64_t second = 0;
        if (!ExchangeSeconds(TextOf(q.Snapshot.ChangeDate), TextOf(q.Snapshot.SnapshotTime), second)) {
            ++Counts.BadRows;
            warn(s.Path + ":" + std::to_string(q.Line) + ": no exchange time in ChangeDate '" +
                 EscapeText(TextOf(q.Snapshot.ChangeDate)) + "' and SnapshotTime '" +
                 EscapeText(TextOf(q.Snapshot.SnapshotTime)) + "'; row skipped");
            continue;
        }
        if (second != s.Second) {
            s.Second = second;
            s.SecondStart = q.ReceiveTimeNs;
        }
        int64_t time =
            second * NsPerSecond + std::clamp<int64_t>(q.ReceiveTimeNs - s.SecondStart, 0, MaxWithinSecond);
        // A row earlier than the row before it is played at that row's time instead.
        if (time < s.Last) {
            ++Counts.TimeBackwards;
            warn(s.Path + ":" + std::to_string(q.Line) + ": exchange time " +
                 TextOf(q.Snapshot.SnapshotTime) + " is earlier than the row before; played at once");
            time = s.Last;
        }
        s.Last = time;
        s.Row.Time = time;
        s.Has = true;
        return true;
    }
}

// The consumer side: a played batch goes to Spare (up to 8) for the reader to refill, and Taken is
// refreshed even when no rows are left.
bool CReplayFeed::Next(ReplayRow& row) {
    if (BatchPos == Batch.size()) {
        std::unique_lock<std::mutex> lock(Mutex);
        // Waits for a ready batch or the end of reading; returns false only when the reader has
        // finished and nothing remains.
        Changed.wait(lock, [&] { return !Ready.empty() || ReadAll; });
        Taken = ReadCounts;
        if (Ready.empty()) return false;
        if (Spare.size() < ReadyBatches) Spare.push_back(std::move(Batch));
        Batch = std::move(Ready.front());
        Ready.pop_front();
        BatchPos = 0;
        lock.unlock();
        Changed.notify_all();
    }
    row = std::move(Batch[BatchPos++]);
    return true;
}

// Picks the source whose next row is earliest; a tie goes to the earlier file, since only a
// strictly smaller time replaces the choice.
bool CReplayFeed::Read(ReplayRow& row) {
    Source* next = nullptr;
    for (const auto& s : Sources) {
        if (s->Has && (next == nullptr || s->Row.Time < next->Row.Time)) next = s.get();
    }
    if (next == nullptr) return false;
    // The row is copied out before Advance overwrites that source's Row with its next one.
    row = next->Row;
    ++Counts.Rows;
    Advance(*next);
    return true;
}

}  // namespace simfront
