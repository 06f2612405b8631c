// The connector against scripted fronts: the order of attempts over fronts that are down, the immediate
// new start from the first front after a lost connection, the pause after a front that closes without
// saying anything, and entries that cannot be used.
#include "transport/FrontConnector.h"

#include <gtest/gtest.h>

#include "tests/support/ClosingFront.h"
#include "tests/support/CoreUnderTest.h"
#include "tests/support/ScriptedFront.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {
// Every test here uses these same connection settings.
const CConnectionSettings Small{64 * 1024, 64 * 1024, 120};
using Events = std::vector<std::string>;

// Builds the log line the connector writes before trying an entry, so expected sequences can be
// written per front.
std::string Attempt(const std::string& front) {
    return "Connecting " + front;
}
}  // namespace

// All three fronts refuse, so each attempt fails and the connector pauses about a second before
// the next. Five attempts within 7 s show the order a, b, c, then a again. Neither callback is
// logged, since no connection was ever made.
TEST(FrontConnector, FrontsThatAreDownAreTriedInListOrderWithoutEnd) {
    ScriptedFront a;
    ScriptedFront b;
    ScriptedFront c;
    for (ScriptedFront* front : {&a, &b, &c})
        ASSERT_TRUE(front->Refuse().WaitSteps());
    CoreUnderTest s({a.Address(), b.Address(), c.Address()}, Small);
    s.Core.Init();
    ASSERT_TRUE(s.Log.WaitForCount("Connecting", 5, 7s));  // one attempt per second
    s.Core.Shutdown();
    const Events attempts = s.Log.Matching("Connecting");
    EXPECT_EQ(Events(attempts.begin(), attempts.begin() + 5),
              (Events{Attempt(a.Address()), Attempt(b.Address()), Attempt(c.Address()), Attempt(a.Address()),
                      Attempt(b.Address())}));
    EXPECT_EQ(s.Log.Count("OnConnected") + s.Log.Count("OnDisconnected"), 0u);
}

TEST(FrontConnector, LostConnectionIsReportedThenTheFirstFrontIsTriedAtOnce) {
    ScriptedFront a;
    ScriptedFront b;
    ASSERT_TRUE(a.Refuse().WaitSteps());
    CoreUnderTest s({a.Address(), b.Address()}, Small);
    // b's script is: accept, send one package, close, then accept again for the reconnection.
    b.Accept().Send(BuildPackage(0, 0)).Close().Accept();  // a connection that carried data
    s.Core.Init();
    ASSERT_TRUE(s.Log.WaitFor("OnConnected", 3s));
    ASSERT_TRUE(s.Log.WaitFor("OnDisconnected"));
    ASSERT_TRUE(s.Log.WaitFor("OnConnected", 3s));
    s.Core.Shutdown();
    // The lost connection is logged with an empty close reason and the shutdown with its own.
    // After OnDisconnected the connector starts over at a, which still refuses, and then moves to
    // b.
    EXPECT_EQ(s.Log.Events(), (Events{Attempt(a.Address()), Attempt(b.Address()), "OnConnected",
                                      "Package 0 0", "Closed ", "OnDisconnected", Attempt(a.Address()),
                                      Attempt(b.Address()), "OnConnected", "Closed Stoped"}));
    a.Finish();
    b.Finish();
}

// Only b has a script. The second connection must go to b again, which shows the list restarts at
// its head after a connection that carried data, instead of moving on to c.
TEST(FrontConnector, ConnectionThatCarriedDataIsFollowedAtOnceByTheFirstFront) {
    ScriptedFront b;
    ScriptedFront c;  // listens; reached only if the lost connection counted as a failed attempt
    CoreUnderTest s({b.Address(), c.Address()}, Small);
    b.Accept().Send(BuildPackage(0, 0)).Close().Accept();
    s.Core.Init();
    ASSERT_TRUE(s.Log.WaitFor("OnDisconnected"));
    ASSERT_TRUE(s.Log.WaitFor("OnConnected"));
    s.Core.Shutdown();
    EXPECT_EQ(s.Log.Events(),
              (Events{Attempt(b.Address()), "OnConnected", "Package 0 0", "Closed ", "OnDisconnected",
                      Attempt(b.Address()), "OnConnected", "Closed Stoped"}));
    EXPECT_TRUE(b.Finish());
}

