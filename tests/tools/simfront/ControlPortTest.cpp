// The control port of the simulated front: bad requests are refused with a message and change
// nothing, limits and the token hold, while the trading port goes on serving; faults as raw clients see
// them (a stall, a halt on the public flow, a connection cut after so many bytes); the event stream;
// the end of a trading day; and the fault table's counts, durations, targets and seeded jitter.
#include "tools/simfront/ControlServer.h"

#include <fstream>
#include <sstream>
#include <thread>

#include <poll.h>

#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include "codec/ByteOrder.h"
#include "tests/tools/simfront/ControlClient.h"
#include "tests/tools/simfront/CoreHarness.h"
#include "tests/tools/simfront/TestClient.h"
#include "tools/simfront/FaultJson.h"
#include "tools/simfront/Faults.h"
#include "tools/simfront/ReplayFeed.h"
#include "tools/simfront/SimFront.h"

namespace simtest {
namespace {

using namespace std::chrono_literals;
using boost::beast::http::verb;
using nlohmann::json;

// Sends a login and waits up to 5 s for a message with id 117. It returns true only when that
// message came and carries RspNo 0, so a login that is swallowed and one that is refused both give
// false.
bool LoginWorks(CTestClient& client, const char* user) {
    client.SendPayload(LoginRequest(user));
    const auto reply = client.NextOf(117, 5s);
    return reply && InfoOf(*reply).RspNo == 0;
}

// The front on free ports with its control port; heartbeats every 100 ms so that silence shows.
class ControlPort : public ::testing::Test {
  protected:
    // The front and the control server are built from the fixture's options and started in that
    // order; the destructor stops them in the reverse order.
    explicit ControlPort(simfront::ControlOptions control = {})
        : Front(simfront::DefaultSetup(), Options(), Network()), Control(Front, Limited(std::move(control))) {
        Front.Start();
        Control.Start();
    }
    ~ControlPort() override {
        Control.Stop();
        Front.Stop();
    }
    static simfront::CoreOptions Options() {
        simfront::CoreOptions options;
        options.TradeDate = TestTradeDate;
        return options;
    }
    static simfront::NetworkOptions Network() {
        simfront::NetworkOptions network;
        network.QuoteInterval = 0ms;
        network.HeartbeatInterval = 100ms;
        // The 1000 ms receive timeout is shorter than the 1500 ms the stall test waits, so a
        // connection that still works after the stall shows that the stall kept it open.
        network.ReceiveTimeout = 1000ms;
        return network;
    }
    // Whatever options a subclass passes, every fixture's control server takes at most 4
    // connections and 4096-byte bodies; the connection-limit test and the 413 case rely on these
    // two numbers.
    static simfront::ControlOptions Limited(simfront::ControlOptions control) {
        control.MaxConnections = 4;
        control.MaxBody = 4096;
        return control;
    }
    // Each client call opens a connection of its own, so it counts against the limit only while
    // that request is in flight.
    CControlClient Ctl(const std::string& token = {}) const { return CControlClient(Control.Port(), token); }

