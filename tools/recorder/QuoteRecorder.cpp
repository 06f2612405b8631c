/*
 * Runs the recorder. Market-data callbacks stamp each snapshot with the wall-clock receive time
 * and append it to a queue guarded by a mutex, and one writer thread swaps the whole queue out,
 * writes it through the recording writer and flushes it on a timer. Start opens the file (unless
 * splitting by day) and starts the writer thread before connecting, so every quote has a consumer.
 * Stop releases the market-data object before setting Stopping, so nothing is queued after the
 * writer's last drain. Mutex guards Queue, Stopping, WriterIdle, FailureText and Shown; HasWork
 * wakes the writer, and HasRoom wakes callbacks blocked on a full queue.
 */
#include "tools/recorder/QuoteRecorder.h"

#include <cstring>
#include <ctime>
#include <deque>
#include <string_view>
#include <unordered_set>

#include <sys/stat.h>

#include "tools/GbkText.h"
#include "tools/recorder/Login.h"
#include "tools/recording/RecordingWriter.h"

namespace recorder {

namespace {

// The writer wakes by itself this often, or sooner for a batch of WakeBatch quotes.
constexpr std::chrono::milliseconds WriterPause{2};
// A batch of this size wakes the writer early; a smaller queue waits for the writer's next pause
// to end.
constexpr size_t WakeBatch = 4096;

// Wall-clock nanoseconds since the epoch: seconds times 1e9 plus the nanosecond part, e.g. 2 s and
// 5 ns give 2000000005.
int64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Where a name's extension starts: at ".csv.gz", ".csv" or ".gz", or at its end.
size_t ExtensionAt(const std::string& path) {
    // The match must lie in the last path component and end the name, so a dot in a directory name
    // or ".csv" in the middle of a name is ignored; ".csv.gz" is tried first so "q.csv.gz" splits
    // before ".csv" and not before ".gz".
    const size_t slash = path.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    for (const char* extension : {".csv.gz", ".csv", ".gz"}) {
        const size_t at = path.rfind(extension);
        if (at != std::string::npos && at >= base && at + std::strlen(extension) == path.size()) return at;
    }
    return path.size();
}

// Accepts exactly eight ASCII digits followed by the terminator; anything shorter, longer or
// non-numeric is rejected.
bool IsDay(const char* text) {
    for (int i = 0; i < 8; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return text[8] == '\0';
}

std::string StatusText(const CZantuVextRspInfo* status) {
    return std::to_string(status->ErrorCode) + " " + kdxtools::GbkToUtf8(status->ErrorText);
}

}  // namespace

// The writer thread's side: the open recording, its trading day, the instruments seen.
struct CQuoteRecorder::Files {
    recording::CRecordingWriter Writer;
    std::string Day;
    uint64_t ClosedBytes = 0;
    std::deque<std::string> Codes;                     // every instrument seen, once
    // Codes is a deque because emplace_back never moves existing elements, so the views stored in
    // Instruments stay valid.
    std::unordered_set<std::string_view> Instruments;  // views of Codes: a lookup allocates nothing

