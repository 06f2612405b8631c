// What a calling program may do inside a callback of the trading object: release the object (on the
// session I/O thread or on the callback thread, with more records, frames or local replies still to
// come) or throw. Against scripted fronts on 127.0.0.1; run under AddressSanitizer and ThreadSanitizer.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/RecordingTraderSpi.h"
#include "tests/support/ReleaseInCallback.h"
#include "tests/support/TradeFrames.h"
#include "trade/api/TraderFactory.h"

using namespace std::chrono_literals;

namespace {

Bytes LoginReply() {
    return Payload(117, 1, 0,
                   Cat({RspInfoElement(0, ""),
                        Element(fld::LoginRsp.Tag, Cat({TextField(fld::TradeDate, "2024-03-15"),
                                                        LongField(fld::SessionID, int64_t{1} << 32)}))}));
}
// A refused cancel: one OnOrderCancelReply.
Bytes CancelRefused() {
    return Payload(128, 2, 0, RspInfoElement(31, "no such order"));
}
// Three exchanges in one list reply.
Bytes ExchangeList() {
    return Payload(
        304, 3, 0,
        Cat({RspInfoElement(0, ""),
             Element(fld::ExchangeList.Tag, Cat({ListRecord(TextField(fld::ExchangeID, "E1")),
                                                 ListRecord(TextField(fld::ExchangeID, "E2")),
                                                 ListRecord(TextField(fld::ExchangeID, "E3"))}))}));
}
// Private-flow notifications; the instrument tells them apart.
Bytes OrderNotice(int32_t sequenceNo) {
    return Payload(1, 124, sequenceNo,
                   Element(fld::Order.Tag, TextField(fld::InstrumentID, "n" + std::to_string(sequenceNo))));
}
Bytes TradeNotice(int32_t sequenceNo) {
    return Payload(1, 130, sequenceNo,
                   Element(fld::Trade.Tag, TextField(fld::InstrumentID, "n" + std::to_string(sequenceNo))));
}

CZantuVextTraderApi* NewApi(const ScriptedFront& front) {
    CZantuVextTraderApi* api = NewTraderApi();
    std::string address = "tcp://" + front.Address();
    api->AddFront(&address[0]);
    return api;
}

TEST(CallbackSafety, ReleaseFromInsideEachKindOfCallback) {
    const ReleaseCase cases[] = {
        {"OnConnected", {}, false, 0},
        {"OnDisconnected", {}, true, 0},
        {"OnLoginReply", FramedBurst({LoginReply(), OrderNotice(1), ExchangeList()}), false, 0},
        {"OnOrderCancelReply", FramedBurst({CancelRefused(), OrderNotice(1)}), false, 0},
        {"OnExchangeQueryReply", FramedBurst({ExchangeList(), OrderNotice(1)}), false, 0},
        {"OnOrderUpdate", FramedBurst({OrderNotice(1), OrderNotice(2), TradeNotice(3), ExchangeList()}),
         false, 0},
        {"OnTradeUpdate", FramedBurst({TradeNotice(1), TradeNotice(2), OrderNotice(3), CancelRefused()}),
         false, 0},
        {"OnZeroValueReply", {}, false, 5},  // on the callback thread, with more local replies queued
    };
    for (const ReleaseCase& c : cases)
        RunReleaseCase<RecordingTraderSpi>(c, NewApi, [](CZantuVextTraderApi* api, int count) {
            for (int i = 0; i < count; ++i)
                api->QueryZeroValue(nullptr, i);
        });
}

std::vector<std::string> Instruments(const std::vector<TraderEvent>& events) {
    std::vector<std::string> codes;
    for (const TraderEvent& event : events)
        codes.push_back(event.As<CZantuVextOrder>().InstrumentCode);
    return codes;
}

TEST(CallbackSafety, EveryCallbackThrowsAndNothingIsLostOrRepeated) {
    ScriptedFront front;
    // The first connection brings every kind of server traffic in one write, then closes; the second
    // repeats two notifications already delivered before a new one.
    front.Accept()
        .SendRaw(FramedBurst(
            {LoginReply(), ExchangeList(), CancelRefused(), OrderNotice(1), OrderNotice(2), TradeNotice(3)}))
        .Close()
        .Accept(5s)
        .SendRaw(FramedBurst({OrderNotice(2), TradeNotice(3), OrderNotice(4)}))
        .ExpectPeerClose(5s);
    RecordingTraderSpi user;
    user.OnEvent = [](const TraderEvent& event) { throw std::runtime_error(event.Name); };
    CZantuVextTraderApi* api = NewApi(front);
    api->SetSpi(&user);
    api->Init();
    ASSERT_TRUE(user.WaitFor("OnConnected"));
    api->QueryZeroValue(nullptr, 7);
    api->QueryZeroValue(nullptr, 8);
    ASSERT_TRUE(user.WaitFor("OnOrderUpdate", 3));
    ASSERT_TRUE(user.WaitFor("OnZeroValueReply", 2));
    api->Release();
    EXPECT_TRUE(front.Finish());

    EXPECT_EQ(user.Events("OnConnected").size(), 2u);  // reconnected after OnDisconnected threw
    EXPECT_EQ(user.Events("OnDisconnected").size(), 1u);
    EXPECT_EQ(user.Events("OnLoginReply").size(), 1u);
    EXPECT_EQ(user.Events("OnOrderCancelReply").size(), 1u);
    const std::vector<TraderEvent> exchanges = user.Events("OnExchangeQueryReply");
    ASSERT_EQ(exchanges.size(), 3u);
    EXPECT_STREQ(exchanges[2].As<CZantuVextExchange>().ExchangeCode, "E3");
    EXPECT_TRUE(exchanges[2].IsLast);
    EXPECT_EQ(Instruments(user.Events("OnOrderUpdate")), (std::vector<std::string>{"n1", "n2", "n4"}));
    EXPECT_EQ(user.Events("OnTradeUpdate").size(), 1u);
    const std::vector<TraderEvent> local = user.Events("OnZeroValueReply");
    ASSERT_EQ(local.size(), 2u);
    EXPECT_EQ(local[1].RequestId, 8);
}

// Another thread makes server requests and local requests until the releasing callback stops it; the
// callback then releases the object with requests of that thread still queued on both threads.
TEST(CallbackSafety, ReleaseFromACallbackWhileAnotherThreadMakesRequests) {
    for (const char* releaseOn : {"OnOrderUpdate", "OnZeroValueReply"}) {
        SCOPED_TRACE(releaseOn);
        const bool onIoThread = std::string(releaseOn) == "OnOrderUpdate";
        ScriptedFront front;
        front.Accept();
        if (onIoThread)
            front.ExpectFrame(HasServiceNo(143)).SendRaw(FramedBurst({OrderNotice(1), OrderNotice(2)}));
        // Not waiting for the close: Release may cut a request frame that is being written.
        RecordingTraderSpi user;
        CZantuVextTraderApi* api = NewApi(front);
        std::atomic<bool> stop{false};
        std::atomic<bool> stopped{false};  // the requester makes no more calls
        std::atomic<bool> released{false};
        user.OnEvent = [&](const TraderEvent& event) {
            if (event.Name != releaseOn || stop.exchange(true)) return;
            if (!WaitUntil([&] { return stopped.load(); })) return;
            api->Release();
            released = true;
        };
        api->SetSpi(&user);
        api->Init();
        ASSERT_TRUE(user.WaitFor("OnConnected"));
        std::thread requester([&] {
            for (int id = 0; !stop.load(); ++id) {
                api->QueryAccount(nullptr, id);
                api->QueryInvestor(nullptr, id);
                if (!onIoThread && id >= 20) api->QueryZeroValue(nullptr, id);
                if (id % 16 == 0) std::this_thread::yield();
            }
            stopped = true;
        });
        const bool done = WaitUntil([&] { return released.load(); });
        stop = true;
        requester.join();
        ASSERT_TRUE(done);
        EXPECT_TRUE(user.WaitFor(releaseOn));
        EXPECT_TRUE(front.Finish());
        EXPECT_EQ(user.Events(releaseOn).size(), 1u);
    }
}

}  // namespace