    simfront::CSimFront Front;
    simfront::CControlServer Control;
};

TEST_F(ControlPort, BadRequestsAreRefusedWithAMessageAndChangeNothing) {
    // Each case gives the expected status and a piece of text that the refusal's error message
    // must contain.
    struct Case {
        verb Method;
        std::string Path;
        std::string Body;
        int Status;
        std::string Says;
    };
    // 64 KiB of spaces, far past the 4096-byte body limit, so the server answers 413.
    const std::string huge(64 * 1024, ' ');
    const Case cases[] = {
        {verb::post, "/api/faults", "{\"kind\": ", 400, "malformed JSON"},
        {verb::post, "/api/faults", "[1, 2]", 400, "a JSON object with a \"kind\""},
        {verb::post, "/api/faults", R"({"delay_ms": 5})", 400, "\"kind\" must be one of: latency, bandwidth"},
        {verb::post, "/api/faults", R"({"kind": "meteor"})", 400, "unknown kind \"meteor\""},
        {verb::post, "/api/faults", R"({"kind": "latency"})", 400, "needs \"delay_ms\""},
        {verb::post, "/api/faults", R"({"kind": "latency", "delay_ms": "50"})", 400,
         "\"delay_ms\" must be a whole number"},
        {verb::post, "/api/faults", R"({"kind": "latency", "delay_ms": -1})", 400, "from 0 to 600000"},
        {verb::post, "/api/faults", R"({"kind": "latency", "delay_ms": 5, "colour": 1})", 400,
         "unknown field \"colour\""},
        {verb::post, "/api/faults", R"({"kind": "latency", "delay_ms": 5, "target": {"port": "fix"}})", 400,
         "\"port\" (\"trade\" or \"quote\")"},
        {verb::post, "/api/faults", R"({"kind": "stall", "count": 0})", 400,
         "\"count\" must be a whole number from 1"},
        {verb::post, "/api/faults",
         R"({"kind": "reject_orders", "code": 5, "text": ")" + std::string(81, 'x') + "\"}", 400,
         "a text of 1 to 80 characters"},
        {verb::post, "/api/faults",
         R"({"kind": "move_price", "instrument": "cu2409", "price": 1, "limit": "up"})", 400,
         "only one of \"price\" and \"limit\""},
        {verb::post, "/api/faults", R"({"kind": "move_price", "instrument": "cu2409", "limit": "sideways"})",
         400, "\"up\" or \"down\""},
        {verb::post, "/api/faults", R"({"kind": "halt", "instrument": "xx9999"})", 400,
         "unknown instrument \"xx9999\""},
        {verb::post, "/api/faults", R"({"kind": "refuse_connections"})", 400, "needs \"duration_ms\""},
        {verb::post, "/api/faults", R"({"kind": "roll_day", "date": "2024-02-30"})", 400,
         "a day of the calendar written YYYY-MM-DD"},
        {verb::post, "/api/faults", R"({"kind": "roll_day", "date": "2024-3-18"})", 400, "YYYY-MM-DD"},
        {verb::post, "/api/faults", R"({"kind": "roll_day", "date": "2024-03-15"})", 400,
         "must be after the trading day 2024-03-15"},
        {verb::post, "/api/faults", huge, 413, "larger than 4096 bytes"},
        {verb::delete_, "/api/faults/abc", "", 400, "must be a number"},
        {verb::delete_, "/api/faults/99", "", 404, "no active fault 99"},
        {verb::put, "/api/state", "", 405, "use GET"},
        {verb::get, "/etc/passwd", "", 404, "serves /api/state"},
    };
    // Error() falls back to the raw body when the answer is not a JSON object with "error", so the
    // text check still applies to any refusal.
    for (const Case& c : cases) {
        const ControlAnswer answer = Ctl().Call(c.Method, c.Path, c.Body);
        EXPECT_EQ(answer.Status, c.Status) << c.Body;
        EXPECT_NE(answer.Error().find(c.Says), std::string::npos) << c.Body << " -> " << answer.Body;
    }
    // None of the refused posts left a fault behind, and the trading port still accepts a login
    // afterwards.
    EXPECT_EQ(Ctl().Get("/api/faults").Json(), json::array()) << "nothing was applied";
    CTestClient trader(Front.Ports().Trade);
    EXPECT_TRUE(LoginWorks(trader, "10001"));
}

TEST_F(ControlPort, ConnectionsBeyondTheLimitAreRefusedAndTheTradingPortGoesOn) {
    boost::asio::io_context io;
    std::vector<boost::asio::ip::tcp::socket> idle;
    // Holds all 4 permitted control connections open and idle, so the next request is refused with
    // 503.
    for (int i = 0; i < 4; ++i) {
        idle.emplace_back(io);
        idle.back().connect({boost::asio::ip::make_address("127.0.0.1"), Control.Port()});
    }
    const ControlAnswer refused = Ctl().Get("/api/state");
    EXPECT_EQ(refused.Status, 503);
    EXPECT_NE(refused.Error().find("too many control connections"), std::string::npos);
    CTestClient trader(Front.Ports().Trade);
    EXPECT_TRUE(LoginWorks(trader, "10001"));

    // A place frees up only once the server has seen the close, so the loop retries up to 100
    // times, 20 ms apart, about 2 s in all.
    idle.clear();
    // The places free up once the server has seen the closes.
    ControlAnswer again;
    for (int tries = 0; tries < 100 && again.Status != 200; ++tries) {
        again = Ctl().Get("/api/state");
        if (again.Status != 200) std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(again.Status, 200);
}

class TokenControlPort : public ControlPort {
  protected:
    // Same limits as the base fixture, with a bearer token required.
    TokenControlPort() : ControlPort(WithToken()) {}
    static simfront::ControlOptions WithToken() {
        simfront::ControlOptions control;
        control.Token = "s3cret";
        return control;
    }
};

// A missing token, a prefix of the token and a longer string all get 401; the refused post adds no
// fault.
TEST_F(TokenControlPort, EveryRequestNeedsTheToken) {
    EXPECT_EQ(Ctl().Get("/api/state").Status, 401);
    EXPECT_EQ(Ctl("s3cre").Get("/api/state").Status, 401);
    EXPECT_EQ(Ctl("s3cret!").Post("/api/faults", {{"kind", "stall"}}).Status, 401);
    EXPECT_EQ(Ctl("s3cret").Get("/api/faults").Json(), json::array()) << "the refused fault was not added";
    EXPECT_EQ(Ctl("s3cret").Get("/api/state").Status, 200);
}

// Binding to all interfaces without a token throws at construction, while any non-empty token is
// accepted.
TEST(ControlServer, ABindBeyondLoopbackNeedsAToken) {
    simfront::CSimFront front(simfront::DefaultSetup(), {}, {});
    simfront::ControlOptions open;
    open.BindAddress = "0.0.0.0";
    EXPECT_THROW(simfront::CControlServer(front, open), std::invalid_argument);
    open.Token = "t";
    EXPECT_NO_THROW(simfront::CControlServer(front, open));
}

// Only the identical string matches: a prefix, a longer string, one changed character and the
// empty string are all refused.
TEST(ControlServer, SecretsCompareWhole) {
    EXPECT_TRUE(simfront::SameSecret("Bearer abc", "Bearer abc"));
    EXPECT_FALSE(simfront::SameSecret("Bearer ab", "Bearer abc"));
    EXPECT_FALSE(simfront::SameSecret("Bearer abcd", "Bearer abc"));
    EXPECT_FALSE(simfront::SameSecret("Bearer abd", "Bearer abc"));
    EXPECT_FALSE(simfront::SameSecret("", "Bearer abc"));
}

TEST_F(ControlPort, AStalledConnectionStaysOpenAndSilentUntilTheStallEnds) {
    CTestClient client(Front.Ports().Trade);
    ASSERT_TRUE(LoginWorks(client, "10001"));
    // Looks up the connection id in /api/state by user; 0 means no such login was listed.
    const uint32_t id = Ctl().ConnectionOf("10001");
    ASSERT_NE(id, 0u);
    const int64_t stall = Ctl().AddFault({{"kind", "stall"}, {"target", {{"connection", id}}}});
    ASSERT_GT(stall, 0);
    // Longer than the front's own receive timeout, with heartbeats due every 100 ms.
    EXPECT_FALSE(client.Next(1500ms, true).has_value()) << "no heartbeat while stalled";
    // Index 0 works because this login is the front's only connection.
    EXPECT_EQ(Ctl().Get("/api/state").Json()["connections"][0]["stalled"], true);
    ASSERT_EQ(Ctl().Delete("/api/faults/" + std::to_string(stall)).Status, 200);
    // Deleting the fault by its id lets the same socket receive again, and a new login on it
    // succeeds.
    EXPECT_TRUE(client.Next(2s, true).has_value()) << "the same connection speaks again";
    EXPECT_TRUE(LoginWorks(client, "10001"));
}

TEST_F(ControlPort, AHaltAndItsEndAreAnnouncedOnThePublicFlow) {
    CTestClient client(Front.Ports().Trade);
    ASSERT_TRUE(LoginWorks(client, "10001"));
    // Subscribes to the public flow and waits for a message with id 4, so that the halt's notices
    // are the next messages with id 2.
    client.SendPayload(FlowSubscription({{trade::PublicFlowID, -1}}));
    ASSERT_TRUE(client.NextOf(4, 5s).has_value());
    // The next message with id 2 rendered as exchange, status and description, or "none" when
    // nothing comes within 5 s.
    const auto statusText = [&]() -> std::string {
        const auto notice = client.NextOf(2, 5s);
        if (!notice) return "none";
        const auto status = RecordOf<trade::MarketStatusNty>(*notice);
        return std::string(status.ExchangeID) + " " + status.MarketStatus + " " + status.MarketStatusDesc;
    };
    // A 300 ms halt on one instrument produces two notices: one when it starts and one when its
    // duration ends.
    const int64_t halt = Ctl().AddFault({{"kind", "halt"}, {"instrument", "cu2409"}, {"duration_ms", 300}});
    ASSERT_GT(halt, 0);
    EXPECT_EQ(statusText(), "SHFE 4 cu2409 halted");
    EXPECT_EQ(statusText(), "SHFE 2 cu2409 trading") << "announced again when its duration is over";
}

TEST_F(ControlPort, CloseAfterBytesCutsTheConnectionAtThatByte) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), Front.Ports().Trade});
    // A hand-framed login, a 4-byte big-endian length followed by the payload, written on a raw
    // socket so that every byte the front sends back can be counted.
    const auto login = [&] {
        const simfront::Payload payload = LoginRequest("10001");
        std::vector<uint8_t> frame(4 + payload.size());
        be::Store32(frame.data(), static_cast<uint32_t>(payload.size()));
        std::copy(payload.begin(), payload.end(), frame.begin() + 4);
        boost::asio::write(socket, boost::asio::buffer(frame));
    };
    // Every byte until the front closes, within the bound.
    const auto readAll = [&](std::chrono::milliseconds bound) {
        size_t total = 0;
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{socket.native_handle(), POLLIN, 0};
            if (poll(&p, 1, 50) != 1) continue;
            uint8_t buffer[4096];
            boost::system::error_code error;
            total += socket.read_some(boost::asio::buffer(buffer), error);
            if (error) return std::make_pair(total, true);
        }
        return std::make_pair(total, false);
    };
    login();
    // Repeats 300 ms reads until more than 20 bytes have arrived or 10 s have passed.
    size_t reply = 0;  // the login's reply, however slowly it comes (a sanitizer's build)
    for (const auto giveUp = std::chrono::steady_clock::now() + 10s;
         reply <= 20 && std::chrono::steady_clock::now() < giveUp;)
        reply += readAll(300ms).first;
    ASSERT_GT(reply, 20u);
    // Cuts this user's connection after 20 more bytes have been sent.
    ASSERT_GT(Ctl().AddFault({{"kind", "close_after"}, {"bytes", 20}, {"target", {{"user", "10001"}}}}), 0);
    // What the front sent before the fault took hold (the end of a slow reply, a heartbeat) is in the
    // socket already: the fault's count starts after it.
    for (pollfd p{socket.native_handle(), POLLIN, 0}; poll(&p, 1, 0) == 1; p.revents = 0) {
        uint8_t buffer[4096];
        boost::system::error_code error;
        socket.read_some(boost::asio::buffer(buffer), error);
        if (error) break;
    }
    // The second login's reply is the same size as the first, which was more than 20 bytes, so
    // exactly 20 bytes arrive and then the socket closes.
    login();
    EXPECT_EQ(readAll(5s), std::make_pair(size_t{20}, true)) << "20 bytes of the reply, then the end";
    // Once it has acted, the close_after fault is gone from the list.
    EXPECT_EQ(Ctl().Get("/api/faults").Json(), json::array());
}

