// The simfront program: reads its options and configuration files, runs the simulated front until
// SIGINT or SIGTERM, and prints the listening ports on one line of stdout.
#include <csignal>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "tools/simfront/ControlServer.h"
#include "tools/simfront/ReplayFeed.h"
#include "tools/simfront/SimFront.h"

namespace {

// Printed verbatim for --help or -h. The default ports it names are set in main, and the limits it
// describes (40 lines, 10 a second, 20 lines a file) match constants in the code. Text and code
// must change together.
const char Usage[] =
    "Usage: simfront [options]\n"
    "A simulated trading front for the ordergate and quotegate libraries: the trading protocol on one\n"
    "port, the market-data protocol on another, synthetic quotes, order matching, positions and funds.\n"
    "\n"
    "  --bind ADDRESS           address to listen on (default 127.0.0.1)\n"
    "  --trade-port PORT        trading port (default 17001; 0 picks a free port)\n"
    "  --quote-port PORT        market-data port (default 17002; 0 picks a free port)\n"
    "  --accounts FILE          accounts, one line each:\n"
    "                             account user=U password=P [name=\"N\"] [balance=B]\n"
    "                           (default: users 10001 and 10002, password 123456, balance 10000000)\n"
    "  --instruments FILE       exchanges, products and instruments (default: a built-in set of futures\n"
    "                           and options on SHFE, INE, DCE, CZCE and CFFEX, such as cu2409, au2410,\n"
    "                           sc2409, m2409, SR409, IF2409 and cu2409C72000)\n"
    "  --print-defaults         print the built-in accounts and instruments in the file format, then exit\n"
    "  --quote-interval MS      market step and quote period in milliseconds (default 500; 0 freezes\n"
    "                           the market)\n"
    "  --heartbeat SECONDS      send a heartbeat after this long without sending (default 60)\n"
    "  --timeout SECONDS        close a client after this long without receiving (default 120)\n"
    "  --max-connections N      connections on both ports together; more are closed at once (default 256)\n"
    "  --max-per-address N      connections from one remote address (default 64)\n"
    "  --login-timeout SECONDS  close a connection not logged in by then (default 5; 0: never)\n"
    "  --client-backlog MIB     unread data queued for one client beyond which it is closed (default 64)\n"
    "  --send-budget MIB        unread data queued for all clients together never passes this: the\n"
    "                           clients holding the most are closed first (default 256)\n"
    "  --max-orders N           orders one account may place in a day (default 50000)\n"
    "  --max-order-rate N       orders one account may send a second, after a burst of as many\n"
    "                           (default 1000)\n"
    "  --capture FILE           write every connection's traffic to FILE as a pcap capture for\n"
    "                           Wireshark or tshark (synthesised Ethernet, IPv4 and TCP headers);\n"
    "                           password members are written as '*' unless\n"
    "  --capture-keep-passwords keeps them as sent\n"
    "  --front-id N             front number, the high 32 bits of every SessionID (default 1)\n"
    "  --trade-date YYYY-MM-DD  trading day (default: today)\n"
    "  --seed N                 seed of the synthetic market (default: from the clock)\n"
    "  --control-port PORT      serve the control interface (HTTP and JSON: /api/state, /api/faults,\n"
    "                           /api/events) on PORT; 0 picks a free port (default: off)\n"
    "  --control-bind ADDRESS   address of the control port (default 127.0.0.1); any other than a\n"
    "                           loopback address needs --control-token\n"
    "  --control-token TOKEN    every control request must carry 'Authorization: Bearer TOKEN'\n"
    "  --scenario FILE          play the scenario in FILE (JSON: timed or triggered steps that add\n"
    "                           or clear faults; its seed, if any, seeds the market)\n"
    "  --replay FILE[,FILE...]  serve recordings of quote_recorder (plain or .gz) instead of the\n"
    "                           synthetic market; several files play merged by time\n"
    "  --speed X|max            replay X times faster than recorded (default 1); max: as fast as the\n"
    "                           slowest market-data client reads, never dropping a quote\n"
    "  --from HH:MM:SS          replay from this exchange time (earlier rows only set the market)\n"
    "  --to HH:MM:SS            end the replay after this exchange time\n"
    "  --exit-at-end            stop once the replay has ended and every client has read it all\n"
    "  --quiet                  no log lines on stderr\n"
    "  --help                   this text\n"
    "\n"
    "Once listening it prints 'simfront trade=ADDRESS:PORT quote=ADDRESS:PORT' on stdout (and\n"
    "' control=ADDRESS:PORT' on the same line with --control-port). It logs one\n"
    "line per connection and per order event on stderr, text from the network escaped, at most a burst\n"
    "of 40 lines and then 10 a second per remote address, however many connections it opens (the rest\n"
    "counted, the count written at most once a second); closes with their reason and refused\n"
    "connections are always written. Lines are written from a thread of its own: a stderr nobody reads\n"
    "costs log lines (counted), never service. It stops cleanly on SIGINT or SIGTERM.\n"
    "\n"
    "Orders: limit and market, day (TimeCondition 3) or immediate-or-cancel (1), any volume\n"
    "(VolumeCondition 1); conditional orders and stop prices are refused, and so is an order that would\n"
    "trade with a resting order of its own account (the resting order stays). The day's orders, trades\n"
    "and notifications stay in memory until the program ends: about 1.3 KB per order and 1.5 KB more\n"
    "per fill, so --max-orders bounds an account's share. Order and trade queries and flow replays are\n"
    "built in packages of up to 8 KB as the client reads them; a client asking for more than its\n"
    "backlog while it has not read what it asked for before is closed.\n"
    "\n"
    "Replay: the instruments of the recordings must be defined (--instruments or the built-in list);\n"
    "one that is not stops the program at start, named. The replay starts a second after the first\n"
    "market-data subscription. Every recorded member of a quote reaches the subscribers as recorded;\n"
    "the front's own orders are not added to the replayed depth. The replay clock (the exchange time\n"
    "of the latest quote) is the front's clock: order and trade times, the login replies; the trading\n"
    "day is the recording's unless --trade-date is given. Orders meet the recorded book: a crossing\n"
    "order fills at the recorded levels up to their volumes (what it took stays taken until the\n"
    "instrument's next quote); a resting order fills at its price once a later quote's depth crosses\n"
    "it, or the quote shows volume traded through it, or traded at it beyond the recorded volume\n"
    "queued ahead of it when it arrived (README: \"Practise on a recorded market\").\n"
    "A bad row (wrong cell count, a cell that does not parse, no exchange time, a record no pushed\n"
    "quote could carry) is skipped, counted and logged (at most 20 lines a file); a bad header, an\n"
    "empty file or an unreadable one stops the program at start; a file cut short plays up to its\n"
    "last complete row. Progress goes to stdout every second: 'replay TIME played N of M'; the end\n"
    "is 'replay end ...'; afterwards the front keeps serving the last book (--exit-at-end: it stops).\n"
    "\n"
    "Memory: unread data of all clients stays within --send-budget; beyond it the front needs some\n"
    "40 MiB of its own plus about 200 KiB per open connection, and the day's orders.\n";

// The file is read whole in binary mode, with no newline translation. It fails only when the file
// cannot be opened.
bool ReadFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream out;
    out << in.rdbuf();
    text = out.str();
    return true;
}