    void Seen(const char (&code)[31]) {
        const std::string_view view(code, strnlen(code, sizeof code));
        // Already-seen codes return at once, and at most 1000000 distinct codes are kept, which
        // bounds memory on bad input.
        if (Instruments.count(view) != 0 || Codes.size() >= 1000000) return;
        Codes.emplace_back(view);
        Instruments.insert(Codes.back());
    }
};

// Inserts "-" and the day before the extension, e.g. "q.csv.gz" with day D gives "q-D.csv.gz", and
// "q" gives "q-D".
std::string CQuoteRecorder::DayName(const std::string& output, const std::string& day) {
    const size_t at = ExtensionAt(output);
    return output.substr(0, at) + "-" + day + output.substr(at);
}

std::string CQuoteRecorder::FreeName(const std::string& path) {
    struct stat existing {};
    // A name that does not exist, or that names something other than a regular file, is returned
    // unchanged.
    if (::stat(path.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) return path;
    const size_t at = ExtensionAt(path);
    // Counts up from 2 to the first name that does not exist at all, e.g. with q.csv and q-2.csv
    // taken it returns q-3.csv.
    for (int n = 2;; ++n) {
        const std::string name = path.substr(0, at) + "-" + std::to_string(n) + path.substr(at);
        if (::stat(name.c_str(), &existing) != 0) return name;
    }
}

CQuoteRecorder::CQuoteRecorder(RecorderOptions options, Notice notice)
    : Options(std::move(options)), Tell(std::move(notice)), Out(std::make_unique<Files>()) {}

CQuoteRecorder::~CQuoteRecorder() {
    Stop();
}

// Only the first reason is kept; HasRoom is woken so a callback blocked on a full queue returns
// instead of waiting forever.
void CQuoteRecorder::Fail(const std::string& why) {
    {
        std::lock_guard<std::mutex> lock(Mutex);
        if (!FailureText.empty()) return;
        FailureText = why;
    }
    HasRoom.notify_all();
}

std::string CQuoteRecorder::Failure() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return FailureText;
}

RecorderStats CQuoteRecorder::Stats() const {
    std::lock_guard<std::mutex> lock(Mutex);
    RecorderStats stats = Shown;
    stats.Queued = Queue.size();
    return stats;
}

bool CQuoteRecorder::Start() {
    if (!Options.SplitByDay) {
        const std::string name = FreeName(Options.Output);
        // Flushing right after opening makes a file that cannot be written fail here, before any
        // connection is made.
        if (!Out->Writer.Open(name) || !Out->Writer.Flush()) {
            std::lock_guard<std::mutex> lock(Mutex);
            FailureText = Out->Writer.Error();
            return false;
        }
        if (name != Options.Output && Tell) Tell(true, Options.Output + " exists; recording to " + name);
        std::lock_guard<std::mutex> lock(Mutex);
        Shown.File = name;
    }
    Started = true;
    // The writer thread starts before the market-data object exists, so no quote arrives without a
    // consumer.
    Writer = std::thread([this] { WriterLoop(); });
    Api = CZantuVextMdApi::CreateVextMdApi("", false, false);
    Api->SetSpi(this);
    for (const std::string& front : Options.Fronts) {
        std::string address = front;
        Api->AddFront(&address[0]);
    }
    Api->Init();
    return true;
}

bool CQuoteRecorder::Stop() {
    // Only the first call after a successful Start does the work; later calls, or a call without
    // Start, just report whether a failure was recorded.
    if (!Started || Stopped) return Failure().empty();
    Stopped = true;
    // Releasing first guarantees no callback can queue a quote after Stopping is set, so the
    // writer's final drain sees every quote.
    if (Api != nullptr) Api->Release();  // no callback runs once it has returned
    Api = nullptr;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Stopping = true;
    }
    HasWork.notify_all();
    Writer.join();
    return Failure().empty();
}

void CQuoteRecorder::OnConnected() {
    if (Tell) Tell(false, "connected; logging in as " + Options.User);
    CZantuVextLoginRequest login = LoginRequest(Options.Broker, Options.User, Options.Password);
    // Runs on every connection, including reconnects, with a fresh request number each time.
    if (Api->SubmitLogin(&login, ++Logins) != 0 && Tell)
        Tell(true, "login not sent: the connection is gone already");
}

void CQuoteRecorder::OnDisconnected(int) {
    if (Tell) Tell(true, "connection lost; reconnecting (quotes until now are recorded)");
}

void CQuoteRecorder::OnLoginReply(CZantuVextLoginReply* reply, CZantuVextRspInfo* status, int, bool) {
    // A refused login is fatal: Fail sets the failure, and main then leaves its loop and stops the
    // recorder.
    if (status != nullptr && status->ErrorCode != 0) {
        Fail("login refused: " + StatusText(status));
        return;
    }
    if (Tell)
        Tell(false, std::string("logged in, trading day ") + (reply != nullptr ? reply->TradingDate : "?") +
                        "; subscribing " + std::to_string(Options.Instruments.size()) + " instruments");
    // The codes are copied because SubscribeQuotes takes non-const char pointers and Options is
    // const.
    std::vector<std::string> codes = Options.Instruments;
    std::vector<char*> pointers;
    for (std::string& code : codes)
        pointers.push_back(&code[0]);
    Api->SubscribeQuotes(pointers.data(), static_cast<int>(pointers.size()));
}

void CQuoteRecorder::OnSubscribeReply(CZantuVextInstrumentId* instrument, CZantuVextRspInfo* status, int,
                                      bool) {
    // A failed subscription only produces a notice; the recorder keeps running with the other
    // instruments.
    if (status != nullptr && status->ErrorCode != 0 && Tell)
        Tell(true, std::string("cannot subscribe ") +
                       (instrument != nullptr ? instrument->InstrumentCode : "?") + ": " +
                       StatusText(status));
}

void CQuoteRecorder::OnMarketSnapshot(CZantuVextMarketSnapshot* snapshot) {
    const int64_t now = NowNs();
    ReceivedCount.fetch_add(1, std::memory_order_relaxed);
    std::unique_lock<std::mutex> lock(Mutex);
    // With MaxQueued quotes waiting, the callback blocks, which holds the front's data back; a
    // failure or Stopping releases it, so Stop cannot deadlock against a full queue.
    HasRoom.wait(lock, [&] { return Queue.size() < Options.MaxQueued || !FailureText.empty() || Stopping; });
    Queue.push_back({now, *snapshot});
    // While quotes keep coming the writer looks at the queue every few milliseconds by itself and is
    // woken only for a batch worth the wake-up: a busy stream costs no system call per quote. An idle
    // writer is woken by the first quote.
    const bool wake = Queue.size() == WakeBatch || (WriterIdle && Queue.size() == 1);
    lock.unlock();
    // The writer is woken only at exactly WakeBatch quotes or for the first quote to an idle
    // writer; otherwise it finds the queue at its next pause.
    if (wake) HasWork.notify_one();
}

void CQuoteRecorder::WriterLoop() {
    using Clock = std::chrono::steady_clock;
    Files& out = *Out;
    std::vector<Item> batch;
    Clock::time_point lastFlush = Clock::now();
    bool failed = false;
    uint64_t written = 0;
    const auto fail = [&](const std::string& why) {
        failed = true;
        Fail(why);
    };
    std::unique_lock<std::mutex> lock(Mutex);
    for (;;) {
        WriterIdle = Queue.empty();
        if (WriterIdle)
            HasWork.wait_for(lock, Options.FlushInterval / 2, [&] { return !Queue.empty() || Stopping; });
        else
            HasWork.wait_for(lock, WriterPause, [&] { return Queue.size() >= WakeBatch || Stopping; });
        WriterIdle = false;
        // Swapping hands the whole queue to the writer in one step and leaves Queue empty, reusing
        // the batch's old capacity.
        batch.swap(Queue);
        // Stopping is read while the lock is held, so the final flush and the exit below use the
        // value that matched this batch.
        const bool stopping = Stopping;
        lock.unlock();
        HasRoom.notify_all();
        for (const Item& item : batch) {
            // After a failure the remaining quotes are dropped, but the queue is still drained so
            // callbacks never block.
            if (failed) break;
            if (Options.SplitByDay) {
                const char* day = item.Snapshot.TradingDate;
                // A snapshot without a valid day keeps the current file, or goes to day 00000000
                // before any file is open.
                if (!IsDay(day)) day = out.Day.empty() ? "00000000" : out.Day.c_str();
                // Only a later day switches files; an earlier day is written to the current one,
                // so files never reopen.
                if (out.Day.empty() || std::strcmp(day, out.Day.c_str()) > 0) {
                    if (out.Writer.IsOpen()) {
                        if (!out.Writer.Close()) fail(out.Writer.Error());
                        // The bytes of the closed file are added even when closing failed, so the
                        // total still counts them.
                        out.ClosedBytes += out.Writer.BytesWritten();
                    }
                    out.Day = day;
                    const std::string name = FreeName(DayName(Options.Output, out.Day));
                    if (!failed && !out.Writer.Open(name)) fail(out.Writer.Error());
                    if (!failed && Tell) Tell(false, "recording trading day " + out.Day + " to " + name);
                    // The writer has released Mutex here, so it takes Mutex again only to publish
                    // the file name.
                    std::lock_guard<std::mutex> guard(Mutex);
                    Shown.File = name;
                }
                if (failed) break;
            }
            if (!out.Writer.Append(item.ReceiveTimeNs, item.Snapshot)) {
                fail(out.Writer.Error());
                break;
            }
            ++written;
            out.Seen(item.Snapshot.InstrumentCode);
        }
        batch.clear();
        const Clock::time_point now = Clock::now();
        // Flushes once the interval has passed, and always on the batch that saw Stopping.
        if (!failed && out.Writer.IsOpen() && (stopping || now - lastFlush >= Options.FlushInterval)) {
            if (!out.Writer.Flush()) fail(out.Writer.Error());
            lastFlush = now;
        }
        lock.lock();
        Shown.Quotes = written;
        Shown.Bytes = out.ClosedBytes + out.Writer.BytesWritten();
        Shown.Instruments = out.Instruments.size();
        // The loop ends only when Stopping was seen and no quote arrived since the last swap.
        if (stopping && Queue.empty()) break;
    }
    lock.unlock();
    if (out.Writer.IsOpen()) {
        const bool closed = out.Writer.Close();
        // A close error is reported only when nothing failed before, so the first reason is the
        // one kept.
        if (!failed && !closed) fail(out.Writer.Error());
    }
    std::lock_guard<std::mutex> guard(Mutex);
    // The final byte count is taken after closing, so it includes whatever the close itself wrote.
    Shown.Bytes = out.ClosedBytes + out.Writer.BytesWritten();
}

}  // namespace recorder