TEST_F(ControlPort, ReadLatencyHoldsWhatTheFrontReads) {
    CTestClient client(Front.Ports().Trade);
    // One read is held for 300 ms, so the login reply comes at least that late, and a count of 1
    // removes the fault afterwards.
    ASSERT_GT(Ctl().AddFault({{"kind", "latency"}, {"delay_ms", 300}, {"direction", "read"}, {"count", 1}}),
              0);
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_TRUE(LoginWorks(client, "10001"));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 300ms);
    EXPECT_EQ(Ctl().Get("/api/faults").Json(), json::array()) << "one read held, then the fault is gone";
}

TEST_F(ControlPort, RepliesInSmallSegmentsAndSwallowedRequests) {
    CTestClient client(Front.Ports().Trade);
    // One reply goes out in 7-byte segments, 1 ms apart; CTestClient has to put the frame back
    // together.
    ASSERT_GT(Ctl().AddFault({{"kind", "slice"}, {"segment_bytes", 7}, {"delay_ms", 1}, {"count", 1}}), 0);
    EXPECT_TRUE(LoginWorks(client, "10001")) << "a reply cut into 7-byte segments is read whole";
    // Drops the next request with service 116, once; the login that follows shows that only one
    // was swallowed.
    ASSERT_GT(Ctl().AddFault({{"kind", "swallow_request"}, {"service", 116}, {"count", 1}}), 0);
    client.SendPayload(LoginRequest("10001"));
    EXPECT_FALSE(client.NextOf(117, 500ms).has_value()) << "the next login is left unanswered";
    EXPECT_TRUE(LoginWorks(client, "10001"));
}

