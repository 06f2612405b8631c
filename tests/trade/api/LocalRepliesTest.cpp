// Requests the trading object answers itself on its callback thread: refused requests, the zero value,
// confirmations, investor, account profile and identity echo; each reply carrying the values of its own
// request, in request order, and only for a callback object registered at the time.
#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/trade/api/FacadeFixture.h"
#include "translate/DateText.h"

namespace {

using LocalReplies = FacadeTest;

TEST_F(LocalReplies, RefusedRequestsHandBackTheCallersPointerWithNotSupported) {
    using Operation = int (CZantuVextTraderApi::*)(void*, int);
    const struct {
        Operation Request;
        const char* Reply;
    } cases[] = {
        {&CZantuVextTraderApi::RefusedRequest31, "OnRefusedReply19"},
        {&CZantuVextTraderApi::RefusedRequest32, "OnRefusedReply20"},
        {&CZantuVextTraderApi::RefusedRequest33, "OnRefusedReply21"},
        {&CZantuVextTraderApi::RefusedRequest34, "OnRefusedReply22"},
        {&CZantuVextTraderApi::RefusedRequest35, "OnRefusedReply23"},
    };
    // Each case gets its own record, and the replies are matched to their cases by these distinct
    // addresses.
    int records[5] = {};
    for (int i = 0; i < 5; ++i) {
        const Operation request = cases[i].Request;
        // Each call returns 0 at once, although the callback thread does not run yet; the reply
        // only waits in the queue until Init starts it.
        EXPECT_EQ((Api->*request)(&records[i], 9 + i), 0);
    }
    Api->Init();
    // Stops the test here unless five replies arrive, so the indexing into events below stays in
    // range.
    ASSERT_TRUE(User.WaitForCount(5));
    const auto events = User.Events();
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(cases[i].Reply);
        EXPECT_EQ(events[i].Name, cases[i].Reply);
        // Only the address is compared: the reply must hand back the caller's own pointer,
        // whatever that pointer refers to.
        EXPECT_EQ(events[i].Pointer, &records[i]);
        ASSERT_TRUE(events[i].HasStatus);
        EXPECT_EQ(events[i].Status.ErrorCode, 99);
        EXPECT_STREQ(events[i].Status.ErrorText, "Not supported");
        EXPECT_EQ(events[i].RequestId, 9 + i);
        EXPECT_TRUE(events[i].IsLast);
    }
    // A refused request never reaches the session, so the fake session records no call at all.
    EXPECT_TRUE(Log->Calls().empty());
}

// The zero value is asked after Init with a null request: its record is exactly the public
// struct's size, holds 0 and carries no status block, unlike the confirmation replies below, which
// carry a status with code 0.
TEST_F(LocalReplies, ZeroValueHasNoStatus) {
    Api->Init();
    Api->QueryZeroValue(nullptr, 4);
    ASSERT_TRUE(User.WaitFor("OnZeroValueReply"));
    const TraderEvent event = User.Events("OnZeroValueReply")[0];
    EXPECT_EQ(event.As<CZantuVextZeroValue>().Value, 0);
    EXPECT_EQ(event.Record.size(), sizeof(CZantuVextZeroValue));
    EXPECT_FALSE(event.HasStatus);
    EXPECT_EQ(event.RequestId, 4);
}

// Today's local date and a time between two readings of the clock, as the library formats them.
struct ClockWindow {
    // Read when the window is constructed, so the window must be created just before the request
    // it brackets.
    std::tm Before = translate::LocalWallClock();
    std::tm After{};
    // Called right after the request, so the reply's stamp falls between the two readings.
    void Close() { After = translate::LocalWallClock(); }
    // The reply's date must equal the date of either reading, which lets a request that straddles
    // midnight pass.
    void ExpectWithin(const char* date, const char* time) const {
        char dates[2][9], times[2][9];
        translate::FormatDate(dates[0], Before);
        translate::FormatDate(dates[1], After);
        translate::FormatTime(times[0], Before);
        translate::FormatTime(times[1], After);
        EXPECT_TRUE(std::string(date) == dates[0] || std::string(date) == dates[1]) << date;
        EXPECT_EQ(std::strlen(time), 8u);
        // Times are compared as strings only when both readings fall on one date; across midnight
        // a later time can sort before an earlier one, so that check is skipped then.
        if (std::string(dates[0]) == dates[1]) {
            EXPECT_LE(std::string(times[0]), time);
            EXPECT_GE(std::string(times[1]), time);
        }
    }
};

