// quote_recorder: records every depth quote of a market-data front to a CSV recording (gzip when the
// name ends in .gz) until SIGINT or SIGTERM.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "tools/recorder/InstrumentList.h"
#include "tools/recorder/QuoteRecorder.h"

namespace {

const char Usage[] =
    "Usage: quote_recorder --front ADDRESS --user USER --password PASSWORD\n"
    "                      (--instruments CODES | --instrument-file FILE | --all-from TRADING_FRONT)\n"
    "                      --output FILE [options]\n"
    "Logs in to a market-data front through libquotegate.so, subscribes the instruments and writes every\n"
    "depth quote it receives to FILE until SIGINT or SIGTERM.\n"
    "\n"
    "  --front ADDRESS          market-data front, tcp://host:port (more than one: tried in order)\n"
    "  --broker CODE            broker code of the login (default 0001)\n"
    "  --user USER, --password PASSWORD\n"
    "                           the account to log in with\n"
    "  --instruments CODES      instrument codes, separated by commas (may be given more than once)\n"
    "  --instrument-file FILE   instrument codes, one or more a line; '#' starts a comment\n"
    "  --all-from FRONT         every instrument the trading front FRONT lists (same account)\n"
    "  --output FILE            the recording; a name ending in .gz is written as gzip. An existing file\n"
    "                           is never overwritten: FILE-2, FILE-3, ... are taken instead (before\n"
    "                           the extension)\n"
    "  --split-by-day           one file per trading day: FILE with -YYYYMMDD before its extension,\n"
    "                           a new one when a quote of a later trading day arrives\n"
    "  --flush-ms N             write buffered quotes out at least every N ms (default 500, at most 1000)\n"
    "  --status-seconds N       status line period on a terminal (default 5)\n"
    "  --quiet                  no status line and no progress messages; errors still go to stderr\n"
    "  --help                   this text\n"
    "\n"
    "The recording is CSV: a header row, then one row per quote: ReceiveTime (when the quote arrived,\n"
    "UTC nanoseconds since the epoch), then the members of the depth record in their order. Texts are\n"
    "UTF-8; numbers read back to the same bits; a price of 0 (not sent by the front) is an empty cell.\n"
    "Quotes are flushed at least once a second; a gzip file is a valid stream after SIGINT or SIGTERM,\n"
    "and after a crash holds every quote up to the last flush. After a lost connection the recorder\n"
    "logs in again and subscribes again by itself. A write error (a full disk) ends it with status 1;\n"
    "wrong arguments give status 2.\n"
    "\n"
    "Examples:\n"
    "  quote_recorder --front tcp://127.0.0.1:17002 --user 10001 --password 123456 \\\n"
    "      --instruments cu2409,rb2410 --output quotes.csv.gz\n"
    "  quote_recorder --front tcp://127.0.0.1:17002 --user 10001 --password 123456 \\\n"
    "      --all-from tcp://127.0.0.1:17001 --output day.csv.gz --split-by-day --quiet\n"
    "  python3 -c 'import quotegate.recording as r; print(r.read_frame(\"quotes.csv.gz\").tail())'\n";

// Reports an argument error on stderr and returns 2, the exit status main returns for wrong
// arguments.
int Usage2(const std::string& message) {
    std::fprintf(stderr, "quote_recorder: %s (see --help)\n", message.c_str());
    return 2;
}

// Uses decimal units: 999999 bytes shows as "1000.0 kB", and 1500000 bytes as "1.5 MB".
std::string Megabytes(uint64_t bytes) {
    char text[32];
    if (bytes < 1000000)
        std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1e3);
    else
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

// Local wall-clock time as HH:MM:SS for the status line; localtime_r is the thread-safe form.
std::string Clock() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

}  // namespace