// Reads Server-Sent Events from the control port until one holds `text`, within the bound.
bool EventSeen(boost::asio::ip::tcp::socket& stream, std::string& seen, const std::string& text) {
    // seen collects everything read so far, so a later call also finds text that arrived with an
    // earlier read. Each call gets its own 5 s deadline and polls every 100 ms; a read error or
    // the deadline gives false.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (seen.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pollfd p{stream.native_handle(), POLLIN, 0};
        if (poll(&p, 1, 100) != 1) continue;
        char buffer[4096];
        boost::system::error_code error;
        const size_t n = stream.read_some(boost::asio::buffer(buffer), error);
        if (error) return false;
        seen.append(buffer, n);
    }
    return true;
}

// Connects `stream` to the control port and asks for the event stream; true once its first line came.
bool OpenEvents(boost::asio::ip::tcp::socket& stream, uint16_t port, std::string& seen) {
    stream.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    // A raw HTTP/1.1 request on a bare socket, because the event stream's response never ends; the
    // ": events" line is an SSE comment that the server sends first.
    const std::string request = "GET /api/events HTTP/1.1\r\nHost: x\r\n\r\n";
    boost::asio::write(stream, boost::asio::buffer(request));
    return EventSeen(stream, seen, ": events");
}

TEST_F(ControlPort, TheEventStreamTellsConnectionsLoginsAndFaults) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket stream(io);
    std::string seen;
    ASSERT_TRUE(OpenEvents(stream, Control.Port(), seen));
    EXPECT_NE(seen.find("text/event-stream"), std::string::npos) << seen;

    CTestClient client(Front.Ports().Trade);
    ASSERT_TRUE(LoginWorks(client, "10001"));
    EXPECT_TRUE(EventSeen(stream, seen, R"("event":"connected")"));
    EXPECT_TRUE(EventSeen(stream, seen, R"("event":"login")"));
    // A drop_heartbeats fault with count 1: the stream shows the fault being added and then ending
    // once the next heartbeat uses up its count.
    ASSERT_GT(Ctl().AddFault({{"kind", "drop_heartbeats"}, {"count", 1}}), 0);
    EXPECT_TRUE(EventSeen(stream, seen, R"("kind":"drop_heartbeats")"));
    EXPECT_TRUE(EventSeen(stream, seen, R"("why":"count used up")")) << "the next heartbeat is dropped";
}

