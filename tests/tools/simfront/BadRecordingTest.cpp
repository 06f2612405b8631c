// Malformed recordings given to the replay: what it does with each kind. A bad header or an empty file
// stops it at start, naming the file and line 1; a bad row is skipped, counted and reported with its
// file and line; a row whose time goes back is played at once; a gzip stream cut short plays up to its
// last complete row. Whatever reaches the subscriber is one of the recorded quotes, unchanged.
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "quot/api/MarketSnapshot.h"
#include "tests/tools/simfront/CoreHarness.h"
#include "tests/tools/simfront/ReplayFixtures.h"
#include "tools/simfront/ReplayFeed.h"

namespace simtest {
namespace {

std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The lines of a plain recording, and back.
std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(Text(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// The cell of a column (by header name) of a line: sets it, quotes being absent in these rows.
void SetCell(std::vector<std::string>& lines, size_t line, const std::string& column,
             const std::string& value) {
    std::vector<std::string> header;
    std::istringstream names(lines[0]);
    for (std::string name; std::getline(names, name, ',');)
        header.push_back(name);
    const size_t at = std::find(header.begin(), header.end(), column) - header.begin();
    std::vector<std::string> cells;
    std::istringstream row(lines[line - 1]);
    for (std::string cell; std::getline(row, cell, ',');)
        cells.push_back(cell);
    cells.resize(header.size());
    cells.at(at) = value;
    std::string joined;
    for (size_t k = 0; k < cells.size(); ++k)
        joined += (k == 0 ? "" : ",") + cells[k];
    lines[line - 1] = joined;
}

// Rewrites a plain recording line by line.
void EditLines(const std::string& path, const std::function<void(std::vector<std::string>&)>& edit) {
    std::vector<std::string> lines = Lines(path);
    edit(lines);
    Put(path, Joined(lines));
}

std::vector<CZantuVextMarketSnapshot> GoodRows() {
    std::vector<CZantuVextMarketSnapshot> rows;
    const char* times[] = {"21:00:01", "21:00:02", "21:00:03", "21:00:04"};
    for (int k = 0; k < 4; ++k)
        rows.push_back(SnapshotOf({times[k], 72000.0 + 10 * k, 100 + k, {{72000, 4}}, {{72010, 3}}}));
    return rows;
}

struct Case {
    const char* Kind;
    std::function<void(std::vector<CZantuVextMarketSnapshot>&)> EditRows;  // before writing
    std::function<void(const std::string& path)> EditFile;                 // after
    bool Gzip = false;
    const char* StartError = nullptr;  // Open fails with this in its message (after the file name)
    std::vector<size_t> Played{};      // the rows (of the edited ones) the subscriber receives
    const char* Reported = nullptr;    // a warning or log line with the file, this line and text
    uint64_t Skipped = 0;
    uint64_t Backwards = 0;
    bool CutShort = false;
};

const Case Cases[] = {
    {"a header naming another column", nullptr,
     [](const std::string& p) {
         EditLines(p, [](std::vector<std::string>& lines) {
             lines[0].replace(lines[0].find("Bid1Qty"), 7, "BidQty1");
         });
     },
     false, ":1: "},
    {"an empty file", nullptr, [](const std::string& p) { Put(p, ""); }, false, ":1: "},
    {"a header and no rows", nullptr, [](const std::string& p) { Put(p, Lines(p)[0] + "\n"); }},
    {"a row with a cell too few",
     nullptr,
     [](const std::string& p) {
         EditLines(p, [](std::vector<std::string>& lines) { lines[2].erase(lines[2].rfind(',')); });
     },
     false,
     nullptr,
     {0, 2, 3},
     ":3: ",
     1},
    {"a quantity that does not parse",
     nullptr,
     [](const std::string& p) {
         EditLines(p, [](std::vector<std::string>& lines) { SetCell(lines, 3, "Bid1Qty", "4x"); });
     },
     false,
     nullptr,
     {0, 2, 3},
     ":3: ",
     1},
    {"a row without an exchange time",
     [](std::vector<CZantuVextMarketSnapshot>& rows) { std::strcpy(rows[1].SnapshotTime, "25:00:00"); },
     nullptr,
     false,
     nullptr,
     {0, 2, 3},
     ":3: no exchange time",
     1},
    {"a row no pushed quote could carry (two last prices that differ)",
     [](std::vector<CZantuVextMarketSnapshot>& rows) { rows[1].LastPriceCopy = 1; },
     nullptr,
     false,
     nullptr,
     {0, 2, 3},
     ":3: row skipped: no pushed quote gives its LastTradePrice with the other members",
     1},
    {"a row whose time goes back",
     [](std::vector<CZantuVextMarketSnapshot>& rows) { std::strcpy(rows[2].SnapshotTime, "21:00:00"); },
     nullptr,
     false,
     nullptr,
     {0, 1, 2, 3},
     ":4: exchange time 21:00:00 is earlier",
     0,
     1},
    {"a gzip stream cut short",
     nullptr,
     [](const std::string& p) {
         const std::string bytes = Text(p);
         Put(p, bytes.substr(0, bytes.size() - 6));
     },
     true,
     nullptr,
     {0, 1, 2, 3},
     "",
     0,
     0,
     true},
};

TEST(BadRecording, EachKindIsStoppedAtStartOrSkippedAndReportedNeverSentAsGarbage) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Kind);
        std::vector<CZantuVextMarketSnapshot> rows = GoodRows();
        if (c.EditRows) c.EditRows(rows);
        const std::string path = WriteRecording(rows, c.Gzip);
        if (c.EditFile) c.EditFile(path);

        std::vector<std::string> warnings;
        auto feed =
            std::make_shared<simfront::CReplayFeed>([&](const std::string& w) { warnings.push_back(w); });
        std::string error;
        const bool opened = feed->Open({path}, error);
        if (c.StartError != nullptr) {
            EXPECT_FALSE(opened);
            EXPECT_EQ(error.rfind(path + c.StartError, 0), 0u) << error;
            continue;
        }
        ASSERT_TRUE(opened) << error;
        CCoreHarness h(simfront::DefaultSetup(), [&](simfront::CoreOptions& o) { o.Replay = feed; });
        const uint32_t client = h.Connect(simfront::Channel::Quote);
        (void)h.Send(client, QuoteLoginRequest("10002"));
        quot::QuotSubscribeReq subscribe{};
        std::strcpy(subscribe.InstrumentID, "cu2409");
        EXPECT_EQ(h.Send(client, AnyRequest(7, subscribe, 0)).size(), 1u) << "no quote before the first row";
        h.Core->Play(INT64_MAX, 100);
        EXPECT_FALSE(h.Core->NextReplayTime());

        std::vector<CZantuVextMarketSnapshot> received;
        for (const Payload& p : h.Take(client))
            received.push_back(ToMarketSnapshot(RecordOf<quot::Quot>(p)));
        ASSERT_EQ(received.size(), c.Played.size());
        for (size_t k = 0; k < received.size(); ++k)
            EXPECT_EQ(std::memcmp(&received[k], &rows[c.Played[k]], sizeof received[k]), 0) << "quote " << k;

        const simfront::CFrontCore::ReplayStatus status = h.Core->Replay();
        EXPECT_TRUE(status.Ended);
        EXPECT_EQ(status.Played, c.Played.size());
        EXPECT_EQ(status.Skipped, c.Skipped);
        EXPECT_EQ(feed->Tally().TimeBackwards, c.Backwards);
        EXPECT_EQ(feed->Tally().Truncated, c.CutShort ? 1u : 0u);
        if (c.Reported != nullptr) {
            std::vector<std::string> lines = warnings;
            lines.insert(lines.end(), h.Logged.begin(), h.Logged.end());
            const std::string wanted = path + c.Reported;
            EXPECT_TRUE(
                std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(wanted) != std::string::npos; }))
                << "nothing says " << wanted;
        }
        std::filesystem::remove(path);
    }
}

}  // namespace
}  // namespace simtest
