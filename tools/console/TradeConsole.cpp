// trade_console: an operator's console on both libraries. It logs in to a trading front and a
// market-data front, then reads commands (with line editing and history on a terminal, line by line
// from a pipe or file otherwise): orders, cancels, queries printed as aligned tables or, with --json,
// one JSON object per result or notification. Notifications print as they arrive without disturbing the
// line being typed. A failed command prints one line "error: ..." and the console goes on, or, with
// --stop-on-error, ends with status 1.
#include <poll.h>
#include <unistd.h>

#include <readline/history.h>
#include <readline/readline.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ZantuVextMdApi.h"
#include "ZantuVextTraderApi.h"
#include "tools/GbkText.h"

namespace {

// Printed for --help and after a bad option. Its defaults must match the settings map at the start
// of main.
const char Usage[] =
    "Usage: trade_console [options]\n"
    "  --trade FRONT        trading front (default tcp://127.0.0.1:17001)\n"
    "  --quote FRONT        market-data front (default tcp://127.0.0.1:17002)\n"
    "  --broker ID          broker (default empty)\n"
    "  --user ID            user (default 10001)\n"
    "  --password TEXT      password (default 123456)\n"
    "  --config FILE        lines 'key = value', keys trade, quote, broker, user, password, timeout\n"
    "  --timeout SECONDS    how long a command waits for its answer (default 5)\n"
    "  --json               one JSON object per result, error or notification\n"
    "  --stop-on-error      end at the first failed command with status 1\n";

// Printed by the help command and after Usage for --help; each line is one command form accepted
// by Run.
const char Help[] =
    "buy INSTRUMENT QTY [PRICE] [open|close|closetoday]   limit order with a price, else market\n"
    "sell INSTRUMENT QTY [PRICE] [open|close|closetoday]\n"
    "cancel SYSCODE                   cancel a listed order by the exchange's order number (sys)\n"
    "cancel FRONT SESSION ORDERREF    cancel a listed order of any session\n"
    "cancel ORDERREF                  cancel an order of this session\n"
    "orders | trades | positions | account   (positions: open ones only)\n"
    "instruments [PATTERN]            instruments whose code contains PATTERN\n"
    "sub INSTRUMENT... | unsub INSTRUMENT...\n"
    "quote INSTRUMENT                 latest depth snapshot of a subscribed instrument\n"
    "help | quit\n";

using Clock = std::chrono::steady_clock;

// Copies text into a fixed char array of the libraries' structures. Longer text is cut to Width -
// 1 bytes and the last byte is always a terminator. For example, a 20-byte user into a char[16]
// keeps 15 bytes.
template <size_t Width>
void Copy(char (&member)[Width], const std::string& text) {
    std::strncpy(member, text.c_str(), Width - 1);
    member[Width - 1] = '\0';
}

// The libraries hand out texts in GBK; the terminal wants UTF-8.
std::string Utf8(const char* gbk) {
    // The whole C string is taken up to its terminator and converted; bytes that start no GBK
    // character become U+FFFD.
    return kdxtools::GbkToUtf8(gbk);
}

// Fixed-point text with the given number of decimals: Number(3.14159) gives "3.14", Number(0.2, 4)
// gives "0.2000".
std::string Number(double value, int decimals = 2) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// One result or notification: named cells, printed as a table row or a JSON object. A Numeric value
// is written into JSON as it is: a number, true or false.
struct Cell {
    std::string Key;
    std::string Value;
    // When true, Json writes Value unquoted, so Value must already be valid JSON (a number, true
    // or false). Table right-aligns such a column.
    bool Numeric;
};

// Produces the unquoted literals expected in a Numeric cell.
std::string Bool(bool value) {
    return value ? "true" : "false";
}
using Row = std::vector<Cell>;

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// One JSON object per line, with "type" first and then the cells in row order: Json("error",
// {message "x", code 5}) gives {"type":"error","message":"x","code":5}.
std::string Json(const std::string& kind, const Row& row) {
    std::string out = "{\"type\":" + JsonText(kind);
    for (const Cell& c : row)
        out += "," + JsonText(c.Key) + ":" + (c.Numeric ? c.Value : JsonText(c.Value));
    return out + "}";
}

// Display width of UTF-8 text: one column per character, two for CJK ideographs and full-width forms.
size_t Width(const std::string& text) {
    size_t width = 0;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The length of a UTF-8 sequence is read from its lead byte alone; the loop jumps over
        // continuation bytes without inspecting them.
        const size_t n = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
        // Every sequence of three or four bytes counts as two columns, and one or two bytes as one
        // column.
        width += n >= 3 ? 2 : 1;
        i += n;
    }
    return width;
}

// Everything printed goes through here. On a terminal, lines from the libraries' threads are queued
// and printed by the main thread around the line being edited; otherwise they print at once.
class COutput {
  public:
    // If pipe fails, both ends stay -1: Notify then skips the wake write and Drain the read, and
    // the poll loop waits on -1, which poll ignores.
    COutput(bool json, bool terminal) : JsonMode(json), Terminal(terminal) {
        if (pipe(Wake) != 0) Wake[0] = Wake[1] = -1;
    }
    int WakeDescriptor() const { return Wake[0]; }
    bool JsonOutput() const { return JsonMode; }