// The end of the day: resting orders cancelled with their notifications, the new day on every login
// after it, the event telling both days. The test's day is a Friday: the next is the Monday.
TEST_F(ControlPort, RollingTheDayCancelsRestingOrdersAndLoginsTellTheNewDay) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket stream(io);
    std::string seen;
    ASSERT_TRUE(OpenEvents(stream, Control.Port(), seen));

    CTestClient client(Front.Ports().Trade);
    ASSERT_TRUE(LoginWorks(client, "10001"));
    client.SendPayload(FlowSubscription({{trade::PrivateFlowID, -1}}));
    ASSERT_TRUE(client.NextOf(4, 5s).has_value());
    // A buy at 70000 rests with status 'I', so the roll has an order to cancel.
    client.SendPayload(Request<122>(LimitOrder("cu2409", 'B', 'O', 70000, 1, "7")));
    const auto rests = client.NextOf(1, 5s);
    ASSERT_TRUE(rests.has_value());
    ASSERT_EQ(RecordOf<trade::Order>(*rests).OrderStatus, 'I');

    // roll_day answers with id 0: it acts at once and leaves no active fault behind.
    EXPECT_EQ(Ctl().AddFault({{"kind", "roll_day"}}), 0) << "acts once";
    const auto cancelled = client.NextOf(1, 5s);
    ASSERT_TRUE(cancelled.has_value());
    const trade::Order order = RecordOf<trade::Order>(*cancelled);
    EXPECT_EQ(order.OrderStatus, 'C');
    EXPECT_EQ(simfront::TextOf(order.OrderRef), "7");
    EXPECT_EQ(simfront::TextOf(order.OrderStatusDesc), "the trading day ended");
    EXPECT_TRUE(EventSeen(stream, seen, R"("event":"day_rolled","from":"2024-03-15","to":"2024-03-18")"));

    // Each call logs in another user on a new connection and returns the trade date in the reply,
    // or "none" when no reply comes.
    const auto loginDay = [&] {
        CTestClient next(Front.Ports().Trade);
        next.SendPayload(LoginRequest("10002"));
        const auto reply = next.NextOf(117, 5s);
        return reply ? simfront::TextOf(RecordOf<trade::LoginRsp>(*reply).TradeDate) : std::string("none");
    };
    EXPECT_EQ(loginDay(), "2024-03-18");
    // An order query on the old connection lists nothing after the roll.
    client.SendPayload(Request<137>(trade::OrderQueryReq{}, 9));
    const auto listed = client.NextOf(138, 5s);
    ASSERT_TRUE(listed.has_value());
    EXPECT_TRUE(ListOf<trade::Order>(*listed, fld::OrderList.Tag).empty()) << "the new day has no orders yet";
    // Rolls again to a given date; the earlier order was already cancelled, so no new notice
    // follows.
    EXPECT_EQ(Ctl().AddFault({{"kind", "roll_day"}, {"date", "2024-04-01"}}), 0);
    EXPECT_EQ(loginDay(), "2024-04-01");
    EXPECT_FALSE(client.NextOf(1, 300ms).has_value()) << "nothing was left resting to cancel";
}

