// What a calling program may do inside a callback of the market-data object: release the object with
// more frames of the same read still to come, or throw. Against scripted fronts on 127.0.0.1; run under
// AddressSanitizer and ThreadSanitizer.
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quot/api/VextMdApiImpl.h"
#include "quot/session/VOSKQuotApiImp.h"
#include "tests/quot/api/QuoteFixtures.h"
#include "tests/support/RecordingMdSpi.h"
#include "tests/support/ReleaseInCallback.h"
#include "tests/support/ScriptedFront.h"

using namespace std::chrono_literals;
using namespace quotefix;

namespace {

// Uses the instrument code as the one text field handed to PushedQuote, so each snapshot in these
// tests can be told apart by its code alone.
Bytes Quote(const std::string& instrument) {
    return PushedQuote(TextField(tag::InstrumentID, instrument));
}

CZantuVextMdApi* NewApi(const ScriptedFront& front) {
    CZantuVextMdApi* api = new CVextMdApiImpl(new CVOSKQuotApiImp);
    std::string address = "tcp://" + front.Address();
    api->AddFront(&address[0]);
    return api;
}

TEST(MdCallbackSafety, ReleaseFromInsideEachKindOfCallback) {
    // In each burst, the frame that triggers the named callback comes first, and at least one
    // frame follows it in the same send. Releasing inside that callback must therefore stop
    // dispatching frames that have already been read.
    const ReleaseCase cases[] = {
        {"OnConnected", {}, false, 0},
        {"OnDisconnected", {}, true, 0},
        {"OnLoginReply", FramedBurst({LoginReply(1, "2024-03-15", 0), Quote("q1")}), false, 0},
        {"OnSubscribeReply", FramedBurst({SubscribeReply(8, 0, "q1", true), Quote("q1")}), false, 0},
        {"OnMarketSnapshot", FramedBurst({Quote("q1"), Quote("q2"), LoginReply(1, "2024-03-15", 0)}), false,
         0},
    };
    for (const ReleaseCase& c : cases)
        RunReleaseCase<RecordingMdSpi>(c, NewApi, [](CZantuVextMdApi*, int) {});
}

// Every user callback throws. The recorded sequence still has to show every frame of the burst,
// the reconnection and the later quote, in arrival order.
TEST(MdCallbackSafety, EveryCallbackThrowsAndNothingIsLost) {
    ScriptedFront front;
    // The first connection gets five frames in one burst and is then closed by the front. The
    // library must connect again within 5 s, and it gets q4 on the second connection. The front
    // then waits for the close that Release causes.
    front.Accept()
        .SendRaw(FramedBurst({LoginReply(1, "2024-03-15", 0), Quote("q1"), SubscribeReply(8, 0, "q2", true),
                              Quote("q2"), Quote("q3")}))
        .Close()
        .Accept(5s)
        .SendRaw(FramedBurst({Quote("q4")}))
        .ExpectPeerClose(5s);
    RecordingMdSpi user;
    user.OnEvent = [](const MdEvent& event) { throw std::runtime_error(event.Name); };
    CZantuVextMdApi* api = NewApi(front);
    api->SetSpi(&user);
    api->Init();
    // The fourth snapshot is q4, so it can only arrive after the library has reconnected despite
    // the throws.
    ASSERT_TRUE(user.WaitFor("OnMarketSnapshot", 4, 5s));
    api->Release();
    EXPECT_TRUE(front.Finish());
    EXPECT_EQ(user.Names(),
              (std::vector<std::string>{"OnConnected", "OnLoginReply", "OnMarketSnapshot", "OnSubscribeReply",
                                        "OnMarketSnapshot", "OnMarketSnapshot", "OnDisconnected",
                                        "OnConnected", "OnMarketSnapshot"}));
    std::vector<std::string> instruments;
    for (const MdEvent& event : user.EventsNamed("OnMarketSnapshot"))
        instruments.push_back(event.As<CZantuVextMarketSnapshot>().InstrumentCode);
    // Listed in frame order across both connections: a throw in one snapshot callback neither
    // drops nor repeats the next quote.
    EXPECT_EQ(instruments, (std::vector<std::string>{"q1", "q2", "q3", "q4"}));
}

}  // namespace
