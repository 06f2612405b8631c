// What a program sees when it turns the diagnostics log on (KDX_DIAG, KDX_DIAG_LEVEL): attempts on
// fronts that refuse or close at once with the system's reasons, logins and packages both ways, from
// both libraries into one file, and never a password. Also the front addresses as users write them:
// "host:port" without a scheme and a scheme longer than three letters.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ZantuVextMdApi.h"
#include "ZantuVextTraderApi.h"
#include "tests/support/ClosingFront.h"
#include "tests/support/RecordingMdSpi.h"
#include "tests/support/RecordingTraderSpi.h"
#include "tests/support/ScriptedFront.h"
#include "tests/support/TradeFrames.h"
#include "tools/simfront/SimFront.h"

namespace {

using namespace std::chrono_literals;
// Every wait for a callback or a log line in these tests gives up after this long.
constexpr std::chrono::milliseconds Bound = 20s;
// Both passwords are searched for in the whole log at the end of the login test, so neither may
// occur there for any other reason.
constexpr const char RightPassword[] = "123456";
constexpr const char WrongPassword[] = "Wr0ng-Secret";

// The member is zeroed first and at most Width - 1 characters are copied, so the text always ends
// in a zero; a longer text is cut, for instance "123456" in a char[5] leaves "1234".
template <size_t Width>
void SetText(char (&member)[Width], const std::string& text) {
    std::memset(member, 0, Width);
    text.copy(member, Width - 1);
}

// Value-initialised, so every member not set here is zero; all logins in these tests use broker
// 0001.
CZantuVextLoginRequest Login(const std::string& user, const std::string& password) {
    CZantuVextLoginRequest login{};
    SetText(login.BrokerCode, "0001");
    SetText(login.UserCode, user);
    SetText(login.LoginPassword, password);
    return login;
}

// The log file of this process: named before the first library object reads the environment. Each test
// reads what was appended after its start, so that the tests also run in one process.
class DiagnosticsLog : public ::testing::Test {
  protected:
    // Built once per process from the temp folder and the process id, so separate test processes
    // write separate files while every test in this one shares the same file.
    static std::string Path() {
        static const std::string path =
            ::testing::TempDir() + "kdx_diag_" + std::to_string(::getpid()) + ".log";
        return path;
    }
    // Overwriting the variables in every test changes nothing once the log has started; it matters
    // for whichever test creates the first library object. Start is the file's size now, so Since
    // returns only this test's lines.
    void SetUp() override {
        ::setenv("KDX_DIAG", Path().c_str(), 1);
        ::setenv("KDX_DIAG_LEVEL", "2", 1);
        Start = Text().size();
    }
    // The whole file is read each time; before the log exists the stream fails and the text is
    // empty, which makes Start 0.
    static std::string Text() {
        std::ifstream file(Path());
        std::stringstream all;
        all << file.rdbuf();
        return all.str();
    }
    std::string Since() const { return Text().substr(Start); }
    // Waits for a line of that library containing the text; the failure shows the log.
    ::testing::AssertionResult WaitForLine(const std::string& library, const std::string& text) const {
        const auto deadline = std::chrono::steady_clock::now() + Bound;
        // Each pass re-reads everything since Start, so a line written between passes is still
        // found; the deadline is checked after the search, so a line present when time runs out
        // still counts.
        for (;;) {
            std::istringstream lines(Since());
            // The library name must stand between spaces, and the text may be anywhere on that
            // same line, so ordergate and quotegate lines are told apart.
            for (std::string line; std::getline(lines, line);)
                if (line.find(" " + library + " ") != std::string::npos &&
                    line.find(text) != std::string::npos)
                    return ::testing::AssertionSuccess();
            if (std::chrono::steady_clock::now() > deadline)
                return ::testing::AssertionFailure()
                       << "no " << library << " line with \"" << text << "\" in:\n"
                       << Since();
            std::this_thread::sleep_for(20ms);  // the log is a file: polled
        }
    }

