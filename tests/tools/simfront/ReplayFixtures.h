// Hand-made recordings of cu2409 (tick 10, limits 66960 to 77040) for the replay's tests.
#pragma once

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZantuVextSharedRecords.h"
#include "tools/recording/RecordingWriter.h"

namespace simtest {

// One depth level: a price in currency units and its quantity.
struct Level {
    double Price;
    int Qty;
};

// A snapshot written by hand: its time, last price, cumulative volume, and up to five levels on
// each side.
struct Book {
    const char* Time;  // SnapshotTime
    double Last;
    int Volume;
    std::vector<Level> Bids;
    std::vector<Level> Asks;
};

// Fills a zeroed snapshot with the fixed cu2409 reference data and copies the book's levels into
// the numbered fields; a book must have at most five levels per side, the size of the pointer
// tables, and a Time that fits SnapshotTime.
inline CZantuVextMarketSnapshot SnapshotOf(const Book& b) {
    CZantuVextMarketSnapshot s{};
    std::strcpy(s.TradingDate, "20240318");  // a night session: the trading day is the next one
    std::strcpy(s.ChangeDate, "20240315");
    std::strcpy(s.InstrumentCode, "cu2409");
    std::strcpy(s.ExchangeCode, "SHFE");
    std::strcpy(s.SnapshotTime, b.Time);
    // The last price goes into both last-price fields.
    s.LastTradePrice = s.LastPriceCopy = b.Last;
    s.PriorSettle = 72000;
    s.TotalVolume = b.Volume;
    s.LimitUp = 77040;
    s.LimitDown = 66960;
    // The pointer tables let the loops below fill level k of each side without naming the fields
    // one by one.
    double* bidPrices[] = {&s.Bid1Price, &s.Bid2Price, &s.Bid3Price, &s.Bid4Price, &s.Bid5Price};
    int* bidQtys[] = {&s.Bid1Qty, &s.Bid2Qty, &s.Bid3Qty, &s.Bid4Qty, &s.Bid5Qty};
    double* askPrices[] = {&s.Ask1Price, &s.Ask2Price, &s.Ask3Price, &s.Ask4Price, &s.Ask5Price};
    int* askQtys[] = {&s.Ask1Qty, &s.Ask2Qty, &s.Ask3Qty, &s.Ask4Qty, &s.Ask5Qty};
    for (size_t k = 0; k < b.Bids.size(); ++k) {
        *bidPrices[k] = b.Bids[k].Price;
        *bidQtys[k] = b.Bids[k].Qty;
    }
    for (size_t k = 0; k < b.Asks.size(); ++k) {
        *askPrices[k] = b.Asks[k].Price;
        *askQtys[k] = b.Asks[k].Qty;
    }
    return s;
}

// A recording of the snapshots in a file of its own (gzip when gz), one millisecond apart.
inline std::string WriteRecording(const std::vector<CZantuVextMarketSnapshot>& rows, bool gz = false) {
    // A counter and the process ID keep paths distinct between calls and between test processes
    // running at once; a file left at the path is removed first.
    static int made = 0;
    const std::string path = testing::TempDir() + "replay-" + std::to_string(::getpid()) + "-" +
                             std::to_string(++made) + (gz ? ".csv.gz" : ".csv");
    ::unlink(path.c_str());
    recording::CRecordingWriter writer;
    EXPECT_TRUE(writer.Open(path)) << writer.Error();
    // Reception stamps are nanoseconds that start at a fixed value and rise by 1000000 per row.
    int64_t received = 1710464400000000000;
    for (const CZantuVextMarketSnapshot& row : rows)
        EXPECT_TRUE(writer.Append(received += 1000000, row));
    EXPECT_TRUE(writer.Close()) << writer.Error();
    return path;
}

// Turns the books into snapshots and writes them uncompressed.
inline std::string WriteRecording(const std::vector<Book>& books) {
    std::vector<CZantuVextMarketSnapshot> rows;
    for (const Book& b : books)
        rows.push_back(SnapshotOf(b));
    return WriteRecording(rows);
}

}  // namespace simtest