// strtod must consume the whole text, so "12ms" and "" are refused. strtod also accepts forms such
// as leading spaces or hex. NaN fails both range comparisons, and infinity fails the bound. value
// is written even on failure.
bool ToNumber(const std::string& text, double low, double high, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && value >= low && value <= high;
}

// HH:MM:SS as seconds of the day, or -1.
int32_t SecondsOfDay(const std::string& text) {
    int64_t seconds = 0;
    // Failures become -1, and every caller rejects negative results.
    if (!simfront::ExchangeSeconds("19700101", text, seconds)) return -1;
    return static_cast<int32_t>(seconds);
}

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        // Empty items are dropped, so "a,,b," gives a and b. A list of only commas gives none,
        // which the caller refuses.
        if (!item.empty()) items.push_back(item);
    }
    return items;
}

// The recordings, read through once; every instrument they hold must be defined.
bool OpenReplay(const std::vector<std::string>& files, const simfront::FrontSetup& setup,
                std::shared_ptr<simfront::CReplayFeed>& feed, std::string& error) {
    // The feed's own lines go straight to stderr with the program prefix, whatever --quiet says.
    feed = std::make_shared<simfront::CReplayFeed>(
        [](const std::string& line) { std::fprintf(stderr, "simfront: %s\n", line.c_str()); });
    if (!feed->Open(files, error)) return false;
    // Replay opens only after all options are read, so --instruments may come before or after
    // --replay. The first undefined instrument stops start-up, named with its file and line.
    for (const simfront::RecordedInstrument& recorded : feed->Instruments()) {
        const bool defined =
            std::any_of(setup.Instruments.begin(), setup.Instruments.end(),
                        [&](const simfront::InstrumentSpec& s) { return s.ID == recorded.ID; });
        if (!defined) {
            error = recorded.File + ":" + std::to_string(recorded.Line) + ": instrument '" + recorded.ID +
                    "' is not defined; give its definition with --instruments (see --print-defaults)";
            return false;
        }
    }
    return true;
}

