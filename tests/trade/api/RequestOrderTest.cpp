// The order in which requests leave libordergate.so, through the public header only, against a scripted
// front on 127.0.0.1: the flow subscription made at login goes out before any request the program makes
// in reaction to OnLoginReply, from whichever thread.
#include "ZantuVextTraderApi.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/RecordingTraderSpi.h"
#include "tests/support/TradeFrames.h"

using namespace std::chrono_literals;

namespace {

Bytes LoginReply(int32_t requestId) {
    const Bytes login = Cat({TextField(fld::InvestorID, "U1"), TextField(fld::TradeDate, "2024-03-15"),
                             LongField(fld::SessionID, (int64_t{5} << 32) | 7)});
    return Payload(117, requestId, 0, Cat({RspInfoElement(0, ""), Element(fld::LoginRsp.Tag, login)}));
}

// Holds OnLoginReply until the program's main thread has made its request, or for 5 s at most.
class HoldingSpi : public RecordingTraderSpi {
  public:
    void OnLoginReply(CZantuVextLoginReply* reply, CZantuVextRspInfo* status, int requestId,
                      bool last) override {
        RecordingTraderSpi::OnLoginReply(reply, status, requestId, last);
        std::unique_lock<std::mutex> lock(Mutex);
        InLoginReply = true;
        Changed.notify_all();
        Changed.wait_for(lock, 5s, [this] { return RequestMade; });
    }
    bool WaitInLoginReply() {
        std::unique_lock<std::mutex> lock(Mutex);
        return Changed.wait_for(lock, 5s, [this] { return InLoginReply; });
    }
    void LetGo() {
        std::lock_guard<std::mutex> lock(Mutex);
        RequestMade = true;
        Changed.notify_all();
    }

  private:
    std::mutex Mutex;
    std::condition_variable Changed;
    bool InLoginReply = false;
    bool RequestMade = false;
};

}  // namespace

TEST(RequestOrder, FlowSubscriptionLeavesBeforeARequestMadeFromAnotherThreadDuringOnLoginReply) {
    ScriptedFront front;
    HoldingSpi user;
    CZantuVextTraderApi* api = CZantuVextTraderApi::CreateVextTraderApi(nullptr);
    api->SetSpi(&user);
    api->SetPrivateResumeMode(0);
    std::string address = "tcp://" + front.Address();
    api->AddFront(&address[0]);
    front.Accept(5s)
        .ExpectFrame(HasRequest(116, 1))
        .Send(LoginReply(1))
        .ExpectFrame(AnyFrame())
        .ExpectFrame(AnyFrame());
    api->Init();
    ASSERT_TRUE(user.WaitFor("OnConnected"));
    CZantuVextLoginRequest login{};
    ASSERT_EQ(api->SubmitLogin(&login, 1), 0);

    ASSERT_TRUE(user.WaitInLoginReply());
    CZantuVextOrderQuery query{};
    EXPECT_EQ(api->QueryOrders(&query, 2), 0);  // while OnLoginReply still runs on the I/O thread
    user.LetGo();

    ASSERT_TRUE(front.WaitSteps());
    const std::vector<ReceivedFrame> frames = front.Frames();
    std::vector<uint16_t> sent;
    for (const ReceivedFrame& frame : frames)
        if (!frame.IsHeartbeat()) sent.push_back(frame.ServiceNo);
    EXPECT_EQ(sent, (std::vector<uint16_t>{116, 3, 137}));
    api->Release();
    front.Finish();
}