TEST(ControlServer, RollingTheDayIsRefusedWhileReplaying) {
    simfront::CoreOptions core;
    // A replay feed in the core options is enough for the roll to be refused.
    core.Replay = std::make_shared<simfront::CReplayFeed>();
    simfront::CSimFront front(simfront::DefaultSetup(), std::move(core), {});
    front.Start();
    simfront::FaultSpec roll;
    roll.Kind = simfront::FaultKind::RollDay;
    // AddFault must throw invalid_argument with this text; if it returns, the test fails.
    try {
        front.AddFault(roll);
        ADD_FAILURE() << "a roll while replaying was taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("not offered while replaying"), std::string::npos) << e.what();
    }
    front.Stop();
}

TEST(FaultJson, EveryKindReadsBackAsItWasWritten) {
    const json faults[] = {
        {{"kind", "latency"},
         {"delay_ms", 50},
         {"jitter_ms", 10},
         {"seed", 7},
         {"target", {{"user", "10001"}}}},
        {{"kind", "bandwidth"},
         {"bytes_per_second", 1000.0},
         {"target", {{"port", "quote"}}},
         {"duration_ms", 500}},
        {{"kind", "latency"}, {"delay_ms", 5}, {"direction", "both"}, {"target", "all"}},
        {{"kind", "slice"}, {"segment_bytes", 3}, {"delay_ms", 2}, {"target", {{"connection", 4}}}},
        {{"kind", "close_after"}, {"bytes", 100}, {"reset", true}, {"target", "all"}},
        {{"kind", "reject_orders"}, {"code", 9}, {"text", "no"}, {"count", 2}, {"target", "all"}},
        {{"kind", "delay_replies"}, {"service", 122}, {"delay_ms", 30}, {"target", "all"}},
        {{"kind", "move_price"}, {"instrument", "cu2409"}, {"limit", "down"}, {"target", "all"}},
        {{"kind", "roll_day"}, {"date", "2024-12-31"}, {"target", "all"}},
    };
    // Each spec is parsed and written back; equality with the input means no field of these specs
    // is dropped, renamed or changed on the way.
    for (const json& f : faults)
        EXPECT_EQ(simfront::FaultToJson(simfront::FaultFromJson(f)), f);
}