// A front that accepts and closes before sending anything still raises OnConnected and
// OnDisconnected, but counts as a failed attempt. The next try goes to b, not back to a, and only
// after the retry pause, so at least 900 ms pass and a is accepted once.
TEST(FrontConnector, FrontThatClosesBeforeSayingAnythingIsAFailedAttemptOnThatFront) {
    ClosingFront a;
    ScriptedFront b;
    b.Accept(5s);
    CoreUnderTest s({a.Address(), b.Address()}, Small);
    const Clock::time_point start = Clock::now();
    s.Core.Init();
    ASSERT_TRUE(s.Log.WaitFor(Attempt(b.Address()), 5s));
    const Clock::duration untilB = Clock::now() - start;
    ASSERT_TRUE(s.Log.WaitForCount("OnConnected", 2));
    s.Core.Shutdown();
    EXPECT_EQ(s.Log.Events(), (Events{Attempt(a.Address()), "OnConnected", "Closed ", "OnDisconnected",
                                      Attempt(b.Address()), "OnConnected", "Closed Stoped"}));
    EXPECT_EQ(a.Accepts(), 1);
    EXPECT_GE(untilB, 900ms) << "the next front comes after the retry pause";
    EXPECT_TRUE(b.Finish());
}

// Three attempts on the only front need two pauses, at least 1800 ms. a may accept fewer than
// three before shutdown, and every OnConnected must be matched by an OnDisconnected.
TEST(FrontConnector, FrontThatAlwaysClosesAtOnceIsTriedOncePerPause) {
    ClosingFront a;
    CoreUnderTest s({a.Address()}, Small);
    const Clock::time_point start = Clock::now();
    s.Core.Init();
    ASSERT_TRUE(s.Log.WaitForCount("Connecting", 3, 5s));
    const Clock::duration elapsed = Clock::now() - start;
    s.Core.Shutdown();
    EXPECT_GE(elapsed, 1800ms) << "two pauses between three attempts";
    EXPECT_LE(a.Accepts(), 3);
    EXPECT_EQ(s.Log.Count("OnConnected"), s.Log.Count("OnDisconnected"));
}

// An entry without a colon and one with a 128-character host each count as a failed attempt, with
// a pause after each, before the real front is tried; the 5 s wait covers those two pauses.
TEST(FrontConnector, EntriesThatCannotBeUsedAreFailedAttempts) {
    ScriptedFront front;
    const std::string longHost = std::string(128, 'h') + ":80";
    CoreUnderTest s({"no-colon", longHost, front.Address()}, Small);
    front.Accept(5s);  // after two pauses
    s.Core.Init();
    ASSERT_TRUE(s.Log.WaitFor("OnConnected", 5s));
    EXPECT_EQ(s.Log.Matching("Connecting"),
              (Events{Attempt("no-colon"), Attempt(longHost), Attempt(front.Address())}));
    s.Core.Shutdown();
    front.Finish();
}

TEST(FrontConnector, NameThatDoesNotResolveOnTheIoThreadIsAFailedAttempt) {
    ScriptedFront a;
    // The space makes the name unusable, and it fails as an attempt on the I/O thread.
    CoreUnderTest s({a.Address(), "bad host:80"}, Small);  // the resolver refuses it without a lookup
    a.Accept().Send(BuildPackage(0, 0)).Refuse().Close();  // a lost connection: A again at once
    s.Core.Init();
    ASSERT_TRUE(s.Log.WaitFor("OnDisconnected"));
    // After the lost connection a is tried at once and refuses. That failure leads, after a pause,
    // to the bad host, whose failure leads back to a; only the first four attempts are compared.
    ASSERT_TRUE(s.Log.WaitForCount("Connecting", 5, 6s));  // A, A (refused), bad host, A, ...
    s.Core.Shutdown();
    const Events attempts = s.Log.Matching("Connecting");
    EXPECT_EQ(
        Events(attempts.begin(), attempts.begin() + 4),
        (Events{Attempt(a.Address()), Attempt(a.Address()), Attempt("bad host:80"), Attempt(a.Address())}));
    a.Finish();
}