    size_t Start = 0;
};

// The first front refuses and the second accepts and then closes; the lines must show the system's
// reason for the refusal and the one-second wait before the next front is tried.
TEST_F(DiagnosticsLog, RefusedAndSilentlyClosingFrontsAreLoggedWithTheirReasons) {
    ScriptedFront refusing;
    ASSERT_TRUE(refusing.Refuse().WaitSteps());
    ClosingFront closing;
    RecordingTraderSpi spi;
    CZantuVextTraderApi* api = CZantuVextTraderApi::CreateVextTraderApi("");
    api->SetSpi(&spi);
    std::string first = "tcp://" + refusing.Address();
    std::string second = closing.Address();
    api->AddFront(&first[0]);
    api->AddFront(&second[0]);
    api->Init();
    EXPECT_TRUE(WaitForLine("ordergate", "connecting to " + refusing.Address()));
    EXPECT_TRUE(WaitForLine("ordergate", "cannot connect to " + refusing.Address() + ": Connection refused"));
    EXPECT_TRUE(WaitForLine("ordergate", "connected to " + closing.Address()));
    EXPECT_TRUE(WaitForLine("ordergate", "connection lost: "));
    EXPECT_TRUE(
        WaitForLine("ordergate", closing.Address() + " closed before sending anything; next front in 1 s"));
    api->Release();
}

// A newcomer's fronts: nothing after the scheme, a port that would wrap around, a port that is no number,
// no callback object. Each is named; the bad ports are never connected to and the good front after them
// is reached.
TEST_F(DiagnosticsLog, UnusableFrontsAndAMissingCallbackObjectAreNamed) {
    ClosingFront closing;
    CZantuVextTraderApi* api = CZantuVextTraderApi::CreateVextTraderApi("");
    // The first two are rejected by AddFront itself; 104953 is above 65535 (cut to 16 bits it
    // would be 39417) and "abc" is no number, so both are logged when their turn comes and
    // skipped, and only the last front is connected to.
    std::string fronts[] = {"", "tcp://", "tcp://127.0.0.1:104953", "127.0.0.1:abc", closing.Address()};
    for (std::string& front : fronts)
        api->AddFront(&front[0]);
    api->Init();
    EXPECT_TRUE(WaitForLine("ordergate", "AddFront(\"\"): no host:port after the scheme; not added"));
    EXPECT_TRUE(WaitForLine("ordergate", "AddFront(\"tcp://\"): no host:port after the scheme; not added"));
    EXPECT_TRUE(WaitForLine("ordergate",
                            "bad front address \"127.0.0.1:104953\": the port is not a number "
                            "from 1 to 65535; next front in 1 s"));
    EXPECT_TRUE(WaitForLine("ordergate", "bad front address \"127.0.0.1:abc\": the port is not a number"));
    EXPECT_TRUE(WaitForLine("ordergate", "connected to " + closing.Address()));
    // SetSpi was never called on this object.
    EXPECT_TRUE(WaitForLine("ordergate", "a reply arrived while no callback object is registered"));
    api->Release();
    // Both checks run after Release and cover every line since SetUp, so no attempt on the bad
    // ports was logged at any time.
    EXPECT_EQ(Since().find("connecting to 127.0.0.1:104953"), std::string::npos) << Since();
    EXPECT_EQ(Since().find("connecting to 127.0.0.1:abc"), std::string::npos) << Since();

    // The market-data library checks its fronts in Init: first with none at all, then with a
    // single one whose port 70000 is out of range, each logged with its own reason.
    CZantuVextMdApi* none = CZantuVextMdApi::CreateVextMdApi("", false, false);
    none->Init();
    EXPECT_TRUE(WaitForLine("quotegate", "Init: no front to connect to; call AddFront"));
    none->Release();
    CZantuVextMdApi* bad = CZantuVextMdApi::CreateVextMdApi("", false, false);
    char wrapping[] = "127.0.0.1:70000";
    bad->AddFront(wrapping);
    bad->Init();
    EXPECT_TRUE(WaitForLine("quotegate", "Init: none of the 1 fronts is a usable host:port"));
    bad->Release();
}

// The log starts once per process, so each KDX_DIAG value is tried in a child process of its own. A
// value that cannot work gives one line on stderr and no file.
TEST(DiagnosticsStart, AValueThatCannotWorkSaysWhyOnStderr) {
    // In the threadsafe style each child re-runs the test program from the start, so every
    // KDX_DIAG value meets a process whose log has not yet started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The result of mkdir is not checked; a child that cannot enter the folder exits with code 2
    // and so fails its case.
    const std::string folder = ::testing::TempDir() + "kdx_diag_values_" + std::to_string(::getpid());
    ::mkdir(folder.c_str(), 0700);
    const struct {
        const char* Value;
        // In these patterns a dot matches the quote marks around stderr, and the parentheses are
        // escaped.
        const char* Stderr;  // extended regular expression
    } cases[] = {
        {"/no/such/dir/x.log",
         "ordergate: KDX_DIAG=/no/such/dir/x.log: No such file or directory; diagnostics log off"},
        {"1", "ordergate: KDX_DIAG=1: takes .stderr. or the path of a file; diagnostics log off"},
        {"yes", "ordergate: KDX_DIAG=yes: takes .stderr. or the path of a file; diagnostics log off"},
        {"stderr", "ordergate diagnostics on \\(level 1\\)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        // Each child works in the fresh folder, so a value mistaken for a relative file name would
        // leave a file there, which the checks after the loop look for.
        EXPECT_EXIT(
            {
                if (::chdir(folder.c_str()) != 0) std::exit(2);
                ::setenv("KDX_DIAG", c.Value, 1);
                ::unsetenv("KDX_DIAG_LEVEL");
                CZantuVextTraderApi::CreateVextTraderApi("")->Release();
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), c.Stderr);
    }
    EXPECT_NE(::access((folder + "/1").c_str(), F_OK), 0) << "KDX_DIAG=1 made a file";
    EXPECT_NE(::access((folder + "/yes").c_str(), F_OK), 0);
}

// The trading library pointed at the market-data port: the login is the same in both protocols and
// succeeds; simfront answers the flow subscription and every later request naming its port.
TEST_F(DiagnosticsLog, TradingAtTheMarketDataPortIsToldSo) {
    // The trading library goes to simfront's quote port; the login still succeeds there, while the
    // flow subscription and the order query both come back with error 43.
    simfront::CSimFront front(simfront::DefaultSetup(), simfront::CoreOptions{}, simfront::NetworkOptions{});
    front.Start();
    RecordingTraderSpi trader;
    CZantuVextTraderApi* trade = CZantuVextTraderApi::CreateVextTraderApi("");
    trade->SetSpi(&trader);
    std::string address = "127.0.0.1:" + std::to_string(front.Ports().Quote);
    trade->AddFront(&address[0]);
    trade->SetPrivateResumeMode(2);
    trade->Init();
    ASSERT_TRUE(trader.WaitFor("OnConnected", 1, Bound));
    CZantuVextLoginRequest login = Login("10001", RightPassword);
    ASSERT_EQ(trade->SubmitLogin(&login, 1), 0);
    ASSERT_TRUE(trader.WaitFor("OnLoginReply", 1, Bound));
    EXPECT_TRUE(
        WaitForLine("ordergate", "flow subscription refused: 43 this is the market-data port of simfront"));
    CZantuVextOrderQuery query{};
    ASSERT_EQ(trade->QueryOrders(&query, 2), 0);
    ASSERT_TRUE(trader.WaitFor("OnOrderQueryReply", 1, Bound));
    // WaitFor has already seen one reply, so index 0 exists.
    const TraderEvent reply = trader.Events("OnOrderQueryReply")[0];
    ASSERT_TRUE(reply.HasStatus);
    EXPECT_EQ(reply.Status.ErrorCode, 43);
    EXPECT_STREQ(reply.Status.ErrorText,
                 "this is the market-data port of simfront; trading has its own port");
    trade->Release();
    front.Stop();
}

// A front that takes the login but never answers the flow subscription: the log says what that likely
// means a few seconds later.
TEST_F(DiagnosticsLog, AnUnansweredFlowSubscriptionIsWarnedAbout) {
    ScriptedFront silent;
    RecordingTraderSpi trader;
    CZantuVextTraderApi* trade = CZantuVextTraderApi::CreateVextTraderApi("");
    trade->SetSpi(&trader);
    std::string address = silent.Address();
    trade->AddFront(&address[0]);
    trade->SetPrivateResumeMode(2);
    // The script takes login request 1, answers it with a successful login reply, then takes a
    // frame of service 3 and sends nothing more, so the flow subscription stays unanswered.
    silent.Accept()
        .ExpectFrame(HasRequest(116, 1))
        .Send(Payload(117, 1, 0, Cat({RspInfoElement(0, ""), Element(fld::LoginRsp.Tag, Bytes{})})))
        .ExpectFrame(HasServiceNo(3));
    trade->Init();
    ASSERT_TRUE(trader.WaitFor("OnConnected", 1, Bound));
    CZantuVextLoginRequest login = Login("10001", RightPassword);
    ASSERT_EQ(trade->SubmitLogin(&login, 1), 0);
    // The warning comes 5 s after the subscription is sent, well inside Bound.
    EXPECT_TRUE(WaitForLine("ordergate",
                            "the flow subscription has no answer 5 s after it was sent: is this "
                            "front the market-data port?"));
    trade->Release();
    silent.Finish();
}

TEST_F(DiagnosticsLog, LoginsAndPackagesOfBothLibrariesAreLoggedWithoutPasswords) {
    simfront::CSimFront front(simfront::DefaultSetup(), simfront::CoreOptions{}, simfront::NetworkOptions{});
    front.Start();

    RecordingTraderSpi trader;
    CZantuVextTraderApi* trade = CZantuVextTraderApi::CreateVextTraderApi("");
    trade->SetSpi(&trader);
    std::string tradeFront = "127.0.0.1:" + std::to_string(front.Ports().Trade);  // no scheme
    trade->AddFront(&tradeFront[0]);
    // Resume mode 0 is what produces the log line about subscribing the private flow from the
    // start of the day.
    trade->SetPrivateResumeMode(0);
    trade->Init();
    ASSERT_TRUE(trader.WaitFor("OnConnected", 1, Bound));
    // A wrong password first (request 1), then the right one (request 2); waiting for the second
    // reply means both the refused and the accepted login lines are in the log.
    CZantuVextLoginRequest wrong = Login("10001", WrongPassword);
    ASSERT_EQ(trade->SubmitLogin(&wrong, 1), 0);
    ASSERT_TRUE(trader.WaitFor("OnLoginReply", 1, Bound));
    EXPECT_NE(trader.Events("OnLoginReply")[0].Status.ErrorCode, 0);
    CZantuVextLoginRequest right = Login("10001", RightPassword);
    ASSERT_EQ(trade->SubmitLogin(&right, 2), 0);
    ASSERT_TRUE(trader.WaitFor("OnLoginReply", 2, Bound));
    EXPECT_EQ(trader.Events("OnLoginReply")[1].Status.ErrorCode, 0);

    RecordingMdSpi quotes;
    CZantuVextMdApi* md = CZantuVextMdApi::CreateVextMdApi("", false, false);
    md->SetSpi(&quotes);
    std::string quoteFront =
        "simfront://127.0.0.1:" + std::to_string(front.Ports().Quote);  // a longer scheme
    md->AddFront(&quoteFront[0]);
    md->Init();
    ASSERT_TRUE(quotes.WaitFor("OnConnected", 1, Bound));
    CZantuVextLoginRequest mdLogin = Login("10001", RightPassword);
    ASSERT_EQ(md->SubmitLogin(&mdLogin, 7), 0);
    ASSERT_TRUE(quotes.WaitFor("OnLoginReply", 1, Bound));
    char instrument[] = "cu2409";
    char* codes[] = {instrument};
    // One instrument code, passed as an array of char pointers with its count.
    ASSERT_EQ(md->SubscribeQuotes(codes, 1), 0);
    ASSERT_TRUE(quotes.WaitFor("OnSubscribeReply", 1, Bound));

    EXPECT_TRUE(WaitForLine("ordergate", "connected to " + tradeFront));
    // Each package line gives the direction, the service number, the name the session maps it to
    // and the request id.
    EXPECT_TRUE(WaitForLine("ordergate", "send service 116 SubmitLogin request 1"));
    EXPECT_TRUE(WaitForLine("ordergate", "recv service 117 OnLoginRsp request 1"));
    EXPECT_TRUE(WaitForLine("ordergate", "login refused: "));
    EXPECT_TRUE(WaitForLine("ordergate", "login accepted"));
    EXPECT_TRUE(WaitForLine("ordergate", "the private flow resumes after notification 0"));
    EXPECT_TRUE(WaitForLine("ordergate",
                            "subscribing the private flow from the start of the day (resume type 0), "
                            "the public flow not at all"));
    EXPECT_TRUE(WaitForLine("quotegate", "connected to 127.0.0.1:" + std::to_string(front.Ports().Quote)));
    EXPECT_TRUE(WaitForLine("quotegate", "login accepted"));
    // SubscribeQuot is the request operation's name from the quote service table, as ServiceName
    // returns it.
    EXPECT_TRUE(WaitForLine("quotegate", "send service 7 SubscribeQuot request"));
    md->Release();
    trade->Release();
    front.Stop();

    // Both libraries log into the one file, so this single search covers every line they wrote
    // since SetUp.
    const std::string log = Since();
    EXPECT_EQ(log.find(WrongPassword), std::string::npos) << log;
    EXPECT_EQ(log.find(RightPassword), std::string::npos) << log;
}

TEST_F(DiagnosticsLog, ACallbackThatThrowsIsLoggedAndTheSessionGoesOn) {
    simfront::CSimFront front(simfront::DefaultSetup(), simfront::CoreOptions{}, simfront::NetworkOptions{});
    front.Start();
    RecordingTraderSpi trader;
    // A std::exception is thrown from the connection callback and an int from the login callback;
    // the login reply still arriving shows that the session went on after the first throw.
    trader.OnEvent = [](const TraderEvent& event) {
        if (event.Name == "OnConnected") throw std::runtime_error("strategy not ready");
        if (event.Name == "OnLoginReply") throw 42;
    };
    CZantuVextTraderApi* trade = CZantuVextTraderApi::CreateVextTraderApi("");
    trade->SetSpi(&trader);
    std::string address = "tcp://127.0.0.1:" + std::to_string(front.Ports().Trade);
    trade->AddFront(&address[0]);
    trade->Init();
    ASSERT_TRUE(trader.WaitFor("OnConnected", 1, Bound));
    CZantuVextLoginRequest login = Login("10001", RightPassword);
    ASSERT_EQ(trade->SubmitLogin(&login, 3), 0);
    ASSERT_TRUE(trader.WaitFor("OnLoginReply", 1, Bound));
    EXPECT_TRUE(
        WaitForLine("ordergate", "a program callback threw: strategy not ready; the library goes on"));
    EXPECT_TRUE(WaitForLine("ordergate", "an exception not derived from std::exception"));
    trade->Release();
    front.Stop();
}

}  // namespace
