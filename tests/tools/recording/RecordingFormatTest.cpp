// The recording format written and read back: every member exact (doubles to the bit, GBK texts through
// UTF-8, texts that need quoting), plain and gzip; the reader's answer to each kind of malformed
// recording; gzip streams cut anywhere; write errors.
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include "tools/recording/Cells.h"
#include "tools/recording/RecordingReader.h"
#include "tools/recording/RecordingWriter.h"
#include "tools/simfront/RecordText.h"

namespace {

using recording::CRecordingReader;
using recording::CRecordingWriter;
using recording::RecordedQuote;
using simfront::SetText;

CZantuVextMarketSnapshot Typical() {
    CZantuVextMarketSnapshot s{};
    SetText(s.TradingDate, "20261212");
    SetText(s.InstrumentCode, "cu2409");
    SetText(s.ExchangeCode, "SHFE");
    SetText(s.SnapshotTime, "09:30:01");
    SetText(s.ChangeDate, "20261212");
    s.LastTradePrice = s.LastPriceCopy = 72010.0;
    s.PriorSettle = 0.1;
    s.TotalVolume = 53211;
    s.TotalTurnover = 1.86e10;
    s.Bid1Price = 72000.0;
    s.Bid1Qty = 5;
    s.Ask1Price = 72010.0;
    s.Ask1Qty = 7;
    return s;
}

// Values at the edges of each kind of cell.
std::vector<CZantuVextMarketSnapshot> EdgeSnapshots() {
    std::vector<CZantuVextMarketSnapshot> list;
    list.push_back(CZantuVextMarketSnapshot{});  // all zero: every double an empty cell
    list.push_back(Typical());
    CZantuVextMarketSnapshot s = Typical();
    s.LastTradePrice = -0.0;
    s.PriorSettle = std::bit_cast<double>(uint64_t{1});  // the smallest subnormal
    s.PriorClose = std::numeric_limits<double>::max();
    s.PriorOpenInterest = 18446744073709551616.0;  // 2^64
    s.SessionOpen = std::numeric_limits<double>::infinity();
    s.SessionHigh = -std::numeric_limits<double>::infinity();
    s.SessionLow = std::numeric_limits<double>::quiet_NaN();
    s.CurrentSettle = std::bit_cast<double>(0xFFF0000000000123ull);  // a NaN with a payload and the sign bit
    s.LimitUp = 0.30000000000000004;
    s.TotalVolume = std::numeric_limits<int>::min();
    s.Bid1Qty = std::numeric_limits<int>::max();
    SetText(s.InstrumentCode, std::string(30, 'x'));  // the member's full width
    SetText(s.ExchangeCode, "a,b\"c\nd");             // a comma, a quote and a line end
    list.push_back(s);
    CZantuVextMarketSnapshot gbk = Typical();
    SetText(gbk.InstrumentCode,
            "\xCD\xAD"
            "2409");                                        // 铜2409 in GBK
    SetText(gbk.ExchangeCode, "\xC9\xCF\xC6\xDA\xCB\xF9");  // 上期所
    list.push_back(gbk);
    return list;
}

std::string TempPath(const std::string& name) {
    const std::string dir = testing::TempDir() + "recording-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/" + name;
    std::filesystem::remove(path);
    return path;
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct ReadBack {
    bool Opened = false;
    std::string Error;
    std::vector<RecordedQuote> Rows;
    recording::ReadTally Tally;
    std::vector<std::string> Warnings;
    std::string AllWarnings() const {
        std::string all;
        for (const std::string& w : Warnings)
            all += w + "\n";
        return all;
    }
};

template <typename OpenFn>
ReadBack Read(OpenFn open) {
    ReadBack r;
    CRecordingReader reader([&](const std::string& w) { r.Warnings.push_back(w); });
    r.Opened = open(reader);
    r.Error = reader.Error();
    RecordedQuote row;
    while (r.Opened && reader.Next(row))
        r.Rows.push_back(row);
    r.Tally = reader.Tally();
    return r;
}

ReadBack ReadFile(const std::string& path) {
    return Read([&](CRecordingReader& reader) { return reader.Open(path); });
}

ReadBack ReadText(const std::string& text) {
    return Read([&](CRecordingReader& reader) {
        return reader.OpenMemory("f.csv", reinterpret_cast<const uint8_t*>(text.data()), text.size());
    });
}

void ExpectSame(const CZantuVextMarketSnapshot& a, const CZantuVextMarketSnapshot& b, size_t i) {
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "row " << i << " differs (" << a.InstrumentCode << ")";
}

// Each pass writes every edge snapshot to a fresh file, closes it and reads it back from disk; the
// file name alone decides the format, so only the name differs between the plain pass and the gzip
// pass.
TEST(RecordingFormat, EveryMemberReadsBackToTheSameBytesPlainAndGzip) {
    const std::vector<CZantuVextMarketSnapshot> snapshots = EdgeSnapshots();
    for (const char* name : {"edges.csv", "edges.csv.gz"}) {
        SCOPED_TRACE(name);
        const std::string path = TempPath(name);
        CRecordingWriter writer;
        ASSERT_TRUE(writer.Open(path)) << writer.Error();
        for (size_t i = 0; i < snapshots.size(); ++i)
            ASSERT_TRUE(writer.Append(1797000000000000000 + static_cast<int64_t>(i), snapshots[i]));
        ASSERT_TRUE(writer.Close()) << writer.Error();
        // After Close, BytesWritten must equal the size on disk; for the gzip pass that is the
        // compressed size.
        EXPECT_EQ(writer.BytesWritten(), std::filesystem::file_size(path));

        const ReadBack back = ReadFile(path);
        ASSERT_TRUE(back.Opened) << back.Error;
        EXPECT_TRUE(back.Warnings.empty()) << back.AllWarnings();
        ASSERT_EQ(back.Rows.size(), snapshots.size());
        for (size_t i = 0; i < snapshots.size(); ++i) {
            EXPECT_EQ(back.Rows[i].ReceiveTimeNs, 1797000000000000000 + static_cast<int64_t>(i));
            ExpectSame(back.Rows[i].Snapshot, snapshots[i], i);
        }
        // Only the gzip file may begin with the two gzip magic bytes 1F 8B, so a plain name must
        // not produce compressed output, and a .gz name must produce it.
        EXPECT_EQ(std::string(name).ends_with(".gz"), FileBytes(path).compare(0, 2, "\x1F\x8B") == 0);
    }
}

// Prices of a few decimals are written as such, everything else in its shortest form; both must read
// back to the same bits, next to the values where a decimal form could round the other way.
TEST(RecordingFormat, DoublesOfEveryKindReadBackToTheirBits) {
    // The fixed seed makes the 24000 values the same on every run, so a failing index can be
    // reproduced.
    std::mt19937_64 random(27);
    std::vector<double> values;
    for (int i = 0; i < 4000; ++i) {
        // Random 64-bit patterns cover NaNs with payloads, infinities, subnormals and both signs.
        values.push_back(std::bit_cast<double>(random()));
        // Up to eight digits divided by a power of ten from 0 to 7; for example 7201050 / 10^2
        // gives 72010.5, the kind of price written with a few decimals.
        const double decimal = static_cast<double>(random() % 100000000) / std::pow(10.0, random() % 8);
        values.push_back(decimal);
        values.push_back(-decimal);
        // The neighbours one ulp toward zero and one ulp upward are the values a short decimal
        // form is most likely to round onto by mistake.
        values.push_back(std::nextafter(decimal, 0.0));
        values.push_back(std::nextafter(decimal, 1e300));
        // An unsigned integer shifted right by 0 to 63 bits gives whole numbers of every width;
        // above 2^53 they lose precision on the way to double.
        values.push_back(static_cast<double>(random() >> (random() % 64)));
    }
    // The text is built in memory from the header and AppendRow and read through ReadText, so no
    // file or writer is involved.
    std::string text = recording::HeaderRow();
    for (size_t i = 0; i < values.size(); ++i) {
        CZantuVextMarketSnapshot s = Typical();
        s.LastTradePrice = values[i];
        recording::AppendRow(text, static_cast<int64_t>(i), s);
    }
    const ReadBack r = ReadText(text);
    ASSERT_EQ(r.Rows.size(), values.size()) << r.AllWarnings();
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(std::bit_cast<uint64_t>(r.Rows[i].Snapshot.LastTradePrice),
                  std::bit_cast<uint64_t>(values[i]))
            << "value " << i << " " << values[i];
    // Starting from an all-zero snapshot, cells 1 to 3 are empty texts, then LastTradePrice,
    // PriorSettle and PriorClose follow; -3.0 must be written as "-3", without a point; the 21
    // characters end at the comma after it.
    std::string row;
    CZantuVextMarketSnapshot s{};
    s.LastTradePrice = 72010.5;
    s.PriorSettle = 0.07;
    s.PriorClose = -3.0;
    recording::AppendRow(row, 1, s);
    EXPECT_EQ(row.substr(0, 21), "1,,,,72010.5,0.07,-3,");
}

// The fast reading of a cell against the general one, member for member: the same verdict and the same
// bytes, for the forms it takes itself and for those it hands on.
TEST(RecordingFormat, FastCellReadingAgreesWithTheGeneralOne) {
    // Several entries come in pairs on either side of a length (9 and 10 digits, 15 and 16 digits,
    // 8 and 9 letters, 30 and 31 letters), so both readers must agree just inside and just outside
    // each limit.
    std::vector<std::string> cells = {"",
                                      "0",
                                      "-0",
                                      "7",
                                      "-7",
                                      "007",
                                      "1.",
                                      ".5",
                                      "-.5",
                                      "1.5e3",
                                      "1e400",
                                      "inf",
                                      "-inf",
                                      "nan",
                                      "+1",
                                      " 1",
                                      "1 ",
                                      "0x10",
                                      "--1",
                                      "-",
                                      ".",
                                      "123456789",
                                      "1234567890",
                                      "-2147483648",
                                      "2147483647",
                                      "2147483648",
                                      "999999999999999",
                                      "9999999999999999",
                                      "99999999999999.9",
                                      "0.000000000000001",
                                      "72010.5",
                                      "0.07",
                                      "0.1",
                                      "0.3",
                                      "1.05",
                                      "123.456789012345",
                                      "123.4567890123456",
                                      "5e-324",
                                      "cu2409",
                                      "SHFE",
                                      "12:17:37",
                                      "a,b",
                                      "\x01",
                                      std::string("a\0b", 3),
                                      "\xE9\x93\x9C",
                                      "\xFF",
                                      std::string(8, 'x'),
                                      std::string(9, 'x'),
                                      std::string(30, 'y'),
                                      std::string(31, 'y')};
    std::mt19937_64 random(15);
    for (int i = 0; i < 20000; ++i) {
        // Digits, a point and a sign in random places, of random lengths around the fast form's bounds.
        std::string cell;
        const int length = static_cast<int>(random() % 20);
        for (int k = 0; k < length; ++k)
            cell += "0123456789012345678.-"[random() % 21];
        cells.push_back(cell);
        // An arithmetic right shift of a random signed integer by 0 to 63 bits gives integers of
        // every length and either sign.
        cells.push_back(std::to_string(static_cast<int64_t>(random()) >> (random() % 64)));
    }
    // Every cell is tried against every member column, so text cells also reach integer and double
    // columns and numbers also reach text columns.
    for (const recording::Column& column : recording::MemberColumns) {
        for (const std::string& cell : cells) {
            CZantuVextMarketSnapshot general;
            // Both targets start as the same 0x5A filler, so any difference in the bytes a reader
            // writes, or leaves untouched on a failure, shows up in the memcmp below.
            std::memset(&general, 0x5A, sizeof general);
            CZantuVextMarketSnapshot fast = general;
            const char* generalWhy = recording::ParseCell(cell, column, general);
            const char* fastWhy = recording::ParseCellFast(cell, column, fast);
            // A null result means the cell was accepted; on a failure the two messages must also
            // match character for character.
            ASSERT_EQ(generalWhy == nullptr, fastWhy == nullptr) << column.Name << " '" << cell << "'";
            if (generalWhy != nullptr) {
                ASSERT_STREQ(generalWhy, fastWhy) << column.Name << " '" << cell << "'";
            }
            ASSERT_EQ(std::memcmp(&general, &fast, sizeof general), 0) << column.Name << " '" << cell << "'";
        }
    }
}

TEST(RecordingFormat, TextsAreUtf8AndUnsentPricesEmptyCells) {
    std::string row;
    // Index 3 of EdgeSnapshots is the GBK snapshot; its two codes must appear as UTF-8 bytes
    // between commas.
    recording::AppendRow(row, 5, EdgeSnapshots()[3]);
    EXPECT_NE(row.find(",\xE9\x93\x9C"
                       "2409,\xE4\xB8\x8A\xE6\x9C\x9F\xE6\x89\x80,"),
              std::string::npos)
        << row;
    // AppendRow appends to its argument, so the string is cleared before the second row is built.
    row.clear();
    recording::AppendRow(row, 5, CZantuVextMarketSnapshot{});
    // Texts and doubles empty, the 21 integers 0: TotalVolume and the quantities of the ten levels.
    EXPECT_EQ(row, "5,,,,,,,,,,,0,,,,,,,,,0,,0,,0,,0,,0,,0,,0,,0,,0,,0,\n");
}

// One good row, with a receive time and a replacement for one of its cells.
std::string Row(int64_t time, int cell = -1, const std::string& replacement = "") {
    // Without a cell index the unmodified row is returned; otherwise it is split on commas, which
    // only works because Typical's texts contain neither commas nor quotes.
    std::string row;
    recording::AppendRow(row, time, Typical());
    if (cell < 0) return row;
    std::vector<std::string> cells;
    // The line end is dropped before splitting, so the last cell holds no newline.
    std::stringstream in(row.substr(0, row.size() - 1));
    for (std::string c; std::getline(in, c, ',');)
        cells.push_back(c);
    // getline drops a trailing empty cell, and resizing to 40 restores the full row width before
    // the chosen cell is replaced.
    cells.resize(40);
    cells[static_cast<size_t>(cell)] = replacement;
    std::string out = cells[0];
    for (size_t i = 1; i < cells.size(); ++i)
        out += "," + cells[i];
    return out + "\n";
}

std::string Header() {
    return recording::HeaderRow();
}

// Only the first occurrence is replaced, and `from` must occur in the text, since find returning
// npos would make replace throw.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

// Columns: 0 ReceiveTime, 2 InstrumentCode, 4 LastTradePrice, 11 TotalVolume.
struct MalformedCase {
    // Name is the text shown by SCOPED_TRACE; Opens says whether Open is expected to succeed;
    // Rows, BadRows and Backwards are the expected row count and tally counters.
    const char* Name;
    std::string Text;
    bool Opens;
    size_t Rows;
    uint64_t BadRows;
    uint64_t Backwards;
    std::string Message;  // in the open error, else in the warnings; empty: no warning at all
};

TEST(RecordingFormat, MalformedRecordings) {
    const std::string h = Header();
    // Line numbers in the messages start at 1 with the header, and header column numbers start at
    // 1 too; for example, a bad second data row is reported at f.csv:3.
    const MalformedCase cases[] = {
        {"empty file", "", false, 0, 0, 0, "f.csv:1: empty, no header row"},
        {"a header column renamed", Replace(h, "Bid1Price", "BidPrice1") + Row(1), false, 0, 0, 0,
         "f.csv:1: header column 20 is 'BidPrice1', expected 'Bid1Price'"},
        {"a header column missing", Replace(h, ",ChangeDate", "") + Row(1), false, 0, 0, 0,
         "header column 40 is missing, expected 'ChangeDate'"},
        {"a header column too many", Replace(h, "\n", ",Extra\n"), false, 0, 0, 0,
         "header column 41 is 'Extra', expected no more columns"},
        {"not a recording", "\x01\x02garbage\n", false, 0, 0, 0,
         "f.csv:1: header column 1 is '\\x01\\x02garbage'"},
        {"a header only", h, true, 0, 0, 0, ""},
        {"a header with a byte order mark", "\xEF\xBB\xBF" + h + Row(1), true, 1, 0, 0, ""},
        {"a row with a cell too few", h + Row(1) + Replace(Row(2), ",SHFE", "") + Row(3), true, 2, 1, 0,
         "f.csv:3: 39 cells, expected 40; row skipped"},
        {"a row with a cell too many", h + Replace(Row(1), "\n", ",1\n"), true, 0, 1, 0, "f.csv:2: 41 cells"},
        {"an integer that does not parse", h + Row(1, 11, "12x") + Row(2), true, 1, 1, 0,
         "f.csv:2: TotalVolume '12x': not a 32-bit integer; row skipped"},
        {"an integer beyond 32 bits", h + Row(1, 11, "2147483648"), true, 0, 1, 0,
         "TotalVolume '2147483648'"},
        {"an empty integer", h + Row(1, 11, ""), true, 0, 1, 0, "TotalVolume '': not a 32-bit integer"},
        {"a double that does not parse", h + Row(1, 4, "7e"), true, 0, 1, 0,
         "LastTradePrice '7e': not a number"},
        {"a double in hexadecimal", h + Row(1, 4, "0x10"), true, 0, 1, 0, "LastTradePrice '0x10'"},
        {"a double beyond range", h + Row(1, 4, "1e999"), true, 0, 1, 0, "LastTradePrice '1e999'"},
        {"a double with a space", h + Row(1, 4, " 1"), true, 0, 1, 0, "LastTradePrice ' 1'"},
        {"a NaN that is not one", h + Row(1, 4, "nan(0x3ff0000000000000)"), true, 0, 1, 0,
         "not a NaN's bits"},
        {"a text too long for its member", h + Row(1, 2, std::string(31, 'x')), true, 0, 1, 0,
         "InstrumentCode 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx': text longer than the member"},
        {"a text that is not UTF-8", h + Row(1, 2, "\xFF"), true, 0, 1, 0,
         "InstrumentCode '\xFF': not UTF-8"},
        {"a character GBK does not have", h + Row(1, 2, "\xF0\x9F\x98\x80"), true, 0, 1, 0,
         "not UTF-8 text that GBK"},
        {"a receive time that is not an integer", h + Row(1, 0, "1.5"), true, 0, 1, 0,
         "f.csv:2: ReceiveTime '1.5' is not an integer"},
        {"receive times going back", h + Row(200) + Row(100) + Row(300), true, 3, 0, 1,
         "f.csv:3: receive time goes back by 100 ns"},
        {"quoted cells across lines, then a bad row", h + Row(1, 3, "\"a,\"\"b\"\"\nc\"") + Row(2, 11, "x"),
         true, 1, 1, 0, "f.csv:4: TotalVolume 'x'"},
        {"an unterminated quote", h + Row(1) + Row(2, 3, "\"SHFE") + Row(3), true, 1, 1, 0,
         "f.csv:3: malformed quoting"},
        {"text after a closing quote", h + Row(1, 3, "\"SH\"FE") + Row(2), true, 1, 1, 0,
         "f.csv:2: malformed quoting"},
        {"CRLF line ends",
         Replace(h, "\n", "\r\n") + Replace(Row(1), "\n", "\r\n") + Replace(Row(2), "\n", "\r\n"), true, 2, 0,
         0, ""},
        {"blank lines", h + "\n" + Row(1) + "\n\r\n" + Row(2), true, 2, 0, 0, ""},
        {"a last row without its line end", h + Row(1) + Replace(Row(2), "\n", ""), true, 2, 0, 0, ""},
        {"a row longer than 64 KiB", h + Row(1, 2, std::string(200000, 'y')) + Row(2), true, 1, 1, 0,
         "f.csv:2: row longer than 65536 bytes"},
    };
    // For a recording that must not open, only the open error is checked; the rows and the tally
    // are never read.
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const ReadBack r = ReadText(c.Text);
        ASSERT_EQ(r.Opened, c.Opens) << r.Error;
        if (!c.Opens) {
            EXPECT_NE(r.Error.find(c.Message), std::string::npos) << r.Error;
            continue;
        }
        EXPECT_EQ(r.Rows.size(), c.Rows);
        EXPECT_EQ(r.Tally.BadRows, c.BadRows);
        EXPECT_EQ(r.Tally.TimeBackwards, c.Backwards);
        EXPECT_FALSE(r.Tally.Truncated);
        // The row is taken by copy so its ExchangeCode can be overwritten before the byte
        // comparison; row.Line serves as the index in the failure message.
        for (RecordedQuote row : r.Rows) {
            SetText(row.Snapshot.ExchangeCode, "SHFE");  // one case puts a text of its own there
            ExpectSame(row.Snapshot, Typical(), row.Line);
        }
        // An empty Message requires no warnings at all, which holds the byte order mark, CRLF,
        // blank-line and missing-last-line-end cases to silent acceptance.
        if (c.Message.empty())
            EXPECT_TRUE(r.Warnings.empty()) << r.AllWarnings();
        else
            EXPECT_NE(r.AllWarnings().find(c.Message), std::string::npos) << r.AllWarnings();
    }
}

TEST(RecordingFormat, WarningsStopAtTwentyAndTheSummaryCountsEveryBadRow) {
    // The receive times 0 to 99 rise, so each of the 100 rows fails only on its TotalVolume cell.
    std::string text = Header();
    for (int i = 0; i < 100; ++i)
        text += Row(i, 11, "bad");
    const ReadBack r = ReadText(text);
    EXPECT_EQ(r.Tally.BadRows, 100u);
    // Twenty per-row warnings plus one closing summary give 21; the summary's 80 is the 100 bad
    // rows minus the 20 shown.
    ASSERT_EQ(r.Warnings.size(), 21u);
    EXPECT_EQ(r.Warnings.back(), "f.csv: 0 rows read, 100 bad rows skipped (80 warnings not shown)");
}

// A gzip recording cut at any byte reads as a prefix of its rows and nothing else: cut inside a member,
// with a warning; between two members, as the whole stream it is.
TEST(RecordingFormat, GzipCutAnywhereReadsUpToItsLastCompleteRow) {
    // The 300 rows differ in TotalVolume and price, so a prefix read back from a cut file can be
    // matched row by row against what was written.
    const std::string path = TempPath("cut.csv.gz");
    CRecordingWriter writer;
    ASSERT_TRUE(writer.Open(path));
    std::vector<CZantuVextMarketSnapshot> written;
    for (int i = 0; i < 300; ++i) {
        CZantuVextMarketSnapshot s = Typical();
        s.TotalVolume = i;
        s.LastTradePrice = 72000.0 + i * 0.5;
        written.push_back(s);
        ASSERT_TRUE(writer.Append(i, s));
        // A flush after rows 50, 100, 150, 200, 250 and 300 gives six points where a member can
        // end.
        if (i % 50 == 49) {
            ASSERT_TRUE(writer.Flush());  // as the recorder does, once a second
        }
    }
    ASSERT_TRUE(writer.Close());
    const std::string whole = FileBytes(path);
    size_t longest = 0;
    int between = 0;
    // Cuts start at byte 40 and stop one byte short of the whole file, so every part read is
    // strictly shorter than the full stream.
    for (size_t cut = 40; cut < whole.size(); ++cut) {
        const std::string part = whole.substr(0, cut);
        const ReadBack r = Read([&](CRecordingReader& reader) {
            return reader.OpenMemory("cut.csv.gz", reinterpret_cast<const uint8_t*>(part.data()),
                                     part.size());
        });
        if (!r.Opened) {
            EXPECT_EQ(r.Error.find("cut.csv.gz:1: "), 0u) << r.Error;  // cut inside the header
            continue;
        }
        SCOPED_TRACE("cut at " + std::to_string(cut));
        EXPECT_EQ(r.Tally.BadRows, 0u);
        if (r.Tally.Truncated) {
            EXPECT_NE(r.AllWarnings().find("the gzip stream ends early"), std::string::npos);
        } else {
            // Cut between two members: a whole stream of the rows flushed so far.
            EXPECT_EQ(r.AllWarnings(), "");
            // A clean read without truncation can only end at a flush, so its row count is a
            // multiple of 50, possibly 0.
            EXPECT_EQ(r.Rows.size() % 50, 0u);
            ++between;
        }
        ASSERT_LE(r.Rows.size(), written.size());
        for (size_t i = 0; i < r.Rows.size(); ++i)
            ExpectSame(r.Rows[i].Snapshot, written[i], i);
        longest = std::max(longest, r.Rows.size());
    }
    // Every flushed row is there before the end: all of the last flush at the latest cut.
    EXPECT_EQ(longest, written.size());
    // The member ends after 50 to 250 rows lie strictly inside the file, so at least five cuts
    // read as complete streams.
    EXPECT_GE(between, 5) << "each flush ends a member";
}

// Many blocks, compressed by four threads, reach the file in order: what zlib's own gzip reading
// gives of the file is the plain recording of the same rows, byte for byte.
TEST(RecordingFormat, GzipOfManyBlocksIsThePlainRecordingInOrder) {
    // The plain file is written with the same calls and the same thread count, so its bytes are
    // the reference for what the gzip file must inflate to.
    const std::string gz = TempPath("many.csv.gz"), plain = TempPath("many.csv");
    for (const std::string& path : {gz, plain}) {
        CRecordingWriter writer;
        ASSERT_TRUE(writer.Open(path, 4));
        for (int i = 0; i < 10000; ++i) {
            CZantuVextMarketSnapshot s = Typical();
            s.TotalVolume = i;
            s.LastTradePrice = 72000.0 + i * 0.5;
            ASSERT_TRUE(writer.Append(i, s));
            if (i == 2500) {
                ASSERT_TRUE(writer.Flush());  // a short block in the middle
            }
        }
        ASSERT_TRUE(writer.Close());
    }
    const std::string expected = FileBytes(plain);
    // The plain recording must exceed 4 × 256 KiB, so the gzip file spans more than one block.
    ASSERT_GT(expected.size(), 4u * 256 * 1024) << "several blocks";
    // zlib's gzread reads members one after another as a single stream, so all blocks must join
    // into one byte sequence in the order they were appended.
    gzFile file = gzopen(gz.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::string inflated;
    char chunk[65536];
    int n;
    while ((n = gzread(file, chunk, sizeof chunk)) > 0)
        inflated.append(chunk, static_cast<size_t>(n));
    // The loop ends with 0 at a clean end of stream; a negative value would mean zlib hit an
    // error.
    EXPECT_EQ(n, 0);
    gzclose(file);
    // The strings are compared with == inside EXPECT_TRUE, so a mismatch prints only the two
    // sizes, not megabytes of text.
    EXPECT_TRUE(inflated == expected)
        << inflated.size() << " bytes inflated, " << expected.size() << " expected";
    std::remove(gz.c_str());
    std::remove(plain.c_str());
}

TEST(RecordingFormat, GzipCorruptOrConcatenated) {
    const std::string a = TempPath("a.csv.gz"), b = TempPath("b.csv.gz");
    for (const std::string& path : {a, b}) {
        CRecordingWriter writer;
        ASSERT_TRUE(writer.Open(path));
        for (int i = 0; i < 100; ++i)
            writer.Append(i, Typical());
        ASSERT_TRUE(writer.Close());
    }
    // Two streams one after the other (cat a.gz b.gz): both read, the second header a bad row.
    const std::string both = FileBytes(a) + FileBytes(b);
    ReadBack r = Read([&](CRecordingReader& reader) {
        return reader.OpenMemory("ab.csv.gz", reinterpret_cast<const uint8_t*>(both.data()), both.size());
    });
    EXPECT_EQ(r.Rows.size(), 200u);
    EXPECT_EQ(r.Tally.BadRows, 1u);
    EXPECT_NE(r.AllWarnings().find("ab.csv.gz:102: ReceiveTime 'ReceiveTime'"), std::string::npos)
        << r.AllWarnings();
    // Damaged compressed bytes end the reading with a warning; what was read before stands.
    std::string damaged = FileBytes(a);
    // Eight bytes in the middle of the compressed stream are inverted bit by bit.
    for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 8; ++i)
        damaged[i] = static_cast<char>(~damaged[i]);
    r = Read([&](CRecordingReader& reader) {
        return reader.OpenMemory("d.csv.gz", reinterpret_cast<const uint8_t*>(damaged.data()),
                                 damaged.size());
    });
    EXPECT_TRUE(r.Opened);
    // Damage may show up either as corrupt compressed data or as rows that inflate to garbage, so
    // either outcome is accepted, as long as fewer than the 100 rows come back.
    EXPECT_TRUE(r.Tally.Corrupt || r.Tally.BadRows > 0) << r.AllWarnings();
    EXPECT_LT(r.Rows.size(), 100u);
}

TEST(RecordingFormat, WriteErrorsAreReportedWithThePath) {
    const std::string existing = TempPath("existing.csv");
    // The writer must refuse a file that already exists, naming the path and the system message,
    // and must leave its contents untouched.
    std::ofstream(existing) << "keep";
    CRecordingWriter writer;
    EXPECT_FALSE(writer.Open(existing));
    EXPECT_EQ(writer.Error(), "cannot create " + existing + ": File exists");
    EXPECT_EQ(FileBytes(existing), "keep");
    // Creating a file in a directory that does not exist must fail with the system's error text.
    EXPECT_FALSE(writer.Open(TempPath("missing") + "/dir/x.csv"));
    EXPECT_NE(writer.Error().find("No such file or directory"), std::string::npos);
    // The two checks above run even on systems without /dev/full; only the full-disk part is
    // skipped.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    // A full disk, plain and through gzip (a name ending in .gz that leads to /dev/full).
    const std::string gzipFull = TempPath("full.csv.gz");
    // The symlink gives the writer a name ending in .gz, which makes it choose gzip, while every
    // write still lands on /dev/full.
    std::filesystem::create_symlink("/dev/full", gzipFull);
    for (const std::string& name : {std::string("/dev/full"), gzipFull}) {
        SCOPED_TRACE(name);
        CRecordingWriter full;
        ASSERT_TRUE(full.Open(name)) << full.Error();
        // Append is not checked because it may only buffer; the failure must show up at the latest
        // at Flush.
        full.Append(1, Typical());
        EXPECT_FALSE(full.Flush());
        EXPECT_NE(full.Error().find("cannot write"), std::string::npos);
        EXPECT_NE(full.Error().find("No space left on device"), std::string::npos) << full.Error();
        // Once a write has failed, later Appends and Close also return false.
        EXPECT_FALSE(full.Append(2, Typical()));
        EXPECT_FALSE(full.Close());
    }
}

}  // namespace
