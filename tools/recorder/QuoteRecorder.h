// The quote recorder's engine: a market-data object of libquotegate.so that logs in, subscribes the
// instruments and hands every quote, stamped with its receive time, to a writer thread through a queue;
// the writer thread writes the recording and flushes it at least once per flush interval. The queue
// drops nothing: when it holds MaxQueued quotes the callback waits for room (the front's data then waits
// in the socket), so memory stays bounded while the disk is slow. After a lost connection the library
// reconnects and the recorder logs in again and subscribes again by itself.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZantuVextMdApi.h"

namespace recorder {

struct RecorderOptions {
    std::vector<std::string> Fronts;  // market-data fronts, "tcp://host:port", in the order to try them
    std::string Broker = "0001";
    std::string User;
    std::string Password;
    std::vector<std::string> Instruments;
    std::string Output;       // a name ending in .gz gives gzip
    bool SplitByDay = false;  // one file per trading day: OUTPUT with -YYYYMMDD before its extension
    std::chrono::milliseconds FlushInterval{500};
    size_t MaxQueued = 262144;  // quotes waiting for the writer (about 110 MB)
};

// What the status line shows.
struct RecorderStats {
    uint64_t Quotes = 0;  // written
    uint64_t Bytes = 0;   // reached the files
    size_t Instruments = 0;
    size_t Queued = 0;
    std::string File;
};

class CQuoteRecorder final : public CZantuVextMdSpi {
  public:
    // important: false for progress (connected, logged in), true for what went wrong.
    using Notice = std::function<void(bool important, const std::string& text)>;

    CQuoteRecorder(RecorderOptions options, Notice notice);
    ~CQuoteRecorder() override;
    CQuoteRecorder(const CQuoteRecorder&) = delete;
    CQuoteRecorder& operator=(const CQuoteRecorder&) = delete;

    // Creates the recording (unless split by day: then at the first quote), starts the writer thread
    // and connects. False with Failure() set when the file cannot be created.
    bool Start();
    // Releases the market-data object (no callback after it), writes what is queued, closes the file.
    // False when writing failed at any time. Idempotent.
    bool Stop();

    RecorderStats Stats() const;
    // Empty while all is well; else why the recorder cannot go on (a write error, a refused login): the
    // program then stops it and says so.
    std::string Failure() const;
    // Quotes received by the callback so far.
    uint64_t Received() const { return ReceivedCount.load(std::memory_order_relaxed); }

    // Names never overwrite: taken names get -2, -3, ... before the extension (".csv.gz", ".csv",
    // ".gz"). A day's file is OUTPUT with -DAY at the same place.
    static std::string DayName(const std::string& output, const std::string& day);
    static std::string FreeName(const std::string& path);

    void OnConnected() override;
    void OnDisconnected(int reason) override;
    void OnLoginReply(CZantuVextLoginReply* reply, CZantuVextRspInfo* status, int requestId,
                      bool isLast) override;
    void OnSubscribeReply(CZantuVextInstrumentId* instrument, CZantuVextRspInfo* status, int requestId,
                          bool isLast) override;
    void OnMarketSnapshot(CZantuVextMarketSnapshot* snapshot) override;

  private:
    struct Item {
        int64_t ReceiveTimeNs;
        CZantuVextMarketSnapshot Snapshot;
    };
    struct Files;

    void WriterLoop();
    void Fail(const std::string& why);

    const RecorderOptions Options;
    const Notice Tell;
    CZantuVextMdApi* Api = nullptr;
    std::unique_ptr<Files> Out;  // the writer thread's, after Start
    std::thread Writer;
    bool Started = false;
    bool Stopped = false;

    mutable std::mutex Mutex;
    std::condition_variable HasWork;
    std::condition_variable HasRoom;
    std::vector<Item> Queue;
    bool Stopping = false;
    bool WriterIdle = false;  // the writer waits for a first quote
    std::string FailureText;
    RecorderStats Shown;

    std::atomic<uint64_t> ReceivedCount{0};
    int Logins = 0;  // I/O thread only
};

}  // namespace recorder
