// Front entries and the order of attempts, without a socket: splitting "host:port", and the decisions of
// the rotation (which front, at once or after the pause).
#include "transport/FrontRotation.h"

#include <gtest/gtest.h>

#include "transport/FrontAddress.h"

using std::chrono::seconds;

TEST(FrontAddress, SplitsAtTheFirstColonAndReadsADecimalPort) {
    const struct {
        const char* Front;
        const char* Host;
        const char* Port;
    } cases[] = {
        {"127.0.0.1:17001", "127.0.0.1", "17001"},
        {"front.example:  443 ", "front.example", "443"},  // blanks around the number
        {"h:1", "h", "1"},
        {"h:65535", "h", "65535"},
        {"h:000080", "h", "80"},
        {":9", "", "9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Front);
        std::string host = "unchanged";
        std::string port;
        ASSERT_EQ(SplitFront(c.Front, host, port), nullptr);
        EXPECT_EQ(host, c.Host);
        EXPECT_EQ(port, c.Port);
    }
}

// A port that wrapped around or was read up to a stray character would reach some other service.
TEST(FrontAddress, BadAddressesAreRefusedWithTheirReason) {
    const char* const badPort = "the port is not a number from 1 to 65535";
    const struct {
        std::string Front;
        const char* Reason;
    } cases[] = {
        {"127.0.0.1", "not host:port"},
        {"", "not host:port"},
        {std::string(128, 'h') + ":80", "the host is longer than 127 characters"},
        {"127.0.0.1:104953", badPort},  // would be 39417 taken modulo 65536
        {"h:65536", badPort},
        {"h:0", badPort},
        {"h:abc", badPort},
        {"h:", badPort},
        {"h:  ", badPort},
        {"h:81x", badPort},
        {"h:8 1", badPort},
        {"h:-1", badPort},
        {"h:+80", badPort},
        {"h:1:2", badPort},  // an IPv6 literal cannot be given
        {"h:99999999999999999999", badPort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Front);
        std::string host = "unchanged";
        std::string port = "unchanged";
        const char* reason = SplitFront(c.Front, host, port);
        ASSERT_NE(reason, nullptr);
        EXPECT_STREQ(reason, c.Reason);
        EXPECT_EQ(host, "unchanged");
        EXPECT_EQ(port, "unchanged");
    }
    std::string host;
    std::string port;
    EXPECT_EQ(SplitFront(std::string(127, 'h') + ":80", host, port), nullptr);
    EXPECT_EQ(host.size(), 127u);
}

TEST(FrontRotation, FailedAttemptsCycleThroughTheFrontsAfterThePause) {
    CFrontRotation rotation(3);
    using A = CFrontRotation::Attempt;
    EXPECT_EQ(rotation.Start(), (A{0, seconds{0}}));
    EXPECT_EQ(rotation.AfterFailure(), (A{1, seconds{1}}));
    EXPECT_EQ(rotation.AfterFailure(), (A{2, seconds{1}}));
    EXPECT_EQ(rotation.AfterFailure(), (A{0, seconds{1}}));
    EXPECT_EQ(rotation.AfterFailure(), (A{1, seconds{1}}));
}

TEST(FrontRotation, EveryStartBeginsAgainAtTheFirstFrontAtOnce) {
    CFrontRotation rotation(3);
    using A = CFrontRotation::Attempt;
    rotation.Start();
    rotation.AfterFailure();  // connected to the second front, then lost it
    EXPECT_EQ(rotation.Start(), (A{0, seconds{0}}));
    EXPECT_EQ(rotation.AfterFailure(), (A{1, seconds{1}}));
}

TEST(FrontRotation, SingleFrontIsRetriedEveryPause) {
    CFrontRotation rotation(1);
    rotation.Start();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rotation.AfterFailure(), (CFrontRotation::Attempt{0, seconds{1}}));
}
