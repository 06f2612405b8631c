// trade_console driven through stdin against a front started in-process: orders, trades, positions,
// a cancel, a quote, bad commands and fronts that are down.
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tools/simfront/SimFront.h"

namespace {

using namespace std::chrono_literals;

// Holds one console run: stdout and stderr merged, and the exit status, which is -1 when the pipe
// failed or the program did not exit normally.
struct Session {
    std::string Output;
    int Status = -1;
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream in(Output);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Counts the lines that begin with prefix: rfind(prefix, 0) can only match at position 0, and
    // the bool adds 1 or 0.
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const std::string& line : Lines())
            n += line.rfind(prefix, 0) == 0;
        return n;
    }
};

// Runs the console with the script on its stdin (a file: not a terminal).
Session Console(const std::string& options, const std::string& script) {
    // mkstemp rewrites the six X's in place and creates the file, so the name must live in a
    // writable array.
    char path[] = "/tmp/kdx-console-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    // The script is written through a separate stream opened on the same path; the descriptor from
    // mkstemp is only closed.
    std::ofstream(path) << script;
    close(fd);
    Session run;
    std::FILE* pipe =
        popen((std::string(CONSOLE_PROGRAM) + " " + options + " < " + path + " 2>&1").c_str(), "r");
    char chunk[4096];
    // Reads until fread returns 0; a null pipe leaves Output empty.
    for (size_t n; pipe && (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        run.Output.append(chunk, n);
    const int status = pipe ? pclose(pipe) : -1;
    // Only a normal exit yields a status; a program ended by a signal counts as -1, like a failed
    // popen.
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::remove(path);
    return run;
}

class ConsoleAgainstFront : public ::testing::Test {
  protected:
    // Each test gets its own in-process front. Its ports are read only after Start, and the 100ms
    // quote interval makes it publish quotes on its own while the console runs.
    void SetUp() override {
        simfront::NetworkOptions network;
        network.QuoteInterval = 100ms;
        Front =
            std::make_unique<simfront::CSimFront>(simfront::DefaultSetup(), simfront::CoreOptions{}, network);
        Front->Start();
        Fronts = "--trade tcp://127.0.0.1:" + std::to_string(Front->Ports().Trade) +
                 " --quote tcp://127.0.0.1:" + std::to_string(Front->Ports().Quote) + " --timeout 5";
    }
    std::unique_ptr<simfront::CSimFront> Front;
    std::string Fronts;
};

// Order 1 buys at the market and trades, and order 2 rests and is cancelled by ref 2. "fly away"
// is the only bad command, and the "orders" after quit must never run.
TEST_F(ConsoleAgainstFront, TradesListsCancelsAndQuotesAndGoesOnAfterABadCommand) {
    const Session run = Console(Fronts,
                                "buy cu2409 1\n"
                                "buy cu2409 1 68000\n"  // rests below the market
                                "trades\n"
                                "positions\n"
                                "cancel 2\n"
                                "orders\n"
                                "fly away\n"
                                "sub cu2409\n"
                                "quote cu2409\n"
                                "quit\n"
                                "orders\n");  // not run
    const std::string& out = run.Output;
    EXPECT_EQ(run.Status, 0) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(\[trade\] trade=\S+ ref=1 instrument=cu2409 side=buy)")))
        << out;
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(\n1 +1 +cu2409 +buy +open +[0-9.]+ +1 )")))
        << "trades table";
    EXPECT_TRUE(
        std::regex_search(out, std::regex(R"(\[order\] front=1 session=\S+ ref=2 .* state=cancelled)")))
        << out;
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(\n +1 +-?\d+ +2 +\S+ +cu2409 +buy .* cancelled)")))
        << "orders table, with front and session";
    // Exactly one error line: the bad command produced it and every valid command produced none.
    EXPECT_EQ(run.Count("error: "), 1) << out;
    EXPECT_EQ(run.Count("error: unknown command 'fly'"), 1);
    EXPECT_NE(out.find("subscribed cu2409"), std::string::npos) << "goes on after the error";
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(\ncu2409 \d\d:\d\d:\d\d last [0-9.]+)"))) << out;
    EXPECT_EQ(run.Count("level  bid_qty"), 1);
    // This heading is printed by each orders command, so a count of 1 shows that the orders line
    // after quit did not run.
    EXPECT_EQ(run.Count("front  session  ref  sys"), 1) << "quit ends the script";

    // Columns line up: each row's cell starts under its heading.
    const std::vector<std::string> lines = run.Lines();
    // For each positions heading, the row below must line up. "long" starts in the column of
    // "side", and the quantity is right-aligned: find(" 1 ") + 1 is the column of the digit, which
    // must equal find("qty") + 2, the column of the heading's last letter.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].rfind("instrument  side", 0) != 0) continue;
        EXPECT_EQ(lines[i + 1].find("long"), lines[i].find("side")) << lines[i] << "\n" << lines[i + 1];
        EXPECT_EQ(lines[i + 1].find(" 1 ") + 1, lines[i].find("qty") + 2) << "numbers right-aligned";
    }
}

// Every output line must be one flat JSON object whose first member is "type" and whose values are
// strings, numbers or booleans.
TEST_F(ConsoleAgainstFront, JsonPrintsOneObjectPerResultErrorAndNotification) {
    const Session run = Console(Fronts + " --json",
                                "buy cu2409 1\npositions\nnonsense\nquote rb2410\nsub rb2410\nquote rb2410\n"
                                "buy cu2409 1 1\nsell cu2409 1 close\npositions\n");
    EXPECT_EQ(run.Status, 0);
    for (const std::string& line : run.Lines())
        EXPECT_TRUE(std::regex_match(
            line, std::regex(R"(\{"type":"[a-z_]+"(,"[a-z_0-9]+":("[^"]*"|-?[0-9.]+|true|false))*\})")))
            << line;
    EXPECT_EQ(run.Count(R"({"type":"ready","trade":true,"quote":true})"), 1) << run.Output;
    // Two trades: the market buy and the closing sell. The buy at price 1 is rejected and does not
    // trade.
    EXPECT_EQ(run.Count(R"({"type":"trade","trade":)"), 2) << run.Output;
    EXPECT_EQ(run.Count(R"({"type":"position","instrument":"cu2409","side":"long","qty":1,)"), 1)
        << run.Output;
    // Each listing ends with its marker, an empty one too: the closed position is not listed.
    EXPECT_EQ(run.Count(R"({"type":"end","listing":"position","count":1})"), 1) << run.Output;
    // The first listing has one long position; the second, after the closing sell, has none but
    // still ends with its marker.
    EXPECT_EQ(run.Count(R"({"type":"end","listing":"position","count":0})"), 1) << run.Output;
    EXPECT_EQ(
        run.Count(
            R"x({"type":"error","message":"unknown command 'nonsense' (help lists the commands)","code":0,"ref":""})x"),
        1);
    // "quote rb2410" before sub fails without waiting for the front; the one after sub yields the
    // single quote counted next.
    EXPECT_EQ(run.Count(R"x({"type":"error","message":"rb2410 is not subscribed (sub rb2410 first)")x"), 1)
        << "answered at once";
    EXPECT_EQ(run.Count(R"({"type":"quote","instrument":"rb2410",)"), 1) << run.Output;
    // Order 2 is the buy at price 1. The front rejects it with code 18, and the error line carries
    // that code and the order's reference.
    EXPECT_TRUE(std::regex_search(
        run.Output,
        std::regex(R"(\{"type":"error","message":"order 2 rejected: 18 [^"]*","code":18,"ref":"2"\})")))
        << "the server's code and the order's reference";
}

// Orders of an earlier session, not seen by this one until it asks for the list: cancelled by the
// exchange's order number or by front, session and OrderRef.
TEST_F(ConsoleAgainstFront, CancelsOrdersOfAnEarlierSession) {
    // The first run places two resting orders and exits, leaving both open at the front.
    const Session first = Console(Fronts, "buy cu2409 1 68000\nbuy cu2409 1 68010\n");
    // ref -> front, session and exchange order number, from the order notifications.
    std::map<std::string, std::vector<std::string>> orders;
    // The groups are front, session (which may be negative), a one-digit ref and the exchange
    // order number. emplace keeps the first notification of each ref.
    const std::regex update(R"(\[order\] front=(\d+) session=(-?\d+) ref=(\d) sys=(\S+) instrument=cu2409)");
    for (std::sregex_iterator it(first.Output.begin(), first.Output.end(), update), end; it != end; ++it)
        orders.emplace((*it)[3], std::vector<std::string>{(*it)[1], (*it)[2], (*it)[4]});
    ASSERT_EQ(orders.size(), 2u) << first.Output;
    // Order 1 is cancelled by its exchange number and order 2 by front, session and ref 2. "9 9 9"
    // matches no listed order and must give the run's only error.
    const Session second = Console(Fronts, "cancel " + orders["1"][2] + "\ncancel " + orders["2"][0] + " " +
                                               orders["2"][1] + " 2\ncancel 9 9 9\n");
    EXPECT_EQ(second.Count("error: "), 1) << second.Output;
    EXPECT_EQ(second.Count("error: no order 9 9 9 among the orders listed"), 1);
    for (const char* ref : {"1", "2"})
        EXPECT_TRUE(std::regex_search(
            second.Output, std::regex(std::string(R"(\[order\] .* ref=)") + ref + R"( .* state=cancelled)")))
            << ref << "\n"
            << second.Output;
}

TEST(ConsoleWithoutFront, ReportsTheFrontsDownAndGoesOnOrStopsWhenAsked) {
    // Both fronts point at loopback port 1, and --timeout 1 keeps each failed attempt short.
    const std::string down = "--trade tcp://127.0.0.1:1 --quote tcp://127.0.0.1:1 --timeout 1";
    // Without --stop-on-error each command reports its own failure, help still prints, and the run
    // exits with 0.
    const Session goesOn = Console(down, "orders\nhelp\nquote cu2409\n");
    EXPECT_EQ(goesOn.Status, 0);
    EXPECT_EQ(goesOn.Count("error: trading front tcp://127.0.0.1:1 not reached"), 1) << goesOn.Output;
    EXPECT_EQ(goesOn.Count("error: not logged in to the trading front"), 1);
    EXPECT_EQ(goesOn.Count("cancel ORDERREF"), 1) << "help still runs";
    EXPECT_EQ(goesOn.Count("error: cu2409 is not subscribed (sub cu2409 first)"), 1);

    // The same fronts from a config file.
    const std::string config = "/tmp/kdx-console-" + std::to_string(getpid()) + ".conf";
    // Written with and without spaces around '=' and with a comment line, so both forms and
    // comments must be read.
    std::ofstream(config)
        << "# fronts that are down\ntrade = tcp://127.0.0.1:1\nquote=tcp://127.0.0.1:1\ntimeout = 1\n";
    // With --stop-on-error the first failure ends the run with status 1, before help is reached.
    const Session stops = Console("--config " + config + " --stop-on-error", "orders\nhelp\n");
    std::remove(config.c_str());
    EXPECT_EQ(stops.Count("error: trading front tcp://127.0.0.1:1 not reached"), 1) << stops.Output;
    EXPECT_EQ(stops.Status, 1);
    EXPECT_EQ(stops.Count("cancel ORDERREF"), 0) << "nothing runs after the first failure";
}

}  // namespace