    // Called from the libraries' threads. The line is built before taking the mutex, so the lock
    // only covers printing or queuing.
    void Notify(const std::string& kind, const Row& row) {
        std::string text = JsonMode ? Json(kind, row) : "[" + kind + "]";
        if (!JsonMode)
            for (const Cell& c : row)
                text += " " + c.Key + "=" + c.Value;
        std::lock_guard<std::mutex> lock(Mutex);
        // Prints at once when no line is being edited: when output is not a terminal, or a command
        // is running (Busy), so no prompt is on screen to protect.
        if (!Terminal || Busy) {
            std::printf("%s\n", text.c_str());
            std::fflush(stdout);
            return;
        }
        // While the prompt is shown, the line is queued and one byte goes to the pipe. That wakes
        // the main loop's poll, which calls Drain.
        Queue.push_back(text);
        const char byte = 1;
        if (Wake[1] >= 0) (void)!write(Wake[1], &byte, 1);
    }
    // Main thread, terminal: prints the queued lines and redraws the prompt and the edited line.
    void Drain() {
        char bytes[64];
        // One read takes up to 64 wake bytes, however many Notify calls wrote them. Any left over
        // wake poll again and find an empty queue, which returns at once.
        if (Wake[0] >= 0) (void)!read(Wake[0], bytes, sizeof bytes);
        std::lock_guard<std::mutex> lock(Mutex);
        if (Queue.empty()) return;
        // The edited text and cursor are saved, the input line is cleared, the queued lines are
        // printed above it, and then the prompt, the text and the cursor are put back. Typing is
        // not lost or mixed into notifications.
        char* saved = rl_copy_text(0, rl_end);
        const int point = rl_point;
        rl_save_prompt();
        rl_replace_line("", 0);
        rl_redisplay();
        for (const std::string& line : Queue)
            std::printf("\r%s\n", line.c_str());
        Queue.clear();
        rl_restore_prompt();
        rl_replace_line(saved, 0);
        rl_point = point;
        rl_forced_update_display();
        std::free(saved);
    }
    // Set by main around each command and around Start, so notifications arriving then print
    // straight away instead of waiting for the prompt.
    void SetBusy(bool busy) {
        std::lock_guard<std::mutex> lock(Mutex);
        Busy = busy;
    }

    // Under the same mutex as Notify, so a result line and a notification line never interleave
    // within a line.
    void Line(const std::string& text) {
        std::lock_guard<std::mutex> lock(Mutex);
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }
    // A failed command; code is the server's or the library's status (0: the console's own), ref the
    // OrderRef concerned (or empty).
    void Error(const std::string& text, int code = 0, const std::string& ref = "") {
        // Plain mode prints one "error: ..." line. In JSON mode the code and the OrderRef go into
        // the object as well.
        if (!JsonMode) {
            Line("error: " + text);
            return;
        }
        Row row;
        row.push_back({"message", text, false});
        row.push_back({"code", std::to_string(code), true});
        row.push_back({"ref", ref, false});
        Line(Json("error", row));
    }
    // Rows of one kind: a table with aligned columns, or one JSON object each and then
    // {"type":"end","listing":KIND,"count":N}.
    void Table(const std::string& kind, const std::vector<Row>& rows) {
        // In JSON mode the trailing end object gives the count, so a reader knows the listing is
        // complete even when it is empty.
        if (JsonMode) {
            for (const Row& r : rows)
                Line(Json(kind, r));
            Line(Json("end", {{"listing", kind, false}, {"count", std::to_string(rows.size()), true}}));
            return;
        }
        if (rows.empty()) {
            Line("(no " + kind + ")");
            return;
        }
        // The columns are those of the first row; each width is the widest of its key and every
        // value in that column.
        std::vector<size_t> widths;
        for (const Cell& c : rows[0])
            widths.push_back(Width(c.Key));
        for (const Row& r : rows)
            for (size_t i = 0; i < r.size() && i < widths.size(); ++i)
                widths[i] = std::max(widths[i], Width(r[i].Value));
        // Prints one line for the header (keys) or for a row (values). The shape row decides the
        // alignment of each column: numbers are right-aligned and text is left-aligned.
        auto line = [&](const std::function<const std::string&(size_t)>& cell, const Row& shape) {
            std::string out;
            for (size_t i = 0; i < widths.size(); ++i) {
                const std::string& text = cell(i);
                // For example, a qty column of width 3 turns "10" into " 10" and a text column
                // turns "ab" into "ab ".
                const std::string pad(widths[i] - Width(text), ' ');
                out += (i ? "  " : "") + (shape[i].Numeric ? pad + text : text + pad);
            }
            // Padding of a last, left-aligned column would leave trailing spaces; they are cut.
            while (!out.empty() && out.back() == ' ')
                out.pop_back();
            Line(out);
        };
        line([&](size_t i) -> const std::string& { return rows[0][i].Key; }, rows[0]);
        for (const Row& r : rows)
            line([&](size_t i) -> const std::string& { return r[i].Value; }, r);
    }

  private:
    // Fixed at construction by --json. Every printer chooses between JSON and plain text by it.
    const bool JsonMode;
    const bool Terminal;
    // Guards Busy and Queue and serialises all printing between the main thread and the libraries'
    // threads.
    std::mutex Mutex;
    bool Busy = false;
    std::deque<std::string> Queue;
    // The pipe that wakes the main loop: Notify writes to [1] and the poll loop watches [0].
    int Wake[2] = {-1, -1};
};

// Empty for no status or error code 0, which callers take as success. Otherwise it gives the code
// and the converted text, for example "3 " followed by the message.
std::string Status(const CZantuVextRspInfo* status) {
    if (status == nullptr || status->ErrorCode == 0) return "";
    return std::to_string(status->ErrorCode) + " " + Utf8(status->ErrorText);
}

// Maps the libraries' side code to a word; a code not listed prints "?". The offset and state
// mappings below work the same way.
const char* SideName(char side) {
    return side == '0' ? "buy" : side == '1' ? "sell" : "?";
}
const char* OffsetName(char code) {
    return code == '0' ? "open" : code == '1' ? "close" : code == '3' ? "closetoday" : "?";
}
const char* StateName(char state) {
    switch (state) {
        case '0':
            return "filled";
        case '1':
            return "partly filled";
        case '3':
            return "entered";
        case '5':
            return "cancelled";
        case 'a':
            return "accepted";
        default:
            return "?";
    }
}