// Everything but the codes and the stamp comes back as the caller wrote it, including reserved
// bytes; the request's "19990101" is replaced by the local date and time.
TEST_F(LocalReplies, ConfirmationKeepsTheCallersBytesAndStampsTheLocalTime) {
    CZantuVextConfirmation request{};
    SetText(request.BrokerCode, "XX");
    SetText(request.InvestorCode, "YY");
    SetText(request.ConfirmDate, "19990101");
    std::memset(request.Reserved42, 'r', sizeof request.Reserved42);
    SetText(request.ConfirmTag, "ABCDEFGHIJKLM");  // 13 characters, no NUL
    std::memset(request.Reserved61, 's', sizeof request.Reserved61);
    request.ConfirmNumber = 17;
    ClockWindow clock;
    Api->SubmitConfirmation(&request, 3);  // before any login: the codes are empty
    clock.Close();
    Api->Init();
    ASSERT_TRUE(User.WaitFor("OnConfirmationReply"));
    const TraderEvent event = User.Events("OnConfirmationReply")[0];
    const auto reply = event.As<CZantuVextConfirmation>();
    // No login has been made, so both codes are empty strings.
    EXPECT_STREQ(reply.BrokerCode, "");
    EXPECT_STREQ(reply.InvestorCode, "");
    clock.ExpectWithin(reply.ConfirmDate, reply.ConfirmTime);
    // The first six bytes of Reserved42 and the first three of Reserved61, filled by the caller,
    // return unchanged.
    EXPECT_EQ(std::string(reply.Reserved42, 6), "rrrrrr");
    // The 13-character tag that fills its member comes back as its first 12 characters with a
    // terminating NUL.
    EXPECT_STREQ(reply.ConfirmTag, "ABCDEFGHIJKL");
    EXPECT_EQ(std::string(reply.Reserved61, 3), "sss");
    EXPECT_EQ(reply.ConfirmNumber, 17);
    // This reply carries a status block, with code 0 and empty text.
    ASSERT_TRUE(event.HasStatus);
    EXPECT_EQ(event.Status.ErrorCode, 0);
    EXPECT_STREQ(event.Status.ErrorText, "");
}

// After LogIn the reply carries the codes B1 and U1; the caller's pointer, here a filled int
// rather than a confirmation record, is not read into the reply.
TEST_F(LocalReplies, ConfirmationQueryCarriesOnlyCodesDateAndTime) {
    LogIn();
    ClockWindow clock;
    int ignored = 0x7F7F7F7F;
    Api->QueryConfirmation(&ignored, 6);
    clock.Close();
    Api->Init();
    ASSERT_TRUE(User.WaitFor("OnConfirmationQueryReply"));
    const TraderEvent event = User.Events("OnConfirmationQueryReply")[0];
    auto reply = event.As<CZantuVextConfirmation>();
    EXPECT_STREQ(reply.BrokerCode, "B1");
    EXPECT_STREQ(reply.InvestorCode, "U1");
    clock.ExpectWithin(reply.ConfirmDate, reply.ConfirmTime);
    // The expected record starts zeroed and gets only the four members under test, so the memcmp
    // proves every other byte of the reply is zero.
    CZantuVextConfirmation expected{};
    std::memcpy(expected.BrokerCode, reply.BrokerCode, sizeof reply.BrokerCode);
    std::memcpy(expected.InvestorCode, reply.InvestorCode, sizeof reply.InvestorCode);
    std::memcpy(expected.ConfirmDate, reply.ConfirmDate, sizeof reply.ConfirmDate);
    std::memcpy(expected.ConfirmTime, reply.ConfirmTime, sizeof reply.ConfirmTime);
    EXPECT_EQ(std::memcmp(&reply, &expected, sizeof reply), 0);
    EXPECT_TRUE(event.HasStatus);
}