void PrintProgress(const simfront::CSimFront::ReplayProgress& p, const char* what) {
    std::string date;
    std::string time;
    // The replay clock is shown as date and time. The flush makes each progress line reach a pipe
    // at once.
    simfront::FormatReplayTime(p.Time, date, time);
    std::printf("replay %s %s %s played %llu of %llu, %llu bad row(s) skipped\n", what, date.c_str(),
                time.c_str(), static_cast<unsigned long long>(p.Played),
                static_cast<unsigned long long>(p.Total), static_cast<unsigned long long>(p.Skipped));
    std::fflush(stdout);
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "simfront: %s\n", message.c_str());
    // Status 2 marks a bad option or a failed start; a clean run returns 0.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef M_MMAP_THRESHOLD
    // Send queues grow in 64 KiB blocks: mapped one by one, the blocks of a client that is closed go
    // back to the system at once instead of staying in the heap.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
#endif
    simfront::FrontSetup setup = simfront::DefaultSetup();
    simfront::CoreOptions core;
    // The seed comes from the clock unless --seed gives one, or a scenario with a seed overrides
    // both.
    core.Seed = static_cast<uint64_t>(std::time(nullptr));
    simfront::NetworkOptions network;
    network.TradePort = 17001;
    network.QuotePort = 17002;
    bool quiet = false;
    simfront::ControlOptions control;
    std::optional<simfront::Scenario> scenario;
    bool controlled = false;
    std::vector<std::string> replayFiles;
    bool exitAtEnd = false;

    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Options without a value are handled first. Every other option takes the next argument,
        // so an option given last without its value is refused.
        if (option == "--help" || option == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (option == "--print-defaults") {
            std::printf("# accounts (--accounts)\n%s\n# instruments (--instruments)\n%s",
                        simfront::DefaultAccountsText, simfront::DefaultReferenceText);
            return 0;
        }
        if (option == "--quiet" || option == "--exit-at-end") {
            (option == "--quiet" ? quiet : exitAtEnd) = true;
            continue;
        }
        if (option == "--capture-keep-passwords") {
            network.CaptureKeepPasswords = true;
            continue;
        }
        if (i + 1 >= argc) return Fail("unknown option or missing value: " + option + " (see --help)");
        const std::string value = argv[++i];
        double number = 0;
        std::string text;
        std::string error;
        if (option == "--scenario") {
            if (!ReadFile(value, text)) return Fail("cannot read " + value);
            try {
                scenario = simfront::ScenarioFromJson(text);
            } catch (const std::invalid_argument& e) {
                return Fail(value + ": " + e.what());
            }
        } else if (option == "--control-port") {
            // Both the range and the integer value are checked. "80.5" passes the range, but
            // static_cast gives 80, which differs from 80.5, so it is refused.
            if (!ToNumber(value, 0, 65535, number) || number != static_cast<uint16_t>(number))
                return Fail("bad port: " + value);
            control.Port = static_cast<uint16_t>(number);
            controlled = true;
        } else if (option == "--control-bind") {
            control.BindAddress = value;
        } else if (option == "--control-token") {
            if (value.empty()) return Fail("the control token must not be empty");
            control.Token = value;
        } else if (option == "--bind") {
            network.BindAddress = value;
        } else if (option == "--trade-port" || option == "--quote-port") {
            if (!ToNumber(value, 0, 65535, number) || number != static_cast<uint16_t>(number))
                return Fail("bad port: " + value);
            (option == "--trade-port" ? network.TradePort : network.QuotePort) =
                static_cast<uint16_t>(number);
        } else if (option == "--accounts" || option == "--instruments") {
            if (!ReadFile(value, text)) return Fail("cannot read " + value);
            // Accounts and instruments are loaded into setup as each option appears. A file that
            // fails stops the program with the loader's error.
            const bool loaded = option == "--accounts" ? simfront::LoadAccounts(text, setup, error)
                                                       : simfront::LoadReferenceData(text, setup, error);
            if (!loaded) return Fail(value + ": " + error);
        } else if (option == "--quote-interval") {
            if (!ToNumber(value, 0, 86400000, number)) return Fail("bad interval: " + value);
            // The interval is truncated to whole milliseconds: "2.7" gives 2 ms. 0 is accepted and
            // freezes the market, as the usage says.
            network.QuoteInterval = std::chrono::milliseconds(static_cast<int64_t>(number));
        } else if (option == "--heartbeat" || option == "--timeout") {
            if (!ToNumber(value, 0.01, 86400, number)) return Fail("bad number of seconds: " + value);
            // Seconds become milliseconds: "0.5" gives 500 ms. The 0.01 floor gives at least 10
            // ms, so neither interval is ever 0.
            const auto ms = std::chrono::milliseconds(static_cast<int64_t>(number * 1000));
            (option == "--heartbeat" ? network.HeartbeatInterval : network.ReceiveTimeout) = ms;
        } else if (option == "--max-connections" || option == "--max-per-address") {
            if (!ToNumber(value, 1, 100000, number)) return Fail("bad number of connections: " + value);
            (option == "--max-connections" ? network.MaxConnections : network.MaxConnectionsPerAddress) =
                static_cast<size_t>(number);
        } else if (option == "--login-timeout") {
            if (!ToNumber(value, 0, 86400, number)) return Fail("bad number of seconds: " + value);
            // 0 is accepted here, which the usage gives as never closing.
            network.LoginTimeout = std::chrono::milliseconds(static_cast<int64_t>(number * 1000));
        } else if (option == "--max-orders") {
            if (!ToNumber(value, 0, 4294967295.0, number)) return Fail("bad number of orders: " + value);
            // The bound is the largest uint32_t, so the cast cannot wrap.
            core.MaxOrdersPerDay = static_cast<uint32_t>(number);
        } else if (option == "--max-order-rate") {
            if (!ToNumber(value, 1, 1e9, number)) return Fail("bad order rate: " + value);
            core.MaxOrdersPerSecond = number;
        } else if (option == "--client-backlog" || option == "--send-budget") {
            if (!ToNumber(value, 1, 1 << 20, number)) return Fail("bad number of MiB: " + value);
            (option == "--client-backlog" ? network.MaxBacklog : network.TotalBacklog) =
                static_cast<uint64_t>(number * (1 << 20));
        } else if (option == "--capture") {
            network.CapturePath = value;
        } else if (option == "--front-id") {
            if (!ToNumber(value, 0, 4294967295.0, number)) return Fail("bad front id: " + value);
            // This becomes the high 32 bits of every SessionID the core forms.
            core.FrontID = static_cast<uint32_t>(number);
        } else if (option == "--trade-date") {
            // Only the shape is tested: length 10, with dashes at index 4 and 7.
            if (value.size() != 10 || value[4] != '-' || value[7] != '-') return Fail("bad date: " + value);
            core.TradeDate = value;
        } else if (option == "--seed") {
            if (!ToNumber(value, 0, 1e18, number)) return Fail("bad seed: " + value);
            // The bound keeps the value within uint64_t; any fraction is truncated.
            core.Seed = static_cast<uint64_t>(number);
        } else if (option == "--replay") {
            // A later --replay replaces the earlier list rather than adding to it.
            replayFiles = SplitList(value);
            if (replayFiles.empty()) return Fail("no recording in --replay " + value);
        } else if (option == "--speed") {
            if (value == "max")
                network.ReplaySpeed = 0;
            else if (!ToNumber(value, 1e-6, 1e9, number))
                return Fail("bad speed: " + value + " (a number above 0, or max)");
            else
                network.ReplaySpeed = number;
        } else if (option == "--from" || option == "--to") {
            const int32_t seconds = SecondsOfDay(value);
            if (seconds < 0) return Fail("bad time: " + value + " (HH:MM:SS)");
            (option == "--from" ? core.ReplayFrom : core.ReplayTo) = seconds;
        } else {
            return Fail("unknown option: " + option + " (see --help)");
        }
    }
    if (!replayFiles.empty()) {
        std::string error;
        // The feed is opened into core.Replay, which later makes the core replay instead of
        // running the synthetic market.
        if (!OpenReplay(replayFiles, setup, core.Replay, error)) return Fail(error);
    }
    if (!quiet) {
        // Called by the front's log thread only. A plain write: a stderr that nobody reads holds up
        // that thread alone, and no stdio lock that the exit path would wait for.
        core.Log = [](const std::string& line) {
            char stamp[16];
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            // Each line is stamped with local HH:MM:SS, 8 characters in a 16-byte buffer.
            std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
            const std::string text = std::string(stamp) + " " + line + "\n";
            // The loop continues after partial writes. On an error or a zero-byte write the rest
            // of the line is dropped, never retried.
            for (size_t done = 0; done < text.size();) {
                const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
                if (n <= 0) return;
                done += static_cast<size_t>(n);
            }
        };
    }

    // The signals are taken by this thread alone: blocked before the I/O thread starts, which inherits
    // the mask, and waited for below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // From here on, these signals are delivered only through sigwait or sigtimedwait below.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // A scenario's seed wins over --seed, wherever the options appeared.
    if (scenario && scenario->Seed) core.Seed = *scenario->Seed;
    simfront::CSimFront front(std::move(setup), std::move(core), network);
    std::unique_ptr<simfront::CControlServer> controller;
    try {
        // The control server is built before the front starts but started after it. The scenario
        // plays last. Any exception from these steps ends the program with status 2.
        if (controlled) controller = std::make_unique<simfront::CControlServer>(front, control);
        front.Start();
        if (controller) controller->Start();
        if (scenario) front.Play(std::move(*scenario));
    } catch (const std::exception& e) {
        return Fail(std::string("cannot start: ") + e.what());
    }
    // This line is printed only after everything above started, so it appears only once the ports
    // are ready.
    std::string listening = front.ListeningLine();
    if (controller) listening += " control=" + control.BindAddress + ":" + std::to_string(controller->Port());
    std::printf("%s\n", listening.c_str());
    if (!replayFiles.empty()) {
        // The total is read before any row is played, from what the feed found on opening.
        const simfront::CSimFront::ReplayProgress start = front.Replay();
        std::printf("replay of %zu file(s): %llu quote(s); it starts a second after the first subscription\n",
                    replayFiles.size(), static_cast<unsigned long long>(start.Total));
    }
    std::fflush(stdout);

    // received stays 0 when the loop ends at the end of the replay, which the last stderr line
    // reports as such.
    int received = 0;
    if (replayFiles.empty()) {
        // Without a replay, the program waits here for SIGINT or SIGTERM and does nothing else.
        sigwait(&signals, &received);
    } else {
        // Progress once a second, until a signal or, with --exit-at-end, the end of the replay read by
        // every client.
        const timespec second{1, 0};
        simfront::CSimFront::ReplayProgress last;
        for (;;) {
            // The call returns the signal number, or -1 after the one-second timeout or an
            // interruption. Only a positive value ends the loop.
            received = sigtimedwait(&signals, nullptr, &second);
            if (received > 0) break;
            const simfront::CSimFront::ReplayProgress now = front.Replay();
            // "end" is printed once, when Ended first turns true. "at" is printed only while the
            // replay runs and its played count has changed, so an idle replay prints nothing.
            if (now.Ended && !last.Ended)
                PrintProgress(now, "end");
            else if (now.Started && !now.Ended && now.Played != last.Played)
                PrintProgress(now, "at");
            last = now;
            // --exit-at-end waits both for the end of the replay and for every client's queued
            // bytes to be delivered.
            if (exitAtEnd && now.Ended && front.QueuedBytes() == 0) break;
        }
    }
    // The controller was built on the front, so it stops first.
    if (controller) controller->Stop();
    front.Stop();
    // The last line only when stderr takes it at once: a stalled stderr must not keep the program.
    pollfd err{STDERR_FILENO, POLLOUT, 0};
    // A zero timeout makes poll only ask whether stderr would take a write now; it never waits.
    if (!quiet && poll(&err, 1, 0) == 1 && (err.revents & POLLOUT) != 0)
        std::fprintf(stderr, "simfront stopped (%s)\n",
                     received == SIGINT    ? "SIGINT"
                     : received == SIGTERM ? "SIGTERM"
                                           : "end of the replay");
    // Reaching this point, whether by signal or at the end of the replay, is a clean stop with
    // status 0.
    return 0;
}