// Each cell's key becomes a table column or a JSON field. The order of the cells is the column
// order.
Row OrderRow(const CZantuVextOrder& o) {
    return {{"front", std::to_string(o.FrontNumber), true},
            {"session", std::to_string(o.SessionNumber), true},
            {"ref", o.OrderRef, false},
            {"sys", o.OrderSysCode, false},
            {"instrument", o.InstrumentCode, false},
            {"side", SideName(o.Side), false},
            {"offset", OffsetName(o.OpenClose[0]), false},
            {"price", Number(o.Price), true},
            {"qty", std::to_string(o.Quantity), true},
            {"filled", std::to_string(o.FilledQuantity), true},
            {"left", std::to_string(o.RemainingQuantity), true},
            {"state", StateName(o.OrderState), false},
            {"text", Utf8(o.StateText), false}};
}

Row TradeRow(const CZantuVextTrade& t) {
    return {{"trade", t.TradeCode, false},
            {"ref", t.OrderRef, false},
            {"instrument", t.InstrumentCode, false},
            {"side", SideName(t.Side), false},
            {"offset", OffsetName(t.OpenClose), false},
            {"price", Number(t.Price), true},
            {"qty", std::to_string(t.Quantity), true},
            {"time", std::string(t.FillDate) + " " + t.FillTime, false}};
}

// An order as front, session and OrderRef name it.
std::string OrderKey(int front, int session, const std::string& ref) {
    // Builds the map key as front/session/ref: front 1, session 7 and ref "12" give "1/7/12". The
    // cancel command's three-word form looks orders up by the same key.
    return std::to_string(front) + "/" + std::to_string(session) + "/" + ref;
}
std::string OrderKey(const CZantuVextOrder& o) {
    return OrderKey(o.FrontNumber, o.SessionNumber, o.OrderRef);
}

// What a command waits for: rows collected from replies to one request, or a matching notification.
struct Waiting {
    // The id Reply matches against. A reply under any other id is ignored.
    int RequestId = 0;
    std::vector<Row> Rows;
    std::string Error;
    int ErrorCode = 0;
    // Set by the last reply, or for order commands by the first update of the awaited order,
    // whichever comes first.
    bool Done = false;
    std::string Order;  // for order entry and cancel: the key of the order awaited
};

// The command side, on the main thread, and the callbacks, on the libraries' threads, meet in
// Current, Orders and Snapshots, all under Mutex. Only one request waits at a time, and Changed
// wakes it.
class CConsole {
  public:
    CConsole(COutput& out, std::chrono::milliseconds bound) : Out(out), Bound(bound) {}

    // Set by main before Start. Start and every command use them without a null check.
    CZantuVextTraderApi* Trader = nullptr;
    CZantuVextMdApi* Md = nullptr;
    std::string Broker, User, Password;

    // Connects and logs in to both fronts; a failure is reported and the console goes on.
    void Start(const std::string& tradeFront, const std::string& quoteFront) {
        // Copies, because AddFront takes a non-const char pointer.
        std::string trade = tradeFront, quote = quoteFront;
        Trader->AddFront(&trade[0]);
        Trader->SetPrivateResumeMode(2);
        Trader->SetPublicResumeMode(2);
        Trader->Init();
        Md->AddFront(&quote[0]);
        Md->Init();
        CZantuVextLoginRequest login{};
        Copy(login.BrokerCode, Broker);
        Copy(login.UserCode, User);
        Copy(login.LoginPassword, Password);
        // Each front gets up to Bound to report OnConnected before its login is tried. A front not
        // reached is reported, and the console goes on without it.
        if (!WaitUntil([&] { return TradeConnected; }))
            Out.Error("trading front " + tradeFront + " not reached");
        else if (std::string e = Request([&](int id) { return Trader->SubmitLogin(&login, id); }); !e.empty())
            Out.Error("trading login: " + e);
        else
            TradeReady = true;
        if (!WaitUntil([&] { return QuoteConnected; }))
            Out.Error("market-data front " + quoteFront + " not reached");
        else if (std::string e = Request([&](int id) { return Md->SubmitLogin(&login, id); }); !e.empty())
            Out.Error("market-data login: " + e);
        else
            QuoteReady = true;
        // Lists all instruments once to build the instrument-to-exchange map. Order needs it to
        // fill the exchange code; if this listing fails, every order is refused as an unknown
        // instrument.
        if (TradeReady) {
            CZantuVextInstrumentQuery all{};
            std::vector<Row> rows;
            if (Request([&](int id) { return Trader->QueryInstrument(&all, id); }, &rows).empty()) {
                std::lock_guard<std::mutex> lock(Mutex);
                for (const Row& r : rows)
                    Exchanges[r[0].Value] = r[1].Value;
            }
        }
        if (Out.JsonOutput()) {
            Row row;
            row.push_back({"trade", Bool(TradeReady), true});
            row.push_back({"quote", Bool(QuoteReady), true});
            Out.Line(Json("ready", row));
        } else {
            Out.Line(std::string("ready: trading ") + (TradeReady ? "logged in" : "down") + ", market data " +
                     (QuoteReady ? "logged in" : "down") + " (help lists the commands)");
        }
    }