// Only the login request is submitted and no session login reply is given, yet both replies carry
// its codes: InvestorCode is cut to 12 characters, while InvestorName keeps all 15 and the
// 10-character broker code fits whole.
TEST_F(LocalReplies, InvestorAndAccountProfileCarryTheLoggedInCodes) {
    CZantuVextLoginRequest request{};
    SetText(request.BrokerCode, "BROKER0123");
    SetText(request.UserCode, "USER01234567890");  // 15 characters
    Api->SubmitLogin(&request, 1);
    Api->QueryInvestor(nullptr, 2);
    Api->QueryAccountProfile(nullptr, 3);
    Api->Init();
    // Both replies are awaited, so the test does not depend on which of the two is delivered
    // first.
    ASSERT_TRUE(User.WaitFor("OnAccountProfileReply"));
    ASSERT_TRUE(User.WaitFor("OnInvestorQueryReply"));
    const auto investor = User.Events("OnInvestorQueryReply")[0].As<CZantuVextInvestor>();
    EXPECT_STREQ(investor.InvestorCode, "USER01234567");
    EXPECT_STREQ(investor.BrokerCode, "BROKER0123");
    EXPECT_STREQ(investor.InvestorName, "USER01234567890");
    EXPECT_EQ(investor.StateFlag, 1);
    const auto profile = User.Events("OnAccountProfileReply")[0].As<CZantuVextAccountProfile>();
    EXPECT_STREQ(profile.BrokerCode, "BROKER0123");
    EXPECT_STREQ(profile.InvestorCode, "USER01234567");
    // The three profile codes and the currency are fixed values; the request holds none of them.
    EXPECT_EQ(profile.ProfileCode1, '4');
    EXPECT_EQ(profile.ProfileCode2, '2');
    EXPECT_STREQ(profile.CurrencyCode, "RMB");
    EXPECT_EQ(profile.ProfileCode3, '4');
    for (const char* name : {"OnInvestorQueryReply", "OnAccountProfileReply"}) {
        const TraderEvent event = User.Events(name)[0];
        EXPECT_TRUE(event.HasStatus && event.Status.ErrorCode == 0) << name;
    }
}

// Each code is cut one character short of its member: the 11-character broker code and client tag
// become 10 characters, the 16-character user code becomes 15.
TEST_F(LocalReplies, IdentityEchoCutsEachCodeAndComesAfterWhatWasQueuedMeanwhile) {
    CZantuVextIdentityRequest request{};
    SetText(request.BrokerCode, "BROKER01234");     // 11 characters, no NUL
    SetText(request.UserCode, "USER0123456789AB");  // 16 characters, no NUL
    SetText(request.ClientTag, "CLIENT01234");      // 11 characters, no NUL
    std::memset(request.Reserved38, 'z', sizeof request.Reserved38);
    Api->EchoIdentity(&request, 8);
    std::memset(&request, 0, sizeof request);  // the request was copied
    Api->EmptyQuery37(nullptr, 9);
    Api->Init();
    ASSERT_TRUE(User.WaitFor("OnEchoIdentityReply"));
    const auto events = User.Events();
    // Exactly two replies: the empty query's, queued after the echo, comes first, so the echo is
    // handled after replies queued behind it.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Name, "OnEmptyReply25");
    const auto reply = events[1].As<CZantuVextIdentityReply>();
    EXPECT_STREQ(reply.BrokerCode, "BROKER0123");
    EXPECT_STREQ(reply.UserCode, "USER0123456789A");
    EXPECT_STREQ(reply.ClientTag, "CLIENT0123");
    // The caller's 'z' bytes are not copied; the reply's reserved bytes are all zero.
    EXPECT_EQ(std::string(reply.Reserved38, sizeof reply.Reserved38),
              std::string(sizeof reply.Reserved38, '\0'));
    EXPECT_EQ(events[1].RequestId, 8);
    EXPECT_TRUE(events[1].HasStatus);
}