// Parses the arguments, gathers and de-duplicates the instrument codes, blocks the stop signals,
// starts the recorder, then polls every 200 ms for a signal or a recorder failure while printing a
// status line. Exit status is 0 after a clean stop, 1 when listing, starting or writing fails, and
// 2 for wrong arguments.
int main(int argc, char** argv) {
    recorder::RecorderOptions options;
    std::string allFrom;
    std::vector<std::string> codeFiles;
    bool quiet = false;
    long statusSeconds = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // --help prints the usage and exits at once, even when earlier arguments were wrong.
        if (option == "--help" || option == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
        // --quiet and --split-by-day take no value, so they are handled before the check that a
        // value follows.
        if (option == "--quiet") {
            quiet = true;
            continue;
        }
        if (option == "--split-by-day") {
            options.SplitByDay = true;
            continue;
        }
        // Any other option needs a following value; when it is the last argument, this one message
        // covers both an unknown option and a missing value.
        if (i + 1 >= argc) return Usage2("unknown option or missing value: " + option);
        const std::string value = argv[++i];
        char* end = nullptr;
        if (option == "--front") {
            // --front may repeat, and each front is kept in order for the market-data object to
            // try.
            options.Fronts.push_back(value);
        } else if (option == "--broker") {
            options.Broker = value;
        } else if (option == "--user") {
            options.User = value;
        } else if (option == "--password") {
            options.Password = value;
        } else if (option == "--instruments") {
            // Codes from --instruments are added first, in argument order; file codes follow after
            // the loop and trading-front codes after that.
            recorder::AddCodes(value, options.Instruments);
        } else if (option == "--instrument-file") {
            codeFiles.push_back(value);
        } else if (option == "--all-from") {
            allFrom = value;
        } else if (option == "--output" || option == "-o") {
            options.Output = value;
        } else if (option == "--flush-ms") {
            const long ms = std::strtol(value.c_str(), &end, 10);
            // strtol leaves end on the first unparsed character, so "50ms" or an empty value fails
            // the *end check, and the range check limits the value to 10 through 1000.
            if (*end != '\0' || ms < 10 || ms > 1000) return Usage2("--flush-ms takes 10 to 1000");
            options.FlushInterval = std::chrono::milliseconds(ms);
        } else if (option == "--status-seconds") {
            statusSeconds = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || statusSeconds < 1)
                return Usage2("--status-seconds takes a whole number above 0");
        } else {
            return Usage2("unknown option: " + option);
        }
    }
    // Only the front, user and output are required; the password may be empty and the broker has
    // its default.
    if (options.Fronts.empty()) return Usage2("no --front");
    if (options.User.empty()) return Usage2("no --user");
    if (options.Output.empty()) return Usage2("no --output");
    // Code files are read only after all arguments are parsed, so a later usage error is reported
    // before any file is opened.
    for (const std::string& file : codeFiles) {
        std::string error;
        if (!recorder::ReadCodeFile(file, options.Instruments, error)) return Usage2(error);
    }

    // SIGINT and SIGTERM are taken by sigtimedwait below; every thread started from here on has them
    // blocked, so they never interrupt a write.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // SIGHUP is also blocked and taken below, so a hang-up stops the recorder cleanly like SIGINT
    // and SIGTERM.
    sigaddset(&stopSignals, SIGHUP);
    // The mask must be set before the trading and market-data objects start their threads, because
    // new threads inherit the calling thread's mask.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a write error like any other

    if (!allFrom.empty()) {
        std::string error;
        // The instrument listing runs before the recorder starts, uses the recorder's account and
        // a fixed 30 s bound per step, and a failure here ends with status 1, not 2.
        if (!recorder::ListTradingFrontInstruments(allFrom, options.Broker, options.User, options.Password,
                                                   std::chrono::seconds(30), options.Instruments, error)) {
            std::fprintf(stderr, "quote_recorder: %s\n", error.c_str());
            return 1;
        }
    }
    // De-duplication runs after every source has added its codes, so a code given both on the
    // command line and by the trading front is subscribed once.
    recorder::RemoveRepeats(options.Instruments);
    if (options.Instruments.empty()) return Usage2("no instruments to record");

    recorder::CQuoteRecorder recorder(options, [quiet](bool important, const std::string& text) {
        if (important || !quiet) std::fprintf(stderr, "quote_recorder: %s\n", text.c_str());
    });
    if (!recorder.Start()) {
        std::fprintf(stderr, "quote_recorder: %s\n", recorder.Failure().c_str());
        return 1;
    }
    // The status line is printed only when stderr is a terminal and --quiet was not given.
    const bool status = !quiet && isatty(STDERR_FILENO);
    using SteadyClock = std::chrono::steady_clock;
    const SteadyClock::time_point started = SteadyClock::now();
    SteadyClock::time_point lastStatus = started;
    uint64_t lastQuotes = 0;
    int signal = 0;
    // A failure from the writer or a refused login ends the loop just as a signal does.
    while (recorder.Failure().empty()) {
        const timespec tick{0, 200 * 1000 * 1000};
        // Waits up to 200 ms for one of the blocked signals; it returns the signal number, or -1
        // on timeout or interruption, which only leads to the next tick.
        const int taken = sigtimedwait(&stopSignals, nullptr, &tick);
        if (taken > 0) {
            signal = taken;
            break;
        }
        const SteadyClock::time_point now = SteadyClock::now();
        if (status && now - lastStatus >= std::chrono::seconds(statusSeconds)) {
            const recorder::RecorderStats stats = recorder.Stats();
            // The rate uses the time actually elapsed since the last line, e.g. 5200 quotes over
            // 5.2 s shows 1000 quotes/s.
            const double seconds = std::chrono::duration<double>(now - lastStatus).count();
            std::fprintf(
                stderr, "%s  %.0f quotes/s, %zu instruments seen, %llu quotes, %s written to %s%s\n",
                Clock().c_str(), static_cast<double>(stats.Quotes - lastQuotes) / seconds, stats.Instruments,
                static_cast<unsigned long long>(stats.Quotes), Megabytes(stats.Bytes).c_str(),
                stats.File.c_str(),
                stats.Queued > 10000 ? (", " + std::to_string(stats.Queued) + " waiting").c_str() : "");
            lastQuotes = stats.Quotes;
            lastStatus = now;
        }
    }
    // Stop writes everything still queued and closes the file; the stats are read after it so they
    // include that last batch.
    const bool ok = recorder.Stop();
    const recorder::RecorderStats stats = recorder.Stats();
    if (!ok) {
        std::fprintf(stderr, "quote_recorder: stopped: %s; %llu quotes written to %s before it\n",
                     recorder.Failure().c_str(), static_cast<unsigned long long>(stats.Quotes),
                     stats.File.c_str());
        return 1;
    }
    if (!quiet)
        std::fprintf(stderr, "quote_recorder: %s: %llu quotes of %zu instruments, %s written to %s\n",
                     signal == SIGINT ? "interrupted" : "stopped",
                     static_cast<unsigned long long>(stats.Quotes), stats.Instruments,
                     Megabytes(stats.Bytes).c_str(), stats.File.c_str());
    return 0;
}