    // Runs one command line; returns false when it failed.
    bool Run(const std::string& line, bool& quit) {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;)
            words.push_back(w);
        if (words.empty()) return true;
        const std::string& command = words[0];
        std::string error;
        // Cleared for each command, so an error reports only this command's status and OrderRef.
        ErrorCode = 0;
        ErrorRef.clear();
        if (command == "quit" || command == "exit") {
            quit = true;
        } else if (command == "help") {
            Out.Line(Help);
        } else if (command == "buy" || command == "sell") {
            error = Order(command == "buy" ? '0' : '1', words);
        } else if (command == "cancel") {
            // Two words means a sys code or an own OrderRef, and four means front, session and
            // OrderRef; any other count gets the usage text.
            error = words.size() == 2 || words.size() == 4
                        ? Cancel(words)
                        : "usage: cancel SYSCODE | cancel FRONT SESSION ORDERREF | cancel ORDERREF";
        } else if (command == "orders" || command == "trades" || command == "positions" ||
                   command == "account") {
            error = words.size() == 1 ? Query(command) : "usage: " + command;
        } else if (command == "instruments") {
            error = words.size() <= 2 ? Instruments(words.size() == 2 ? words[1] : "")
                                      : "usage: instruments [PATTERN]";
        } else if (command == "sub" || command == "unsub") {
            error = words.size() >= 2 ? Subscribe(command == "sub", words)
                                      : "usage: " + command + " INSTRUMENT...";
        } else if (command == "quote") {
            error = words.size() == 2 ? Quote(words[1]) : "usage: quote INSTRUMENT";
        } else {
            error = "unknown command '" + command + "' (help lists the commands)";
        }
        // The error line is printed once here, whatever the command, and false tells main that
        // this command failed.
        if (!error.empty()) Out.Error(error, ErrorCode, ErrorRef);
        return error.empty();
    }

  private:
    // Waits under Mutex for up to Bound; false means the condition was still false at the
    // deadline.
    bool WaitUntil(const std::function<bool()>& done) {
        std::unique_lock<std::mutex> lock(Mutex);
        return Changed.wait_for(lock, Bound, done);
    }

    // Sends a request under a fresh id and waits for its last reply; returns the error or "".
    // The status code of a failure is left in ErrorCode: the reply's, or the operation's result.
    std::string Request(const std::function<int(int)>& send, std::vector<Row>* rows = nullptr,
                        const std::string& orderKey = "") {
        int id;
        {
            std::lock_guard<std::mutex> lock(Mutex);
            id = ++LastRequest;
            // Current is replaced before send runs. A reply that arrives on a library thread
            // before send returns already finds its id, and stale replies to an earlier request no
            // longer match.
            Current = Waiting{id, {}, "", 0, false, orderKey};
        }
        const int sent = send(id);
        if (sent != 0) {
            // A nonzero result of the send call fails the command at once. Its value becomes the
            // code in a JSON error.
            ErrorCode = sent;
            return "request not sent (" + std::to_string(sent) + ")";
        }
        // Rows and status that arrive after the timeout are dropped, because the next request
        // replaces Current.
        if (!WaitUntil([&] { return Current.Done; })) return "no answer within the timeout";
        std::lock_guard<std::mutex> lock(Mutex);
        if (rows) *rows = Current.Rows;
        ErrorCode = Current.ErrorCode;
        return Current.Error;
    }

    // Called by the libraries' threads: a reply row for the current request.
    void Reply(int requestId, const Row* row, const CZantuVextRspInfo* status, bool last) {
        std::lock_guard<std::mutex> lock(Mutex);
        // Ignores replies to other ids and anything after completion, such as an insert reply
        // coming after the order update already finished the command.
        if (requestId != Current.RequestId || Current.Done) return;
        if (row) Current.Rows.push_back(*row);
        // A failing status in any reply is kept, so the last failure is reported even if later
        // rows arrive.
        if (!Status(status).empty()) {
            Current.Error = Status(status);
            Current.ErrorCode = status->ErrorCode;
        }
        if (last) Current.Done = true;
        Changed.notify_all();
    }

    std::string NeedTrade() const { return TradeReady ? "" : "not logged in to the trading front"; }

    std::string Order(char side, const std::vector<std::string>& w) {
        // Two to four words after the command: the instrument, the quantity, then at most a price
        // and an offset in either order.
        if (w.size() < 3 || w.size() > 5)
            return "usage: " + w[0] + " INSTRUMENT QTY [PRICE] [open|close|closetoday]";
        if (std::string e = NeedTrade(); !e.empty()) return e;
        CZantuVextInputOrder order{};
        char* end = nullptr;
        // The whole word must be a number from 1 to 1,000,000: "10" passes, while "10x", "0" and
        // "-3" are refused.
        const long qty = std::strtol(w[2].c_str(), &end, 10);
        if (*end != '\0' || qty <= 0 || qty > 1000000) return "bad quantity '" + w[2] + "'";
        char offset = '0';
        double price = 0;
        for (size_t i = 3; i < w.size(); ++i) {
            if (w[i] == "open" || w[i] == "close" || w[i] == "closetoday") {
                offset = w[i] == "open" ? '0' : w[i] == "close" ? '1' : '3';
                continue;
            }
            price = std::strtod(w[i].c_str(), &end);
            // !(price > 0) also refuses "nan". When two prices are given, the later one counts,
            // and "sell IF 1 3800 close" sets both.
            if (*end != '\0' || !(price > 0)) return "bad price or offset '" + w[i] + "'";
        }
        std::string ref;
        {
            std::lock_guard<std::mutex> lock(Mutex);
            // The reference comes from a per-console counter under the lock, so each order of this
            // session gets a new number.
            ref = std::to_string(++LastOrderRef);
            const auto it = Exchanges.find(w[1]);
            if (it == Exchanges.end()) return "unknown instrument '" + w[1] + "'";
            Copy(order.ExchangeCode, it->second);
        }
        Copy(order.BrokerCode, Broker);
        Copy(order.InvestorCode, User);
        Copy(order.InstrumentCode, w[1]);
        Copy(order.OrderRef, ref);
        // The price kind depends only on whether a price was given, matching Help: a limit order
        // with a price, otherwise a market order.
        order.PriceKind = price > 0 ? '2' : '1';
        order.Side = side;
        order.OpenClose[0] = offset;
        order.Price = price;
        order.Quantity = static_cast<int>(qty);
        order.TimeRule = '3';
        order.VolumeRule = '1';
        // Done by a rejection or by the first update of this order.
        ErrorRef = ref;
        // The command is done by an insert reply or by the first OrderUpdate whose key is this
        // session's front, session and new ref. Order updates usually answer an accepted order.
        const std::string error = Request([&](int id) { return Trader->SubmitOrder(&order, id); }, nullptr,
                                          OrderKey(OwnFront, OwnSession, ref));
        if (!error.empty()) return "order " + ref + " rejected: " + error;
        return "";
    }

    // The order a cancel names among those seen (updates and listings): by the exchange's order number,
    // by front, session and OrderRef, or by an OrderRef of this session.
    bool FindOrder(const std::vector<std::string>& w, CZantuVextOrder& found) {
        // Orders holds every order seen in updates or listings, keyed by OrderKey. This function
        // looks only there and never asks the front.
        std::lock_guard<std::mutex> lock(Mutex);
        if (w.size() == 4) {
            const auto it = Orders.find(OrderKey(std::atoi(w[1].c_str()), std::atoi(w[2].c_str()), w[3]));
            if (it == Orders.end()) return false;
            found = it->second;
            return true;
        }
        // A two-word form is first tried as an exchange order number across all orders. Orders
        // without a sys code are skipped so they never match.
        for (const auto& [key, order] : Orders)
            if (order.OrderSysCode[0] != '\0' && w[1] == order.OrderSysCode) {
                found = order;
                return true;
            }
        // Otherwise it is an OrderRef of this session, looked up under the front and session of
        // the trading login.
        const auto it = Orders.find(OrderKey(OwnFront, OwnSession, w[1]));
        if (it == Orders.end()) return false;
        found = it->second;
        return true;
    }

    std::string Cancel(const std::vector<std::string>& w) {
        if (std::string e = NeedTrade(); !e.empty()) return e;
        CZantuVextOrder known{};
        // An order from an earlier session may not have been seen yet. Listing the orders stores
        // each one through Remember, after which the search is repeated once.
        if (!FindOrder(w, known)) {
            // Not seen yet (an order of an earlier session): the order list names it.
            CZantuVextOrderQuery q{};
            std::vector<Row> rows;
            if (std::string e = Request([&](int id) { return Trader->QueryOrders(&q, id); }, &rows);
                !e.empty())
                return "orders: " + e;
            if (!FindOrder(w, known))
                return "no order " + (w.size() == 4 ? w[1] + " " + w[2] + " " + w[3] : w[1]) +
                       " among the orders listed";
        }
        // The cancel names the order by the fields of the order found, so orders of other sessions
        // can be cancelled too.
        const std::string ref = known.OrderRef;
        ErrorRef = ref;
        CZantuVextOrderAction action{};
        Copy(action.BrokerCode, Broker);
        Copy(action.InvestorCode, User);
        Copy(action.OrderRef, ref);
        Copy(action.ExchangeCode, known.ExchangeCode);
        Copy(action.InstrumentCode, known.InstrumentCode);
        Copy(action.OrderSysCode, known.OrderSysCode);
        action.FrontNumber = known.FrontNumber;
        action.SessionNumber = known.SessionNumber;
        action.ActionCode = '0';
        const std::string error =
            Request([&](int id) { return Trader->SubmitOrderCancel(&action, id); }, nullptr, OrderKey(known));
        return error.empty() ? "" : "cancel of " + ref + " refused: " + error;
    }

    std::string Query(const std::string& what) {
        if (std::string e = NeedTrade(); !e.empty()) return e;
        std::vector<Row> rows;
        std::string error;
        if (what == "orders") {
            CZantuVextOrderQuery q{};
            error = Request([&](int id) { return Trader->QueryOrders(&q, id); }, &rows);
        } else if (what == "trades") {
            CZantuVextTradeQuery q{};
            error = Request([&](int id) { return Trader->QueryTrades(&q, id); }, &rows);
        } else if (what == "positions") {
            CZantuVextPositionQuery q{};
            error = Request([&](int id) { return Trader->QueryPositions(&q, id); }, &rows);
        } else {
            // The account query is sent without a query structure.
            error = Request([&](int id) { return Trader->QueryAccount(nullptr, id); }, &rows);
        }
        if (!error.empty()) return what + ": " + error;
        // The listing name drops the plural s ("orders" becomes "order"), which Table uses for
        // "(no order)" and as the JSON type; "account" is kept as it is.
        Out.Table(what == "account" ? "account" : what.substr(0, what.size() - 1), rows);
        return "";
    }

    std::string Instruments(const std::string& pattern) {
        if (std::string e = NeedTrade(); !e.empty()) return e;
        CZantuVextInstrumentQuery q{};
        std::vector<Row> rows, shown;
        if (std::string e = Request([&](int id) { return Trader->QueryInstrument(&q, id); }, &rows);
            !e.empty())
            return "instruments: " + e;
        // A substring test on the instrument code. An empty pattern matches every row, since find
        // of "" returns 0.
        for (const Row& r : rows)
            if (r[0].Value.find(pattern) != std::string::npos) shown.push_back(r);
        Out.Table("instrument", shown);
        return "";
    }

    std::string Subscribe(bool subscribe, const std::vector<std::string>& w) {
        if (!QuoteReady) return "not logged in to the market-data front";
        // Each instrument is its own request, sent and awaited in turn. The first failure stops
        // the command, and earlier instruments stay subscribed.
        for (size_t i = 1; i < w.size(); ++i) {
            std::string code = w[i];
            char* codes[] = {&code[0]};
            std::vector<Row> rows;
            const std::string e = Request(
                [&](int) {
                    // The id goes unused: subscription replies carry none of ours, and
                    // ReplyToCurrent maps them to the request in progress.
                    return subscribe ? Md->SubscribeQuotes(codes, 1) : Md->UnsubscribeQuotes(codes, 1);
                },
                &rows);
            if (!e.empty()) return (subscribe ? "sub " : "unsub ") + w[i] + ": " + e;
            {
                std::lock_guard<std::mutex> lock(Mutex);
                if (subscribe) {
                    Subscribed.insert(w[i]);
                } else {
                    Subscribed.erase(w[i]);
                    // The snapshot is dropped on unsubscribe, so quote refuses the instrument
                    // instead of showing stale prices.
                    Snapshots.erase(w[i]);
                }
            }
            Out.Line(Out.JsonOutput()
                         ? Json(subscribe ? "subscribed" : "unsubscribed", {{"instrument", w[i], false}})
                         : (subscribe ? "subscribed " : "unsubscribed ") + w[i]);
        }
        return "";
    }

    std::string Quote(const std::string& code) {
        CZantuVextMarketSnapshot s{};
        {
            std::unique_lock<std::mutex> lock(Mutex);
            // An instrument neither subscribed nor already quoted is refused without waiting.
            if (Subscribed.count(code) == 0 && Snapshots.count(code) == 0)
                return code + " is not subscribed (sub " + code + " first)";
            // Right after sub, the first snapshot may not have arrived yet: the command waits up
            // to Bound for it, woken by OnMarketSnapshot.
            if (!Changed.wait_for(lock, Bound, [&] { return Snapshots.count(code) != 0; }))
                return "no quote for " + code + " (sub " + code + " first)";
            s = Snapshots[code];
        }
        // The five depth levels are laid out as arrays so that the JSON and the table code can
        // loop over them.
        const double bids[] = {s.Bid1Price, s.Bid2Price, s.Bid3Price, s.Bid4Price, s.Bid5Price};
        const int bidQty[] = {s.Bid1Qty, s.Bid2Qty, s.Bid3Qty, s.Bid4Qty, s.Bid5Qty};
        const double asks[] = {s.Ask1Price, s.Ask2Price, s.Ask3Price, s.Ask4Price, s.Ask5Price};
        const int askQty[] = {s.Ask1Qty, s.Ask2Qty, s.Ask3Qty, s.Ask4Qty, s.Ask5Qty};
        if (Out.JsonOutput()) {
            Row row{{"instrument", s.InstrumentCode, false},
                    {"time", s.SnapshotTime, false},
                    {"last", Number(s.LastTradePrice), true},
                    {"volume", std::to_string(s.TotalVolume), true}};
            for (int i = 0; i < 5; ++i) {
                const std::string n = std::to_string(i + 1);
                row.push_back({"bid" + n, Number(bids[i]), true});
                row.push_back({"bid" + n + "_qty", std::to_string(bidQty[i]), true});
                row.push_back({"ask" + n, Number(asks[i]), true});
                row.push_back({"ask" + n + "_qty", std::to_string(askQty[i]), true});
            }
            Out.Line(Json("quote", row));
            return "";
        }
        Out.Line(std::string(s.InstrumentCode) + " " + s.SnapshotTime + " last " + Number(s.LastTradePrice) +
                 " volume " + std::to_string(s.TotalVolume));
        // In plain text, one header line is followed by a table with one row per depth level, bid
        // on the left and ask on the right.
        std::vector<Row> depth;
        for (int i = 0; i < 5; ++i)
            depth.push_back({{"level", std::to_string(i + 1), true},
                             {"bid_qty", std::to_string(bidQty[i]), true},
                             {"bid", Number(bids[i]), true},
                             {"ask", Number(asks[i]), true},
                             {"ask_qty", std::to_string(askQty[i]), true}});
        Out.Table("depth", depth);
        return "";
    }

  public:
    // The callbacks of both libraries (their threads); the two interfaces share callback names.
    struct TradeSide : CZantuVextTraderSpi {
        // Set by main to the owning console before SetSpi, so every callback reaches the shared
        // state through it.
        CConsole* C;
        void OnConnected() override { C->SetFlag(C->TradeConnected); }
        void OnDisconnected(int reason) override {
            C->Out.Notify("trade_disconnected", {{"reason", std::to_string(reason), true}});
        }
        void OnLoginReply(CZantuVextLoginReply* r, CZantuVextRspInfo* s, int id, bool last) override {
            // Only a successful login records the front and session; Order and FindOrder use them
            // to build this session's order keys.
            if (r != nullptr && (s == nullptr || s->ErrorCode == 0)) {
                std::lock_guard<std::mutex> lock(C->Mutex);
                C->OwnFront = r->FrontNumber;
                C->OwnSession = r->SessionNumber;
            }
            C->Reply(id, nullptr, s, last);
        }
        void OnOrderInsertReply(CZantuVextInputOrder*, CZantuVextRspInfo* s, int id, bool) override {
            // Treated as the last reply whatever the flag says, so a rejection ends the waiting
            // order command at once.
            C->Reply(id, nullptr, s, true);
        }
        void OnOrderCancelReply(CZantuVextOrderAction*, CZantuVextRspInfo* s, int id, bool) override {
            C->Reply(id, nullptr, s, true);
        }
        void OnOrderQueryReply(CZantuVextOrder* o, CZantuVextRspInfo* s, int id, bool last) override {
            // Listed orders are stored so that a later cancel can find them.
            if (o != nullptr) C->Remember(*o);
            const Row row = o ? OrderRow(*o) : Row{};
            C->Reply(id, o ? &row : nullptr, s, last);
        }
        void OnTradeQueryReply(CZantuVextTrade* t, CZantuVextRspInfo* s, int id, bool last) override {
            const Row row = t ? TradeRow(*t) : Row{};
            C->Reply(id, t ? &row : nullptr, s, last);
        }
        void OnPositionQueryReply(CZantuVextPosition* p, CZantuVextRspInfo* s, int id, bool last) override {
            Row row;
            // A zero quantity is treated like no row: nothing is listed, but the status and the
            // last flag still reach Reply, so the query still completes.
            if (p != nullptr && p->Quantity == 0) p = nullptr;  // closed: nothing left to show
            if (p)
                row = {{"instrument", p->InstrumentCode, false},
                       {"side",
                        p->PositionSide == '2'   ? "long"
                        : p->PositionSide == '3' ? "short"
                                                 : "?",
                        false},
                       {"qty", std::to_string(p->Quantity), true},
                       {"today", std::to_string(p->TodayQuantity), true},
                       {"margin", Number(p->UsedMargin), true},
                       {"profit", Number(p->FloatingProfit), true}};
            C->Reply(id, p ? &row : nullptr, s, last);
        }
        void OnAccountQueryReply(CZantuVextAccount* a, CZantuVextRspInfo* s, int id, bool last) override {
            Row row;
            if (a)
                row = {{"balance", Number(a->Balance), true},
                       {"available", Number(a->Available), true},
                       {"margin", Number(a->UsedMargin), true},
                       {"frozen", Number(a->FrozenMargin), true},
                       {"fee", Number(a->Fee), true},
                       {"closed_profit", Number(a->ClosedProfit), true},
                       {"floating_profit", Number(a->FloatingProfit), true}};
            C->Reply(id, a ? &row : nullptr, s, last);
        }
        void OnInstrumentQueryReply(CZantuVextInstrument* i, CZantuVextRspInfo* s, int id,
                                    bool last) override {
            Row row;
            if (i)
                row = {{"instrument", i->InstrumentCode, false},
                       {"exchange", i->ExchangeCode, false},
                       {"name", Utf8(i->InstrumentName), false},
                       {"product", i->ProductCode, false},
                       {"multiplier", std::to_string(i->Multiplier), true},
                       {"tick", Number(i->TickSize, 4), true},
                       {"expires", i->ExpireDate, false}};
            C->Reply(id, i ? &row : nullptr, s, last);
        }
        // The update prints as a notification, stores the order and may complete a waiting order
        // or cancel command.
        void OnOrderUpdate(CZantuVextOrder* o) override { C->OrderUpdate(*o); }
        void OnTradeUpdate(CZantuVextTrade* t) override { C->Out.Notify("trade", TradeRow(*t)); }
    };
    struct QuoteSide : CZantuVextMdSpi {
        CConsole* C;
        void OnConnected() override { C->SetFlag(C->QuoteConnected); }
        void OnDisconnected(int reason) override {
            C->Out.Notify("quote_disconnected", {{"reason", std::to_string(reason), true}});
        }
        void OnLoginReply(CZantuVextLoginReply*, CZantuVextRspInfo* s, int id, bool last) override {
            C->Reply(id, nullptr, s, last);
        }
        void OnSubscribeReply(CZantuVextInstrumentId*, CZantuVextRspInfo* s, int, bool) override {
            // Both subscription replies end the request in progress, with whatever status they
            // carry.
            C->ReplyToCurrent(s);
        }
        void OnUnsubscribeReply(CZantuVextInstrumentId*, CZantuVextRspInfo* s, int, bool) override {
            C->ReplyToCurrent(s);
        }
        // Keeps only the latest snapshot per instrument and wakes a quote command waiting for it.
        void OnMarketSnapshot(CZantuVextMarketSnapshot* s) override {
            std::lock_guard<std::mutex> lock(C->Mutex);
            C->Snapshots[s->InstrumentCode] = *s;
            C->Changed.notify_all();
        }
    };
    TradeSide TradeCallbacks;
    QuoteSide QuoteCallbacks;

  private:
    // Used for the connection flags, which Start waits on through Changed.
    void SetFlag(bool& flag) {
        std::lock_guard<std::mutex> lock(Mutex);
        flag = true;
        Changed.notify_all();
    }
    // Subscription replies carry no request number of ours: they answer the request in progress.
    void ReplyToCurrent(const CZantuVextRspInfo* status) {
        // Takes the id under the lock, then calls Reply, which locks again itself.
        int id;
        {
            std::lock_guard<std::mutex> lock(Mutex);
            id = Current.RequestId;
        }
        Reply(id, nullptr, status, true);
    }
    void Remember(const CZantuVextOrder& o) {
        std::lock_guard<std::mutex> lock(Mutex);
        Orders[OrderKey(o)] = o;
    }
    void OrderUpdate(const CZantuVextOrder& o) {
        // Printed before the lock is taken: Notify uses the output's own mutex.
        Out.Notify("order", OrderRow(o));
        std::lock_guard<std::mutex> lock(Mutex);
        Orders[OrderKey(o)] = o;
        // Only an order command waits with a key. The first update with that key ends the wait
        // even when the command has no reply yet.
        if (!Current.Order.empty() && Current.Order == OrderKey(o) && !Current.Done) {
            Current.Done = true;
            Changed.notify_all();
        }
    }

    COutput& Out;
    const std::chrono::milliseconds Bound;
    std::mutex Mutex;
    std::condition_variable Changed;
    // The one request in flight. Request overwrites it and the callbacks fill it, both under
    // Mutex.
    Waiting Current;
    int LastRequest = 0;
    int LastOrderRef = 0;
    // Set by the OnConnected callbacks and never cleared: a disconnect is only reported.
    bool TradeConnected = false, QuoteConnected = false;
    // Set only by Start after a successful login. The commands check them before using a front.
    bool TradeReady = false, QuoteReady = false;
    std::map<std::string, std::string> Exchanges;   // instrument -> exchange
    std::map<std::string, CZantuVextOrder> Orders;  // orders seen, by OrderKey
    std::set<std::string> Subscribed;
    int OwnFront = 0, OwnSession = 0;  // of the trading login
    int ErrorCode = 0;                 // of the failed command (main thread)
    // The OrderRef of the failed command (main thread), reported in a JSON error.
    std::string ErrorRef;
    std::map<std::string, CZantuVextMarketSnapshot> Snapshots;
};