// Each record lives for one iteration only, so every reply showing its own number, tag and id
// means each request's values are taken at the call and kept per request; a single shared copy
// would show the last values in every reply.
TEST_F(LocalReplies, RepeatedRequestsEachShowTheirOwnValues) {
    for (int i = 0; i < 50; ++i) {
        CZantuVextConfirmation confirmation{};
        confirmation.ConfirmNumber = i;
        SetText(confirmation.ConfirmTag, ("T" + std::to_string(i)).c_str());
        Api->SubmitConfirmation(&confirmation, i);
        CZantuVextIdentityRequest identity{};
        SetText(identity.ClientTag, ("C" + std::to_string(i)).c_str());
        Api->EchoIdentity(&identity, i);
    }
    Api->Init();
    // Waits for the fiftieth echo; the confirmations are then checked by count.
    ASSERT_TRUE(User.WaitFor("OnEchoIdentityReply", 50));
    const auto confirmations = User.Events("OnConfirmationReply");
    const auto echoes = User.Events("OnEchoIdentityReply");
    ASSERT_EQ(confirmations.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(confirmations[i].As<CZantuVextConfirmation>().ConfirmNumber, i);
        EXPECT_EQ(confirmations[i].As<CZantuVextConfirmation>().ConfirmTag, "T" + std::to_string(i));
        EXPECT_EQ(echoes[i].As<CZantuVextIdentityReply>().ClientTag, "C" + std::to_string(i));
        EXPECT_EQ(echoes[i].RequestId, i);
    }
}

// The requests come after Init, so the callback thread may already run, yet replies keep request
// order with ids 1 to 6.
TEST_F(LocalReplies, RepliesComeInRequestOrderOnOneThreadThatIsNotTheCallers) {
    Api->Init();
    Api->QueryZeroValue(nullptr, 1);
    Api->QueryAccountProfile(nullptr, 2);
    Api->QueryInvestor(nullptr, 3);
    Api->QueryConfirmation(nullptr, 4);
    Api->RefusedRequest31(nullptr, 5);
    Api->EmptyQuery90(nullptr, 6);
    ASSERT_TRUE(User.WaitForCount(6));
    const auto events = User.Events();
    const char* names[] = {"OnZeroValueReply",         "OnAccountProfileReply", "OnInvestorQueryReply",
                           "OnConfirmationQueryReply", "OnRefusedReply19",      "OnEmptyReply102"};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(events[i].Name, names[i]);
        EXPECT_EQ(events[i].RequestId, static_cast<int>(i) + 1);
        // All six replies run on the thread of the first, and that thread is not the test's.
        EXPECT_EQ(events[i].Thread, events[0].Thread);
    }
    EXPECT_NE(events[0].Thread, std::this_thread::get_id());
}

// Requests made while no callback object is set are dropped, not held until one is registered:
// only request 7, made after SetSpi(&User), is answered.
TEST_F(LocalReplies, NoCallbackObjectAtTheRequestMeansNoReply) {
    Api->SetSpi(nullptr);
    Api->QueryZeroValue(nullptr, 1);
    Api->RefusedRequest32(nullptr, 2);
    Api->EmptyQuery72(nullptr, 3);
    Api->QueryAccountProfile(nullptr, 4);
    CZantuVextConfirmation confirmation{};
    Api->SubmitConfirmation(&confirmation, 5);
    Api->QueryConfirmation(nullptr, 6);
    Api->SetSpi(&User);  // before the callback thread runs
    Api->EmptyQuery73(nullptr, 7);
    Api->Init();
    ASSERT_TRUE(User.WaitFor("OnEmptyReply61"));
    ASSERT_EQ(User.Events().size(), 1u);
}

// Both were queued with User registered, yet both are delivered to other, registered when they
// run, and User gets nothing; the empty query between them keeps its own place in the sequence.
TEST_F(LocalReplies, InvestorAndIdentityEchoGoToTheCallbackObjectRegisteredWhenTheyRun) {
    RecordingTraderSpi other;
    Api->QueryInvestor(nullptr, 1);
    Api->EchoIdentity(nullptr, 2);
    Api->SetSpi(&other);
    Api->EmptyQuery74(nullptr, 3);
    Api->Init();
    ASSERT_TRUE(other.WaitFor("OnEchoIdentityReply"));
    const auto events = other.Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].Name, "OnInvestorQueryReply");
    EXPECT_EQ(events[1].Name, "OnEmptyReply62");
    EXPECT_EQ(events[2].Name, "OnEchoIdentityReply");
    EXPECT_TRUE(User.Events().empty());
}