TEST(Faults, CountsDurationsTargetsAndSeededJitter) {
    auto now = std::chrono::steady_clock::time_point{};
    // The clock is injected, so advancing now moves time without sleeping.
    simfront::CFaults faults([&] { return now; });
    std::vector<std::string> ended;
    faults.OnEnd([&](const simfront::CFaults::Fault& f, const char* why) {
        ended.push_back(std::to_string(f.ID) + " " + why);
    });
    const std::string alice = "alice";
    // The trade link carries the user alice and the quote link has no user, so a user target never
    // matches the quote link.
    const simfront::LinkInfo trade{1, simfront::Channel::Trade, &alice};
    const simfront::LinkInfo quote{2, simfront::Channel::Quote, nullptr};

    simfront::FaultSpec twice;
    twice.Kind = simfront::FaultKind::SkipFlow;
    twice.Count = 2;
    twice.Target.Scope = simfront::FaultTarget::By::User;
    twice.Target.User = "alice";
    faults.Add(twice);
    // A Take on a link that does not match leaves the count alone: two Takes succeed, the third
    // fails, and OnEnd has fired once with its reason.
    EXPECT_FALSE(faults.Take(simfront::FaultKind::SkipFlow, quote)) << "another user";
    EXPECT_TRUE(faults.Take(simfront::FaultKind::SkipFlow, trade));
    EXPECT_TRUE(faults.Take(simfront::FaultKind::SkipFlow, trade));
    EXPECT_FALSE(faults.Take(simfront::FaultKind::SkipFlow, trade));
    EXPECT_EQ(ended, std::vector<std::string>{"1 count used up"});

    simfront::FaultSpec stall;
    stall.Kind = simfront::FaultKind::Stall;
    stall.Duration = 100ms;
    stall.Target.Scope = simfront::FaultTarget::By::Port;
    stall.Target.Port = simfront::Channel::Quote;
    faults.Add(stall);
    // Holds checks without using anything up, and a port target matches only links on that
    // channel.
    EXPECT_TRUE(faults.Holds(simfront::FaultKind::Stall, quote));
    EXPECT_FALSE(faults.Holds(simfront::FaultKind::Stall, trade));
    // At exactly 100 ms the duration is over, so the end counts as reached.
    now += 100ms;
    EXPECT_FALSE(faults.Holds(simfront::FaultKind::Stall, quote)) << "over at its duration";
    // Expire gives no value once no timed fault is left.
    EXPECT_FALSE(faults.Expire().has_value());
    EXPECT_EQ(ended.back(), "2 duration over");

    // The same seed draws the same delays.
    const auto delays = [&](uint64_t seed) {
        simfront::FaultSpec latency;
        latency.Kind = simfront::FaultKind::Latency;
        latency.Delay = 10ms;
        latency.Jitter = 1000ms;
        latency.Seed = seed;
        const uint64_t id = faults.Add(latency);
        std::vector<int64_t> drawn;
        for (int i = 0; i < 5; ++i)
            drawn.push_back(faults.Take(simfront::FaultKind::Latency, trade)->Settings.Delay.count());
        faults.Remove(id);
        return drawn;
    };
    const std::vector<int64_t> first = delays(42);
    EXPECT_EQ(delays(42), first);
    EXPECT_NE(delays(43), first);
    for (const int64_t d : first) {
        EXPECT_GE(d, 10);
        EXPECT_LE(d, 1010);
    }
}

}  // namespace
}  // namespace simtest