// Lines look like 'key = value'; '#' starts a comment and blanks are trimmed: "timeout = 10 # s"
// gives timeout → "10". Lines without '=' are skipped, and unknown keys are stored without error.
bool ReadConfig(const std::string& path, std::map<std::string, std::string>& settings) {
    std::ifstream in(path);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // On a blank string, find_first_not_of gives npos and the first erase empties it; npos + 1
        // wraps to 0, so the second erase is harmless.
        auto trim = [](std::string s) {
            s.erase(0, s.find_first_not_of(" \t\r"));
            s.erase(s.find_last_not_of(" \t\r") + 1);
            return s;
        };
        settings[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    return true;
}

// The console's own state for readline's callback interface.
std::function<void(char*)> LineHandler;
// readline takes a plain function pointer, so the line handler with its captures is kept in
// LineHandler and called from here.
void OnLine(char* line) {
    LineHandler(line);
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> settings = {{"trade", "tcp://127.0.0.1:17001"},
                                                   {"quote", "tcp://127.0.0.1:17002"},
                                                   {"broker", ""},
                                                   {"user", "10001"},
                                                   {"password", "123456"},
                                                   {"timeout", "5"}};
    bool json = false, stopOnError = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::printf("%s\nCommands:\n%s", Usage, Help);
            return 0;
        }
        if (option == "--json") {
            json = true;
            continue;
        }
        if (option == "--stop-on-error") {
            stopOnError = true;
            continue;
        }
        // Every remaining option needs a value. A word without "--" or a last option without its
        // value ends with status 2.
        if (option.rfind("--", 0) != 0 || i + 1 >= argc) {
            std::fprintf(stderr, "trade_console: unknown option or missing value: %s\n%s", option.c_str(),
                         Usage);
            return 2;
        }
        const std::string value = argv[++i];
        const std::string key = option.substr(2);
        // Options apply in order, so values from a --config file and later options override
        // earlier ones.
        if (key == "config") {
            if (!ReadConfig(value, settings)) {
                std::fprintf(stderr, "trade_console: cannot read %s\n", value.c_str());
                return 2;
            }
        } else if (settings.count(key)) {
            settings[key] = value;
        } else {
            std::fprintf(stderr, "trade_console: unknown option %s\n%s", option.c_str(), Usage);
            return 2;
        }
    }
    // The timeout in seconds may be fractional: "0.5" gives 500 ms. Zero, negative or unparsable
    // text falls back to 5 s.
    const double seconds = std::atof(settings["timeout"].c_str());
    // Line editing needs both ends on a terminal. Otherwise commands are read line by line and
    // notifications print at once.
    const bool terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    COutput out(json, terminal);
    CConsole console(out, std::chrono::milliseconds(static_cast<long>((seconds > 0 ? seconds : 5) * 1000)));
    console.TradeCallbacks.C = &console;
    console.QuoteCallbacks.C = &console;
    console.Broker = settings["broker"];
    console.User = settings["user"];
    console.Password = settings["password"];
    console.Trader = CZantuVextTraderApi::CreateVextTraderApi("");
    console.Md = CZantuVextMdApi::CreateVextMdApi("", false, false);
    console.Trader->SetSpi(&console.TradeCallbacks);
    console.Md->SetSpi(&console.QuoteCallbacks);

    // Busy during Start, while no prompt is shown yet, so early notifications print straight away
    // instead of waiting in the queue.
    out.SetBusy(true);
    console.Start(settings["trade"], settings["quote"]);
    out.SetBusy(false);

    int status = 0;
    bool quit = false;
    // Each command runs with Busy set. With --stop-on-error, the first failure sets status 1 and
    // ends the loop.
    auto run = [&](const std::string& line) {
        out.SetBusy(true);
        if (!console.Run(line, quit) && stopOnError) {
            status = 1;
            quit = true;
        }
        out.SetBusy(false);
    };
    if (!terminal) {
        for (std::string line; !quit && std::getline(std::cin, line);)
            run(line);
    } else {
        LineHandler = [&](char* line) {
            if (line == nullptr) {
                quit = true;
                return;
            }
            // Empty lines are not kept in the history but still run, and Run ignores them.
            if (*line != '\0') add_history(line);
            run(line);
            // readline allocates each line with malloc, so the handler frees it after running it.
            std::free(line);
        };
        rl_callback_handler_install("> ", OnLine);
        while (!quit) {
            pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {out.WakeDescriptor(), POLLIN, 0}};
            // A failed poll, such as one interrupted by a signal, just goes round the loop again.
            if (poll(fds, 2, -1) < 0) continue;
            // Queued notifications are printed before the next key is read, so they appear above
            // the prompt.
            if (fds[1].revents & POLLIN) out.Drain();
            // A hangup also goes to readline, which then reports end of input as a null line, and
            // the handler sets quit.
            if (fds[0].revents & (POLLIN | POLLHUP)) rl_callback_read_char();
        }
        rl_callback_handler_remove();
        std::printf("\n");
    }
    // Both libraries are released after the last command, whichever way the loop ended.
    console.Trader->Release();
    console.Md->Release();
    return status;
}