// Every kind of queued local reply holds the object registered at its request, and reaches it only if
// that object is still the registered one when the reply runs: SetSpi(nullptr) or another object stops
// it, and the reply goes to nobody else either.
TEST_F(LocalReplies, QueuedRepliesStopOnceTheirObjectIsNoLongerRegistered) {
    // The seven requests cover each kind of queued local reply; ProductClass '3' makes the product
    // query one that is refused locally.
    CZantuVextConfirmation confirmation{};
    CZantuVextProductQuery refusedProduct{};
    refusedProduct.ProductClass = '3';
    int callersRecord = 0;
    const std::function<void()> requests[] = {
        [&] { Api->QueryZeroValue(nullptr, 1); },          [&] { Api->SubmitConfirmation(&confirmation, 2); },
        [&] { Api->QueryConfirmation(nullptr, 3); },       [&] { Api->QueryAccountProfile(nullptr, 4); },
        [&] { Api->RefusedRequest33(&callersRecord, 5); }, [&] { Api->EmptyQuery84(nullptr, 6); },
        [&] { Api->QueryProduct(&refusedProduct, 7); },
    };
    RecordingTraderSpi cleared;
    RecordingTraderSpi replaced;
    RecordingTraderSpi other;
    // Queued while the callback thread does not run yet.
    Api->SetSpi(&cleared);
    // The first round is queued for cleared, which is then unset by SetSpi(nullptr).
    for (const auto& request : requests)
        request();
    Api->SetSpi(nullptr);
    Api->SetSpi(&replaced);
    // The second round is queued for replaced, which gives way to other and then to User before
    // anything runs.
    for (const auto& request : requests)
        request();
    Api->SetSpi(&other);
    Api->SetSpi(&User);
    Api->QueryZeroValue(nullptr, 99);  // runs after all of them
    Api->Init();
    ASSERT_TRUE(User.WaitFor("OnZeroValueReply"));
    EXPECT_TRUE(cleared.Events().empty());
    EXPECT_TRUE(replaced.Events().empty());
    EXPECT_TRUE(other.Events().empty());
    // Because request 99 runs after all fourteen queued replies, its arrival shows the others have
    // had their turn and reached nobody.
    ASSERT_EQ(User.Events().size(), 1u);
    EXPECT_EQ(User.Events()[0].RequestId, 99);
}

// The program clears its callback object and frees it while the callback thread is busy with another
// object's reply and this object's reply waits behind it: the waiting reply is not delivered (under
// AddressSanitizer, a delivery would be a use after free).
TEST_F(LocalReplies, ObjectFreedAfterSetSpiNullWhileItsReplyWaitsGetsNoCall) {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool letGo = false;
    RecordingTraderSpi busy;
    // The first reply to busy holds the callback thread: it signals entered, then waits for letGo,
    // at most ten seconds, so a failing run cannot hang indefinitely.
    busy.OnEvent = [&](const TraderEvent&) {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return letGo; });
    };
    Api->Init();
    // Set after Init, so request 1 is answered through busy's handler.
    Api->SetSpi(&busy);
    Api->QueryZeroValue(nullptr, 1);
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Waiting until the callback thread is inside busy's handler ensures that replies 2 and 3,
        // queued next, wait behind it.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return entered; }));
    }
    auto freed = std::make_unique<RecordingTraderSpi>();
    Api->SetSpi(freed.get());
    Api->QueryZeroValue(nullptr, 2);
    CZantuVextConfirmation confirmation{};
    Api->SubmitConfirmation(&confirmation, 3);
    // The freed object is unset and destroyed while its two replies still wait, so they must be
    // dropped when they run.
    Api->SetSpi(nullptr);
    freed.reset();
    Api->SetSpi(&User);
    Api->EmptyQuery72(nullptr, 4);  // runs after the freed object's replies
    {
        std::lock_guard<std::mutex> lock(mutex);
        letGo = true;
    }
    // Releases busy; the queue then runs replies 2 and 3, which reach nobody, and reply 4 for
    // User.
    changed.notify_all();
    ASSERT_TRUE(User.WaitFor("OnEmptyReply60"));
    ASSERT_EQ(User.Events().size(), 1u);
    // busy received only its own reply, none meant for the freed object.
    EXPECT_EQ(busy.Events().size(), 1u);
}

}  // namespace