namespace simtest {
namespace {

// Reads the whole file as text; a missing file gives an empty string.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(ControlPort, TheFlowGapScenarioSkipsOneNotificationAfterTheSecondOrder) {
    // Plays the scenario file; its steps add a skip_flow fault after the second order.
    Front.Play(simfront::ScenarioFromJson(ReadText(std::string(SIMFRONT_SCENARIOS) + "/flow-gap.json")));
    CTestClient client(Front.Ports().Trade);
    ASSERT_TRUE(LoginWorks(client, "10001"));
    client.SendPayload(FlowSubscription({{trade::PrivateFlowID, 0}}));
    ASSERT_TRUE(client.NextOf(4, 5s).has_value());
    // Each order rests far below the market: one notification each, in the private flow.
    std::vector<int32_t> numbers;
    // Orders 1 to 4 at 70000, each resting, with n also passed as Request's second argument.
    for (int n = 1; n <= 4; ++n) {
        const std::string ref = std::to_string(n);
        client.SendPayload(Request<122>(LimitOrder("cu2409", 'B', 'O', 70000, 1, ref.c_str()), n));
        // After the second order's notice, the scenario's fault must be active.
        if (n == 2) {
            const auto notice = client.NextOf(1, 5s);
            ASSERT_TRUE(notice.has_value());
            numbers.push_back(EndFlagOf(*notice));
            // The step runs on the front's thread before this call returns.
            ASSERT_NE(Front.FaultsJson().find("skip_flow"), std::string::npos);
            continue;
        }
        if (n == 3) continue;  // its notification is the one skipped
        const auto notice = client.NextOf(1, 5s);
        ASSERT_TRUE(notice.has_value());
        numbers.push_back(EndFlagOf(*notice));
    }
    ASSERT_EQ(numbers.size(), 3u);
    EXPECT_EQ(numbers[1], numbers[0] + 1);
    // The numbers are the notices' end flags: order 2's follows order 1's, and order 4's is two
    // past order 2's because order 3's notice was skipped.
    EXPECT_EQ(numbers[2], numbers[1] + 2) << "one number missing: the gap";
}

TEST(Scenario, StepsAreCheckedWholeBeforeAnyIsPlayed) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"steps": [{"at_ms": 1, "clear": true}, {"add": {"kind": "stall"}}]})",
         "step 2: needs exactly one of at_ms"},
        {R"({"steps": [{"at_ms": 1, "after_login": {"user": "u"}, "clear": true}]})",
         "step 1: needs exactly one"},
        {R"({"steps": [{"after_orders": {"user": "u", "n": 0}, "clear": true}]})",
         "\"n\" must be a whole number"},
        {R"({"steps": [{"at_ms": 5, "add": {"kind": "latency"}}]})",
         "step 1.add: kind latency needs \"delay_ms\""},
        {R"({"seed": -1, "steps": []})", "\"seed\" must be a whole number"},
        {R"({"steps": {}})", "\"steps\" must be a list"},
        {R"({"steps": [], "speed": 2})", "unknown field \"speed\""},
    };
    // Each malformed scenario must throw invalid_argument naming its step or field; acceptance
    // fails the test.
    for (const auto& [text, says] : cases) {
        try {
            (void)simfront::ScenarioFromJson(text);
            ADD_FAILURE() << text << " was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << text << " -> " << e.what();
        }
    }
    // A valid scenario whose latency step has no seed of its own takes the scenario's seed, 9.
    const simfront::Scenario s = simfront::ScenarioFromJson(
        R"({"seed": 9, "steps": [{"at_ms": 5, "add": {"kind": "latency", "delay_ms": 1}}]})");
    EXPECT_EQ(s.Steps.at(0).Add->Seed, 9u) << "a latency without a seed takes the scenario's";
}

}  // namespace
}  // namespace simtest
